// Table dataset over the real index layer in shared use, as the application runs
// it: an invoice list and an entry form open on one table in one process, both in
// key order; emptying, packing, restructuring and index changes through the dataset.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/errors.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using namespace platform;
using testing::AppendRow;
using testing::Codes;
using testing::CreateIndexedTable;
using testing::TableOn;
using testing::TTempDir;

class SharedUse : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateIndexedTable(dir, "szamla.dbf", {{"KOD", "KOD"}, {"NEV", "NEV"}});
    list = Open();
    for (auto [kod, nev, db] : std::vector<std::tuple<const char*, const char*, int>>{
             {"30", "Nagy", 3}, {"10", "Lakatos", 1}, {"50", "Kiss", 5}, {"20", "Nagy", 2}, {"40", "Antal", 4}})
      AppendRow(*list, kod, nev, db);
    list->First();
    form = Open();
  }
  std::unique_ptr<TDbfTable> Open(bool exclusive = false) {
    auto table = TableOn(dir, "szamla.dbf");
    table->SetIndexName("kod");
    table->SetExclusive(exclusive);
    table->Open();
    return table;
  }
  static std::string Kod(TDbfTable& table) { return table.FieldByName("KOD")->AsString(); }
  TTempDir dir;
  std::unique_ptr<TDbfTable> list, form;
};

TEST_F(SharedUse, EachSeesTheOthersChangesAfterRefresh) {
  using Codes_ = std::vector<std::string>;
  // The form appends; the list sees the record in its key order.
  AppendRow(*form, "25", "Új", 25);
  list->Refresh();
  EXPECT_EQ(Codes(*list), (Codes_{"10", "20", "25", "30", "40", "50"}));

  // The list changes a key: the record moves in the form's order.
  ASSERT_TRUE(list->Locate("KOD", Variant("10"), 0));
  list->Edit();
  list->FieldByName("KOD")->SetAsString("45");
  list->Post();
  EXPECT_EQ(Kod(*list), "45");
  list->Next();
  EXPECT_EQ(Kod(*list), "50");
  form->Refresh();
  EXPECT_EQ(Codes(*form), (Codes_{"20", "25", "30", "40", "45", "50"}));

  // The form deletes the record the list shows: the list moves on at its refresh.
  ASSERT_TRUE(list->Locate("KOD", Variant("30"), 0));
  ASSERT_TRUE(form->Locate("KOD", Variant("30"), 0));
  form->Delete();
  EXPECT_EQ(Kod(*form), "40");
  list->Refresh();
  EXPECT_EQ(Kod(*list), "40");
  EXPECT_EQ(Codes(*list), (Codes_{"20", "25", "40", "45", "50"}));

  // Interleaved: appends by both, a walk by the list between them.
  list->First();
  AppendRow(*form, "05", "a", 1);
  AppendRow(*list, "99", "b", 2);
  form->Edit();
  form->FieldByName("NEV")->SetAsString("módosított");
  form->Post();
  list->Refresh();
  form->Refresh();
  EXPECT_EQ(Codes(*list), (Codes_{"05", "20", "25", "40", "45", "50", "99"}));
  EXPECT_EQ(Codes(*form), Codes(*list));
  ASSERT_TRUE(list->Locate("KOD", Variant("05"), 0));
  EXPECT_EQ(list->FieldByName("NEV")->AsString(), "módosított");
  // Key search and the other tag see the same.
  list->SetIndexName("nev");
  EXPECT_TRUE(list->SeekKeyText("módosított", stEqual, false));
  EXPECT_EQ(Kod(*list), "05");
  form->SetIndexName("nev");
  EXPECT_EQ(Codes(*form), Codes(*list));

  // The form changes the key of the record the list shows: at its refresh the list
  // stays on that record, at its new place in key order.
  list->SetIndexName("kod");
  form->SetIndexName("kod");
  ASSERT_TRUE(list->Locate("KOD", Variant("20"), 0));
  ASSERT_TRUE(form->Locate("KOD", Variant("20"), 0));
  form->Edit();
  form->FieldByName("KOD")->SetAsString("47");
  form->Post();
  list->Refresh();
  EXPECT_EQ(Kod(*list), "47");
  list->Next();
  EXPECT_EQ(Kod(*list), "50");
  list->Prior();
  list->Prior();
  EXPECT_EQ(Kod(*list), "45");
}

