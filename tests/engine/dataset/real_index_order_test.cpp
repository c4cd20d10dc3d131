// Table dataset over the real index layer: a production index made by the dataset,
// walked in key order across deleted records, bookmarks, selection by name, key
// search (also on tags that index definitions add at open), Locate (indexed and by scan)
// and Lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "engine/dataset/table_dataset.h"
#include "engine/file/case_mapping.h"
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
using testing::CreateIndexedTable;
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TableWithIndexDefs;
using testing::TTempDir;

std::vector<std::string> CodesBackwards(TDbfTable& table) {
  std::vector<std::string> codes;
  table.Last();
  while (!table.Bof()) {
    codes.push_back(table.FieldByName("KOD")->AsString());
    table.Prior();
  }
  return codes;
}

TEST(RealIndexCreate, AutoCreateMakesTheTagsAndAFailedOneLeavesNoFile) {
  TTempDir dir;
  auto table = TableOn(dir, "cikk.dbf");
  table->SetOpenMode(omAutoCreate);
  table->SetTableLevel(7);
  table->FieldDefs().Add("KOD", ftString, 8);
  table->FieldDefs().Add("MEGJ", ftMemo);
  TDbfIndexDef* def = table->IndexDefs().Add();
  def->SetIndexFile("KOD");
  def->SetSortField("KOD");
  table->SetIndexName("kod");
  table->Open();
  EXPECT_TRUE(std::filesystem::exists(dir.File("cikk.mdx")));
  EXPECT_EQ(table->IndexName(), "kod");
  for (const char* kod : {"b", "a"}) {
    table->Append();
    table->FieldByName("KOD")->SetAsString(kod);
    table->Post();
  }
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"a", "b"}));
  table->Close();

  // A tag over a field that does not exist: nothing of the table stays.
  auto bad = TableOn(dir, "rossz.dbf");
  bad->SetTableLevel(7);
  bad->FieldDefs().Add("KOD", ftString, 8);
  bad->FieldDefs().Add("MEGJ", ftMemo);
  for (auto [tag, expression] : {std::pair<const char*, const char*>{"KOD", "KOD"}, {"NINCS", "NINCS"}}) {
    TDbfIndexDef* item = bad->IndexDefs().Add();
    item->SetIndexFile(tag);
    item->SetSortField(expression);
  }
  bad->SetOpenMode(omAutoCreate);
  EXPECT_ANY_THROW(bad->Open());
  EXPECT_FALSE(bad->Active());
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().stem().string(), "cikk") << entry.path();
}

// Numbers with decimals in the tag's key form, found by index and by scan alike; dates
// (no tag can key a date itself) by scan in key order.
TEST(RealIndexTypes, DateAndNumberKeys) {
  TTempDir dir;
  {
    auto maker = TableOn(dir, "d.dbf");
    maker->SetTableLevel(4);
    maker->FieldDefs().Add("KOD", ftString, 8);
    maker->FieldDefs().Add("DATUM", ftDate);
    maker->FieldDefs().Add("AR", ftFloat).Precision = 2;
    for (auto [tag, expression] : {std::pair<const char*, const char*>{"DATUMS", "DTOS(DATUM)"}, {"AR", "AR"}}) {
      TDbfIndexDef* def = maker->IndexDefs().Add();
      def->SetIndexFile(tag);
      def->SetSortField(expression);
    }
    maker->CreateNewTable();
  }
  auto table = TableOn(dir, "d.dbf");
  table->Open();
  const double day = 46000;  // 2025-12-09
  for (auto [kod, offset, price] : std::vector<std::tuple<const char*, int, double>>{
           {"c", 2, 12.5}, {"a", 0, -3.25}, {"b", 1, 1000.75}, {"n", 0, 0}}) {
    table->Append();
    table->FieldByName("KOD")->SetAsString(kod);
    if (std::string(kod) != "n") table->FieldByName("DATUM")->SetAsDateTime(day + offset);
    table->FieldByName("AR")->SetAsFloat(price);
    table->Post();
  }
  for (const char* order : {"", "DATUMS", "AR"}) {
    table->SetIndexName(order);
    table->First();
    EXPECT_TRUE(table->Locate("DATUM", Value::FromDateTime(day + 1), 0)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "b") << order;
    EXPECT_FALSE(table->Locate("DATUM", Value::FromDateTime(day + 5), 0)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "b") << order;
    EXPECT_TRUE(table->Locate("AR", Variant(12.5), 0)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "c") << order;
    EXPECT_TRUE(table->Locate("AR", Variant(-3.25), loPartialKey)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "a") << order;
    EXPECT_FALSE(table->Locate("AR", Variant(12.0), loPartialKey)) << order;
    EXPECT_TRUE(table->Locate("AR", Variant("1000.75"), 0)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "b") << order;
    EXPECT_TRUE(table->Locate("AR", Variant("-3.25"), 0)) << order;
    EXPECT_EQ(table->FieldByName("KOD")->AsString(), "a") << order;
    EXPECT_EQ(table->Lookup("AR", Variant(1000.75), "KOD").AsString(), "b") << order;
  }
  table->SetIndexName("datums");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"n", "a", "b", "c"}));  // the empty date first
  EXPECT_TRUE(table->SeekKeyText("20251210", stGreater, false));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "c");
  table->SetIndexName("ar");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"a", "n", "c", "b"}));
  EXPECT_TRUE(table->SeekKeyValue(Variant(int32_t(13)), stGreaterEqual, false));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "b");
}

class RealIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    // The production tags KOD, NEV, NEVU (UPPER(NEV)) and DB.
    CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "NEV"}, {"NEVU", "UPPER(NEV)"}, {"DB", "DB"}});
    table = TableOn(dir, "t.dbf");
    table->Open();
    AppendSampleRows(*table);
    table->First();
  }
  std::string Kod() { return table->FieldByName("KOD")->AsString(); }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

// The record number in key order is the record's place in the tag, wherever it is asked
// for: the current record, each row of a grid's window (asked between the steps of a walk,
// which goes on where it was), a record whose calculated fields are computed, after a
// search, within a key range; a filter that asks for it during a scan leaves the scan
// where it was. Shared and exclusive.
TEST(RealIndexRecordNumbers, EachRecordNumbersItsPlaceInKeyOrder) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TTempDir dir;
    CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "NEV"}}, false);
    auto table = TableOn(dir, "t.dbf");
    table->SetExclusive(exclusive);
    table->SetIndexName("kod");
    table->AddStringField("KOD", 10);
    table->AddStringField("NEV", 30);
    table->AddField<TIntegerField>("DB");
    table->AddField<TIntegerField>("HELY", fkCalculated);
    std::map<std::string, int32_t> calculated;  // KOD -> RecNo while its fields were calculated
    bool numberInCalc = true;
    table->OnCalcFields = [&](TDataSet& d) {
      if (!numberInCalc) return;
      calculated[d.FieldByName("KOD")->AsString()] = d.RecNo();
      d.FieldByName("HELY")->SetAsInteger(d.RecNo());
    };
    table->Open();
    auto code = [](int place) { return std::string(place < 10 ? "0" : "") + std::to_string(place); };
    for (int i = 0; i < 40; ++i) AppendRow(*table, code(i * 17 % 40 + 1), "Név " + std::to_string(i), i);
    auto place = [](const std::string& kod) { return std::stoi(kod); };  // codes 01 .. 40 in key order

    for (table->First(); !table->Eof(); table->Next())
      EXPECT_EQ(table->FieldByName("HELY")->AsInteger(), place(table->FieldByName("KOD")->AsString()));
    EXPECT_EQ(calculated.size(), 40u);
    for (const auto& [kod, recNo] : calculated) EXPECT_EQ(recNo, place(kod)) << kod;
    numberInCalc = false;  // from here on the records are numbered only when asked

    TDataSource source(table.get());
    TDataLink grid;
    grid.SetBufferCount(7);
    grid.SetDataSource(&source);
    table->First();
    for (int expected = 1; !table->Eof(); table->Next(), ++expected) {
      ASSERT_EQ(table->FieldByName("KOD")->AsString(), code(expected));
      // Another row of the window, asked for between two steps.
      const int32_t active = grid.ActiveRecord();
      grid.SetActiveRecord(grid.RecordCount() - 1 - active);
      EXPECT_EQ(table->RecNo(), place(table->FieldByName("KOD")->AsString()));
      grid.SetActiveRecord(active);
      EXPECT_EQ(table->RecNo(), expected);
    }

    ASSERT_TRUE(table->Locate("KOD", Variant(std::string("23")), 0));
    EXPECT_EQ(table->RecNo(), 23);
    for (int32_t row = 0; row < grid.RecordCount(); ++row) {
      grid.SetActiveRecord(row);
      EXPECT_EQ(table->RecNo(), place(table->FieldByName("KOD")->AsString())) << "row " << row;
    }
    grid.SetActiveRecord(0);

    table->SetKeyRangeText("10", "19", false);
    for (table->First(); !table->Eof(); table->Next())
      EXPECT_EQ(table->RecNo(), place(table->FieldByName("KOD")->AsString()));
    table->ClearKeyRange();

    // A filter that asks for the record number while scans read the records (a scan in
    // key order, and a search through the name tag): each goes on where it was and finds
    // its record.
    int asked = 0;
    table->OnFilterRecord = [&](TDataSet& d, bool& accept) {
      d.RecNo();
      ++asked;
      accept = true;
    };
    table->SetFiltered(true);
    ASSERT_TRUE(table->Locate("KOD", Variant(std::string("05")), 0));
    asked = 0;
    ASSERT_TRUE(table->Locate("DB", Variant(int32_t(31)), 0));
    EXPECT_GT(asked, 1);
    EXPECT_EQ(table->FieldByName("NEV")->AsString(), "Név 31");
    ASSERT_TRUE(table->Locate("NEV", Variant(std::string("Név 17")), 0));
    EXPECT_EQ(table->FieldByName("DB")->AsInteger(), 17);
    table->OnFilterRecord = nullptr;
    table->SetFiltered(false);
    EXPECT_EQ(table->RecNo(), place(table->FieldByName("KOD")->AsString()));
    EXPECT_EQ(table->IndexName(), "kod");
    grid.SetDataSource(nullptr);
  }
}

