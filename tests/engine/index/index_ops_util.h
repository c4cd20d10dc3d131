// Helpers of the index maintenance, cursor and rewrite tests: a table with a
// production index made through the engine, record changes as the dataset makes
// them, and a check of every tag against the table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/table_file.h"
#include "engine/index/index_maintenance.h"
#include "engine/table/table_index_files.h"
#include "tests/support/temp_dir.h"

namespace dbf::testing {

// The whole content of a file.
inline std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A temporary directory removed with the object.
struct TIndexTempDir : kv_test::TTempDir {
  TIndexTempDir() : kv_test::TTempDir("kv-ixops") {}
};

struct TSpec {
  const char* Name;
  char Type;
  int Size;
  int Decimals;
};

inline std::unique_ptr<TDbfFile> MakeTable(const std::string& fileName, const std::vector<TSpec>& fields,
                                           TXBaseVersion version = xBaseIV) {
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
  table->SetPagedMode(pfExclusiveCreate);
  table->SetCreateIfMissing(true);
  table->SetFileVersion(version);
  OpenTable(*table);
  table->WriteNewTableLayout(defs, 512);
  return table;
}

// Every record write of a shared handle runs inside a change of its production index
// (TDbfFile::StorePage): one outside fails the test that made it.
inline void FailRecordWritesOutsideAChange() {
  SetRecordWriteCheck([](const TDbfFile& table, int32_t recNo) {
    ADD_FAILURE() << "record " << recNo << " of " << table.PagedFileName()
                  << " written outside a change of its production index";
  });
}

inline std::unique_ptr<TDbfFile> Reopen(const std::string& fileName, TPagedFileMode mode) {
  FailRecordWritesOutsideAChange();
  auto table = std::make_unique<TDbfFile>();
  table->AssignFileName(fileName);
  table->SetPagedMode(mode);
  OpenTable(*table);
  return table;
}

inline std::vector<uint8_t> Blank(TDbfFile& table) {
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.CopyBlankRecord(record.data());
  return record;
}

inline void Put(TDbfFile& table, std::vector<uint8_t>& record, const std::string& field, const std::string& text) {
  const TDbfFieldDef* def = table.TableFields().FindFieldDef(field);
  int i = table.TableFields().IndexOf(def);
  table.EncodeFieldValue(i, platform::ftString, record.data(), text.c_str(), false);
}

inline std::string Get(const TDbfFile& table, const std::vector<uint8_t>& record, const std::string& field) {
  const TDbfFieldDef* def = table.TableFields().FindFieldDef(field);
  return std::string(reinterpret_cast<const char*>(record.data()) + def->FieldOffset, size_t(def->Size()));
}

// Appends a record with the given field texts; answers its number.
inline int32_t Append(TDbfFile& table, const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<uint8_t> record = Blank(table);
  for (const auto& [field, text] : values) Put(table, record, field, text);
  return table.StoreNewRecord(record.data());
}

inline std::vector<uint8_t> Read(TDbfFile& table, int32_t n) {
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.ReadRecord(n, record.data());
  return record;
}

// Edits as the dataset does: lock and read, change, keys and write.
inline void Edit(TDbfFile& table, int32_t n, const std::string& field, const std::string& text) {
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.LockRecordForEdit(n, record.data());
  try {
    Put(table, record, field, text);
    table.WriteRecordAndUnlock(n, record.data());
  } catch (...) {
    table.UnlockPageNumber(n);
    throw;
  }
}

inline void Delete(TDbfFile& table, int32_t n) {
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.LockRecordForEdit(n, record.data());
  try {
    record[0] = '*';
    table.WriteRecordAndUnlock(n, record.data());
  } catch (...) {
    table.UnlockPageNumber(n);
    throw;
  }
}

inline void Recall(TDbfFile& table, int32_t n) {
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.LockRecordForEdit(n, record.data());
  struct Unlock {
    TDbfFile& t;
    int32_t n;
    ~Unlock() { t.UnlockPageNumber(n); }
  } unlock{table, n};
  if (record[0] == '*') table.MarkRecordRecalled(n, record.data());
}

inline TMaintainedIndex& Production(TDbfFile& table) {
  auto* index = dynamic_cast<TMaintainedIndex*>(table.ProductionIndex());
  if (!index) throw std::runtime_error("no production index");
  return *index;
}

struct TEntry {
  std::string Key;
  int32_t Record;
};

// Every entry of a tag in walking order (straight from the tree).
inline std::vector<TEntry> Entries(TIndexFile& file, const std::string& tag) {
  const int previous = file.CurrentTag();
  file.SelectTag(file.TagNumberOf(tag));
  std::vector<TEntry> entries;
  file.GoToFirstEntry();
  while (file.StepForwardEntry())
    entries.push_back({std::string(reinterpret_cast<const char*>(file.EntryKey()), size_t(file.TagKeyLength())),
                       file.EntryRecordNumber()});
  file.SelectTag(previous);
  return entries;
}

// Checks one tag against the table: order, and which records it holds by its kind
// (normal: every record; distinct: every live record; unique: every key of the
// table once, from a record that holds it). Answers a description of the first fault, empty when sound.
inline std::string CheckTag(TDbfFile& table, TIndexFile& file, const std::string& tag) {
  std::vector<TEntry> entries = Entries(file, tag);
  const int previous = file.CurrentTag();
  file.SelectTag(file.TagNumberOf(tag));
  struct Restore {
    TIndexFile& f;
    int t;
    ~Restore() { f.SelectTag(t); }
  } restore{file, previous};
  const TIndexUniqueType kind = file.TagUniqueness();
  const bool descending = file.TagDescending();
  std::map<int32_t, std::string> expected;  // record -> key
  const int32_t count = table.StoredRecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    std::vector<uint8_t> record = Read(table, n);
    if (kind == iuDistinct && record[0] == '*') continue;
    const uint8_t* key = file.RecordToKeyBytes(record.data());
    expected[n] = std::string(reinterpret_cast<const char*>(key), size_t(file.TagKeyLength()));
  }
  auto order = [&](const std::string& a, const std::string& b) {
    int c = file.CompareKeys(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()));
    return descending ? -c : c;
  };
  std::map<int32_t, int> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    if (i > 0) {
      const int c = order(entries[i - 1].Key, e.Key);
      if (c > 0 || (c == 0 && kind != iuNormal))
        return tag + ": entries out of order at " + std::to_string(i) + " (record " + std::to_string(e.Record) + ")";
    }
    auto it = expected.find(e.Record);
    if (it == expected.end()) return tag + ": entry for record " + std::to_string(e.Record) + " that it must not hold";
    if (order(it->second, e.Key) != 0)
      return tag + ": record " + std::to_string(e.Record) + " indexed under a stale key '" + e.Key + "'";
    if (++seen[e.Record] > 1) return tag + ": record " + std::to_string(e.Record) + " indexed twice";
  }
  if (kind != iuUnique) {
    for (const auto& [rec, key] : expected)
      if (!seen.count(rec)) return tag + ": record " + std::to_string(rec) + " missing";
    return std::string();
  }
  // A unique tag: every key some record holds, once.
  std::vector<std::string> keys;
  for (const auto& [rec, key] : expected) keys.push_back(key);
  std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return order(a, b) < 0; });
  keys.erase(std::unique(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return order(a, b) == 0; }),
             keys.end());
  if (keys.size() != entries.size())
    return tag + ": " + std::to_string(entries.size()) + " keys indexed, the table holds " + std::to_string(keys.size());
  return std::string();
}

}  // namespace dbf::testing