TEST_F(SharedUse, AWalkSeesRecordsAddedMeanwhile) {
  ASSERT_TRUE(list->Locate("KOD", Variant("20"), 0));
  // Enough new keys to split index pages under the list's position.
  for (int i = 0; i < 200; ++i) AppendRow(*form, "2" + std::to_string(100 + i), "x", i);
  list->Next();
  EXPECT_EQ(Kod(*list), "2100");
  list->Prior();
  EXPECT_EQ(Kod(*list), "20");
  ASSERT_TRUE(form->Locate("KOD", Variant("2100"), 0));
  form->Delete();
  list->Next();
  EXPECT_EQ(Kod(*list), "2101");
  list->Last();
  EXPECT_EQ(Kod(*list), "50");
  list->Prior();
  EXPECT_EQ(Kod(*list), "40");
  list->Prior();
  EXPECT_EQ(Kod(*list), "30");
  list->Prior();
  EXPECT_EQ(Kod(*list), "2299");
  EXPECT_EQ(list->CountVisibleRecords(), 204);
}

// The invoice list's grid: a window of rows in key order.
class GridRows : public TDataLink {
 public:
  std::vector<std::string> Rows() { return testing::WindowCodes(*this); }
};

TEST_F(SharedUse, AGridWindowInKeyOrderFollowsTheOthersChanges) {
  using Rows = std::vector<std::string>;
  TDataSource source(list.get());
  GridRows grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  list->First();
  EXPECT_EQ(grid.Rows(), (Rows{"10", "20", "30"}));
  list->Next();
  list->Next();
  list->Next();
  EXPECT_EQ(grid.Rows(), (Rows{"20", "30", "40"}));
  EXPECT_EQ(Kod(*list), "40");

  // The form moves a row of the window elsewhere and adds one inside it.
  ASSERT_TRUE(form->Locate("KOD", Variant("30"), 0));
  form->Edit();
  form->FieldByName("KOD")->SetAsString("05");
  form->Post();
  AppendRow(*form, "35", "új", 35);
  list->Refresh();
  EXPECT_EQ(Kod(*list), "40");
  EXPECT_EQ(grid.Rows(), (Rows{"20", "35", "40"}));
  list->Next();
  EXPECT_EQ(grid.Rows(), (Rows{"35", "40", "50"}));
  list->First();
  EXPECT_EQ(grid.Rows(), (Rows{"05", "10", "20"}));

  // The list deletes the middle row of its window.
  list->Next();
  list->Delete();
  EXPECT_EQ(Kod(*list), "20");
  EXPECT_EQ(grid.Rows(), (Rows{"05", "20", "35"}));
  grid.SetDataSource(nullptr);
}

TEST_F(SharedUse, EditsOfOneRecordExcludeEachOther) {
  ASSERT_TRUE(list->Locate("KOD", Variant("20"), 0));
  ASSERT_TRUE(form->Locate("KOD", Variant("20"), 0));
  list->Edit();
  list->FieldByName("NEV")->SetAsString("Listából");
  try {
    form->Edit();
    FAIL() << "both edit one record";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), STRING_RECORD_LOCKED);
  }
  // The refused lock leaves no editing state: browse mode, nothing to post or cancel,
  // and a close does not release the list's lock.
  EXPECT_EQ(form->State(), dsBrowse);
  EXPECT_EQ(Kod(*form), "20");
  EXPECT_THROW(form->Delete(), EDbfError);
  EXPECT_EQ(form->State(), dsBrowse);
  form->Cancel();
  form->Close();
  auto third = Open();
  ASSERT_TRUE(third->Locate("KOD", Variant("20"), 0));
  EXPECT_THROW(third->Edit(), EDbfError);
  EXPECT_EQ(third->State(), dsBrowse);

  // Another record can be edited meanwhile.
  third->Next();
  third->Edit();
  third->FieldByName("DB")->SetAsInteger(33);
  third->Post();

  list->Post();
  third->Refresh();
  ASSERT_TRUE(third->Locate("KOD", Variant("20"), 0));
  third->Edit();  // the lock is free again; the record is read afresh
  EXPECT_EQ(third->FieldByName("NEV")->AsString(), "Listából");
  third->FieldByName("NEV")->SetAsString("Harmadik");
  third->Post();
  list->Refresh();
  EXPECT_EQ(list->FieldByName("NEV")->AsString(), "Harmadik");
  ASSERT_TRUE(list->Locate("KOD", Variant("30"), 0));
  EXPECT_EQ(list->FieldByName("DB")->AsInteger(), 33);
}

