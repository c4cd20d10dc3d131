// Packing and restructuring a table with memo and index files: every value and
// key kept, numbers re-encoded, memo copies whole or a refusal, and a rewrite
// killed at any step leaving the old or the new file set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "engine/file/memo_file.h"
#include "engine/index/index_rebuild.h"
#include "engine/table/table_restructure.h"
#include "tests/engine/index/index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

std::set<std::string> DirectoryNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class TableRestructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from the same tabla.dbf: KOD C(6), SZAM N(3,0), AR N(10,3) and a memo, with
    // a production index holding an ascending and a descending tag on KOD and a separate szam.ndx
    // on SZAM.
    name_ = dir_.File("tabla.dbf");
    ndx_ = dir_.File("szam.ndx");
    auto table = MakeTable(name_, {{"KOD", 'C', 6, 0}, {"SZAM", 'N', 3, 0}, {"AR", 'N', 10, 3}, {"MEGJ", 'M', 10, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, "KODD", "KOD", true, ixDescending);
    OpenOrCreateIndex(*table, ndx_, "SZAM", true, 0);
    const char* memos[] = {"elso megjegyzes", "", "harmadik", "", std::string(1500, 'x').c_str()};
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t> record = Blank(*table);
      // Record 1 gets K5 and record 5 gets K1, so the ascending KOD tag orders keys opposite to
      // record order; SZAM runs 120 to 124.
      Put(*table, record, "KOD", "K" + std::to_string(5 - i));
      Put(*table, record, "SZAM", std::to_string(120 + i));
      Put(*table, record, "AR", "12.345");
      // Record 5 gets a 1500-character memo, so the tests check that long values are copied whole.
      const std::string memo = i == 4 ? std::string(1500, 'x') : memos[i];
      // An empty memo leaves MEGJ blank with no block written; Memo() then returns "" because atoi
      // of blanks is 0.
      if (!memo.empty()) {
        int32_t block = 0;
        // WriteMemoChain sets block to the block it wrote, and that number becomes the field's
        // text.
        table->MemoFile()->WriteMemoChain(block, 0, memo);
        Put(*table, record, "MEGJ", std::to_string(block));
      }
      table->StoreNewRecord(record.data());
    }
    // Deleting records 2 and 4 leaves 1, 3 and 5 live (K5, K3, K1; memos "elso megjegyzes",
    // "harmadik" and the long one), which a pack must renumber as 1 to 3.
    Delete(*table, 2);
    Delete(*table, 4);
    // Closing here means each test starts from files on disk, not from this handle.
    table->CloseTableFile();
  }
  // A step hook that kills the process must not stay in place for the next test.
  void TearDown() override { SetRewriteStepHook(nullptr); }
  std::unique_ptr<TDbfFile> Open() {
    auto table = Reopen(name_, pfExclusiveOpen);
    // The .ndx is reattached by name with create off; the production index comes with the table,
    // and CheckIndexes expects exactly these two.
    OpenOrCreateIndex(*table, ndx_, "", false, 0);
    return table;
  }
  // Reads MEGJ of record n as a block number and follows its chain; a blank or zero number gives
  // an empty string.
  static std::string Memo(TDbfFile& table, int32_t n) {
    const std::string text = Get(table, Read(table, n), "MEGJ");
    const int32_t block = std::atoi(text.c_str());
    std::string value;
    if (block > 0) table.MemoFile()->ReadMemoChain(block, value);
    return value;
  }
  // Every tag of every index file against the table.
  std::string CheckIndexes(TDbfFile& table) {
    for (const auto& index : table.OpenIndexFiles()) {
      // The reference cast throws std::bad_cast if an open index is not a TMaintainedIndex.
      TMaintainedIndex& maintained = dynamic_cast<TMaintainedIndex&>(*index);
      std::vector<std::string> tags;
      // An MDX is checked tag by tag; an NDX has one unnamed tag, checked under "".
      if (maintained.File().IsMdx()) maintained.File().ListTagNames(tags);
      else tags.push_back("");
      for (const std::string& tag : tags) {
        std::string fault = CheckTag(table, maintained.File(), tag);
        if (!fault.empty()) return fault;
      }
    }
    // Returns the first tag fault, or a fault if the count is not two (production index plus
    // szam.ndx).
    return table.OpenIndexFiles().size() == 2 ? std::string() : "index files missing";
  }

  TIndexTempDir dir_;
  std::string name_, ndx_;
};