TEST_F(RealIndex, ProductionTagsJoinTheIndexDefinitions) {
  std::vector<std::string> names;
  table->ListIndexNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DB", "KOD", "NEV", "NEVU"}));
  ASSERT_EQ(table->IndexDefs().Count(), 4);
  TDbfIndexDef* upper = table->IndexDefs().FindByIndexFile("NEVU");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->SortField(), "UPPER(NEV)");
  table->SetIndexFieldNames("upper(nev)");
  EXPECT_EQ(table->IndexName(), "NEVU");
  EXPECT_EQ(table->IndexFieldNames(), "UPPER(NEV)");
}

// An index whose collation does not fit the table asks the dataset's handler, which
// the table file hands to the index file; its answer decides how the index is used.
TEST_F(RealIndex, LocaleErrorHandlerDecidesAboutAMisfittingIndex) {
  table->Close();
  {
    std::fstream mdx(dir.File("t.mdx"), std::ios::in | std::ios::out | std::ios::binary);
    mdx.seekp(31);
    mdx.put(char(87));  // DBWINUS0; the table is DBWINWE0 (88)
  }
  std::vector<TDbfLocaleError> asked;
  table->OnLocaleError = [&asked](TDbfLocaleError error, TDbfLocaleErrorSolution& solution) {
    asked.push_back(error);
    solution = lsNotOpen;
  };
  table->SetIndexName("kod");
  table->Open();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0], leNone);
  EXPECT_EQ(table->IndexName(), "");  // its tags were not loaded
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"30", "10", "50", "20", "40"}));
  table->Close();
  table->OnLocaleError = [&asked](TDbfLocaleError error, TDbfLocaleErrorSolution& solution) {
    asked.push_back(error);
    solution = lsNoEdit;
  };
  table->SetIndexName("kod");
  table->Open();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(table->IndexName(), "kod");  // readable in its own order
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
}

TEST_F(RealIndex, WalksKeyOrderBothWaysAcrossDeletedRecords) {
  table->SetPhysicalRecordNumber(3);  // "50"
  table->SetIndexName("kod");         // lower case selects the tag KOD
  EXPECT_EQ(table->IndexName(), "kod");
  EXPECT_EQ(Kod(), "50");
  EXPECT_EQ(table->CurrentKeyLength(), 10);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  EXPECT_EQ(CodesBackwards(*table), (std::vector<std::string>{"50", "40", "30", "20", "10"}));

  // The first in key order, one in the middle and the last are deleted.
  for (int32_t recNo : {2, 4, 3}) {
    table->SetPhysicalRecordNumber(recNo);
    table->Delete();
  }
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"30", "40"}));
  EXPECT_EQ(CodesBackwards(*table), (std::vector<std::string>{"40", "30"}));
  EXPECT_EQ(table->CountVisibleRecords(), 2);
  table->First();
  table->Prior();
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(Kod(), "30");
  table->Last();
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(Kod(), "40");
  table->SetShowDeleted(true);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  table->SetShowDeleted(false);

  // Back to record order on the same record; a name of no tag selects record order.
  table->SetPhysicalRecordNumber(5);  // "40"
  table->SetIndexName("");
  EXPECT_EQ(Kod(), "40");
  EXPECT_EQ(table->PhysicalRecordNumber(), 5);
  table->SetIndexName("NeV");
  EXPECT_EQ(Kod(), "40");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"40", "30"}));  // Antal, Nagy
  table->SetIndexName("nincs");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->CurrentKeyLength(), 0);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"30", "40"}));
}

