// Table dataset: settings, open and close, record buffers, navigation, bookmarks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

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
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TTempDir;

// Restores the base directory and the working directory after a test.
struct BaseGuard {
  // Taken when the guard is constructed, before the test moves the working directory, so the
  // destructor can return to it.
  std::filesystem::path cwd = std::filesystem::current_path();
  // Resets the base-path hook to its default and restores the working directory, so later tests do
  // not resolve relative paths against this test's temporary directories.
  ~BaseGuard() {
    SetBasePathFunction(nullptr);
    std::filesystem::current_path(cwd);
  }
};

TEST(TableOpen, RelativePathResolvesAgainstTheProgramDirectoryWhateverTheWorkingDirectory) {
  BaseGuard guard;
  TTempDir programDir, elsewhere;
  // From here on, relative table paths resolve against programDir rather than the working
  // directory.
  SetBasePathFunction([&] { return programDir.Path() + "/"; });
  CreateSampleTable(programDir, "cikktorzs.dbf");
  // The working directory now differs from the base, so a lookup against the working directory
  // would not find the table.
  std::filesystem::current_path(elsewhere.Path());

  TDbfTable table;
  // A Windows-style current-directory path: the expected full path shows it turns into the base
  // directory with a forward slash.
  table.SetFilePath(".\\");
  table.SetTableName("cikktorzs.dbf");
  EXPECT_EQ(table.FilePathFull(), programDir.Path() + "/");
  table.Open();
  EXPECT_TRUE(table.Active());
  std::vector<std::string> names;
  // Listing the dbf files gives full paths, so the single name proves the table was opened from
  // programDir.
  table.ListFileNames(names, dfDbf);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], programDir.Path() + "/cikktorzs.dbf");

  // The default base is the program file's directory.
  SetBasePathFunction(nullptr);
  TDbfTable other;
  // With the hook reset, a fresh table's full path falls back to ExecutableDirectory, which the
  // next check shows ends in a slash.
  EXPECT_EQ(other.FilePathFull(), ExecutableDirectory());
  EXPECT_EQ(ExecutableDirectory().back(), '/');
}

