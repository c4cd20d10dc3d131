// Opens arbitrary bytes as a table with a memo file and reads every record,
// every field and every memo value. Damaged input must raise EDbfError (or
// another engine exception), never crash or touch memory outside a buffer.
//
// Input: 2 bytes (LE) = length of the table part; the table bytes; the rest is
// the memo file (written as both .dbt and .fpt).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
#include "platform/dataset/errors.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/kv-table-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadEverything(dbf::TPagedFileMode mode, const std::string& name) {
  dbf::TDbfFile table;
  table.AssignFileName(name);
  table.SetPagedMode(mode);
  table.SetDateTimeHandling(mode == dbf::pfReadOnly ? dbf::dtDateTime : dbf::dtBDETimeStamp);
  try {
    OpenTable(table);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()) + 1);
    const dbf::TDbfFieldDefs& fields = table.TableFields();
    int32_t count = table.StoredRecordCount();
    for (int32_t r = 1; r <= count && r <= 2000; ++r) {
      if (table.ReadRecord(r, record.data()) < table.RecordSize()) break;
      for (int i = 0; i < fields.Count(); ++i) {
        const dbf::TDbfFieldDef& def = *fields.FieldDefAt(i);
        std::vector<uint8_t> value(static_cast<size_t>(def.Size()) + 16);
        try {
          table.DecodeFieldValue(def, platform::ftString, record.data(), value.data(), false);
          table.DecodeFieldValue(def, def.FieldType(), record.data(), value.data(), false);
          table.DecodeFieldValue(def, def.FieldType(), record.data(), value.data(), true);
          if (def.IsBlobType() && table.MemoFile()) {
            int32_t block = 0;
            if (def.FieldType() != platform::ftFloat &&
                table.DecodeFieldValue(def, platform::ftInteger, record.data(), &block, false)) {
              std::string memo;
              table.MemoFile()->ReadMemoChain(block, memo);
            }
          }
        } catch (const platform::Exception&) {
        }
      }
    }
    table.CloseTableFile();
  } catch (const platform::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t tableSize = static_cast<size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (tableSize > size) tableSize = size;
  const std::string dir = WorkDir();
  const std::string table = dir + "/t.dbf";
  Write(table, data, tableSize);
  Write(dir + "/t.dbt", data + tableSize, size - tableSize);
  Write(dir + "/t.fpt", data + tableSize, size - tableSize);
  ReadEverything(dbf::pfReadOnly, table);
  // A writable open also repairs the header: the same damage must be caught there.
  ReadEverything(dbf::pfExclusiveOpen, table);
  return 0;
}
