// Table dataset over the real index layer: filters in key order, key ranges over
// duplicate keys, and the master-detail link of the invoice lists (a line table
// following its header through MasterFields "kod" on its index "kod").
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <tuple>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/errors.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using namespace platform;
using testing::AppendRow;
using testing::Codes;
using testing::TableOn;
using testing::TTempDir;

// KOD C(10), NEV C(30), DB N with the production tags given as (tag, expression).
void CreateTable(const TTempDir& dir, const std::string& name,
                 const std::vector<std::pair<const char*, const char*>>& tags) {
  testing::CreateIndexedTable(dir, name, tags, false);
}

std::vector<int> Values(TDbfTable& table, bool backwards = false) {
  std::vector<int> values;
  if (backwards) {
    table.Last();
    while (!table.Bof()) {
      values.push_back(table.FieldByName("DB")->AsInteger());
      table.Prior();
    }
  } else {
    table.First();
    while (!table.Eof()) {
      values.push_back(table.FieldByName("DB")->AsInteger());
      table.Next();
    }
  }
  return values;
}

class RealIndexFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "NEV"}});
    table = TableOn(dir, "t.dbf");
    table->SetIndexName("nev");  // applied at open
    table->Open();
    for (auto [kod, nev, db] : std::vector<std::tuple<const char*, const char*, int>>{
             {"30", "Nagy", 3}, {"10", "Lakatos", 1}, {"50", "Kiss", 5}, {"20", "Nagy", 2}, {"40", "Antal", 4},
             {"60", "Nagy", 6}, {"70", "Kiss", 7}})
      AppendRow(*table, kod, nev, db);
  }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

TEST_F(RealIndexFilter, FilterInKeyOrder) {
  EXPECT_EQ(table->IndexName(), "nev");
  EXPECT_EQ(Values(*table), (std::vector<int>{4, 5, 7, 1, 3, 2, 6}));
  table->SetFilterText("DB > 2 AND DB < 7");
  EXPECT_EQ(Values(*table).size(), 7u);  // Filtered is still off
  table->SetFiltered(true);
  EXPECT_EQ(Values(*table), (std::vector<int>{4, 5, 3, 6}));
  EXPECT_EQ(Values(*table, true), (std::vector<int>{6, 3, 5, 4}));
  EXPECT_EQ(table->CountVisibleRecords(), 4);
  table->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("NEV")->AsString() != "Kiss";
  };
  table->Refresh();
  EXPECT_EQ(Values(*table), (std::vector<int>{4, 3, 6}));
  table->SetFilterText("");
  table->Refresh();
  EXPECT_EQ(Values(*table), (std::vector<int>{4, 1, 3, 2, 6}));
  table->OnFilterRecord = nullptr;
  table->SetFiltered(false);

  // Filtered search in key order honours the filter text while Filtered is off.
  table->SetFilterText("NEV = 'Nagy'");
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 3);
  ASSERT_TRUE(table->FindNext());
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 2);
  ASSERT_TRUE(table->FindLast());
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 6);
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 6);  // not found: the record stays
  ASSERT_TRUE(table->FindPrior());
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 2);
}