TEST_F(RealIndex, DuplicateKeysWalkInRecordOrderBothWays) {
  AppendRow(*table, "60", "Nagy", 6);
  table->SetIndexName("nev");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"40", "50", "10", "30", "20", "60"}));
  EXPECT_EQ(CodesBackwards(*table), (std::vector<std::string>{"60", "20", "30", "10", "50", "40"}));
  // From the middle of the equal keys, both ways.
  table->SetPhysicalRecordNumber(4);  // "20", the second Nagy
  table->Prior();
  EXPECT_EQ(Kod(), "30");
  table->Next();
  table->Next();
  EXPECT_EQ(Kod(), "60");
}

TEST_F(RealIndex, BookmarksInKeyOrder) {
  table->SetIndexName("KOD");
  table->SetPhysicalRecordNumber(1);  // "30"
  TBookmark thirty = table->GetBookmark();
  table->First();
  table->GotoBookmark(thirty);
  EXPECT_EQ(Kod(), "30");
  table->Next();
  EXPECT_EQ(Kod(), "40");  // the next in key order, not record 2

  // A bookmark to a record deleted since: the next in key order.
  table->SetPhysicalRecordNumber(5);  // "40"
  TBookmark forty = table->GetBookmark();
  table->Delete();
  table->First();
  table->GotoBookmark(forty);
  EXPECT_EQ(Kod(), "50");
  // A bookmark to a record that does not exist: the last record.
  int32_t missing = 99;
  table->First();
  table->GotoBookmark(TBookmark(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&missing),
                                                     reinterpret_cast<uint8_t*>(&missing) + 4)));
  EXPECT_EQ(Kod(), "50");
}

// Where a table's tags come from: its production index, made with the table, or its own index
// definitions, which add them to the production index when it opens.
enum class TTagOrigin { productionIndex, indexDefinitions };

// The sample rows under the tags KOD, NEV and DB of either origin: a search through a tag is
// the same whichever way the tag came.
class IndexSearch : public ::testing::TestWithParam<TTagOrigin> {
 protected:
  void SetUp() override {
    if (GetParam() == TTagOrigin::productionIndex) {
      CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "NEV"}, {"DB", "DB"}});
      table = TableOn(dir, "t.dbf");
    } else {
      CreateSampleTable(dir, "t.dbf");
      table = TableWithIndexDefs(dir, "t.dbf");
    }
    table->Open();
    AppendSampleRows(*table);
    table->First();
  }
  std::string Kod() { return table->FieldByName("KOD")->AsString(); }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

INSTANTIATE_TEST_SUITE_P(TagOrigins, IndexSearch,
                         ::testing::Values(TTagOrigin::productionIndex, TTagOrigin::indexDefinitions),
                         [](const ::testing::TestParamInfo<TTagOrigin>& origin) {
                           return origin.param == TTagOrigin::productionIndex ? "ProductionIndex" : "IndexDefinitions";
                         });