TEST_F(TableRestructureTest, PackKeepsLiveRecordsMemosAndKeys) {
  // A snapshot taken before opening, compared after close to catch any leftover file.
  const std::set<std::string> files = DirectoryNames(dir_.Path());
  auto table = Open();
  // No field list with pack on: only deleted records go and field layouts stay.
  RebuildTableFile(*table, nullptr, true);
  EXPECT_EQ(table->StoredRecordCount(), 3);
  EXPECT_EQ(table->HeaderRecordCount(), 3);
  // KOD values are space-padded to the six-character width.
  const char* kods[] = {"K5    ", "K3    ", "K1    "};
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(Get(*table, Read(*table, n), "KOD"), kods[n - 1]);
    // A live record's first byte is a space; deleted ones hold '*', as checked elsewhere.
    EXPECT_EQ(Read(*table, n)[0], ' ');
  }
  EXPECT_EQ(Memo(*table, 1), "elso megjegyzes");
  EXPECT_EQ(Memo(*table, 2), "harmadik");
  EXPECT_EQ(Memo(*table, 3), std::string(1500, 'x'));
  EXPECT_EQ(CheckIndexes(*table), "");
  // Only three KOD keys remain, so the keys of deleted records went with them.
  EXPECT_EQ(Entries(Production(*table).File(), "KOD").size(), 3u);
  table->CloseTableFile();
  EXPECT_EQ(DirectoryNames(dir_.Path()), files);  // no backup, no temporary file
}

// A production index without tags is left out of the packed table: the swap moves it
// to a numbered name and deletes it there (a journal never deletes one of the table's
// own files by its name), and the header no longer names it.
TEST_F(TableRestructureTest, APackDropsAnIndexFileWithoutTagsThroughANumberedName) {
  {
    auto table = Open();
    // Dropping both tags leaves no tabla.mdx, as the assertion below requires.
    DropIndexByName(*table, "KOD");
    DropIndexByName(*table, "KODD");
    ASSERT_FALSE(std::filesystem::exists(dir_.File("tabla.mdx")));
    // Creates an empty tabla.mdx by hand, with no tags, in exclusive create mode.
    TIndexFile tagless(table.get());
    tagless.AssignFileName(dir_.File("tabla.mdx"));
    tagless.SetPagedMode(pfExclusiveCreate);
    tagless.SetTableLanguage(table->StoredLanguageId(), table->FileVersion());
    tagless.OpenNdxOrMdx();
    tagless.ShutIndexFile();
    // The header byte is patched and marked dirty so the close writes it; the reopen below then
    // finds the tagless file as its production index.
    table->HeaderBuffer()[28] = 1;
    table->SetHeaderDirty(true);
    table->CloseTableFile();
  }
  const std::set<std::string> files = DirectoryNames(dir_.Path());
  auto table = Open();
  ASSERT_NE(table->ProductionIndex(), nullptr);
  RebuildTableFile(*table, nullptr, true);
  EXPECT_EQ(table->StoredRecordCount(), 3);
  EXPECT_EQ(table->ProductionIndex(), nullptr);
  EXPECT_FALSE(table->ProductionIndexFlagged());
  table->CloseTableFile();
  // The only difference allowed is the missing tabla.mdx: no numbered name stays behind.
  std::set<std::string> left = files;
  left.erase("tabla.mdx");
  EXPECT_EQ(DirectoryNames(dir_.Path()), left);
}