// "<", ">", "<=", ">=" and "<>" between texts order them as the table's index does
// (its collation, here the Western one: a before A before á before b), whatever the
// process's locale says.
TEST(RealIndexTextOrder, FilterComparisonsAgreeWithTheIndexOrderInEveryLocale) {
  TTempDir dir;
  CreateTable(dir, "t.dbf", {{"NEV", "NEV"}});
  auto table = TableOn(dir, "t.dbf");
  table->SetIndexName("nev");
  table->Open();
  int db = 0;
  for (const char* nev : {"b", "Á", "a", "B", "á", "A", "c", "Öt", "Ot", "Pál", "ab", "aB"})
    AppendRow(*table, "k", nev, ++db);
  std::vector<std::string> indexOrder;
  for (table->First(); !table->Eof(); table->Next()) indexOrder.push_back(table->FieldByName("NEV")->AsString());
  ASSERT_EQ(indexOrder, (std::vector<std::string>{"a", "A", "á", "Á", "ab", "aB", "b", "B", "c", "Ot", "Öt", "Pál"}));
  const std::string saved = std::setlocale(LC_COLLATE, nullptr);
  for (const char* locale : {"C", "hu_HU.UTF-8", "C.UTF-8"}) {
    if (!std::setlocale(LC_COLLATE, locale)) continue;
    for (const std::string& pivot : indexOrder) {
      SCOPED_TRACE(std::string(locale) + ", pivot " + pivot);
      const auto at = std::find(indexOrder.begin(), indexOrder.end(), pivot) - indexOrder.begin();
      const std::vector<std::string> before(indexOrder.begin(), indexOrder.begin() + at);
      const std::vector<std::string> after(indexOrder.begin() + at + 1, indexOrder.end());
      table->SetFiltered(false);
      table->SetFilterText("NEV < '" + pivot + "'");
      table->SetFiltered(true);
      std::vector<std::string> shown;
      for (table->First(); !table->Eof(); table->Next()) shown.push_back(table->FieldByName("NEV")->AsString());
      EXPECT_EQ(shown, before);
      table->SetFilterText("NEV > '" + pivot + "'");
      shown.clear();
      for (table->First(); !table->Eof(); table->Next()) shown.push_back(table->FieldByName("NEV")->AsString());
      EXPECT_EQ(shown, after);
      table->SetFilterText("NEV <> '" + pivot + "' AND NEV >= '" + pivot + "'");
      shown.clear();
      for (table->First(); !table->Eof(); table->Next()) shown.push_back(table->FieldByName("NEV")->AsString());
      EXPECT_EQ(shown, after);
    }
  }
  std::setlocale(LC_COLLATE, saved.c_str());
}

TEST_F(RealIndexFilter, KeyRangeOverDuplicates) {
  table->SetKeyRange(Variant("Nagy"), Variant(), false);  // a null bound: nothing
  EXPECT_EQ(Values(*table).size(), 7u);
  table->SetKeyRange(Variant("Nagy"), Variant("Nagy"), false);
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 3);  // on the first of the range
  EXPECT_EQ(Values(*table), (std::vector<int>{3, 2, 6}));
  EXPECT_EQ(Values(*table, true), (std::vector<int>{6, 2, 3}));
  EXPECT_EQ(table->CountVisibleRecords(), 3);
  EXPECT_FALSE(table->SeekKeyText("Kiss", stEqual, false));  // outside the range
  EXPECT_TRUE(table->SeekKeyText("Nagy", stEqual, false));
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 3);

  // Deleting the first and the last of the range; a new duplicate joins it.
  table->First();
  table->Delete();
  table->Last();
  table->Delete();
  AppendRow(*table, "80", "Nagy", 8);
  EXPECT_EQ(Values(*table), (std::vector<int>{2, 8}));
  EXPECT_EQ(Values(*table, true), (std::vector<int>{8, 2}));

  table->SetKeyRangeText("K", "M", false);
  EXPECT_EQ(Values(*table), (std::vector<int>{5, 7, 1}));
  table->SetKeyRangeText("O", "P", false);  // nothing in range
  EXPECT_TRUE(table->IsEmpty());
  table->ClearKeyRange();
  EXPECT_EQ(Values(*table).size(), 6u);
  table->SetIndexName("");
  table->SetKeyRange(Variant("a"), Variant("b"), false);  // without an index: nothing
  EXPECT_EQ(Values(*table).size(), 6u);
}