TEST_P(IndexSearch, KeySearch) {
  table->SetIndexName("KOD");
  EXPECT_TRUE(table->SeekKeyText("30", stEqual, false));
  EXPECT_EQ(Kod(), "30");
  EXPECT_FALSE(table->SeekKeyText("35", stEqual, false));
  EXPECT_EQ(Kod(), "30");  // nothing moved
  EXPECT_TRUE(table->SeekKeyText("35", stGreaterEqual, false));
  EXPECT_EQ(Kod(), "40");
  EXPECT_TRUE(table->SeekKeyText("40", stGreater, false));
  EXPECT_EQ(Kod(), "50");
  EXPECT_FALSE(table->SeekKeyText("60", stGreaterEqual, false));
  EXPECT_FALSE(table->SeekKeyText("50", stGreater, false));
  EXPECT_EQ(Kod(), "50");
  // A key text longer than the key is cut to the key length, never overrun.
  EXPECT_TRUE(table->SeekKeyText("10" + std::string(300, ' ') + "x", stEqual, false));
  EXPECT_EQ(Kod(), "10");
  EXPECT_TRUE(table->SeekKeyValue(Variant("20"), stEqual, true));
  EXPECT_EQ(Kod(), "20");
  EXPECT_FALSE(table->SeekKeyValue(Variant(), stEqual, false));
  EXPECT_EQ(table->CurrentRecordKey(), "20" + std::string(8, ' '));
  EXPECT_EQ(table->MakeSearchKey(Variant("ab")), "ab" + std::string(8, ' '));
  // The key under a deleted record is passed over.
  table->SetPhysicalRecordNumber(1);  // "30"
  table->Delete();
  table->First();
  EXPECT_TRUE(table->SeekKeyText("30", stGreaterEqual, false));
  EXPECT_EQ(Kod(), "40");

  table->SetIndexName("db");
  EXPECT_TRUE(table->SeekKeyValue(Variant(int32_t(4)), stEqual, false));
  EXPECT_EQ(Kod(), "40");
  EXPECT_FALSE(table->SeekKeyValue(Variant(int32_t(7)), stGreaterEqual, false));
  EXPECT_EQ(Kod(), "40");
}

TEST_P(IndexSearch, LocateThroughAnotherTagRestoresTheCurrentOrder) {
  table->SetIndexName("KOD");
  TDatasetIndexCursor* cursor = table->IndexCursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(table->Locate("NEV", Variant("Kis"), loPartialKey));
  EXPECT_EQ(Kod(), "50");
  EXPECT_EQ(table->IndexCursor(), cursor);
  EXPECT_EQ(cursor->TagName(), "KOD");
  table->Next();
  EXPECT_TRUE(table->Eof());  // "50" is the last in KOD order
  table->Prior();
  EXPECT_EQ(Kod(), "40");
  EXPECT_FALSE(table->Locate("NEV", Variant("Zz"), loPartialKey));
  EXPECT_EQ(Kod(), "40");
  EXPECT_EQ(table->IndexCursor(), cursor);
  EXPECT_TRUE(table->SeekKeyText("20", stEqual, false));  // the KOD tag searches again
  EXPECT_EQ(Kod(), "20");
  table->Next();
  EXPECT_EQ(Kod(), "30");
  // An unknown field on the scan path raises; the order and record stay.
  EXPECT_THROW(table->Locate("NINCS", Variant("x"), 0), EDatabaseError);
  EXPECT_EQ(Kod(), "30");
  EXPECT_EQ(table->IndexCursor(), cursor);
  table->Next();
  EXPECT_EQ(Kod(), "40");
}

struct LocateCase {
  const char* fields;
  Variant value;
  TLocateOptions options;
  bool found;
  const char* kod;  // the record shown afterwards
};