// A dBase III table with a memo whose language byte is set opens as level IV; its
// rewrite keeps the version byte 0x83 and the dBase III memo file other programs read.
TEST_F(TableRestructureTest, ADbaseIIITableOpenedAtLevelIVKeepsItsFormat) {
  const std::string name = dir_.File("harom.dbf");
  uint8_t languageId = 0;
  {
    // A level IV table is made only to read the language byte it writes; a non-zero value makes
    // the patch below meaningful.
    auto level4 = MakeTable(dir_.File("negy.dbf"), {{"KOD", 'C', 4, 0}});
    languageId = level4->HeaderBuffer()[29];
  }
  ASSERT_NE(languageId, 0);
  {
    auto table = MakeTable(name, {{"KOD", 'C', 4, 0}, {"MEGJ", 'M', 10, 0}}, xBaseIII);
    for (const char* text : {"elso", "masodik megjegyzes"}) {
      std::vector<uint8_t> record = Blank(*table);
      Put(*table, record, "KOD", text);
      int32_t block = 0;
      table->MemoFile()->WriteMemoChain(block, 0, text);
      Put(*table, record, "MEGJ", std::to_string(block));
      table->StoreNewRecord(record.data());
    }
    // Deleting record 1 makes the pack pass leave "masodik megjegyzes" as record 1, and the
    // restructure pass then runs on that packed file, so both passes expect it at record 1.
    Delete(*table, 1);
  }
  std::vector<uint8_t> bytes = Bytes(name);
  ASSERT_EQ(bytes[0], 0x83);
  // The patched bytes overwrite the whole file through a truncating ofstream.
  bytes[29] = languageId;
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::string memoName = dir_.File("harom.dbt");
  ASSERT_EQ(Bytes(memoName)[16], 3);

  for (bool pack : {true, false}) {
    SCOPED_TRACE(pack ? "pack" : "restructure");
    {
      auto table = Reopen(name, pfExclusiveOpen);
      ASSERT_EQ(table->FileVersion(), xBaseIV);
      // A one-to-one copy of every field at level IV, each taken from the old field of the same
      // number; it is used only in the restructure pass.
      TDbfFieldDefs defs;
      defs.SetDbfVersion(xBaseIV);
      for (int i = 0; i < table->TableFields().Count(); ++i) {
        TDbfFieldDef* def = defs.NewFieldDef();
        def->AssignFrom(*table->TableFields().FieldDefAt(i));
        def->SourceFieldNo = i;
      }
      RebuildTableFile(*table, pack ? nullptr : &defs, pack);
      EXPECT_EQ(Memo(*table, 1), "masodik megjegyzes");
    }
    const std::vector<uint8_t> after = Bytes(name);
    EXPECT_EQ(after[0], 0x83);
    EXPECT_EQ(after[29], languageId);
    const std::vector<uint8_t> memo = Bytes(memoName);
    EXPECT_EQ(memo[16], 3);  // a dBase III memo file
    // dBase III values: the text itself from the block's first byte, ended by 1A 1A.
    const int32_t block = std::atoi(Get(*Reopen(name, pfReadOnly), Read(*Reopen(name, pfReadOnly), 1), "MEGJ").c_str());
    ASSERT_GT(block, 0);
    // The memo's text starts at block times 512 bytes: 18 characters of text plus the two 1A
    // terminators make 20 bytes.
    EXPECT_EQ(std::string(memo.begin() + block * 512, memo.begin() + block * 512 + 20), "masodik megjegyzes\x1A\x1A");
  }
}

