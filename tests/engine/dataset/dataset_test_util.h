// Helpers of the table dataset tests: a temporary directory and small tables made
// through the dataset itself.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/data_link.h"
#include "tests/support/temp_dir.h"

namespace dbf::testing {

// A temporary directory removed with the object.
struct TTempDir : kv_test::TTempDir {
  TTempDir() : kv_test::TTempDir("kv-dataset") {}
};

// A table dataset on dir/name, not opened.
inline std::unique_ptr<TDbfTable> TableOn(const TTempDir& dir, const std::string& name) {
  auto table = std::make_unique<TDbfTable>();
  table->SetFilePath(dir.Path());
  table->SetTableName(name);
  return table;
}

// Creates dir/name with KOD C(10), NEV C(30), DB I/N, MEGJ memo at the level given.
inline void CreateSampleTable(const TTempDir& dir, const std::string& name, int32_t level = 7) {
  auto table = TableOn(dir, name);
  table->SetTableLevel(level);
  table->FieldDefs().Add("KOD", platform::ftString, 10);
  table->FieldDefs().Add("NEV", platform::ftString, 30);
  table->FieldDefs().Add("DB", platform::ftInteger);
  table->FieldDefs().Add("MEGJ", platform::ftMemo);
  table->CreateNewTable();
}

// Creates dir/name at level 7 with KOD C(10), NEV C(30), DB I/N, MEGJ memo (none when `memo`
// is false) and the production tags given as (tag, expression).
inline void CreateIndexedTable(const TTempDir& dir, const std::string& name,
                               const std::vector<std::pair<const char*, const char*>>& tags, bool memo = true) {
  auto table = TableOn(dir, name);
  table->SetTableLevel(7);
  table->FieldDefs().Add("KOD", platform::ftString, 10);
  table->FieldDefs().Add("NEV", platform::ftString, 30);
  table->FieldDefs().Add("DB", platform::ftInteger);
  if (memo) table->FieldDefs().Add("MEGJ", platform::ftMemo);
  for (auto [tag, expression] : tags) {
    TDbfIndexDef* def = table->IndexDefs().Add();
    def->SetIndexFile(tag);
    def->SetSortField(expression);
  }
  table->CreateNewTable();
}

// A table dataset on dir/name, not opened, whose index definitions are the tags KOD, NEV and
// DB on the fields of their names: opening it adds them to its production index.
inline std::unique_ptr<TDbfTable> TableWithIndexDefs(const TTempDir& dir, const std::string& name) {
  auto table = TableOn(dir, name);
  for (auto [tag, expression] : {std::pair<const char*, const char*>{"KOD", "KOD"}, {"NEV", "NEV"}, {"DB", "DB"}}) {
    TDbfIndexDef* def = table->IndexDefs().Add();
    def->SetIndexFile(tag);
    def->SetSortField(expression);
  }
  return table;
}

inline void AppendRow(TDbfTable& table, const std::string& kod, const std::string& nev, int32_t db) {
  table.Append();
  table.FieldByName("KOD")->SetAsString(kod);
  table.FieldByName("NEV")->SetAsString(nev);
  table.FieldByName("DB")->SetAsInteger(db);
  table.Post();
}

// The five rows of the index tests: KOD order differs from record order, NEV has a duplicate
// ("30" and "20" are both "Nagy").
inline void AppendSampleRows(TDbfTable& table) {
  for (auto [kod, nev, db] : std::vector<std::tuple<const char*, const char*, int>>{
           {"30", "Nagy", 3}, {"10", "Lakatos", 1}, {"50", "Kiss", 5}, {"20", "Nagy", 2}, {"40", "Antal", 4}})
    AppendRow(table, kod, nev, db);
}

// The KOD values of the visible records, from the first.
inline std::vector<std::string> Codes(TDbfTable& table) {
  std::vector<std::string> codes;
  table.First();
  while (!table.Eof()) {
    codes.push_back(table.FieldByName("KOD")->AsString());
    table.Next();
  }
  return codes;
}

// The KOD values of a link's window of rows, from the top, as a grid paints them; the
// link's active row stays.
inline std::vector<std::string> WindowCodes(platform::TDataLink& link) {
  std::vector<std::string> rows;
  const int32_t saved = link.ActiveRecord();
  for (int32_t i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    rows.push_back(link.DataSet()->FieldByName("KOD")->AsString());
  }
  link.SetActiveRecord(saved);
  return rows;
}

}  // namespace dbf::testing