// The same answers whichever way the search goes: through the selected tag, through
// another tag of the index definitions, or by a scan in record or key order.
TEST_F(RealIndex, LocateCasesByIndexAndByScan) {
  AppendRow(*table, "60", "Kovács", 6);
  AppendRow(*table, "70", "Kovácsné", 7);
  AppendRow(*table, "80", "kovász", 8);
  const LocateCase cases[] = {
      {"NEV", Variant("Kov"), loPartialKey, true, "60"},
      {"NEV", Variant("Kovácsn"), loPartialKey, true, "70"},
      {"NEV", Variant("Kor"), loPartialKey, false, "30"},  // only a greater key: no match
      {"NEV", Variant("Ko"), loPartialKey, true, "60"},
      {"NEV", Variant("Kovács"), 0, true, "60"},
      {"NEV", Variant("Kovác"), 0, false, "30"},  // exact compares the whole value
      {"NEV", Variant("Kovácsnéé"), loPartialKey, false, "30"},
      {"NEV", Variant("Zöld"), loPartialKey, false, "30"},
      {"NEV", Variant("kovász"), 0, true, "80"},
      {"NEV", Variant("kov"), loPartialKey, true, "80"},  // case counts without the option
      {"NEV", Variant("KOVÁCSNÉ"), loCaseInsensitive, true, "70"},
      {"NEV", Variant("lakatos"), loCaseInsensitive, true, "10"},
      {"NEV", Variant("kovácsn"), loPartialKey | loCaseInsensitive, true, "70"},
      {"NEV", Variant("l"), loPartialKey | loCaseInsensitive, true, "10"},
      {"KOD", Variant("5"), loPartialKey | loCaseInsensitive, true, "50"},
      {"KOD", Variant("5"), 0, false, "30"},
      {"DB", Variant(int32_t(7)), 0, true, "70"},
      {"DB", Variant(int32_t(9)), 0, false, "30"},
      {"DB", Variant("7"), 0, true, "70"},  // a text takes the field's type
      {"DB", Variant(" 8 "), loPartialKey, true, "80"},
      {"DB", Variant("7.5"), 0, false, "30"},
      {"DB", Variant("hét"), 0, false, "30"},
      {"KOD;NEV", Variant(std::vector<Variant>{Variant("20"), Variant("Nagy")}), 0, true, "20"},
      {"KOD;NEV", Variant(std::vector<Variant>{Variant("20"), Variant("Kiss")}), 0, false, "30"},
      {"NEV;KOD", Variant(std::vector<Variant>{Variant("Nagy"), Variant("2")}), loPartialKey, true, "20"},
      {"NEV;KOD", Variant(std::vector<Variant>{Variant("Nag"), Variant("2")}), loPartialKey, false, "30"},
  };
  for (const char* order : {"", "NEV", "KOD", "NEVU", "DB"}) {
    table->SetIndexName(order);
    for (const LocateCase& c : cases) {
      std::string what = std::string(order) + " " + c.fields + " " + c.value.AsString();
      table->SetPhysicalRecordNumber(1);  // "30"
      EXPECT_EQ(table->Locate(c.fields, c.value, c.options), c.found) << what;
      EXPECT_EQ(Kod(), c.kod) << what;
      EXPECT_EQ(table->IndexName(), order) << what;
      EXPECT_EQ(table->State(), dsBrowse) << what;
    }
  }
}

TEST_F(RealIndex, TypeAheadLocateOnTheSelectedTag) {
  // The application's pick lists: IndexName "kod", type-ahead with both options.
  AppendRow(*table, "1A", "x", 9);
  AppendRow(*table, "1b", "y", 9);
  table->SetIndexName("kod");
  struct Step {
    const char* typed;
    bool found;
    const char* kod;
  } steps[] = {{"1", true, "10"}, {"1a", true, "1A"}, {"1B", true, "1b"}, {"1c", false, "1b"},
               {"2", true, "20"}, {"", true, "10"},    {"9", false, "10"}};
  for (const Step& step : steps) {
    EXPECT_EQ(table->Locate("kod", Variant(step.typed), loCaseInsensitive | loPartialKey), step.found)
        << step.typed;
    EXPECT_EQ(Kod(), step.kod) << step.typed;
  }
  // Walking on from a found record follows the tag.
  table->Locate("KOD", Variant("1a"), loCaseInsensitive | loPartialKey);
  table->Next();
  EXPECT_EQ(Kod(), "1b");
  table->Next();
  EXPECT_EQ(Kod(), "20");
}

// A case-blind partial Locate in the order of a tag over the field (or its UPPER) reads
// only the records whose key begins with the value ignoring case, not the whole table,
// and finds what a walk of that order finds: the first record whose name begins so.
TEST_F(RealIndex, CaseBlindPrefixLocateReadsOnlyTheRecordsThatCanMatch) {
  const char* words[] = {"Őri", "őrs", "Orsós", "óra", "Óriás", "ÖREG", "öt", "Oázis", "ŐZ", "Ursula",
                         "ügy", "Űr", "űz", "Kovács", "kovász", "KOVÁCSNÉ", "Lakatos"};
  int n = 0;
  for (int round = 0; round < 12; ++round)
    for (const char* word : words) {
      ++n;
      AppendRow(*table, "K" + std::to_string(n), std::string(word) + " " + std::to_string((n * 37) % 100), n);
    }
  const TCaseMapping mapping;
  auto lowered = [&](std::string t) {
    mapping.ToLower(t.data(), t.size());
    return t;
  };
  int reads = 0;
  table->OnFilterRecord = [&](TDataSet&, bool&) { ++reads; };
  table->SetFiltered(true);
  const char* prefixes[] = {"ő", "Ő", "őr", "ŐRI", "o", "Ó", "ór", "ö", "ű", "Ű", "ü", "u",
                            "kov", "KOVÁCSN", "Nagy", "x", "őx", "űzz"};
  for (const char* order : {"NEV", "NEVU"}) {
    table->SetIndexName(order);
    for (const char* prefix : prefixes) {
      SCOPED_TRACE(std::string(order) + " " + prefix);
      // The answer of a walk of the whole order.
      std::string expected;
      int candidates = 0;
      for (table->First(); !table->Eof(); table->Next()) {
        const std::string name = table->FieldByName("NEV")->AsString();
        if (lowered(name).rfind(lowered(prefix), 0) != 0) continue;
        if (expected.empty()) expected = Kod();
        ++candidates;
      }
      table->First();
      const std::string before = Kod();
      reads = 0;
      EXPECT_EQ(table->Locate("NEV", Variant(prefix), loCaseInsensitive | loPartialKey), !expected.empty());
      EXPECT_EQ(Kod(), expected.empty() ? before : expected);
      EXPECT_EQ(table->IndexName(), order);
      // The first key not below the value, then only candidates (the walk read them all).
      EXPECT_LE(reads, 1 + candidates);
    }
  }
}