TEST_F(TableRestructureTest, RestructureReencodesNumbersAndKeepsABackup) {
  auto table = Open();
  TDbfFieldDefs defs;
  defs.SetDbfVersion(table->FileVersion());
  // source is the old field number a value comes from; -1 makes a new field filled with blanks.
  struct Field {
    const char* name;
    char type;
    int size, decimals, source;
  };
  // KOD grows from 6 to 8, SZAM goes from N(3,0) to N(8,2), AR from N(10,3) to N(5,0), and UJ C(3)
  // is new.
  const Field fields[] = {{"KOD", 'C', 8, 0, 0}, {"SZAM", 'N', 8, 2, 1}, {"AR", 'N', 5, 0, 2},
                          {"MEGJ", 'M', 10, 0, 3}, {"UJ", 'C', 3, 0, -1}};
  for (const Field& f : fields) {
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = f.name;
    def->ApplySize(f.size);
    def->ApplyPrecision(f.decimals);
    def->ApplyNativeFieldType(f.type);
    def->SourceFieldNo = f.source;
  }
  // pack is off, so all five records stay, deleted ones included.
  RebuildTableFile(*table, &defs, false);
  ASSERT_EQ(table->StoredRecordCount(), 5);
  std::vector<uint8_t> third = Read(*table, 3);
  EXPECT_EQ(Get(*table, third, "KOD"), "K3      ");
  // 122 is rewritten right-aligned in width 8 with two decimals.
  EXPECT_EQ(Get(*table, third, "SZAM"), "  122.00");
  // 12.345 in width 5 with no decimals becomes "   12".
  EXPECT_EQ(Get(*table, third, "AR"), "   12");
  EXPECT_EQ(Get(*table, third, "UJ"), "   ");
  EXPECT_EQ(Read(*table, 2)[0], '*');  // a restructure alone keeps deleted records
  EXPECT_EQ(Memo(*table, 3), "harmadik");
  EXPECT_EQ(Memo(*table, 5), std::string(1500, 'x'));
  // Record 2 had no memo, so its memo field stays blank.
  EXPECT_EQ(Get(*table, Read(*table, 2), "MEGJ"), std::string(10, ' '));
  EXPECT_EQ(CheckIndexes(*table), "");
  table->CloseTableFile();
  // The old table and memo stay under one free numbered name.
  std::set<std::string> backups;
  for (const std::string& file : DirectoryNames(dir_.Path()))
    if (file.rfind("tabla_", 0) == 0) backups.insert(file);
  ASSERT_EQ(backups.size(), 2u);
  // Both backups share one base name; dropping the four-character ".dbf" or ".dbt" suffix from the
  // first one gives it.
  const std::string base = backups.begin()->substr(0, backups.begin()->size() - 4);
  EXPECT_EQ(backups, (std::set<std::string>{base + ".dbf", base + ".dbt"}));
  auto backup = Reopen(dir_.File(base + ".dbf"), pfReadOnly);
  // The backup keeps the old SZAM width of 3.
  EXPECT_EQ(Get(*backup, Read(*backup, 3), "SZAM"), "122");
  EXPECT_EQ(Memo(*backup, 3), "harmadik");
  backup->CloseTableFile();

  // A number that no longer fits refuses the whole rewrite; nothing changes.
  table = Open();
  const std::vector<uint8_t> before = Bytes(name_);
  const std::set<std::string> files = DirectoryNames(dir_.Path());
  defs.FieldDefAt(1)->ApplySize(5);  // 122.00 needs 6
  defs.FieldDefAt(1)->ApplyPrecision(2);
  // The first four fields take values from the old fields of the same number; UJ stays new and
  // blank.
  for (int i = 0; i < defs.Count(); ++i) defs.FieldDefAt(i)->SourceFieldNo = i < 4 ? i : -1;
  // The refusal is checked against the table's bytes and the directory list: no backup or
  // temporary file is left.
  EXPECT_THROW(RebuildTableFile(*table, &defs, false), EDbfError);
  EXPECT_EQ(table->StoredRecordCount(), 5);
  table->CloseTableFile();
  EXPECT_EQ(Bytes(name_), before);
  EXPECT_EQ(DirectoryNames(dir_.Path()), files);
}

TEST_F(TableRestructureTest, PackingALevel7TableKeepsAutoincrementValuesAndTheirCounter) {
  const std::string name = dir_.File("szamla7.dbf");
  {
    // A level 7 table whose '+' ID is filled from the table's counter, with a primary tag on it.
    auto table = MakeTable(name, {{"ID", '+', 4, 0}, {"KOD", 'C', 6, 0}, {"MEGJ", 'M', 10, 0}}, xBaseVII);
    OpenOrCreateIndex(*table, "ID", "ID", true, ixPrimary);
    // Only KOD is given, so the IDs come out 1, 2 and 3; record 2 is then deleted.
    for (const char* kod : {"a", "b", "c"}) Append(*table, {{"KOD", kod}});
    Delete(*table, 2);
  }
  auto table = Reopen(name, pfExclusiveOpen);
  RebuildTableFile(*table, nullptr, true);
  ASSERT_EQ(table->StoredRecordCount(), 2);
  auto id = [&](int32_t n) {
    const TDbfFieldDef* def = table->TableFields().FindFieldDef("ID");
    int32_t value = 0;
    // The raw field bytes are decoded as an autoincrement value.
    table->DecodeFieldValue(*def, platform::ftAutoInc, Read(*table, n).data(), &value, false);
    return value;
  };
  EXPECT_EQ(id(1), 1);
  // The pack keeps the stored IDs (1 and 3) and does not renumber them.
  EXPECT_EQ(id(2), 3);
  Append(*table, {{"KOD", "d"}});
  // The next append gets 4, not 3, so the counter survived the pack even though only two records
  // remain.
  EXPECT_EQ(id(3), 4);
  EXPECT_EQ(CheckTag(*table, Production(*table).File(), "ID"), "");
}

