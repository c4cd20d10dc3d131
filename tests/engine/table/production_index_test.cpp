// The table layer opens every table's production index for the table file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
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

// The memo file and the production index of a table are its companions whatever case
// another program named them in (CUST.DBF beside cust.dbt and cust.mdx): the memos read,
// and the index is opened and kept, its mark in the header with it. The name in the
// table's own case is taken first; names that differ only in case are an error that names
// them, raised before anything is written.
TEST(TableIndexSeam, CompanionFilesAreFoundWhateverTheirCase) {
  namespace fs = std::filesystem;
  TTempDir dir;
  {
    auto table = CreateTable(dir.File("cust.dbf"), xBaseIV, {{"KOD", 'C', 4, 0}, {"MEGJ", 'M', 10, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    for (const char* code : {"b", "a"}) {
      auto record = BlankRecord(*table);
      SetText(*table, record, "KOD", code);
      int32_t block = 0;
      table->MemoFile()->WriteMemoChain(block, 0, std::string("memo ") + code);
      SetValue<int32_t>(*table, record, "MEGJ", platform::ftInteger, block);
      table->StoreNewRecord(record.data());
    }
  }
  fs::rename(dir.File("cust.dbf"), dir.File("CUST.DBF"));
  const std::string name = dir.File("CUST.DBF");
  auto open = [&](TPagedFileMode mode) {
    auto table = std::make_unique<TDbfFile>();
    table->AssignFileName(name);
    table->SetPagedMode(mode);
    OpenTable(*table);
    return table;
  };
  {
    auto table = open(pfReadWriteOpen);
    ASSERT_EQ(dynamic_cast<TNullMemoFile*>(table->MemoFile()), nullptr);
    EXPECT_EQ(table->MemoFileName(), dir.File("cust.dbt"));
    ASSERT_NE(table->ProductionIndex(), nullptr);
    EXPECT_EQ(table->ProductionIndex()->IndexFileName(), dir.File("cust.mdx"));
    std::vector<uint8_t> record(size_t(table->RecordSize()));
    table->ReadRecord(1, record.data());
    std::string memo;
    table->MemoFile()->ReadMemoChain(table->MemoBlockOf(*table->TableFields().FindFieldDef("MEGJ"), record.data()),
                                     memo);
    EXPECT_EQ(memo, "memo b");
    auto added = BlankRecord(*table);
    SetText(*table, added, "KOD", "0");
    table->StoreNewRecord(added.data());
    TIndexFile& file = dynamic_cast<TMaintainedIndex*>(table->ProductionIndex())->File();
    file.SelectTagByName("KOD");
    file.GoToFirstEntry();
    std::vector<int32_t> order;
    while (file.StepForwardEntry()) order.push_back(file.EntryRecordNumber());
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
  }
  EXPECT_EQ(ReadBytes(name)[28], 1);

  // The table's own case first: CUST.MDX beside cust.mdx is no question.
  fs::copy_file(dir.File("cust.mdx"), dir.File("CUST.MDX"));
  EXPECT_EQ(open(pfReadOnly)->ProductionIndex()->IndexFileName(), name.substr(0, name.size() - 4) + ".MDX");
  fs::remove(dir.File("CUST.MDX"));

  // Two candidates of another case each: refused, naming them, with nothing written.
  for (const char* twin : {"Cust.mdx", "Cust.dbt"}) {
    SCOPED_TRACE(twin);
    const std::string original = std::string(twin) == "Cust.mdx" ? "cust.mdx" : "cust.dbt";
    fs::copy_file(dir.File(original), dir.File(twin));
    const auto before = ReadBytes(name);
    try {
      open(pfReadWriteOpen);
      ADD_FAILURE() << "opened";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()),
                FormatMessage(STRING_COMPANION_AMBIGUOUS,
                              {"\"" + dir.File(twin) + "\", \"" + dir.File(original) + "\"", name}));
    }
    EXPECT_EQ(ReadBytes(name), before);
    fs::remove(dir.File(twin));
  }
}

}  // namespace
}  // namespace dbf