// A table without fields (as GDAL writes one for shapes without attributes): the fixed
// header and the terminator, records of the deleted flag alone and the end mark. It
// opens read-only and writable, showing its live records and no field.
TEST(TableOpen, ATableWithoutFieldsOpensWithItsRecords) {
  TTempDir dir;
  // 32 zero bytes form the fixed header; only the bytes set below carry values.
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = 0x03;
  bytes[1] = 125;
  bytes[2] = bytes[3] = 1;
  bytes[4] = 3;   // records
  // 32 header bytes plus the one terminator byte pushed below, so records start at offset 33.
  bytes[8] = 33;  // header length
  bytes[10] = 1;  // record length
  // The terminator, three one-byte records holding only the deleted flag (the middle one flagged
  // deleted), then the end mark.
  for (uint8_t b : {0x0D, 0x20, 0x2A, 0x20, 0x1A}) bytes.push_back(b);
  {
    std::ofstream out(dir.File("shapes.dbf"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The same file is opened both ways; the loop creates a fresh table each pass and closes it at
  // the end.
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    auto table = TableOn(dir, "shapes.dbf");
    table->SetReadOnly(readOnly);
    table->Open();
    EXPECT_EQ(table->FieldCount(), 0);
    int rows = 0;
    for (table->First(); !table->Eof(); table->Next()) ++rows;
    EXPECT_EQ(rows, 2);                  // the second record is deleted
    EXPECT_EQ(table->RecordCount(), 3);  // deleted ones counted, as for every table
    table->Close();
  }
}

TEST(TableOpen, SettingsPathsAndLevels) {
  TTempDir dir;
  TDbfTable table;
  table.SetFilePath("/tmp/x");
  // A trailing slash is appended to the stored path, and the full path equals it because it is
  // already absolute.
  EXPECT_EQ(table.FilePath(), "/tmp/x/");
  EXPECT_EQ(table.FilePathFull(), "/tmp/x/");
  // A table name with a directory is split: only the file name is kept as TableName and the
  // directory replaces the path set above.
  table.SetTableName(dir.Path() + "/t.dbf");
  EXPECT_EQ(table.TableName(), "t.dbf");
  EXPECT_EQ(table.FilePathFull(), dir.Path() + "/");
  EXPECT_EQ(table.Version(), "6.09");

  // The default level is 4; setting 5 leaves it unchanged, while 7 is accepted.
  EXPECT_EQ(table.TableLevel(), 4);
  table.SetTableLevel(5);
  EXPECT_EQ(table.TableLevel(), 4);
  table.SetTableLevel(7);
  EXPECT_EQ(table.TableLevel(), 7);

  CreateSampleTable(dir, "level4.dbf", 4);
  auto level4 = TableOn(dir, "level4.dbf");
  // A level set before opening an existing file is replaced by the file's own level once it is
  // open.
  level4->SetTableLevel(7);
  level4->Open();
  EXPECT_EQ(level4->TableLevel(), 4);
  level4->SetTableLevel(4);  // equal: ignored even while open
  // While open, a different level or a new file path raises EDatabaseError.
  EXPECT_THROW(level4->SetTableLevel(7), EDatabaseError);
  EXPECT_THROW(level4->SetFilePath("/tmp"), EDatabaseError);
  // Field definitions are read from the file at open: the sample table has four, the first being
  // KOD of size 10.
  EXPECT_EQ(level4->FieldDefs().Count(), 4);
  EXPECT_EQ(level4->FieldDefs()[0].Name, "KOD");
  EXPECT_EQ(level4->FieldDefs()[0].Size, 10);
}

TEST(TableOpen, MissingTableInNormalModeRaisesFileNotFound) {
  TTempDir dir;
  auto table = TableOn(dir, "nincs.dbf");
  // Catch clauses are tried in order, so the EDbfError clause comes first and rejects that type
  // before the general Exception clause can accept it.
  try {
    table->Open();
    FAIL() << "no error";
  } catch (const EDbfError&) {
    FAIL() << "should be the platform's general error";
  } catch (const Exception& e) {
    // The message quotes the full path built from the directory and the table name.
    EXPECT_EQ(std::string(e.what()), "Open: file not found: \"" + dir.File("nincs.dbf") + "\".");
  }
  EXPECT_FALSE(table->Active());
}

// A field the table does not have (renamed, or a wrong name in the program) is reported
// with the table's file, so that the message can say which table lacks it.
TEST(TableOpen, AMissingFieldNamesItsTable) {
  TTempDir dir;
  CreateSampleTable(dir, "ugyfelek.dbf");
  // Two ways to reach the same error: a field object declared before open, and a lookup by name
  // after open.
  const struct {
    const char* what;
    std::function<void(TDbfTable&)> act;
  } cases[] = {
      {"a declared field",
       [](TDbfTable& t) {
         t.AddField<TStringField>("IRSZAM");
         t.Open();
       }},
      {"a field asked for",
       [](TDbfTable& t) {
         t.Open();
         t.FieldByName("IRSZAM");
       }},
  };
  for (const auto& c : cases) {
    // A fresh table per case, so the failed open of the first case leaves no state for the second.
    auto table = TableOn(dir, "ugyfelek.dbf");
    try {
      c.act(*table);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Field 'IRSZAM' not found") << c.what;
      EXPECT_EQ(e.FileName(), dir.File("ugyfelek.dbf")) << c.what;
    }
  }
}

// In auto-create mode a missing file is created from FieldDefs at open, keeping the level set
// here.
TEST(TableOpen, AutoCreateMakesTheTableFromTheFieldDefinitions) {
  TTempDir dir;
  auto table = TableOn(dir, "cikktorzs.dbf");
  table->SetOpenMode(omAutoCreate);
  table->SetTableLevel(7);
  table->FieldDefs().Add("KOD", ftString, 8);
  table->FieldDefs().Add("AR", ftFloat);
  table->Open();
  EXPECT_TRUE(std::filesystem::exists(dir.File("cikktorzs.dbf")));
  EXPECT_EQ(table->TableLevel(), 7);
  EXPECT_EQ(table->FieldDefs().Count(), 2);
  table->Append();
  table->FieldByName("KOD")->SetAsString("1");
  table->Post();
  EXPECT_EQ(table->RecordCount(), 1);
}

// A BeforeAutoCreate handler that clears doCreate makes Open raise, with no file written and the
// table left inactive.
TEST(TableOpen, DeclinedAutoCreateRaisesAndLeavesNoTable) {
  TTempDir dir;
  auto table = TableOn(dir, "x.dbf");
  table->SetOpenMode(omTemporary);
  table->FieldDefs().Add("KOD", ftString, 8);
  int asked = 0;
  table->BeforeAutoCreate = [&](TDbfTable&, bool& doCreate) {
    ++asked;
    doCreate = false;
  };
  EXPECT_THROW(table->Open(), Exception);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.dbf")));
}

// The memo field is valid at level 4 but the autoinc field is not, so creation fails partway; the
// directory must end up empty.
TEST(TableOpen, FailedCreationRemovesEveryFileItMade) {
  TTempDir dir;
  auto table = TableOn(dir, "rossz.dbf");
  table->SetTableLevel(4);
  table->FieldDefs().Add("MEGJ", ftMemo);
  table->FieldDefs().Add("ID", ftAutoInc);  // no such field below level 7
  EXPECT_THROW(table->CreateNewTable(), EDbfError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Three definitions with the same name: after creation and reopening the first keeps NAME and the
// others get 2 and 3 appended.
TEST(TableOpen, DuplicateFieldNamesGetNumbers) {
  TTempDir dir;
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  for (int i = 0; i < 3; ++i) {
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = "NAME";
    def->ApplyFieldType(ftString);
    def->ApplySize(5);
  }
  auto table = TableOn(dir, "dup.dbf");
  table->CreateNewTableFrom(&defs);
  table->Open();
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  EXPECT_EQ(table->FieldDefs()[0].Name, "NAME");
  EXPECT_EQ(table->FieldDefs()[1].Name, "NAME2");
  EXPECT_EQ(table->FieldDefs()[2].Name, "NAME3");
}

TEST(TableOpen, UnknownCodePageOpensReadOnlyUnlessTheWarningChoosesOtherwise) {
  TTempDir dir;
  auto maker = TableOn(dir, "cp.dbf");
  maker->SetTableLevel(4);
  maker->ApplyLanguageId(0x64);  // code page 852: not installed here
  maker->FieldDefs().Add("KOD", ftString, 8);
  maker->CreateNewTable();

  auto table = TableOn(dir, "cp.dbf");
  table->Open();
  // The checks run only if the table reports code page 852 on this platform.
  if (table->TableCodePage() == 852) {
    EXPECT_EQ(table->TranslationMode(), tmNoneAvailable);
    EXPECT_FALSE(table->CanModify());
    table->Close();
    // Choosing laForceANSI in the warning handler lets the same file open with no translation and
    // be modifiable.
    table->OnLanguageWarning = [](TDbfTable&, TDbfLanguageAction& action) { action = laForceANSI; };
    table->Open();
    EXPECT_EQ(table->TranslationMode(), tmNoneNeeded);
    EXPECT_TRUE(table->CanModify());
  }
}

class SampleTable : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleTable(dir, "minta.dbf");
    table = TableOn(dir, "minta.dbf");
    table->Open();
  }
  // Records 1..n with KOD "K1".., every one in `deleted` flagged deleted.
  void Fill(int n, std::vector<int> deleted = {}) {
    // Record i gets KOD "Ki", NEV "Ni" and DB i.
    for (int i = 1; i <= n; ++i) AppendRow(*table, "K" + std::to_string(i), "N" + std::to_string(i), i);
    for (int d : deleted) {
      table->SetPhysicalRecordNumber(d);
      // Deleting only after the move is confirmed keeps a failed move from deleting some other
      // record.
      ASSERT_EQ(table->PhysicalRecordNumber(), d);
      table->Delete();
    }
    table->First();
  }
  TTempDir dir;
  std::unique_ptr<TDbfTable> table;
};

TEST_F(SampleTable, DeletedRecordsAreSkippedBothWaysAndCountedByRecordCount) {
  Fill(3, {2});
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"K1", "K3"}));
  table->First();
  table->Next();
  // Next from K1 skips deleted record 2; RecNo reports the physical number 3 here.
  EXPECT_EQ(table->PhysicalRecordNumber(), 3);
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(table->RecordCount(), 3);
  table->Prior();
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K1");
  table->Prior();
  EXPECT_TRUE(table->Bof());
  table->Last();
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K3");
  // Next past the last record sets Eof but leaves K3 current.
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K3");

  table->First();
  table->Next();
  // Counting visible records gives 2 and does not move the cursor; StoredRecordTotal counts all 3
  // stored records.
  EXPECT_EQ(table->CountVisibleRecords(), 2);
  EXPECT_EQ(table->PhysicalRecordNumber(), 3);  // position kept
  EXPECT_EQ(table->StoredRecordTotal(), 3);

  table->SetShowDeleted(true);  // refreshes at once
  EXPECT_EQ(Codes(*table), (std::vector<std::string>{"K1", "K2", "K3"}));
  table->SetRecNo(2);
  EXPECT_TRUE(table->IsRecordDeleted());
}