// A table just created and filled through the same handle (still in its creating
// mode) is reopened on the new files in the matching open mode, not emptied.
TEST_F(TableRestructureTest, ARewriteOnAHandleStillCreatingKeepsTheRecords) {
  for (bool restructure : {false, true}) {
    SCOPED_TRACE(restructure ? "restructure" : "pack");
    const std::string name = dir_.File(restructure ? "uj2.dbf" : "uj1.dbf");
    auto table = MakeTable(name, {{"KOD", 'C', 6, 0}});
    // The handle is still in exclusive create mode when the rewrite runs.
    ASSERT_EQ(table->PagedMode(), pfExclusiveCreate);
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    // Deleting record 2 ("a") leaves "c" and "b" in that order.
    for (const char* kod : {"c", "a", "b"}) Append(*table, {{"KOD", kod}});
    Delete(*table, 2);
    TDbfFieldDefs defs;
    defs.SetDbfVersion(table->FileVersion());
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = "KOD";
    def->ApplySize(8);
    def->ApplyNativeFieldType('C');
    def->SourceFieldNo = 0;
    // Both passes pack; the restructure pass also widens KOD to 8.
    RebuildTableFile(*table, restructure ? &defs : nullptr, true);
    EXPECT_EQ(table->StoredRecordCount(), 2);
    EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
    table->CloseTableFile();
    auto again = Reopen(name, pfExclusiveOpen);
    EXPECT_EQ(again->StoredRecordCount(), 2);
    // Only the first character is compared, because KOD's width differs between the two passes.
    EXPECT_EQ(Get(*again, Read(*again, 2), "KOD").substr(0, 1), "b");
  }
}

TEST_F(TableRestructureTest, AMissingMemoFileRefusesThePack) {
  std::filesystem::remove(dir_.File("tabla.dbt"));
  auto table = Open();
  // The table's bytes are saved to show that the refusal leaves them untouched.
  const std::vector<uint8_t> before = Bytes(name_);
  try {
    RebuildTableFile(*table, nullptr, true);
    FAIL() << "expected a refusal";
  } catch (const EDbfError& e) {
    // The refusal message must name the missing memo file.
    EXPECT_NE(std::string(e.what()).find("tabla.dbt"), std::string::npos) << e.what();
  }
  table->CloseTableFile();
  EXPECT_EQ(Bytes(name_), before);
  // A handle opened with pfReadWriteOpen is refused as well.
  auto shared = Reopen(name_, pfReadWriteOpen);
  EXPECT_THROW(RebuildTableFile(*shared, nullptr, true), EDbfError);
}

