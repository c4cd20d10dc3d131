// Table dataset: editing under record locks, memo streams, emptying, Locate and
// Lookup by scan, filters and filtered search.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/dataset/table_dataset.h"
#include "engine/expr/expr_compiler.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using namespace platform;
using testing::AppendRow;
using testing::Codes;
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TTempDir;

// Two handles on one file: `table` is the handle under test and `other` stands for a second user,
// so lock, refresh and sharing rules can be checked between them.
class Edit : public ::testing::Test {
 protected:
  // Rows are appended in KOD order 1 to 5, so the physical record number equals KOD throughout.
  // "Kovács Anna" and "kovacs béla" differ in case and accents, which the Locate cases depend on.
  // `other` opens after the appends, so it sees all five.
  void SetUp() override {
    CreateSampleTable(dir, "t.dbf");
    table = TableOn(dir, "t.dbf");
    table->Open();
    for (auto [kod, nev, db] : std::vector<std::tuple<const char*, const char*, int>>{
             {"1", "Kovács Anna", 1}, {"2", "kovacs béla", 2}, {"3", "Lakatos", 3}, {"4", "Nagy", 4},
             {"5", "Kiss", 5}})
      AppendRow(*table, kod, nev, db);
    table->First();
    // Opened after `table` and left open, this handle keeps the file shared, which the pack and
    // index tests rely on.
    other = TableOn(dir, "t.dbf");
    other->Open();
  }
  std::string Kod() { return table->FieldByName("KOD")->AsString(); }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table, other;
};

// Both handles stand on record "1", so the lock `other` takes here is the one `table` asks for
// next.
TEST_F(Edit, RecordLockedByAnotherHandleRefusesEditUntilItPosts) {
  other->Edit();
  other->FieldByName("NEV")->SetAsString("Új név");
  try {
    table->Edit();
    FAIL() << "edit went through";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), STRING_RECORD_LOCKED);
    // The error carries the full path of the table file, not the bare name.
    EXPECT_EQ(e.FileName(), dir.File("t.dbf"));  // through the dataset, for a message naming the table
  }
  // A refused Edit must not leave the dataset in edit state; a later Post or Cancel would
  // otherwise act on a record it never locked.
  EXPECT_EQ(table->State(), dsBrowse);
  // A refused lock leaves nothing behind: the record stays the other's, and neither
  // a delete nor a recall gets through.
  EXPECT_THROW(table->Delete(), EDbfError);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(Codes(*table).size(), 5u);
  // After `other` posts, the lock is free and Edit rereads the record, so the new name shows
  // without a Refresh.
  table->First();
  other->Post();
  table->Edit();
  EXPECT_EQ(table->FieldByName("NEV")->AsString(), "Új név");
  table->Cancel();
  // Cancel released the lock: the other handle can take it.
  other->Edit();
  other->Cancel();
}

// A post through one handle reaches the other only at its Refresh.
TEST_F(Edit, PostAppendDeleteAndRecall) {
  table->Edit();
  table->FieldByName("DB")->SetAsInteger(42);
  table->Post();
  other->Refresh();
  EXPECT_EQ(other->FieldByName("DB")->AsInteger(), 42);

  // Record 2 is KOD "2"; Delete moves the cursor to the next visible record rather than leaving it
  // on a hidden one.
  table->SetPhysicalRecordNumber(2);
  table->Delete();
  EXPECT_EQ(Kod(), "3");  // the next record
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"1", "3", "4", "5"}));
  // With deleted records shown, record 2 is reachable again. RecallRecord only puts the dataset
  // into edit state, so the Post is what writes the cleared flag.
  table->SetShowDeleted(true);
  table->SetPhysicalRecordNumber(2);
  EXPECT_TRUE(table->IsRecordDeleted());
  table->RecallRecord();
  EXPECT_EQ(table->State(), dsEdit);
  table->Post();
  table->SetShowDeleted(false);
  EXPECT_EQ(Codes(*table).size(), 5u);

  // The appended row takes the next physical number, 6, after five records.
  AppendRow(*table, "6", "Hat", 6);
  EXPECT_EQ(table->PhysicalRecordNumber(), 6);
  EXPECT_EQ(Kod(), "6");
}