TEST_F(SampleTable, BookmarksToExistingDeletedAndMissingRecords) {
  Fill(8, {7});
  table->SetPhysicalRecordNumber(5);
  TBookmark five = table->GetBookmark();
  int32_t n;
  // The bookmark's first four bytes hold the physical record number in native byte order.
  std::memcpy(&n, five.Data(), 4);
  EXPECT_EQ(n, 5);
  table->First();
  table->GotoBookmark(five);
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K5");

  int32_t seven = 7, zero = 0, last = 2147483647, missing = 99;
  // Builds a four-byte bookmark from the raw bytes of v, the same layout as the one read above.
  auto mark = [](int32_t v) { return TBookmark(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4)); };
  table->GotoBookmark(mark(seven));  // deleted: the next record
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K8");
  // Zero lands on the first record, and numbers past the end, including the largest int32 and 99
  // from record 2, land on the last.
  table->GotoBookmark(mark(zero));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K1");
  table->GotoBookmark(mark(last));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K8");
  table->SetPhysicalRecordNumber(2);
  table->GotoBookmark(mark(missing));
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K8");

  EXPECT_EQ(table->CompareBookmarks(mark(3), mark(5)), -1);
  EXPECT_EQ(table->CompareBookmarks(mark(5), mark(3)), 1);
  EXPECT_EQ(table->CompareBookmarks(mark(5), mark(5)), 0);
  // An empty bookmark sorts after any record bookmark; two empty ones are equal.
  EXPECT_EQ(table->CompareBookmarks(TBookmark(), mark(5)), 1);
  EXPECT_EQ(table->CompareBookmarks(mark(5), TBookmark()), -1);
  EXPECT_EQ(table->CompareBookmarks(TBookmark(), TBookmark()), 0);
}