// A table whose memo and production index another program named in another case
// (TABLA.DBF beside tabla.dbt and tabla.mdx) is packed and restructured like any other: the
// new files take the old ones' names, and the journal takes them for the table's own.
TEST_F(TableRestructureTest, CompanionFilesOfAnotherCaseAreRewrittenUnderTheirNames) {
  namespace fs = std::filesystem;
  const std::string upper = dir_.File("TABLA.DBF");
  // Only the table is renamed, so its memo and index keep their lower-case names.
  fs::rename(name_, upper);
  for (bool restructure : {false, true}) {
    SCOPED_TRACE(restructure ? "restructure" : "pack");
    auto table = Reopen(upper, pfExclusiveOpen);
    OpenOrCreateIndex(*table, ndx_, "", false, 0);
    // The memo is found under its existing lower-case name.
    ASSERT_EQ(table->MemoFileName(), dir_.File("tabla.dbt"));
    TDbfFieldDefs defs;
    // KOD is widened to 8, but this list is passed only in the restructure pass; that pass runs on
    // the already packed table, so both passes expect three records.
    defs.Assign(table->TableFields());
    defs.FieldDefAt(0)->ApplySize(8);
    RebuildTableFile(*table, restructure ? &defs : nullptr, true);
    EXPECT_EQ(table->StoredRecordCount(), 3);
    EXPECT_EQ(Memo(*table, 2), "harmadik");
    EXPECT_EQ(Memo(*table, 3), std::string(1500, 'x'));
    EXPECT_EQ(CheckIndexes(*table), "");
    table->CloseTableFile();
    const std::set<std::string> names = DirectoryNames(dir_.Path());
    // Each companion keeps its own name, case included.
    for (const char* kept : {"TABLA.DBF", "tabla.dbt", "tabla.mdx", "szam.ndx"})
      EXPECT_EQ(names.count(kept), 1u) << kept;
    // No temporary ".rw" file is left, and no upper-case duplicate of a companion is created.
    for (const std::string& name : names)
      EXPECT_TRUE(name.find(".rw") == std::string::npos && name != "TABLA.DBT" && name != "TABLA.MDX") << name;
  }
}

TEST_F(TableRestructureTest, APackKilledAtAnyStepLeavesTheOldOrTheNewFileSet) {
  // packed says the new file set is expected after the kill; with restructure the new set also has
  // KOD widened to 9.
  struct Case {
    const char* step;
    bool packed;
    bool restructure;  // a new field list as well: the old files go to a backup name
  };
  // Killed before "table-rename", a pack leaves the old set; from "table-rename" on, the new set
  // is expected; a restructure killed at "table-backup" already yields the new set.
  const Case cases[] = {{"table-begin", false, false},   {"table-written", false, false},
                        {"table-journal-written", false, false}, {"table-rename", true, false},
                        {"table-swapped", true, false},  {"table-written", false, true},
                        {"table-backup", true, true},    {"table-rename", true, true}};
  // The fixture's files are copied once and restored before every case, so each case starts from
  // the same set.
  const std::string saved = dir_.File("saved");
  std::filesystem::create_directory(saved);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), saved + "/" + entry.path().filename().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(saved))
      std::filesystem::copy_file(entry.path(), dir_.File(entry.path().filename().string()));
    // The rewrite runs in a child that kills itself with SIGKILL at the chosen step, so no
    // destructor or close runs, as in a real crash.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string step = c.step;
      // The hook is called with each step name as the rewrite reaches it.
      SetRewriteStepHook([step](const std::string& now) {
        if (now == step) raise(SIGKILL);
      });
      try {
        auto table = Open();
        TDbfFieldDefs defs;
        defs.Assign(table->TableFields());
        defs.FieldDefAt(0)->ApplySize(9);  // KOD C(6) -> C(9)
        RebuildTableFile(*table, c.restructure ? &defs : nullptr, true);
      } catch (...) {
        // An exception gives exit code 3, which the parent counts as a failure.
        _exit(3);
      }
      // _exit skips destructors and gtest teardown in the child.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ends normally must exit with 0; a kill counts only if SIGKILL caused it.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // Opening the table completes a committed swap.
    auto table = Open();
    // The new set has the three live records, and the old set all five.
    EXPECT_EQ(table->StoredRecordCount(), c.packed ? 3 : 5);
    // "harmadik" is record 2 after a pack and record 3 before it.
    EXPECT_EQ(Memo(*table, c.packed ? 2 : 3), "harmadik");
    EXPECT_EQ(table->TableFields().FindFieldDef("KOD")->Size(), c.packed && c.restructure ? 9 : 6);
    EXPECT_EQ(CheckIndexes(*table), "");
    table->CloseTableFile();
    // After the open, the table's journal file (name plus ".rwj") is gone.
    EXPECT_FALSE(std::filesystem::exists(name_ + ".rwj"));
  }
}

}  // namespace
}  // namespace dbf