// A memo of 1500 letters plus accented ones and a euro sign; its value is readable from the record
// buffer even before it is posted.
TEST_F(Edit, MemoRoundTripAndRepostKeepsTheBlock) {
  std::string text(1500, 'x');
  text += " ő ű €";
  table->Edit();
  table->FieldByName("MEGJ")->SetAsString(text);
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), text);  // before the post too
  table->Post();
  int32_t block = 0;
  // Field 3 is MEGJ; read as an integer it gives the memo block number kept in the record, which
  // must be above zero once text is stored.
  ASSERT_TRUE(table->TableFile()->ReadFieldValue(3, ftInteger, table->CurrentRecordBuffer(), &block, true));
  EXPECT_GT(block, 0);
  table->Edit();
  table->FieldByName("DB")->SetAsInteger(9);
  table->Post();
  // Reposting only DB must keep the same block number: the memo is not written again.
  int32_t again = 0;
  table->TableFile()->ReadFieldValue(3, ftInteger, table->CurrentRecordBuffer(), &again, true);
  EXPECT_EQ(again, block);
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), text);
  table->Next();
  // Record "2" has no memo, so the field is null and reads as an empty string.
  EXPECT_TRUE(table->FieldByName("MEGJ")->IsNull());
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), "");
  try {
    // A write stream needs edit or insert mode; in browse mode it is refused with a database
    // error.
    table->CreateBlobStream(table->FieldByName("MEGJ"), bmWrite);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Dataset not in edit or insert mode");
  }
}

// 75 more rows give 80 records, enough for the file to hold more than a few records before it is
// emptied.
TEST_F(Edit, RemoveAllRecordsEmptiesTheFileAndRefusesWhileARecordIsLocked) {
  for (int i = 0; i < 75; ++i) AppendRow(*table, "x", "", i);
  // Any record lock held by another handle makes emptying fail, and the count stays at 80.
  other->Edit();
  EXPECT_THROW(table->RemoveAllRecords(), EDbfError);
  EXPECT_EQ(table->StoredRecordTotal(), 80);
  other->Cancel();

  // The pending edit is posted before the records go, and the dataset ends in browse mode.
  table->Edit();
  table->FieldByName("NEV")->SetAsString("pending");  // posted first
  table->RemoveAllRecords();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(table->Eof());
  const int64_t header = table->TableFile()->HeaderSize();
  // The emptied file is the header plus one byte: no record bytes remain.
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(dir.File("t.dbf"))), header + 1);
  // Record numbering starts over at 1 after emptying.
  AppendRow(*table, "uj", "", 1);
  EXPECT_EQ(table->PhysicalRecordNumber(), 1);
  other->Refresh();
  EXPECT_EQ(Codes(*other), (std::vector<std::string>{"uj"}));
}

// A read stream taken before Close must still return the memo text afterwards, and the reopened
// table reads the same value.
TEST_F(Edit, BlobStreamHeldPastCloseKeepsItsContent) {
  table->Edit();
  table->FieldByName("MEGJ")->SetAsString("jegyzet");
  table->Post();
  std::unique_ptr<TStream> stream = table->CreateBlobStream(table->FieldByName("MEGJ"), bmRead);
  table->Close();
  EXPECT_EQ(stream->ReadAll(), "jegyzet");
  stream.reset();
  table->Open();
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), "jegyzet");
}