TEST_F(RealIndex, LocateSkipsDeletedAndFilteredRecordsOnTheIndexedPath) {
  AppendRow(*table, "60", "Nagy", 6);
  table->SetIndexName("NEV");
  table->SetPhysicalRecordNumber(1);  // "30", the first Nagy
  table->Delete();
  EXPECT_TRUE(table->Locate("NEV", Variant("Nagy"), 0));
  EXPECT_EQ(Kod(), "20");
  table->SetFilterText("DB > 2");
  table->SetFiltered(true);
  table->First();
  EXPECT_TRUE(table->Locate("NEV", Variant("Nagy"), 0));
  EXPECT_EQ(Kod(), "60");
  EXPECT_FALSE(table->Locate("NEV", Variant("Lakatos"), 0));  // DB 1: filtered out
  EXPECT_EQ(Kod(), "60");
}

TEST_F(RealIndex, AFailingSearchThroughAnotherTagRestoresTheOrder) {
  table->SetIndexName("KOD");
  TDatasetIndexCursor* cursor = table->IndexCursor();
  table->SetPhysicalRecordNumber(1);  // "30"
  bool fail = false;
  table->OnFilterRecord = [&fail](TDataSet&, bool& accept) {
    if (fail) throw EDatabaseError("filter failed");
    accept = true;
  };
  table->SetFiltered(true);
  fail = true;
  // Through another tag, through the selected one, and by a scan.
  for (auto [fields, value, options] : {std::tuple<const char*, Variant, TLocateOptions>{"NEV", Variant("Kiss"), 0},
                                        {"NEV", Variant("Ki"), loPartialKey},
                                        {"KOD", Variant("50"), 0},
                                        {"DB", Variant(int32_t(5)), 0},
                                        {"KOD;NEV", Variant(std::vector<Variant>{Variant("50"), Variant("Kiss")}), 0}}) {
    EXPECT_THROW(table->Locate(fields, value, options), EDatabaseError) << fields;
    EXPECT_EQ(table->IndexCursor(), cursor);
    EXPECT_EQ(cursor->TagName(), "KOD");
    EXPECT_EQ(table->State(), dsBrowse);
  }
  EXPECT_THROW(table->Lookup("NEV", Variant("Kiss"), "KOD"), EDatabaseError);
  EXPECT_EQ(table->IndexCursor(), cursor);
  fail = false;
  EXPECT_EQ(Kod(), "30");
  table->Next();
  EXPECT_EQ(Kod(), "40");  // key order
  EXPECT_TRUE(table->SeekKeyText("20", stEqual, false));
  EXPECT_EQ(Kod(), "20");
}

TEST_F(RealIndex, KeyTextsLongerThanTheKeyAreCut) {
  table->SetIndexName("KOD");
  const std::string longText = "10" + std::string(300, 'x');
  EXPECT_FALSE(table->Locate("KOD", Variant(longText), loPartialKey));
  EXPECT_FALSE(table->Locate("KOD", Variant(longText), 0));
  EXPECT_FALSE(table->Locate("NEV", Variant(std::string(500, 'N')), loPartialKey));
  EXPECT_TRUE(table->Lookup("KOD", Variant(longText), "NEV").IsNull());
  table->SetKeyRangeText(std::string(200, '0'), std::string(200, '9'), false);
  EXPECT_EQ(Codes(*table).size(), 5u);
  table->SetKeyRange(Variant("2" + std::string(200, ' ')), Variant("4" + std::string(200, 'z')), false);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"20", "30", "40"}));
}

