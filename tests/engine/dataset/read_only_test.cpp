// A handle that may not change its table's files changes none of them: a read-only
// dataset, also switched to exclusive use and back, or closed and switched; a table file
// opened read-only and switched to exclusive use; a table whose index its handler chose
// not to open. Every change is refused with its reason before a byte is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_messages.h"
#include "engine/table/table_index_files.h"
#include "engine/table/table_restructure.h"
#include "platform/dataset/errors.h"
#include "tests/engine/dataset/dataset_test_util.h"
#include "tests/support/file_bytes.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

// Every file of the folder with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const TTempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    files[entry.path().filename().string()] = kv_test::ReadFileBytes(entry.path().string());
  return files;
}

// t.dbf with the tag KOD, five rows and a memo.
void MakeReadOnlyFixture(const TTempDir& dir) {
  testing::CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}});
  auto table = testing::TableOn(dir, "t.dbf");
  table->Open();
  testing::AppendSampleRows(*table);
  table->First();
  table->Edit();
  table->FieldByName("MEGJ")->SetAsString("a memo");
  table->Post();
  table->Close();
}

// Runs each change; each must raise `expected` (empty: any EDatabaseError text).
void ExpectRefused(const std::vector<std::pair<const char*, std::function<void()>>>& changes,
                   const std::string& expected) {
  for (const auto& [what, change] : changes) {
    try {
      change();
      ADD_FAILURE() << what << ": done";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), expected) << what;
    }
  }
}

TEST(ReadOnlyTable, ADatasetOpenedReadOnlyStaysReadOnlyThroughItsSwitches) {
  TTempDir dir;
  MakeReadOnlyFixture(dir);
  const auto before = FolderBytes(dir);
  const std::string readOnly = "Cannot modify a read-only dataset";
  for (bool switchedClosed : {false, true}) {
    SCOPED_TRACE(switchedClosed ? "switched while closed" : "switched while open");
    auto table = testing::TableOn(dir, "t.dbf");
    table->SetReadOnly(true);
    if (switchedClosed) table->SwitchToExclusive();
    EXPECT_TRUE(table->ReadOnly());
    table->Open();
    if (!switchedClosed) {
      table->SwitchToExclusive();
      // Granted: no other handle may open the table meanwhile.
      EXPECT_TRUE(table->Exclusive());
      auto other = testing::TableOn(dir, "t.dbf");
      EXPECT_THROW(other->Open(), platform::Exception);
    }
    EXPECT_TRUE(table->ReadOnly());
    EXPECT_FALSE(table->CanModify());
    table->SetRecNo(2);
    ExpectRefused({{"edit", [&] { table->Edit(); }},
                   {"insert", [&] { table->Append(); }},
                   {"delete", [&] { table->Delete(); }},
                   {"emptying", [&] { table->EmptyTable(); }},
                   {"packing", [&] { table->PackRecords(); }},
                   {"index creation", [&] { table->CreateIndex("NEV", "NEV", 0); }},
                   {"index removal", [&] { table->DropIndex("KOD"); }},
                   {"index rebuild", [&] { table->RebuildIndexes(); }}},
                  readOnly);
    table->SwitchToShared();
    EXPECT_TRUE(table->ReadOnly());
    EXPECT_FALSE(table->CanModify());
    table->Close();
    ExpectRefused({{"layout rewrite", [&] { table->RewriteTableLayout(nullptr, true); }}}, readOnly);
    EXPECT_EQ(FolderBytes(dir), before);
  }

  // A read-only open whose index definitions name a tag the .mdx lacks makes no tag.
  auto table = testing::TableOn(dir, "t.dbf");
  table->SetReadOnly(true);
  TDbfIndexDef* def = table->IndexDefs().Add();
  def->SetIndexFile("NEV");
  def->SetSortField("NEV");
  ExpectRefused({{"open", [&] { table->Open(); }}}, FormatMessage(STRING_FILE_READ_ONLY, {dir.File("t.dbf")}));
  EXPECT_EQ(FolderBytes(dir), before);
}

TEST(ReadOnlyTable, ATableFileOpenedReadOnlyChangesNothingInExclusiveUse) {
  TTempDir dir;
  MakeReadOnlyFixture(dir);
  const auto before = FolderBytes(dir);
  TDbfFile table;
  table.AssignFileName(dir.File("t.dbf"));
  table.SetPagedMode(pfReadOnly);
  OpenTable(table);
  table.ReopenExclusive();
  ASSERT_FALSE(table.IsSharingMode());
  EXPECT_FALSE(table.IsWritable());
  EXPECT_FALSE(table.MayChangeFiles());
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  table.CopyBlankRecord(record.data());
  ExpectRefused({{"append", [&] { table.StoreNewRecord(record.data()); }},
                 {"edit", [&] { table.LockRecordForEdit(1, record.data()); }},
                 {"emptying", [&] { table.TruncateRecords(); }},
                 {"packing", [&] { RebuildTableFile(table, nullptr, true); }},
                 {"index creation", [&] { OpenOrCreateIndex(table, "NEV", "NEV", true, 0); }},
                 {"index removal", [&] { DropIndexByName(table, "KOD"); }},
                 {"index rebuild", [&] { RebuildAllIndexes(table); }},
                 {"renumbering", [&] { RenumberIndexFile(table, ""); }}},
                FormatMessage(STRING_FILE_READ_ONLY, {dir.File("t.dbf")}));
  table.RestoreSharedMode();
  table.CloseTableFile();
  EXPECT_EQ(FolderBytes(dir), before);
}

// An index whose collation its handler chose not to follow is kept unopened by a handle
// that shares the table for writing (walkers elsewhere trust every writer to keep it):
// the table is read-only there, said at the open and by every change.
TEST(ReadOnlyTable, AnIndexKeptUnopenedMakesTheTableReadOnly) {
  TTempDir dir;
  MakeReadOnlyFixture(dir);
  {
    std::fstream mdx(dir.File("t.mdx"), std::ios::in | std::ios::out | std::ios::binary);
    mdx.seekp(31);
    mdx.put(char(87));  // DBWINUS0; the table is DBWINWE0 (88)
  }
  const auto before = FolderBytes(dir);
  auto table = testing::TableOn(dir, "t.dbf");
  table->OnLocaleError = [](TDbfLocaleError, TDbfLocaleErrorSolution& solution) { solution = lsNotOpen; };
  table->Open();
  EXPECT_FALSE(table->CanModify());
  ExpectRefused({{"edit", [&] { table->Edit(); }}, {"emptying", [&] { table->EmptyTable(); }}},
                "Index file \"" + dir.File("t.mdx") + "\" cannot be kept current here; the table is read-only.");
  table->Close();
  EXPECT_EQ(FolderBytes(dir), before);
}

}  // namespace
}  // namespace dbf