// Case-blind search folds accented capitals to their small forms: "KOVÁCS A" matches "Kovács
// Anna", and "KOVACS BÉLA" matches "kovacs béla". It does not strip accents; "ková" without the
// flag finds nothing.
TEST_F(Edit, CaseBlindLocateFoldsAccentedLetters) {
  EXPECT_TRUE(table->Locate("NEV", Variant("KOVÁCS A"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(Kod(), "1");
  EXPECT_TRUE(table->Locate("NEV", Variant("KOVACS BÉLA"), loCaseInsensitive));
  EXPECT_EQ(Kod(), "2");
}

// On a closed table, Update reads the field list from the file without activating the dataset.
TEST_F(Edit, FieldDefinitionsOfAClosedTable) {
  table->Close();
  table->FieldDefs().Clear();
  table->FieldDefs().Update();
  ASSERT_EQ(table->FieldDefs().Count(), 4);
  EXPECT_EQ(table->FieldDefs()[3].Name, "MEGJ");
  EXPECT_EQ(table->FieldDefs()[3].DataType, ftMemo);
  EXPECT_FALSE(table->Active());
}

// The closed state is a dataset error, not a table-file error.
TEST_F(Edit, RemoveAllRecordsNeedsAnOpenDataset) {
  table->Close();
  EXPECT_THROW(table->RemoveAllRecords(), EDatabaseError);
}

// One Locate case; `kod` is the record shown afterwards, either the match or record 4 where the
// search began.
struct ScanLocateCase {
  const char* fields;
  Variant values;
  TLocateOptions options;
  bool found;
  const char* kod;  // record found, or the one kept
};

// Matching is tried from the first record in order, not from the current one: "Kov" finds "1" and
// "kov" finds "2". An empty partial value matches the first record. A numeric text is converted to
// DB's type, while "3.5" and "x" simply fail. A value array of the wrong length fails without
// throwing.
TEST_F(Edit, LocateByScan) {
  const ScanLocateCase cases[] = {
      {"NEV", Variant("Kov"), loPartialKey, true, "1"},
      {"NEV", Variant("kov"), loPartialKey, true, "2"},
      {"NEV", Variant("ková"), loPartialKey, false, "4"},
      {"NEV", Variant("kov"), loPartialKey | loCaseInsensitive, true, "1"},
      {"NEV", Variant("KOVACS B"), loPartialKey | loCaseInsensitive, true, "2"},
      {"NEV", Variant("ovács"), loPartialKey, false, "4"},  // not a prefix
      {"NEV", Variant("Kovács"), 0, false, "4"},            // exact wants the whole value
      {"NEV", Variant("Kovács Anna"), 0, true, "1"},
      {"NEV", Variant("kovács anna"), loCaseInsensitive, true, "1"},
      {"NEV", Variant("Lakatos"), loPartialKey, true, "3"},
      {"NEV", Variant(""), loPartialKey, true, "1"},
      {"NEV", Variant("Zöld"), loPartialKey, false, "4"},
      {"DB", Variant(int32_t(5)), 0, true, "5"},
      {"DB", Variant("3"), 0, true, "3"},  // a text takes the number field's type
      {"DB", Variant("3.5"), 0, false, "4"},
      {"DB", Variant("x"), 0, false, "4"},
      {"KOD;NEV", Variant(std::vector<Variant>{Variant("3"), Variant("Lak")}), loPartialKey, true, "3"},
      {"KOD;NEV", Variant(std::vector<Variant>{Variant("3"), Variant("Lak")}), 0, false, "4"},
      {"KOD;NEV", Variant(std::vector<Variant>{Variant("3")}), 0, false, "4"},  // shape
  };
  for (const ScanLocateCase& c : cases) {
    // Each case starts on record 4 with a fresh AfterScroll counter. A found record fires it
    // exactly once; a failed search neither moves nor fires it.
    table->SetPhysicalRecordNumber(4);
    int scrolls = 0;
    table->AfterScroll = [&](TDataSet&) { ++scrolls; };
    EXPECT_EQ(table->Locate(c.fields, c.values, c.options), c.found) << c.fields << " " << c.values.AsString();
    EXPECT_EQ(Kod(), c.kod) << c.fields << " " << c.values.AsString();
    EXPECT_EQ(scrolls, c.found ? 1 : 0);
    table->AfterScroll = nullptr;
    // Record 5 is the last, so Next would not advance from it.
    if (std::string(c.kod) == "5") continue;
    // Next from the found record must give KOD + 1, showing the cursor really moved there.
    table->Next();  // navigation goes on from the record shown
    EXPECT_EQ(Kod(), std::to_string(std::stoi(c.kod) + 1));
  }
  EXPECT_THROW(table->Locate("NINCS", Variant("x"), 0), EDatabaseError);
}

// Record "1" is deleted, so the case-blind "kov" search skips "Kovács Anna" and lands on "2". With
// DB > 2, neither "kov" record passes, so nothing is found.
TEST_F(Edit, LocateSkipsDeletedAndFilteredRecords) {
  table->Delete();  // "1"
  EXPECT_TRUE(table->Locate("NEV", Variant("kov"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(Kod(), "2");
  table->SetFilter("DB > 2");
  table->SetFiltered(true);
  EXPECT_FALSE(table->Locate("NEV", Variant("kov"), loPartialKey | loCaseInsensitive));
}

// Lookup returns values from the matching record without moving: the cursor stays on "4" and Next
// still gives "5". Asking for two fields yields an array, and a missing key or a null key value
// yields null.
TEST_F(Edit, LookupReturnsValuesWithoutMoving) {
  table->SetPhysicalRecordNumber(4);
  EXPECT_EQ(table->Lookup("KOD", Variant("3"), "NEV").AsString(), "Lakatos");
  Variant both = table->Lookup("KOD", Variant("5"), "NEV;DB");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "Kiss");
  EXPECT_EQ(both[1].AsInteger(), 5);
  EXPECT_TRUE(table->Lookup("KOD", Variant("9"), "NEV").IsNull());
  EXPECT_TRUE(table->Lookup("KOD", Variant(), "NEV").IsNull());
  EXPECT_EQ(Kod(), "4");
  table->Next();
  EXPECT_EQ(Kod(), "5");
}

// With `other` open, packing and creating an index both need exclusive access and are refused; the
// deleted record stays stored, so the count is still 5.
TEST_F(Edit, PackingNeedsTheTableAloneAndChangesNothingWithoutIt) {
  table->Delete();
  try {
    table->PackRecords();
    FAIL() << "no error";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), STRING_NEED_EXCLUSIVE_ACCESS);
  }
  EXPECT_EQ(table->StoredRecordTotal(), 5);
  EXPECT_THROW(table->CreateIndex("KOD", "KOD", 0), EDbfError);
  table->Close();
  // Even on a closed table the rewrite fails while `other` holds the file. Once it is closed, the
  // rewrite with true leaves 4 stored records, without the deleted one.
  EXPECT_ANY_THROW(table->RewriteTableLayout(nullptr, true));
  other->Close();
  table->RewriteTableLayout(nullptr, true);
  table->Open();
  EXPECT_EQ(table->StoredRecordTotal(), 4);
}

// An auto-increment field is accepted by this table but refused by a table constructed with
// default settings. The message names the field type and the field ID.
TEST_F(Edit, FieldTypesBelowLevelSevenAreChecked) {
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xBaseVII);
  TDbfFieldDef* def = defs.NewFieldDef();
  def->FieldName = "ID";
  def->ApplyFieldType(ftAutoInc);
  table->Close();
  table->CheckFieldTypesForLevel(&defs);  // level 7: anything goes
  TDbfTable level4;
  try {
    level4.CheckFieldTypesForLevel(&defs);
    FAIL() << "no error";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), FormatMessage(STRING_INVALID_FIELD_TYPE, {DescribeFieldType('+'), "ID"}));
  }
}