TEST(TableNavigation, CalculatedFieldsAreComputedOnEveryFetch) {
  TTempDir dir;
  CreateSampleTable(dir, "calc.dbf");
  auto table = TableOn(dir, "calc.dbf");
  table->AddStringField("KOD", 10);
  table->AddField<TIntegerField>("DB");
  // Calculated fields have no storage in the file; their values come only from OnCalcFields.
  auto* twice = table->AddField<TIntegerField>("KETSZER", fkCalculated);
  auto* never = table->AddField<TIntegerField>("SOHA", fkCalculated);
  // A size-20 string field holding "F" and "sok" reads back without padding, as the checks below
  // show.
  auto* label = table->AddStringField("CIMKE", 20, fkCalculated);  // shorter texts than its size
  int calls = 0;
  table->OnCalcFields = [&](TDataSet& ds) {
    ++calls;
    twice->SetAsInteger(ds.FieldByName("DB")->AsInteger() * 2);
    label->SetAsString(ds.FieldByName("DB")->AsInteger() > 4 ? "sok" : "F");
    never->SetAsInteger(1);
    never->Clear();  // a store of no value reads as no value again
  };
  table->Open();
  for (auto [kod, db] : {std::pair<const char*, int>{"A", 3}, {"B", 5}}) {
    table->Append();
    table->FieldByName("KOD")->SetAsString(kod);
    table->FieldByName("DB")->SetAsInteger(db);
    table->Post();
  }
  table->First();
  EXPECT_EQ(twice->AsInteger(), 6);
  EXPECT_EQ(label->AsString(), "F");
  EXPECT_TRUE(never->IsNull());
  table->Next();
  EXPECT_EQ(twice->AsInteger(), 10);
  EXPECT_EQ(label->AsString(), "sok");
  int before = calls;
  // Writing DB in edit mode triggers a recalculation (7 * 2 = 14); Cancel restores the fetched
  // record and its 10.
  table->Edit();
  table->FieldByName("DB")->SetAsInteger(7);
  EXPECT_EQ(twice->AsInteger(), 14);  // recomputed after the write
  table->Cancel();
  EXPECT_EQ(twice->AsInteger(), 10);
  EXPECT_GT(calls, before);
}

