// Table dataset in index order over the real index layer, with tags the dataset's own
// index definitions add at open: index selection, Locate through an index, key ranges and
// the master-detail link. (Key search, and Locate through another tag than the current one,
// run over these tags and over a production index alike: real_index_order_test.cpp.)
#include <gtest/gtest.h>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/errors.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using namespace platform;
using testing::AppendRow;
using testing::AppendSampleRows;
using testing::Codes;
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TableWithIndexDefs;
using testing::TTempDir;

class IndexOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleTable(dir, "t.dbf");
    table = TableWithIndexDefs(dir, "t.dbf");
    table->Open();
    AppendSampleRows(*table);
    table->First();
  }
  std::string Kod() { return table->FieldByName("KOD")->AsString(); }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

TEST_F(IndexOrder, SelectionByNameWithoutCaseKeepsTheCurrentRecord) {
  table->SetPhysicalRecordNumber(3);  // "50"
  table->SetIndexName("kod");
  EXPECT_EQ(table->IndexName(), "kod");
  EXPECT_EQ(Kod(), "50");
  EXPECT_EQ(table->IndexFieldNames(), "");  // "kod" names no item exactly
  EXPECT_EQ(table->CurrentKeyLength(), 10);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  table->Last();
  table->Prior();
  EXPECT_EQ(Kod(), "40");

  table->SetPhysicalRecordNumber(4);  // "20"
  table->Delete();
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "30", "40", "50"}));
  table->Last();
  table->Prior();
  table->Prior();
  EXPECT_EQ(Kod(), "30");
  table->Prior();
  EXPECT_EQ(Kod(), "10");  // the deleted "20" is skipped backwards too

  table->SetIndexName("");
  EXPECT_EQ(Kod(), "10");
  EXPECT_EQ(table->PhysicalRecordNumber(), 2);
  table->SetIndexFieldNames(" nev ");
  EXPECT_EQ(table->IndexName(), "NEV");
  EXPECT_EQ(table->IndexFieldNames(), "NEV");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"40", "50", "10", "30"}));
  table->SetIndexName("nincs");
  EXPECT_EQ(table->IndexName(), "");
  std::vector<std::string> names;
  table->ListIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DB", "KOD", "NEV"}));
}

struct IndexLocateCase {
  const char* value;
  TLocateOptions options;
  bool found;
  const char* kod;
};

TEST_F(IndexOrder, LocateThroughTheIndexComparesTheValue) {
  AppendRow(*table, "60", "Kovács", 6);
  AppendRow(*table, "70", "Kovácsné", 7);
  const IndexLocateCase cases[] = {
      {"Kov", loPartialKey, true, "60"},
      {"Kovácsn", loPartialKey, true, "70"},
      {"Kor", loPartialKey, false, "30"},    // only a greater key: not a match
      {"Ko", loPartialKey, true, "60"},
      {"Kovács", 0, true, "60"},
      {"Kovác", 0, false, "30"},             // exact compares the whole value
      {"Zöld", loPartialKey, false, "30"},
      {"kov", loPartialKey | loCaseInsensitive, true, "60"},
      {"nagy", loCaseInsensitive, true, "30"},  // the tag orders by case: found by a scan
  };
  for (const char* order : {"NEV", ""}) {  // through the current tag, then through IndexDefs
    table->SetIndexName(order);
    for (const IndexLocateCase& c : cases) {
      table->SetPhysicalRecordNumber(1);  // "30"
      EXPECT_EQ(table->Locate("NEV", Variant(c.value), c.options), c.found) << order << " " << c.value;
      EXPECT_EQ(Kod(), c.kod) << order << " " << c.value;
      EXPECT_EQ(table->IndexName(), order);
    }
  }
  // The first of two equal keys is deleted: the next one is found.
  table->SetIndexName("NEV");
  table->SetPhysicalRecordNumber(4);  // "20" Nagy
  table->Delete();
  EXPECT_TRUE(table->Locate("NEV", Variant("Nagy"), 0));
  EXPECT_EQ(Kod(), "30");
}

TEST_F(IndexOrder, KeyRangeOverDuplicates) {
  table->SetIndexName("NEV");
  table->SetKeyRange(Variant("Nagy"), Variant(), false);  // a null bound: nothing
  EXPECT_EQ(Codes(*table).size(), 5u);
  table->SetKeyRange(Variant("Nagy"), Variant("Nagy"), false);
  EXPECT_EQ(Kod(), "30");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"30", "20"}));
  table->SetKeyRangeText("K", "M", false);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"50", "10"}));
  table->ClearKeyRange();
  EXPECT_EQ(Codes(*table).size(), 5u);
  table->SetIndexName("");
  table->SetKeyRange(Variant("a"), Variant("b"), false);  // without an index: nothing
  EXPECT_EQ(Codes(*table).size(), 5u);
}

TEST(IndexLocate, WithoutAFieldObjectTheKeyItselfIsCompared) {
  TTempDir dir;
  CreateSampleTable(dir, "k.dbf");
  {
    auto writer = TableWithIndexDefs(dir, "k.dbf");
    writer->Open();
    AppendRow(*writer, "1", "Lakatos", 1);
    AppendRow(*writer, "2", "Kovács", 2);
  }
  auto table = TableWithIndexDefs(dir, "k.dbf");
  table->AddStringField("KOD", 10);  // no NEV field object
  table->Open();
  table->SetIndexName("NEV");
  EXPECT_TRUE(table->Locate("NEV", Variant("Kov"), loPartialKey));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "2");
  EXPECT_FALSE(table->Locate("NEV", Variant("Kor"), loPartialKey));
  EXPECT_FALSE(table->Locate("NEV", Variant("Kov"), 0));
  EXPECT_TRUE(table->Locate("NEV", Variant("Lakatos"), 0));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "1");
  EXPECT_EQ(table->MakeSearchKey(Variant("ab")), "ab" + std::string(28, ' '));
}