TEST_F(RealIndexFilter, RangeOverManyDuplicatesAcrossIndexPages) {
  // Enough equal keys to fill several index pages, between smaller and greater keys.
  for (int i = 0; i < 300; ++i) AppendRow(*table, i % 2 ? "Z" : "B", i % 3 ? "Mid" : (i % 2 ? "Zed" : "Abc"), 100 + i);
  table->SetKeyRange(Variant("Mid"), Variant("Mid"), false);
  std::vector<int> values = Values(*table);
  std::vector<int> expected;
  for (int i = 0; i < 300; ++i)
    if (i % 3) expected.push_back(100 + i);
  EXPECT_EQ(values, expected);  // equal keys in record order
  std::vector<int> backwards = Values(*table, true);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected);
  // Counting walks the cursor away; the dataset's next step starts from its record.
  ASSERT_TRUE(table->Locate("DB", Variant(int32_t(251)), 0));
  EXPECT_EQ(table->CountVisibleRecords(), 200);
  table->Next();
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 252);
  table->Prior();
  table->Prior();
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 249);  // 250 is not in the range
}

// ---- master-detail

class RealMasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable(dir, "fej.dbf", {{"KOD", "KOD"}});
    CreateTable(dir, "tet.dbf", {{"KOD", "KOD"}, {"KODU", "UPPER(KOD)"}, {"DB", "DB"}});
    header = TableOn(dir, "fej.dbf");
    header->SetIndexName("kod");
    header->Open();
    // A1 one line, A2 none, A3 many, A4 none (the last header).
    for (const char* kod : {"A3", "A1", "A2", "A4"}) AppendRow(*header, kod, "", 0);
    lines = TableOn(dir, "tet.dbf");
    lines->Open();
    int db = 1;
    for (int i = 0; i < 40; ++i) AppendRow(*lines, i == 17 ? "A1" : "A3", "", db++);
    AppendRow(*lines, "A0", "", db++);
    AppendRow(*lines, "A5", "", db++);
    lines->Close();
    header->First();
    source.SetDataSet(header.get());
    // As the invoice list forms set it up.
    lines->SetMasterSource(&source);
    lines->SetMasterFields("kod");
    lines->SetIndexName("kod");
    lines->Open();
  }
  std::vector<int> ManyLines() {
    std::vector<int> values;
    for (int i = 1; i <= 40; ++i)
      if (i != 18) values.push_back(i);
    return values;
  }
  TTempDir dir;
  std::unique_ptr<TDbfTable> header, lines;
  TDataSource source;
};

TEST_F(RealMasterDetail, DetailFollowsTheHeaderWalk) {
  EXPECT_EQ(header->FieldByName("KOD")->AsString(), "A1");
  EXPECT_EQ(Values(*lines), (std::vector<int>{18}));
  header->Next();  // A2: no lines
  EXPECT_TRUE(lines->IsEmpty());
  EXPECT_TRUE(lines->Eof());
  EXPECT_EQ(lines->CountVisibleRecords(), 0);
  header->Next();  // A3: many lines
  EXPECT_EQ(Values(*lines), ManyLines());
  std::vector<int> backwards = Values(*lines, true);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, ManyLines());
  EXPECT_EQ(lines->CountVisibleRecords(), 39);
  header->Next();  // A4: no lines, though A5 follows in the detail's order
  EXPECT_TRUE(lines->IsEmpty());
  header->Prior();
  header->Prior();
  header->Prior();  // back to A1
  EXPECT_EQ(Values(*lines), (std::vector<int>{18}));
  header->Last();
  EXPECT_TRUE(lines->IsEmpty());
  header->First();
  EXPECT_EQ(Values(*lines), (std::vector<int>{18}));
}

TEST_F(RealMasterDetail, ReindexingTheDetailKeepsItsRange) {
  header->Locate("KOD", Variant("A3"), 0);
  EXPECT_EQ(lines->CountVisibleRecords(), 39);
  lines->SetIndexName("kodu");  // another tag over the same key
  EXPECT_EQ(Values(*lines), ManyLines());
  lines->RebuildIndexes();
  EXPECT_EQ(Values(*lines), ManyLines());
  lines->SetIndexName("DB");  // the master key cannot be a key of this tag
  EXPECT_TRUE(lines->IsEmpty());
  lines->SetIndexName("kod");
  EXPECT_EQ(Values(*lines), ManyLines());
  header->Locate("KOD", Variant("A1"), 0);
  EXPECT_EQ(Values(*lines), (std::vector<int>{18}));
}