// An unknown tag name selects record order and keeps the cursor on "3". With no key in use, the
// key length is 0 and seeks fail.
TEST_F(Edit, UnknownIndexNameSelectsRecordOrder) {
  table->SetPhysicalRecordNumber(3);
  table->SetIndexName("nincs");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(Kod(), "3");
  EXPECT_EQ(table->CurrentKeyLength(), 0);
  EXPECT_FALSE(table->SeekKeyText("3", stEqual, false));
  std::vector<std::string> ndx;
  table->ListNdxFiles(ndx);
  EXPECT_TRUE(ndx.empty());
}

// ---- filters

class Filter : public ::testing::Test {
 protected:
  // Level 7 table. STELJESITVE is empty for A and E and two spaces for C, so a test against ''
  // matches A, C and E, because padded blanks count as empty.
  void SetUp() override {
    auto maker = TableOn(dir, "f.dbf");
    maker->SetTableLevel(7);
    maker->FieldDefs().Add("KOD", ftString, 10);
    maker->FieldDefs().Add("STELJESITVE", ftString, 10);
    maker->FieldDefs().Add("DB", ftInteger);
    maker->CreateNewTable();
    table = TableOn(dir, "f.dbf");
    table->Open();
    for (auto [kod, telj, db] : std::vector<std::tuple<const char*, const char*, int>>{
             {"A", "", 1}, {"B", "2010.01.02", 2}, {"C", "  ", 3}, {"D", "x", 4}, {"E", "", 5}}) {
      table->Append();
      table->FieldByName("KOD")->SetAsString(kod);
      table->FieldByName("STELJESITVE")->SetAsString(telj);
      table->FieldByName("DB")->SetAsInteger(db);
      table->Post();
    }
  }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

// Setting the text alone changes nothing until Filtered is on. RecordCount keeps counting all 5
// records while CountVisibleRecords gives the 3 that pass.
TEST_F(Filter, TextAndToggling) {
  table->SetFilter("steljesitve = ''");
  EXPECT_EQ(Codes(*table).size(), 5u);  // not filtered yet: no refresh either
  table->SetFiltered(true);
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A", "C", "E"}));
  EXPECT_EQ(table->CountVisibleRecords(), 3);
  EXPECT_EQ(table->RecordCount(), 5);
  table->SetFiltered(false);
  EXPECT_EQ(Codes(*table).size(), 5u);
  table->SetFiltered(true);
  table->SetFilter("DB >= 4");  // refreshes at once while filtered
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"D", "E"}));
}