TEST(ProductionIndex, ItsTagsJoinTheIndexDefinitionsWhileOpen) {
  TTempDir dir;
  {
    // The table with its production tags KOD and NEVDESC.
    auto maker = TableOn(dir, "p.dbf");
    maker->FieldDefs().Add("KOD", ftString, 10);
    maker->FieldDefs().Add("NEV", ftString, 30);
    for (auto [tag, expression] : {std::pair<const char*, const char*>{"KOD", "KOD"}, {"NEVDESC", "UPPER(NEV)"}}) {
      TDbfIndexDef* def = maker->IndexDefs().Add();
      def->SetIndexFile(tag);
      def->SetSortField(expression);
    }
    maker->CreateNewTable();
  }
  auto table = TableOn(dir, "p.dbf");
  TDbfIndexDef* own = table->IndexDefs().Add();  // named by the form: kept
  own->SetIndexFile("KOD");
  own->SetSortField("KOD");
  table->Open();
  for (auto [kod, nev] : {std::pair<const char*, const char*>{"b", "beta"}, {"a", "Alfa"}}) {
    table->Append();
    table->FieldByName("KOD")->SetAsString(kod);
    table->FieldByName("NEV")->SetAsString(nev);
    table->Post();
  }
  ASSERT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_TRUE(table->IndexDefs().Temporary(1));
  EXPECT_EQ(table->IndexDefs().Items(1)->IndexFile(), "NEVDESC");
  table->SetIndexFieldNames("upper(nev)");
  EXPECT_EQ(table->IndexName(), "NEVDESC");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"a", "b"}));
  table->Close();
  EXPECT_EQ(table->IndexDefs().Count(), 1);
  table->Open();
  EXPECT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_EQ(table->IndexName(), "NEVDESC");  // the selection is applied again at open
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "a");
  table->Close();
}

// ---- master-detail

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleTable(dir, "fej.dbf");
    CreateSampleTable(dir, "tet.dbf");
    header = TableOn(dir, "fej.dbf");
    header->Open();
    for (const char* kod : {"A1", "A2", "A3"}) AppendRow(*header, kod, "", 0);
    lines = TableWithIndexDefs(dir, "tet.dbf");
    lines->Open();
    for (auto [kod, db] : std::vector<std::pair<const char*, int>>{{"A3", 1}, {"A1", 2}, {"A3", 3}, {"A3", 4}})
      AppendRow(*lines, kod, "", db);
    lines->Close();
    header->First();
    source.SetDataSet(header.get());
    lines->SetMasterSource(&source);
    lines->SetMasterFields("kod");
    lines->SetIndexName("kod");
    lines->Open();
  }
  std::vector<int> Lines() {
    std::vector<int> values;
    lines->First();
    while (!lines->Eof()) {
      values.push_back(lines->FieldByName("DB")->AsInteger());
      lines->Next();
    }
    return values;
  }
  TTempDir dir;
  std::unique_ptr<TDbfTable> header, lines;
  TDataSource source;
};

TEST_F(MasterDetail, DetailFollowsTheMastersKey) {
  EXPECT_EQ(Lines(), (std::vector<int>{2}));
  header->Next();  // A2: no lines
  EXPECT_TRUE(lines->IsEmpty());
  header->Next();  // A3: three lines
  EXPECT_EQ(Lines(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(lines->CountVisibleRecords(), 3);

  // Another index and back: the restriction is applied again.
  lines->SetIndexName("DB");
  EXPECT_TRUE(lines->IsEmpty());  // the master key cannot be a key of this tag
  lines->SetIndexName("kod");
  EXPECT_EQ(Lines(), (std::vector<int>{1, 3, 4}));

  // Appending through the detail does not copy the master's key.
  lines->Append();
  EXPECT_EQ(lines->FieldByName("KOD")->AsString(), "");
  lines->FieldByName("DB")->SetAsInteger(9);
  lines->Post();
  EXPECT_EQ(Lines(), (std::vector<int>{1, 3, 4}));

  // A master that is appending has no record: no detail lines.
  header->Append();
  EXPECT_TRUE(lines->IsEmpty());
  header->Cancel();
  EXPECT_EQ(Lines(), (std::vector<int>{1, 3, 4}));

  // Emptying the detail removes every record of its file.
  lines->RemoveAllRecords();
  EXPECT_EQ(lines->StoredRecordTotal(), 0);

  // Without a master source the detail shows everything again.
  AppendRow(*lines, "A1", "", 5);
  lines->SetMasterSource(nullptr);
  EXPECT_EQ(Lines(), (std::vector<int>{5}));
}

TEST_F(MasterDetail, AnEmptyMasterGivesAnEmptyDetail) {
  header->RemoveAllRecords();
  EXPECT_TRUE(header->IsEmpty());
  EXPECT_TRUE(lines->IsEmpty());
  header->Close();  // the link goes inactive: the range is dropped
  EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(MasterDetail, MasterFieldsThatDoNotCompileRaise) {
  EXPECT_THROW(lines->SetMasterFields("nincs"), EDbfError);
  EXPECT_FALSE(lines->MasterLink().MasterKeyValid());
}

}  // namespace
}  // namespace dbf