TEST_F(RealMasterDetail, EditingTheDetailWithinItsRange) {
  header->Locate("KOD", Variant("A3"), 0);
  // Appending does not copy the master's key; the new line leaves the range.
  lines->Append();
  EXPECT_EQ(lines->FieldByName("KOD")->AsString(), "");
  lines->FieldByName("DB")->SetAsInteger(100);
  lines->Post();
  EXPECT_EQ(lines->FieldByName("KOD")->AsString(), "A3");  // the new line is not shown
  EXPECT_EQ(lines->CountVisibleRecords(), 39);
  AppendRow(*lines, "A3", "", 101);
  EXPECT_EQ(lines->CountVisibleRecords(), 40);
  lines->First();
  lines->Delete();
  EXPECT_EQ(lines->FieldByName("DB")->AsInteger(), 2);
  EXPECT_EQ(lines->CountVisibleRecords(), 39);
  // Moving a line to another header takes it out of this range.
  lines->Edit();
  lines->FieldByName("KOD")->SetAsString("A2");
  lines->Post();
  EXPECT_EQ(lines->CountVisibleRecords(), 38);
  header->Locate("KOD", Variant("A2"), 0);
  EXPECT_EQ(Values(*lines), (std::vector<int>{2}));
}

TEST_F(RealMasterDetail, EmptyOrInsertingMasterShowsNoLines) {
  header->Locate("KOD", Variant("A3"), 0);
  header->Append();
  EXPECT_TRUE(lines->IsEmpty());
  EXPECT_EQ(lines->CountVisibleRecords(), 0);
  header->FieldByName("KOD")->SetAsString("A1");
  EXPECT_TRUE(lines->IsEmpty());
  header->Cancel();  // an append cancelled lands on the last header: A4, no lines
  EXPECT_EQ(header->FieldByName("KOD")->AsString(), "A4");
  EXPECT_TRUE(lines->IsEmpty());
  header->Prior();
  EXPECT_EQ(lines->CountVisibleRecords(), 39);
  header->Append();
  header->FieldByName("KOD")->SetAsString("A0");
  header->Post();  // the new header shows its lines
  EXPECT_EQ(header->FieldByName("KOD")->AsString(), "A0");
  EXPECT_EQ(Values(*lines), (std::vector<int>{41}));

  header->RemoveAllRecords();
  EXPECT_TRUE(header->IsEmpty());
  EXPECT_TRUE(lines->IsEmpty());
  EXPECT_EQ(lines->CountVisibleRecords(), 0);
  header->Close();  // the link goes inactive: the range is dropped
  EXPECT_EQ(Values(*lines).size(), 42u);
}

// The invoice list shows the lines while the entry form, a second dataset on the
// line table, adds and changes them.
TEST_F(RealMasterDetail, AnotherDatasetsChangesShowAfterRefresh) {
  auto form = TableOn(dir, "tet.dbf");
  form->SetIndexName("kod");
  form->Open();
  header->Locate("KOD", Variant("A2"), 0);
  EXPECT_TRUE(lines->IsEmpty());
  AppendRow(*form, "A2", "", 200);
  AppendRow(*form, "A2", "", 201);
  lines->Refresh();
  EXPECT_EQ(Values(*lines), (std::vector<int>{200, 201}));
  ASSERT_TRUE(form->Locate("DB", Variant(int32_t(200)), 0));
  form->Edit();
  form->FieldByName("KOD")->SetAsString("A1");  // moved to another invoice
  form->Post();
  ASSERT_TRUE(form->Locate("DB", Variant(int32_t(201)), 0));
  form->Delete();
  lines->Refresh();
  EXPECT_TRUE(lines->IsEmpty());
  header->Locate("KOD", Variant("A1"), 0);
  EXPECT_EQ(Values(*lines), (std::vector<int>{18, 200}));
  // The list edits a line the form is editing: the record lock refuses it.
  ASSERT_TRUE(form->Locate("DB", Variant(int32_t(18)), 0));
  form->Edit();
  lines->First();
  EXPECT_THROW(lines->Edit(), EDbfError);
  EXPECT_EQ(lines->State(), dsBrowse);
  form->Cancel();
  lines->Edit();
  lines->Cancel();
}