TEST_F(RealIndex, EditingInKeyOrderKeepsTheNeighbours) {
  table->SetIndexName("kod");
  AppendRow(*table, "25", "Új", 25);
  EXPECT_EQ(Kod(), "25");
  table->Next();
  EXPECT_EQ(Kod(), "30");
  table->Prior();
  table->Prior();
  EXPECT_EQ(Kod(), "20");
  // A key change moves the record; it stays current among its new neighbours.
  table->Edit();
  table->FieldByName("KOD")->SetAsString("60");
  table->Post();
  EXPECT_EQ(Kod(), "60");
  table->Prior();
  EXPECT_EQ(Kod(), "50");
  // A cancelled key change leaves the record where it was.
  table->Edit();
  table->FieldByName("KOD")->SetAsString("05");
  table->Cancel();
  EXPECT_EQ(Kod(), "50");
  table->Next();
  EXPECT_EQ(Kod(), "60");
  table->Next();
  EXPECT_TRUE(table->Eof());
  // Deleting the last in key order shows the one before it.
  table->Delete();
  EXPECT_EQ(Kod(), "50");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "25", "30", "40", "50"}));
  // A recalled record returns to its place.
  table->SetShowDeleted(true);
  ASSERT_TRUE(table->Locate("KOD", Variant("60"), 0));
  table->RecallRecord();
  table->Post();
  table->SetShowDeleted(false);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"10", "25", "30", "40", "50", "60"}));
}

// Recalling a record of a table with a distinct tag and posting it indexes its key once.
TEST(RealIndexRecall, ARecalledRecordPostsUnderADistinctTag) {
  for (int32_t level : {4, 7}) {
    SCOPED_TRACE(level);
    TTempDir dir;
    {
      auto table = TableOn(dir, "d.dbf");
      table->SetTableLevel(level);
      table->FieldDefs().Add("KOD", ftString, 10);
      TDbfIndexDef* def = table->IndexDefs().Add();
      def->SetIndexFile("KOD");
      def->SetSortField("KOD");
      def->SetOptions(ixPrimary);
      table->CreateNewTable();
    }
    auto table = TableOn(dir, "d.dbf");
    table->Open();
    for (const char* kod : {"A1", "B2", "C3"}) {
      table->Append();
      table->FieldByName("KOD")->SetAsString(kod);
      table->Post();
    }
    table->SetIndexName("KOD");
    ASSERT_TRUE(table->Locate("KOD", Variant("B2"), 0));
    table->Delete();
    EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A1", "C3"}));
    table->SetIndexName("");
    table->SetShowDeleted(true);
    table->SetPhysicalRecordNumber(2);
    ASSERT_EQ(table->FieldByName("KOD")->AsString(), "B2");
    table->RecallRecord();
    ASSERT_NO_THROW(table->Post());
    table->SetShowDeleted(false);
    table->SetIndexName("KOD");
    EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A1", "B2", "C3"}));
    // The key is held once: it cannot be given to another record.
    table->Append();
    table->FieldByName("KOD")->SetAsString("B2");
    EXPECT_THROW(table->Post(), EDbfError);
    table->Cancel();
  }
}

TEST_F(RealIndex, LookupReturnsValuesWithoutMoving) {
  for (const char* order : {"", "KOD", "NEV"}) {
    table->SetIndexName(order);
    table->First();
    std::string before = Kod();
    EXPECT_EQ(table->Lookup("KOD", Variant("40"), "NEV").AsString(), "Antal") << order;
    Variant both = table->Lookup("NEV", Variant("Kiss"), "KOD;DB");
    ASSERT_TRUE(both.IsArray()) << order;
    EXPECT_EQ(both[0].AsString(), "50");
    EXPECT_EQ(both[1].AsInteger(), 5);
    EXPECT_TRUE(table->Lookup("KOD", Variant("4"), "NEV").IsNull()) << order;  // no partial key
    EXPECT_TRUE(table->Lookup("NEV", Variant("Zöld"), "KOD").IsNull()) << order;
    EXPECT_TRUE(table->Lookup("NEV", Variant(), "KOD").IsNull()) << order;
    EXPECT_EQ(Kod(), before) << order;
    table->Next();
    EXPECT_NE(Kod(), before) << order;
  }
}

}  // namespace
}  // namespace dbf