TEST_F(SharedUse, RemoveAllRecordsWithAndWithoutACompetingLock) {
  ASSERT_TRUE(form->Locate("KOD", Variant("40"), 0));
  form->Edit();
  try {
    list->RemoveAllRecords();
    FAIL() << "emptied under a record lock";
  } catch (const EDbfError&) {
  }
  EXPECT_EQ(list->StoredRecordTotal(), 5);
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  EXPECT_TRUE(list->SeekKeyText("40", stEqual, false));
  form->Cancel();

  // A whole-table lock of the other dataset refuses it too.
  ASSERT_TRUE(form->LockWholeTable(false));
  EXPECT_THROW(list->RemoveAllRecords(), EDbfError);
  EXPECT_EQ(list->StoredRecordTotal(), 5);
  form->UnlockWholeTable();

  list->Edit();
  list->FieldByName("NEV")->SetAsString("pending");  // posted first
  list->RemoveAllRecords();
  EXPECT_EQ(list->State(), dsBrowse);
  EXPECT_TRUE(list->IsEmpty());
  EXPECT_TRUE(list->Eof());
  EXPECT_EQ(list->IndexName(), "kod");
  EXPECT_FALSE(list->SeekKeyText("40", stGreaterEqual, false));
  // The indexes are empty too: new records are the only keys.
  AppendRow(*list, "77", "Hét", 7);
  AppendRow(*list, "11", "Egy", 1);
  EXPECT_EQ(list->StoredRecordTotal(), 2);
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"11", "77"}));
  form->Refresh();
  EXPECT_EQ(Codes(*form), (std::vector<std::string>{"11", "77"}));
  form->SetIndexName("NEV");
  EXPECT_EQ(Codes(*form), (std::vector<std::string>{"11", "77"}));
  EXPECT_FALSE(form->SeekKeyText("Nagy", stEqual, false));
}

TEST_F(SharedUse, PackingNeedsExclusiveUseAndKeepsTheOrder) {
  for (const char* kod : {"10", "40"}) {
    ASSERT_TRUE(list->Locate("KOD", Variant(kod), 0));
    list->Delete();
  }
  try {
    list->PackRecords();
    FAIL() << "packed a shared table";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), STRING_NEED_EXCLUSIVE_ACCESS);
  }
  EXPECT_EQ(list->StoredRecordTotal(), 5);
  EXPECT_EQ(list->IndexName(), "kod");
  list.reset();
  form.reset();

  auto table = Open(true);
  table->PackRecords();
  EXPECT_EQ(table->StoredRecordTotal(), 3);
  EXPECT_EQ(table->IndexName(), "kod");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"20", "30", "50"}));
  EXPECT_TRUE(table->SeekKeyText("30", stEqual, false));
  EXPECT_EQ(table->PhysicalRecordNumber(), 1);
  table->SetIndexName("nev");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"50", "30", "20"}));  // Kiss, Nagy, Nagy
  AppendRow(*table, "60", "Aba", 6);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"60", "50", "30", "20"}));
}

TEST_F(SharedUse, RewritingTheIndexFileKeepsTheWalk) {
  list.reset();
  form.reset();
  auto table = Open(true);
  for (int i = 0; i < 150; ++i) AppendRow(*table, "x" + std::to_string(100 + i), "", i);
  ASSERT_TRUE(table->Locate("KOD", Variant("30"), 0));
  table->DensifyIndex("kod");
  EXPECT_EQ(Kod(*table), "30");
  table->Next();
  EXPECT_EQ(Kod(*table), "40");
  table->RenumberIndex("");
  table->Prior();
  EXPECT_EQ(Kod(*table), "30");
  EXPECT_EQ(table->CountVisibleRecords(), 155);
  EXPECT_TRUE(table->SeekKeyText("x149", stEqual, false));
  table->SetIndexName("nev");
  EXPECT_EQ(table->CountVisibleRecords(), 155);
}