// A grid-like link over a window of rows.
class GridLink : public TDataLink {
 public:
  int changes = 0, scrolls = 0;
  std::vector<std::string> Rows() { return testing::WindowCodes(*this); }

 protected:
  void DataSetChanged() override { ++changes; }
  void DataSetScrolled(int32_t) override { ++scrolls; }
};

TEST_F(SampleTable, GridLinkScrollsAWindowAndDisableControlsNests) {
  Fill(6, {3});
  TDataSource source(table.get());
  GridLink grid;
  // Three rows are buffered, so the window shows at most three records.
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  table->First();
  // Deleted K3 is skipped, so the first window is K1, K2, K4.
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"K1", "K2", "K4"}));
  table->Next();
  table->Next();
  table->Next();  // K5: the window moves
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K5");
  // The current record sits at the bottom of the window, so it drops K1 and adds K5.
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"K2", "K4", "K5"}));
  table->Last();
  EXPECT_EQ(grid.Rows(), (std::vector<std::string>{"K4", "K5", "K6"}));

  grid.changes = grid.scrolls = 0;
  // Disabling twice nests: controls come back only after two enables.
  table->DisableControls();
  table->DisableControls();
  table->First();
  table->Next();
  // Still disabled once, so no notification reaches the link.
  table->EnableControls();
  EXPECT_EQ(grid.changes + grid.scrolls, 0);
  table->EnableControls();
  // The last enable sends a single change notification for all the moves made meanwhile.
  EXPECT_EQ(grid.changes, 1);
  table->EnableControls();  // at 0: nothing
  EXPECT_EQ(grid.changes, 1);
  // Detaches the link so it holds no pointer into the source.
  grid.SetDataSource(nullptr);
}

TEST_F(SampleTable, PhysicalRecordNumberWhileAppendingIsMinusOne) {
  Fill(2);
  table->Append();
  EXPECT_EQ(table->PhysicalRecordNumber(), -1);
  table->Cancel();
  // Cancel lands on record 2, the last one, not on record 1 where Fill's First left the cursor.
  EXPECT_EQ(table->PhysicalRecordNumber(), 2);
}

TEST_F(SampleTable, CloseWhileEditingCancelsAndReleasesTheRecordLock) {
  Fill(2);
  table->First();
  table->Edit();
  table->FieldByName("NEV")->SetAsString("changed");
  // Closing while editing discards the unposted change and frees the record lock.
  table->Close();
  auto other = TableOn(dir, "minta.dbf");
  other->Open();
  // Editing from a second table succeeds and reads the unchanged N1.
  other->Edit();  // the lock is free again
  EXPECT_EQ(other->FieldByName("NEV")->AsString(), "N1");
  other->Cancel();
  table->Open();
  table->Append();
  table->FieldByName("KOD")->SetAsString("NEW");
  // The unposted append is discarded by Close, so the count stays 2.
  table->Close();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 2);
}

TEST_F(SampleTable, ClosingDropsFieldObjectsMadeAtOpen) {
  Fill(1);
  EXPECT_EQ(table->FieldCount(), 4);
  table->Close();
  // Field objects created at open are freed by Close and made again by the next Open.
  EXPECT_EQ(table->FieldCount(), 0);
  table->Open();
  EXPECT_EQ(table->FieldByName("KOD")->AsString(), "K1");
}

}  // namespace
}  // namespace dbf