// Options apply only when the text is compiled, so after each change the text is cleared and set
// again. '2010*' matches "2010.01.02" as a prefix by default but not under foNoPartialCompare.
TEST_F(Filter, OptionsTakeEffectAtTheNextCompile) {
  table->SetFiltered(true);
  table->SetFilter("KOD = 'a'");
  EXPECT_TRUE(Codes(*table).empty());
  table->SetFilterOptions(foCaseInsensitive);
  table->SetFilter("");
  table->SetFilter("KOD = 'a'");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A"}));
  table->SetFilterOptions(0);
  table->SetFilter("STELJESITVE = '2010*'");  // partial compare allowed by default
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"B"}));
  table->SetFilterOptions(foNoPartialCompare);
  table->SetFilter("");
  table->SetFilter("STELJESITVE = '2010*'");
  EXPECT_TRUE(Codes(*table).empty());
}

// Each kind of bad text fails with its own exception: a syntax error, an unknown field, and a text
// that is not logical. The previous filter stays in force, still giving D and E.
TEST_F(Filter, BadTextKeepsThePreviousFilter) {
  table->SetFilter("DB > 3");
  table->SetFiltered(true);
  EXPECT_THROW(table->SetFilter("DB >"), EParserException);
  EXPECT_THROW(table->SetFilter("NINCS = 1"), EDbfError);
  EXPECT_THROW(table->SetFilter("KOD"), Exception);  // not a logical value
  EXPECT_EQ(table->Filter(), "DB > 3");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"D", "E"}));
  // An unknown field at open only drops the filter.
  table->Close();
  table->FieldDefs().Clear();
  auto other = TableOn(dir, "f.dbf");
  other->SetFilter("NINCS = 1");
  other->SetFiltered(true);
  other->Open();
  EXPECT_EQ(other->Filter(), "");
  EXPECT_EQ(Codes(*other).size(), 5u);
}

// Unlike an unknown field, these texts make Open fail; the dataset stays inactive and keeps the
// text.
TEST_F(Filter, TextSetWhileClosedThatIsNoLogicalExpressionFailsTheOpen) {
  table->Close();
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"DB >", "Function or operand has too few arguments"},
      {"DB > 0 NOT", "Function or operand has too few arguments"},  // a dangling NOT, no postfix negation
      {"KOD", "Filter expression is not a logical expression: KOD"},
      {"DB + 1", "Filter expression is not a logical expression: DB + 1"},
      {"UPPER(KOD,) = 'A'", "Function or operand has too few arguments"},
      {"DB = 1 / 0", "Division by zero"},  // a constant part, computed while compiling
      // Dangling operators and words of other dialects are no unknown fields.
      {"DB > 0 AND", "Function or operand has too few arguments"},
      {"NOT", "Function or operand has too few arguments"},
      {"IIF(DB = 1, 1, 0) = 1", "Unknown function 'IIF'"},
      {"KOD == 'A'", "Unknown operator '=='"},
      {"DB > 0 .AND. DB < 3", "Unknown operator '.AND.'"},
  };
  for (const Case& c : cases) {
    auto other = TableOn(dir, "f.dbf");
    other->SetFilter(c.text);
    other->SetFiltered(true);
    try {
      other->Open();
      ADD_FAILURE() << c.text << ": opened with filter '" << other->Filter() << "'";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
    EXPECT_FALSE(other->Active()) << c.text;
    EXPECT_EQ(other->Filter(), c.text);
  }
}