// Searches on a detail find only what the detail shows.
TEST_F(RealMasterDetail, SearchesStayWithinTheMastersRange) {
  header->Locate("KOD", Variant("A3"), 0);
  lines->First();
  const int32_t first = lines->FieldByName("DB")->AsInteger();
  // Line 18 belongs to A1: neither the tag DB, nor a scan, nor the selected tag finds it.
  EXPECT_FALSE(lines->Locate("DB", Variant(int32_t(18)), 0));
  EXPECT_EQ(lines->FieldByName("DB")->AsInteger(), first);
  EXPECT_FALSE(lines->Locate("KOD", Variant("A1"), 0));
  EXPECT_FALSE(lines->Locate("KOD", Variant("A0"), loPartialKey | loCaseInsensitive));
  EXPECT_TRUE(lines->Lookup("DB", Variant(int32_t(18)), "KOD").IsNull());
  EXPECT_FALSE(lines->SeekKeyText("A1", stEqual, false));
  EXPECT_EQ(lines->FieldByName("DB")->AsInteger(), first);
  EXPECT_TRUE(lines->Locate("DB", Variant(int32_t(20)), 0));
  EXPECT_EQ(lines->FieldByName("DB")->AsInteger(), 20);
  lines->Next();
  EXPECT_EQ(lines->FieldByName("DB")->AsInteger(), 21);  // still the detail's order and range
  EXPECT_EQ(lines->CountVisibleRecords(), 39);

  // A header without lines: nothing is found at all.
  header->Locate("KOD", Variant("A2"), 0);
  EXPECT_TRUE(lines->IsEmpty());
  EXPECT_FALSE(lines->Locate("DB", Variant(int32_t(20)), 0));
  EXPECT_FALSE(lines->Locate("KOD", Variant("A3"), 0));
  EXPECT_FALSE(lines->Locate("NEV", Variant(""), loPartialKey));
  EXPECT_TRUE(lines->Lookup("DB", Variant(int32_t(20)), "KOD").IsNull());
  EXPECT_FALSE(lines->SeekKeyText("A3", stEqual, false));
  EXPECT_FALSE(lines->FindFirst());
  EXPECT_TRUE(lines->IsEmpty());
  // The same while the header is being appended.
  header->Last();
  header->Append();
  EXPECT_FALSE(lines->Locate("DB", Variant(int32_t(20)), 0));
  EXPECT_FALSE(lines->SeekKeyText("A3", stEqual, false));
  EXPECT_TRUE(lines->IsEmpty());
  header->Cancel();
}

TEST_F(RealIndexFilter, SearchesStayWithinAKeyRange) {
  table->SetKeyRange(Variant("Nagy"), Variant("Nagy"), false);
  EXPECT_FALSE(table->Locate("KOD", Variant("50"), 0));     // through the tag KOD
  EXPECT_FALSE(table->Locate("DB", Variant(int32_t(5)), 0));  // by a scan
  EXPECT_FALSE(table->Locate("NEV", Variant("Kiss"), 0));   // the selected tag
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 3);
  EXPECT_TRUE(table->Locate("KOD", Variant("60"), 0));
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 6);
  table->Prior();
  EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 2);
}

}  // namespace
}  // namespace dbf
