// Building test tables through the engine itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/file/field_def.h"
#include "engine/file/table_file.h"

namespace dbf::testing {

// One field of a test table: the type letter (for example 'C'), width and decimal count are handed
// to the field definition's apply calls in CreateTable.
struct TFieldSpec {
  const char* Name;
  char Type;
  int Size;
  int Decimals;
};

// Creates `fileName` at `version` with the fields and leaves it open in `mode`'s
// open mode (create modes are turned into their open modes by reopening).
inline std::unique_ptr<TDbfFile> CreateTable(const std::string& fileName, TXBaseVersion version,
                                             const std::vector<TFieldSpec>& fields,
                                             TPagedFileMode mode = pfExclusiveCreate,
                                             int32_t memoBlockSize = 512) {
  // The version is set on the definitions before any field is added, and each spec is applied as
  // size, then precision, then type letter.
  TDbfFieldDefs defs;
  defs.SetDbfVersion(version);
  for (const auto& f : fields) {
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = f.Name;
    d->ApplySize(f.Size);
    d->ApplyPrecision(f.Decimals);
    d->ApplyNativeFieldType(f.Type);
  }
  auto table = std::make_unique<TDbfFile>();
  table->AssignFileName(fileName);
  table->SetPagedMode(mode);
  table->SetFileVersion(version);
  table->OpenTableFile(nullptr);
  // The header and field layout are written only after the file is open, through the same handle
  // that is returned.
  table->WriteNewTableLayout(defs, memoBlockSize);
  return table;
}

// Opens an existing file without writing anything of its own; the tests use it for a second handle
// on a table another handle already has open.
inline std::unique_ptr<TDbfFile> OpenTable(const std::string& fileName, TPagedFileMode mode) {
  auto table = std::make_unique<TDbfFile>();
  table->AssignFileName(fileName);
  table->SetPagedMode(mode);
  table->OpenTableFile(nullptr);
  return table;
}

// Field values by name, as text (empty when the field has no value).
inline std::string FieldText(const TDbfFile& table, const std::vector<uint8_t>& record,
                             const std::string& name) {
  const TDbfFieldDef* def = table.TableFields().FindFieldDef(name);
  // One byte more than the field width holds the terminating null: a 4-wide "KOD" gets 5 bytes, so
  // "A001" fits and c_str() stops at the null.
  std::string text(static_cast<size_t>(def->Size()) + 1, '\0');
  if (!table.DecodeFieldValue(*def, platform::ftString, record.data(), text.data(), false)) return "";
  return std::string(text.c_str());
}

inline void SetText(TDbfFile& table, std::vector<uint8_t>& record, const std::string& name,
                    const std::string& value) {
  // EncodeFieldValue takes a field position, so the name is first found and then turned into its
  // index.
  int i = table.TableFields().IndexOf(table.TableFields().FindFieldDef(name));
  table.EncodeFieldValue(i, platform::ftString, record.data(), value.c_str(), false);
}

template <typename T>
void SetValue(TDbfFile& table, std::vector<uint8_t>& record, const std::string& name,
              platform::TFieldType type, T value) {
  int i = table.TableFields().IndexOf(table.TableFields().FindFieldDef(name));
  table.EncodeFieldValue(i, type, record.data(), &value, false);
}

template <typename T>
T GetValue(const TDbfFile& table, const std::vector<uint8_t>& record, const std::string& name,
           platform::TFieldType type, bool* has = nullptr) {
  // Value-initialised, so a field that decodes as having no value returns T{} (zero for numbers),
  // with *has set false.
  T value{};
  const TDbfFieldDef* def = table.TableFields().FindFieldDef(name);
  bool present = table.DecodeFieldValue(*def, type, record.data(), &value, false);
  if (has) *has = present;
  return value;
}

inline std::vector<uint8_t> BlankRecord(TDbfFile& table) {
  // Sized by RecordSize and filled by CopyBlankRecord; tests set fields on it before storing it.
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
  table.CopyBlankRecord(record.data());
  return record;
}

}  // namespace dbf::testing