// 12 / (DB - DB) divides by zero on every record. The error comes as a database error when
// filtering starts, on navigation, and from a new text set while filtered. A valid text then
// replaces it.
TEST_F(Filter, DivisionByZeroWhileFilteringIsADatabaseError) {
  // Every record divides by zero: callers that catch database errors see it.
  table->SetFilter("12 / (DB - DB) > 1");
  EXPECT_THROW(table->SetFiltered(true), EDatabaseError);
  EXPECT_THROW(table->First(), EDatabaseError);
  EXPECT_THROW(table->SetFilter("12.0 / (DB - DB) > 1"), EDatabaseError);
  table->SetFilter("DB <> 3");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A", "B", "D", "E"}));
}

// A handler that rejects every record empties the dataset even with no filter text. When both are
// set, a record must pass both: odd DB keeps A, C and E. A changed handler takes effect only at
// the Refresh.
TEST_F(Filter, OnFilterRecordAloneAndWithText) {
  table->OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
  table->SetFiltered(true);
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(Codes(*table).empty());
  table->OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("DB")->AsInteger() % 2 == 1; };
  table->SetFilter("steljesitve = ''");
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A", "C", "E"}));
  table->OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("KOD")->AsString() != "C"; };
  table->Refresh();
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"A", "E"}));
}

// The Find calls apply the filter text even with Filtered off, while Next does not. From A,
// FindNext gives B and then D, since C's spaces count as empty. A failed FindNext stays on D.
TEST_F(Filter, FindNextHonoursTheFilterWhileFilteredIsOff) {
  table->SetFilter("steljesitve <> ''");
  table->First();
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "B");
  EXPECT_TRUE(table->FindNext());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "D");
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "D");
  table->Next();
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "E");  // not filtered
  EXPECT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "B");
  EXPECT_TRUE(table->FindLast());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "D");
  EXPECT_TRUE(table->FindPrior());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "B");
}

}  // namespace
}  // namespace dbf