TEST_F(SharedUse, SingleIndexFilesThroughTheDataset) {
  form.reset();
  list->CreateIndex("nevx.ndx", "NEV", 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("nevx.ndx")));
  std::vector<std::string> files;
  list->ListNdxFiles(files);
  EXPECT_EQ(files, (std::vector<std::string>{"nevx.ndx"}));
  list->SetIndexName("nevx.ndx");
  EXPECT_EQ(list->IndexName(), "nevx.ndx");
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"40", "50", "10", "30", "20"}));
  EXPECT_TRUE(list->SeekKeyText("Kiss", stEqual, false));
  EXPECT_EQ(Kod(*list), "50");
  AppendRow(*list, "60", "Aba", 6);  // kept current while open
  EXPECT_EQ(Codes(*list).front(), "60");
  list->CloseIndexFileByName("nevx.ndx");
  EXPECT_EQ(list->IndexName(), "");
  AppendRow(*list, "70", "Abc", 7);  // not kept: the file is closed

  // Opened again by name, the file rebuilt from the records.
  list->OpenIndexFileByName("nevx.ndx");
  list->SetIndexName("NEVX.NDX");
  list->RebuildIndexes();
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"60", "70", "40", "50", "10", "30", "20"}));
  list->DropIndex("nevx.ndx");
  EXPECT_EQ(list->IndexName(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.File("nevx.ndx")));
}

TEST_F(SharedUse, RestructureKeepsRecordsAndIndexes) {
  list.reset();
  form.reset();
  auto table = TableOn(dir, "szamla.dbf");
  TDbfFieldDefs defs;
  defs.Assign(*[&] {
    table->Open();
    return table->TableFieldDefs();
  }());
  table->Close();
  TDbfFieldDef* added = defs.NewFieldDef();
  added->FieldName = "AR";
  added->ApplyFieldType(ftInteger);
  table->RewriteTableLayout(&defs, false);
  table->SetIndexName("KOD");
  table->Open();
  ASSERT_NE(table->FindField("AR"), nullptr);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  EXPECT_TRUE(table->Locate("NEV", Variant("Kis"), loPartialKey));
  EXPECT_EQ(Kod(*table), "50");
}

TEST_F(SharedUse, CreateAndDropIndexesThroughTheDataset) {
  // Creating a tag needs the table for itself while it is made.
  EXPECT_THROW(list->CreateIndex("NEVKOD", "NEV+KOD", 0), EDbfError);
  std::vector<std::string> names;
  list->ListIndexNames(names);
  EXPECT_EQ(names.size(), 2u);
  form.reset();

  list->CreateIndex("nevkod", "NEV+KOD", 0);
  list->ListIndexNames(names);
  EXPECT_EQ(names.size(), 3u);
  ASSERT_NE(list->IndexDefs().FindByIndexFile("NEVKOD"), nullptr);
  list->SetIndexFieldNames("nev+kod");
  EXPECT_EQ(list->IndexName(), "NEVKOD");
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"40", "50", "10", "20", "30"}));
  AppendRow(*list, "15", "Nagy", 15);  // kept current from now on
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"40", "50", "10", "15", "20", "30"}));
  // A new tag is there for another dataset too, and stays shared after the creation.
  form = Open();
  form->SetIndexName("nevkod");
  EXPECT_EQ(Codes(*form), Codes(*list));

  // Dropping the selected tag returns to record order.
  form.reset();
  list->DropIndex("nevkod");
  EXPECT_EQ(list->IndexName(), "");
  EXPECT_EQ(list->IndexDefs().FindByIndexFile("NEVKOD"), nullptr);
  EXPECT_EQ(Codes(*list), (std::vector<std::string>{"30", "10", "50", "20", "40", "15"}));
  list->DropIndex("NEV");
  list->DropIndex("kod");  // the last tag: the index file goes
  list->ListIndexNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("szamla.mdx")));
  list->Close();
  list->SetIndexName("kod");
  list->Open();  // the table no longer asks for its index file
  EXPECT_EQ(list->IndexName(), "");
  EXPECT_EQ(list->StoredRecordTotal(), 6);
}

}  // namespace
}  // namespace dbf
