// The table layer opens every table's production index for the table file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/table_file.h"
#include "engine/index/index_maintenance.h"
#include "engine/table/table_index_files.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/engine/file/table_test_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

// A table opened through the table layer (OpenTable, the one way programs open tables:
// one that does not link the layer fails to link) opens with its production index, which
// follows every record it writes.
TEST(TableIndexSeam, TheProductionIndexOpensWithTheTableInEveryProgram) {
  TTempDir dir;
  const std::string name = dir.File("ix.dbf");
  {
    auto table = CreateTable(name, xBaseIV, {{"KOD", 'C', 4, 0}}, pfExclusiveCreate);
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
  }
  auto table = std::make_unique<TDbfFile>();
  table->AssignFileName(name);
  table->SetPagedMode(pfReadWriteOpen);
  OpenTable(*table);
  auto* index = dynamic_cast<TMaintainedIndex*>(table->ProductionIndex());
  ASSERT_NE(index, nullptr);
  for (const char* code : {"b", "a", "c"}) {
    auto record = BlankRecord(*table);
    SetText(*table, record, "KOD", code);
    table->StoreNewRecord(record.data());
  }
  TIndexFile& file = index->File();
  file.SelectTagByName("KOD");
  file.GoToFirstEntry();
  std::vector<int32_t> order;
  while (file.StepForwardEntry()) order.push_back(file.EntryRecordNumber());
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3}));
}

}  // namespace
}  // namespace dbf