namespace dbf {
namespace {

using namespace platform;
using testing::AppendRow;
using testing::Codes;
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TTempDir;

// Creating the tag over the missing field NINCS fails after the table and memo files are made, and
// both are removed, leaving the directory empty.
TEST(TableFiles, FailedCreationAfterFilesExistRemovesTableAndMemo) {
  TTempDir dir;
  auto table = TableOn(dir, "idx.dbf");
  table->SetTableLevel(7);
  table->FieldDefs().Add("KOD", ftString, 8);
  table->FieldDefs().Add("MEGJ", ftMemo);
  TDbfIndexDef* def = table->IndexDefs().Add();  // a key over no field: creating it fails
  def->SetIndexFile("KOD");
  def->SetSortField("NINCS");
  EXPECT_THROW(table->CreateNewTable(), EDbfError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_FALSE(table->Active());
}

// In-memory storage keeps its record across Close and Open of the same object.
TEST(TableFiles, MemoryStorageLivesAcrossCloseAndReopen) {
  TDbfTable table;
  table.SetStorage(stoMemory);
  table.SetTableLevel(4);
  table.SetTableName("mem.dbf");
  table.FieldDefs().Add("KOD", ftString, 8);
  table.Open();
  table.Append();
  table.FieldByName("KOD")->SetAsString("egy");
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("KOD")->AsString(), "egy");
}

TEST(TableFiles, ReadOnlyExclusiveAndFileNames) {
  TTempDir dir;
  CreateSampleTable(dir, "ro.dbf");
  auto table = TableOn(dir, "ro.dbf");
  std::vector<std::string> names;
  table->ListFileNames(names, dfMemo);
  EXPECT_EQ(names, (std::vector<std::string>{dir.File("ro.dbf")}));
  table->SetReadOnly(true);
  table->Open();
  EXPECT_FALSE(table->CanModify());
  EXPECT_THROW(table->Append(), EDatabaseError);
  // Once open, the listing gives the table file and its .dbt memo file; FileNamesText ends each
  // name with a newline.
  table->ListFileNames(names, TDbfFileNames(dfDbf | dfMemo));
  EXPECT_EQ(names, (std::vector<std::string>{dir.File("ro.dbf"), dir.File("ro.dbt")}));
  EXPECT_EQ(table->FileNamesText(dfDbf), dir.File("ro.dbf") + "\n");
  table->Close();

  table->SetReadOnly(false);
  table->Open();
  // Switching to exclusive while another handle has the file open does not throw; it just leaves
  // the table shared.
  table->SwitchToExclusive();
  EXPECT_TRUE(table->Exclusive());
  auto other = TableOn(dir, "ro.dbf");
  EXPECT_THROW(other->Open(), Exception);  // in exclusive use
  table->SwitchToShared();
  EXPECT_FALSE(table->Exclusive());
  other->Open();
  table->SwitchToExclusive();  // refused while another handle has the file open
  EXPECT_FALSE(table->Exclusive());
  // A whole-table lock held by one handle makes the other's attempt return false until it is
  // released.
  EXPECT_TRUE(table->LockWholeTable(false));
  EXPECT_FALSE(other->LockWholeTable(false));
  table->UnlockWholeTable();
  EXPECT_TRUE(other->LockWholeTable(false));
  other->UnlockWholeTable();
}

TEST(TableFiles, CopyFromAnotherTable) {
  TTempDir dir;
  CreateSampleTable(dir, "forras.dbf");
  auto source = TableOn(dir, "forras.dbf");
  source->Open();
  AppendRow(*source, "1", "Egy", 10);
  AppendRow(*source, "2", "Kettő", 20);
  TDbfTable copy;
  // The copy is written as a level 7 file and left closed. KOD keeps its size of 10.
  copy.CopyFromDataset(*source, dir.File("masolat.dbf"), false, 7);
  EXPECT_FALSE(copy.Active());
  copy.Open();
  EXPECT_EQ(Codes(copy), (std::vector<std::string>{"1", "2"}));
  copy.Last();
  EXPECT_EQ(copy.FieldByName("NEV")->AsString(), "Kettő");
  EXPECT_EQ(copy.FieldByName("DB")->AsInteger(), 20);
  EXPECT_EQ(copy.FieldDefs()[0].Size, 10);
}

TEST(TableFiles, TranslateTextNeverWritesPastTheTarget) {
  TTempDir dir;
  CreateSampleTable(dir, "tr.dbf");
  auto table = TableOn(dir, "tr.dbf");
  table->Open();
  char target[6];
  // With 6 bytes of room, 5 characters are written plus the terminator.
  EXPECT_EQ(table->TranslateText("abcdefgh", target, sizeof target, true), 5);
  EXPECT_STREQ(target, "abcde");
  // In "aaaő", the last letter takes more than one byte and cannot fit whole in 5 bytes with the
  // terminator, so only "aaa" is written and 3 is returned.
  EXPECT_EQ(table->TranslateText("aaaő", target, 5, false), 3);  // no half character
  EXPECT_STREQ(target, "aaa");
  EXPECT_EQ(table->TranslateText(nullptr, target, 5, false), 0);
  // An OnTranslate handler takes over the translation: TranslateString returns the handler's
  // output, "Xbc".
  table->OnTranslate = [](TDbfTable&, const char* source, char* out, bool) {
    std::strcpy(out, source);
    out[0] = 'X';
    return -1;
  };
  EXPECT_EQ(table->TranslateString("abc", true), "Xbc");
}

}  // namespace
}  // namespace dbf
