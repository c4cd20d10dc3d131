// Index maintenance on record changes: tag kinds, key violations and their undo,
// deleted records, and two handles plus two processes changing one table at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

class IndexMaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override { name_ = dir_.File("karb.dbf"); }

  // KOD normal, NEV unique, SZAM descending (+ DIST distinct on NEV when asked).
  void CreateThreeTags(bool distinct = false) {
    auto table = MakeTable(name_, {{"KOD", 'C', 6, 0}, {"NEV", 'C', 8, 0}, {"SZAM", 'N', 5, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, "NEV", "NEV", true, ixUnique);
    OpenOrCreateIndex(*table, "SZAM", "SZAM", true, ixDescending);
    if (distinct) OpenOrCreateIndex(*table, "DIST", "NEV", true, ixPrimary);
    table->CloseTableFile();
  }
  std::string CheckAll(TDbfFile& table) {
    TIndexFile& file = Production(table).File();
    std::vector<std::string> names;
    file.ListTagNames(names);
    for (const std::string& tag : names) {
      std::string fault = CheckTag(table, file, tag);
      if (!fault.empty()) return fault;
    }
    return std::string();
  }
  static std::vector<int32_t> Records(TDbfFile& table, const std::string& tag) {
    std::vector<int32_t> records;
    for (const TEntry& e : Entries(Production(table).File(), tag)) records.push_back(e.Record);
    return records;
  }

  TIndexTempDir dir_;
  std::string name_;
};

TEST_F(IndexMaintenanceTest, NormalUniqueAndDistinctTags) {
  CreateThreeTags(true);
  auto table = Reopen(name_, pfExclusiveOpen);
  EXPECT_EQ(Append(*table, {{"KOD", "K1"}, {"NEV", "anna"}, {"SZAM", "1"}}), 1);
  EXPECT_EQ(Append(*table, {{"KOD", "K1"}, {"NEV", "bela"}, {"SZAM", "2"}}), 2);
  // A distinct duplicate: nothing stored, the earlier tags lose the new key again.
  try {
    Append(*table, {{"KOD", "K2"}, {"NEV", "anna"}, {"SZAM", "3"}});
    FAIL() << "expected a key violation";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Key violation. (Key already present in file).\r\nIndex: DIST\r\nRecord=1 Key='anna'.");
  }
  EXPECT_EQ(Records(*table, "KOD"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Records(*table, "SZAM"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(CheckAll(*table), "");

  // Delete: only the distinct tag drops the key; a recall brings it back, unless
  // another record took the key meanwhile (then the recall is undone whole).
  Delete(*table, 1);
  EXPECT_EQ(Records(*table, "DIST"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Records(*table, "KOD"), (std::vector<int32_t>{1, 2}));
  // Editing the deleted record keeps it out of the distinct tag.
  Edit(*table, 1, "NEV", "cecil");
  EXPECT_EQ(Records(*table, "DIST"), (std::vector<int32_t>{2}));
  EXPECT_EQ(CheckAll(*table), "");
  Append(*table, {{"KOD", "K3"}, {"NEV", "cecil"}, {"SZAM", "4"}});
  EXPECT_THROW(Recall(*table, 1), EDbfError);
  EXPECT_EQ(Read(*table, 1)[0], '*');
  EXPECT_EQ(CheckAll(*table), "");
  Edit(*table, 1, "NEV", "dora");
  Recall(*table, 1);
  EXPECT_EQ(Records(*table, "DIST"), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(CheckAll(*table), "");

  // An edit into a distinct key that is taken is refused and leaves every tag as it was.
  EXPECT_THROW(Edit(*table, 2, "NEV", "dora"), EDbfError);
  EXPECT_EQ(Get(*table, Read(*table, 2), "NEV"), "bela    ");
  EXPECT_EQ(CheckAll(*table), "");
}

TEST_F(IndexMaintenanceTest, AFailedRecallIsUndoneInEveryDistinctTag) {
  {
    auto table = MakeTable(name_, {{"KOD", 'C', 6, 0}, {"NEV", 'C', 8, 0}});
    OpenOrCreateIndex(*table, "KODN", "KOD", true, 0);
    OpenOrCreateIndex(*table, "D1", "KOD", true, ixPrimary);
    OpenOrCreateIndex(*table, "D2", "NEV", true, ixPrimary);
  }
  auto table = Reopen(name_, pfReadWriteOpen);
  Append(*table, {{"KOD", "K1"}, {"NEV", "a"}});
  Append(*table, {{"KOD", "K2"}, {"NEV", "b"}});
  Delete(*table, 1);
  Append(*table, {{"KOD", "K3"}, {"NEV", "a"}});  // takes the deleted record's NEV
  // D1 takes K1 back, D2 refuses "a": D1 must let K1 go again, KODN keep it.
  EXPECT_THROW(Recall(*table, 1), EDbfError);
  EXPECT_EQ(Records(*table, "D1"), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Records(*table, "KODN"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(CheckAll(*table), "");
}

// A recalled record is posted afterwards, as the dataset does: the distinct tag
// holds its key once, and the post compares with the recalled record.
TEST_F(IndexMaintenanceTest, ARecallAndItsPostIndexTheKeyOnce) {
  for (TXBaseVersion level : {xBaseIV, xBaseVII}) {
    SCOPED_TRACE(level);
    name_ = dir_.File("recall" + std::to_string(int(level)) + ".dbf");
    {
      auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"NEV", 'C', 6, 0}}, level);
      OpenOrCreateIndex(*table, "KOD", "KOD", true, ixPrimary);
      OpenOrCreateIndex(*table, "NEV", "NEV", true, 0);
    }
    auto table = Reopen(name_, pfReadWriteOpen);
    for (const char* kod : {"A1", "B2", "C3"}) Append(*table, {{"KOD", kod}, {"NEV", kod}});
    Delete(*table, 2);
    EXPECT_EQ(Records(*table, "KOD"), (std::vector<int32_t>{1, 3}));
    std::vector<uint8_t> record(size_t(table->RecordSize()));
    table->LockRecordForEdit(2, record.data());
    table->MarkRecordRecalled(2, record.data());
    EXPECT_EQ(Read(*table, 2)[0], ' ');  // written at once
    Put(*table, record, "NEV", "uj");
    ASSERT_NO_THROW(table->WriteRecordAndUnlock(2, record.data()));
    EXPECT_EQ(Records(*table, "KOD"), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(CheckAll(*table), "");
  }
}

// Whatever stops a change half-way (a key expression that raises, a damaged page
// of a later tag) takes back what the change did in the tags before it.
TEST_F(IndexMaintenanceTest, EveryFailureUndoesTheWholeChange) {
  struct TCase {
    const char* Label;
    bool Edit;        // else an append
    bool Damaged;     // the second tag's root page is damaged, else its key divides by zero
    const char* Error;
  };
  const TCase cases[] = {
      {"append, key raises", false, false, "Division by zero"},
      {"edit, key raises", true, false, "Division by zero"},
      {"append, damaged page", false, true, "holds an impossible entry count"},
      {"edit, damaged page", true, true, "holds an impossible entry count"},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    name_ = dir_.File("undo" + std::to_string(round++) + ".dbf");
    {
      auto table = MakeTable(name_, {{"KOD", 'C', 6, 0}, {"SZAM", 'N', 5, 0}});
      OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
      OpenOrCreateIndex(*table, "OSZT", "100 / (SZAM + 1)", true, 0);
      for (int i = 1; i <= 150; ++i) Append(*table, {{"KOD", "K" + std::to_string(i)}, {"SZAM", std::to_string(i)}});
    }
    if (c.Damaged) {
      // The second tag's last leaf (where the greatest key goes) claims more entries
      // than a page holds.
      std::fstream mdx(dir_.File("undo" + std::to_string(round - 1) + ".mdx"), std::ios::in | std::ios::out | std::ios::binary);
      auto word = [&](std::streamoff at) {
        uint8_t bytes[4];
        mdx.seekg(at);
        mdx.read(reinterpret_cast<char*>(bytes), 4);
        return std::streamoff(DecodeLE32(bytes));
      };
      const std::streamoff root = word(word(512 + 32 * 2) * 512) * 512;
      const std::streamoff lastLeaf = word(root + 8 + word(root) % 65536 * 16) * 512;
      const uint8_t count[2] = {0xFF, 0x7F};
      mdx.seekp(lastLeaf);
      mdx.write(reinterpret_cast<const char*>(count), 2);
    }
    auto table = Reopen(name_, pfReadWriteOpen);
    const std::vector<int32_t> before = Records(*table, "KOD");
    // The new KOD goes first in its tag; the second tag fails after it.
    const std::string szam = c.Damaged ? "0" : "-1";
    std::vector<uint8_t> record(size_t(table->RecordSize()));
    try {
      if (c.Edit) {
        table->LockRecordForEdit(2, record.data());
        Put(*table, record, "KOD", "A0");
        Put(*table, record, "SZAM", szam);
        table->WriteRecordAndUnlock(2, record.data());
      } else {
        Append(*table, {{"KOD", "A0"}, {"SZAM", szam}});
      }
      FAIL() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
    if (c.Edit) table->UnlockPageNumber(2);
    EXPECT_EQ(table->StoredRecordCount(), 150);
    EXPECT_EQ(Get(*table, Read(*table, 2), "KOD"), "K2    ");
    EXPECT_EQ(Records(*table, "KOD"), before);
    EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
    if (!c.Damaged) {
      // The table goes on as if the change had never been tried.
      Append(*table, {{"KOD", "K151"}, {"SZAM", "151"}});
      EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
      EXPECT_EQ(CheckTag(*table, Production(*table).File(), "OSZT"), "");
    }
  }
}

// An index whose collation does not fit the table cannot be kept current: the
// table refuses changes instead of letting the index fall behind.
TEST_F(IndexMaintenanceTest, AnIndexThatCannotFollowMakesTheTableReadOnly) {
  {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = "KOD";
    def->ApplySize(6);
    def->ApplyNativeFieldType('C');
    TDbfFile table;
    table.AssignFileName(name_);
    table.SetPagedMode(pfExclusiveCreate);
    table.SetCreateIfMissing(true);
    table.SetFileVersion(xBaseIV);
    table.SetStoredLanguageId(88);
    OpenTable(table);
    table.WriteNewTableLayout(defs, 512);
    OpenOrCreateIndex(table, "KOD", "KOD", true, 0);
    Append(table, {{"KOD", "A"}});
  }
  const std::string mdx = dir_.File("karb.mdx");
  {
    std::fstream io(mdx, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(31);
    io.put(char(100));  // another language than the table's
  }
  auto bytes = [&](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> before = bytes(mdx);
  auto table = Reopen(name_, pfExclusiveOpen);
  ASSERT_TRUE(Production(*table).File().ForcedReadOnly());
  try {
    Append(*table, {{"KOD", "B"}});
    FAIL() << "expected a refusal";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be kept current"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Edit(*table, 1, "KOD", "C"), EDbfError);
  EXPECT_EQ(table->StoredRecordCount(), 1);
  EXPECT_EQ(Get(*table, Read(*table, 1), "KOD"), "A     ");
  table->CloseTableFile();
  EXPECT_TRUE(bytes(mdx) == before);
}

TEST_F(IndexMaintenanceTest, UniqueTagIndexesOneRecordPerKey) {
  CreateThreeTags();
  auto table = Reopen(name_, pfExclusiveOpen);
  Append(*table, {{"KOD", "A"}, {"NEV", "same"}});
  Append(*table, {{"KOD", "A"}, {"NEV", "same"}});
  EXPECT_EQ(Records(*table, "KOD"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Records(*table, "NEV"), (std::vector<int32_t>{1}));
  // Changing the record that was never indexed leaves the other's entry alone.
  Edit(*table, 2, "NEV", "other");
  EXPECT_EQ(Records(*table, "NEV"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(CheckAll(*table), "");
  // When the indexed record lets its key go, the next record with that key takes over.
  Append(*table, {{"KOD", "B"}, {"NEV", "same"}});
  Edit(*table, 1, "NEV", "zzz");
  EXPECT_EQ(Records(*table, "NEV"), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(CheckAll(*table), "");
}

TEST_F(IndexMaintenanceTest, AnEditThatKeepsTheKeysWritesNoIndexPage) {
  CreateThreeTags();
  auto table = Reopen(name_, pfExclusiveOpen);
  for (int i = 0; i < 50; ++i) Append(*table, {{"KOD", "K" + std::to_string(i)}, {"NEV", "n" + std::to_string(i)}});
  table->CloseTableFile();
  const std::string mdx = dir_.File("karb.mdx");
  auto bytes = [&] {
    std::ifstream in(mdx, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> before = bytes();
  table = Reopen(name_, pfExclusiveOpen);
  std::vector<uint8_t> record(size_t(table->RecordSize()));
  table->LockRecordForEdit(7, record.data());
  table->WriteRecordAndUnlock(7, record.data());
  table->CloseTableFile();
  EXPECT_TRUE(bytes() == before);
}

// Every change of the index moves the change count in its file header (bytes 500-507)
// and leaves the mark clear, shared or exclusive, whatever kind of change it is. A shared
// change that writes no index page still moves it when it writes the table (a reader
// that compares the head sees the record changed); an exclusive one leaves the count
// (and the file) as it was (AnEditThatKeepsTheKeysWritesNoIndexPage).
TEST_F(IndexMaintenanceTest, EveryChangeMovesTheChangeCount) {
  CreateThreeTags(true);
  const std::string mdx = dir_.File("karb.mdx");
  auto countAndMark = [&] {
    std::ifstream in(mdx, std::ios::binary);
    std::vector<uint8_t> bytes(512);
    in.read(reinterpret_cast<char*>(bytes.data()), 512);
    return std::make_pair(DecodeLE64(bytes.data() + 500), DecodeLE32(bytes.data() + 508));
  };
  {
    auto table = Reopen(name_, pfExclusiveOpen);
    for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", "K" + std::to_string(i)}, {"NEV", "n" + std::to_string(i)}});
  }
  struct TCase {
    const char* Name;
    TPagedFileMode Mode;
    std::function<void(TDbfFile&)> Change;
    bool Moves;
  };
  const std::vector<TCase> cases = {
      {"shared append", pfReadWriteOpen,
       [](TDbfFile& t) {
         Append(t, {{"KOD", "A1"}, {"NEV", "a1"}});
       },
       true},
      {"shared key edit", pfReadWriteOpen, [](TDbfFile& t) { Edit(t, 3, "KOD", "E3"); }, true},
      {"shared edit keeping the keys", pfReadWriteOpen, [](TDbfFile& t) { Edit(t, 3, "KOD", "E3"); }, true},
      {"shared change that writes nothing", pfReadWriteOpen,
       [](TDbfFile& t) {
         Production(t).BeginChange();
         Production(t).EndChange();
       },
       false},
      {"shared delete (out of the distinct tag)", pfReadWriteOpen, [](TDbfFile& t) { Delete(t, 5); }, true},
      {"shared rebuild", pfReadWriteOpen, [](TDbfFile& t) { RebuildAllIndexes(t); }, true},
      {"exclusive appends", pfExclusiveOpen,
       [](TDbfFile& t) {
         for (int i = 0; i < 3; ++i) Append(t, {{"KOD", "X" + std::to_string(i)}, {"NEV", "x" + std::to_string(i)}});
       },
       true},
      {"exclusive rebuild, written again without the old trees", pfExclusiveOpen,
       [](TDbfFile& t) { RebuildAllIndexes(t); }, true},
      {"shared emptying", pfReadWriteOpen, [](TDbfFile& t) { t.TruncateRecords(); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = countAndMark();
    {
      auto table = Reopen(name_, c.Mode);
      c.Change(*table);
      table->CloseTableFile();
    }
    const auto after = countAndMark();
    EXPECT_EQ(after.second, 0u) << "mark left";
    if (c.Moves)
      EXPECT_GT(after.first, before.first);
    else
      EXPECT_EQ(after.first, before.first);
    auto table = Reopen(name_, pfReadOnly);
    EXPECT_EQ(CheckAll(*table), "");
  }
}

// A key change made while the index file's whole-file lock is already held writes its pages
// and leaves that lock with its holder: another handle still cannot take it.
TEST_F(IndexMaintenanceTest, AKeyChangeUnderAHeldIndexLockLeavesTheLockHeld) {
  CreateThreeTags();
  auto a = Reopen(name_, pfReadWriteOpen);
  auto b = Reopen(name_, pfReadWriteOpen);
  TIndexFile& held = Production(*a).File();
  ASSERT_TRUE(held.LockWholeFile(false));
  Append(*a, {{"KOD", "K1"}, {"NEV", "n1"}, {"SZAM", "7"}});
  EXPECT_TRUE(held.WholeFileLocked());
  EXPECT_FALSE(Production(*b).File().LockWholeFile(false));
  held.UnlockWholeFile();
  EXPECT_EQ(Records(*b, "KOD"), (std::vector<int32_t>{1}));
  EXPECT_EQ(CheckAll(*b), "");
}

// Emptying a shared table rebuilds its tags under the index lock; another handle
// goes on with the new trees.
TEST_F(IndexMaintenanceTest, EmptyingASharedTableEmptiesEveryTagForEveryHandle) {
  CreateThreeTags(true);
  auto a = Reopen(name_, pfReadWriteOpen);
  auto b = Reopen(name_, pfReadWriteOpen);
  for (int i = 0; i < 80; ++i) Append(*a, {{"KOD", "K" + std::to_string(i)}, {"NEV", "n" + std::to_string(i)}});
  a->TruncateRecords();
  EXPECT_EQ(Records(*b, "KOD").size(), 0u);
  Append(*b, {{"KOD", "X"}, {"NEV", "n1"}, {"SZAM", "3"}});
  Append(*a, {{"KOD", "Y"}, {"NEV", "n2"}, {"SZAM", "4"}});
  EXPECT_EQ(Records(*a, "SZAM"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(CheckAll(*a), "");
  EXPECT_EQ(CheckAll(*b), "");
  // Refilling from the records gives the same trees.
  RebuildAllIndexes(*b);
  EXPECT_EQ(CheckAll(*a), "");
}

// Emptying a table, or rebuilding its index, again and again keeps the index file as
// small as after the first time, shared or exclusive: the pages of the old trees do
// not stay behind. A handle opened before goes on reading and writing the right trees.
TEST_F(IndexMaintenanceTest, EmptyingOrRebuildingAgainAndAgainKeepsTheIndexSmall) {
  struct TCase {
    const char* Name;
    TPagedFileMode Mode;
    bool Empty;  // else a rebuild of the filled table
  };
  const std::string mdx = dir_.File("karb.mdx");
  const auto size = [&] { return std::filesystem::file_size(mdx); };
  for (const TCase& c :
       {TCase{"shared emptying", pfReadWriteOpen, true}, TCase{"exclusive emptying", pfExclusiveOpen, true},
        TCase{"shared rebuild", pfReadWriteOpen, false}}) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(name_);
    std::filesystem::remove(mdx);
    CreateThreeTags(true);
    auto a = Reopen(name_, c.Mode);
    auto b = c.Mode == pfReadWriteOpen ? Reopen(name_, pfReadWriteOpen) : nullptr;
    TDbfFile& reader = b ? *b : *a;
    const auto empty = size();
    uintmax_t afterFirst = 0;
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      if (c.Empty || round == 0)
        for (int i = 0; i < 300; ++i)
          Append(*a, {{"KOD", "K" + std::to_string(i)}, {"NEV", "n" + std::to_string(i)}, {"SZAM", std::to_string(i)}});
      ASSERT_EQ(Records(reader, "KOD").size(), 300u);
      if (c.Empty) {
        a->TruncateRecords();
        EXPECT_LE(size(), empty + 3 * kMdxPageSize);
      } else {
        RebuildAllIndexes(*a);
      }
      if (round == 0) afterFirst = size();
      EXPECT_LE(size(), afterFirst);
      EXPECT_EQ(Records(reader, "NEV").size(), c.Empty ? 0u : 300u);
      EXPECT_EQ(CheckAll(*a), "");
      if (b) {
        EXPECT_EQ(CheckAll(*b), "");
      }
    }
    Append(reader, {{"KOD", "X"}, {"NEV", "x1"}, {"SZAM", "3"}});
    Append(*a, {{"KOD", "Y"}, {"NEV", "y2"}, {"SZAM", "4"}});
    const int32_t first = c.Empty ? 1 : 301;
    EXPECT_EQ(Records(*a, "NEV").size(), c.Empty ? 2u : 302u);
    EXPECT_EQ(Records(reader, "KOD").back(), first + 1) << "Y after X and every K";
    EXPECT_EQ(CheckAll(*a), "");
    if (b) {
      EXPECT_EQ(CheckAll(*b), "");
    }
  }
}

// A second index file of a handle that keeps no keys: it runs `pause` once, at the
// next record change, between the production index's key change and the record's write.
class PausingIndex : public TTableIndex {
 public:
  void OpenIndex() override {}
  void CloseIndex() override {}
  std::string IndexFileName() const override { return "pause.ndx"; }
  std::vector<std::string> TagNames() const override { return {"PAUSE"}; }
  TIndexUpdateResult InsertRecordKeys(int32_t, const uint8_t*) override { return Run(); }
  void RemoveRecordKeys(int32_t, const uint8_t*) override {}
  TIndexUpdateResult UpdateRecordKeys(int32_t, const uint8_t*, const uint8_t*) override { return Run(); }
  std::string KeyViolationMessage() const override { return std::string(); }
  void RebuildFromTable() override {}
  void ReopenIndexExclusive() override {}
  void RestoreIndexSharedMode() override {}

  std::function<void()> pause;

 private:
  TIndexUpdateResult Run() {
    if (pause) std::exchange(pause, nullptr)();
    return TIndexUpdateResult::Ok;
  }
};

// The steps of two record changes replayed on two handles of a shared table: handle b
// has changed its keys but not yet written its record when handle a takes record 1's
// key "same" out of the unique tag NEV. The substitute is looked for in the records,
// so a must not find b's record trailing its keys (a waits for b's change to end).
TEST_F(IndexMaintenanceTest, AUniqueTagsSubstituteNeverComesFromARecordThatTrailsItsKeys) {
  struct Case {
    const char* Name;
    const char* Second;  // record 2's NEV before b's change
    bool Append;         // b appends record 3 instead of editing record 2
    const char* Change;  // NEV of b's record after its change
  };
  const Case cases[] = {
      {"record 2 takes the key", "other", false, "same"},
      {"record 2 lets the key go", "same", false, "other"},
      {"an appended record takes the key", "other", true, "same"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    name_ = dir_.File("uniq" + std::to_string(++number) + ".dbf");
    CreateThreeTags();
    auto a = Reopen(name_, pfReadWriteOpen);
    auto b = Reopen(name_, pfReadWriteOpen);
    Append(*a, {{"KOD", "A"}, {"NEV", "same"}});
    Append(*a, {{"KOD", "B"}, {"NEV", c.Second}});
    auto* pausing = static_cast<PausingIndex*>(b->AddIndexFile(std::make_unique<PausingIndex>()));
    std::future<void> other;
    bool finishedWithinPause = false;
    pausing->pause = [&] {
      other = std::async(std::launch::async, [&] { Edit(*a, 1, "NEV", "zzz"); });
      finishedWithinPause = other.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    };
    if (c.Append) Append(*b, {{"KOD", "C"}, {"NEV", c.Change}});
    else Edit(*b, 2, "NEV", c.Change);
    ASSERT_TRUE(other.valid());
    other.get();
    EXPECT_FALSE(finishedWithinPause);
    b->RemoveIndexFile(pausing);
    EXPECT_EQ(CheckAll(*a), "");
    EXPECT_EQ(CheckAll(*b), "");
  }
}

// Two handles in this process and two in a child process change one shared table
// in interleaved rounds; after each round every tag must match the table.
TEST_F(IndexMaintenanceTest, TwoHandlesAndTwoProcessesKeepEveryTagExact) {
  CreateThreeTags();
  constexpr int kRounds = 30;
  constexpr int kOpsPerRound = 60;
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);

  // One random change through one of two handles; locked records are skipped.
  auto randomChange = [](std::mt19937& random, TDbfFile& a, TDbfFile& b) {
    TDbfFile& table = (random() % 2) ? a : b;
    const int32_t count = table.StoredRecordCount();
    const std::string kod = std::string(1, char('A' + random() % 6)) + std::to_string(random() % 3);
    const std::string nev = "n" + std::to_string(random() % 15);
    const std::string szam = std::to_string(random() % 40);
    const int32_t n = count > 0 ? int32_t(1 + random() % uint32_t(count)) : 0;
    try {
      switch (count < 5 ? 0 : random() % 6) {
        case 0:
        case 1: Append(table, {{"KOD", kod}, {"NEV", nev}, {"SZAM", szam}}); break;
        case 2: Edit(table, n, "KOD", kod); break;
        case 3: Edit(table, n, random() % 2 ? "NEV" : "SZAM", random() % 2 ? nev : szam); break;
        case 4: Delete(table, n); break;
        default: Recall(table, n); break;
      }
    } catch (const EDbfError& e) {
      if (std::string(e.what()) != STRING_RECORD_LOCKED) throw;
    }
  };

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      auto a = Reopen(name_, pfReadWriteOpen);
      auto b = Reopen(name_, pfReadWriteOpen);
      std::mt19937 random(4711);
      char go = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (read(toChild[0], &go, 1) != 1) break;
        for (int i = 0; i < kOpsPerRound; ++i) randomChange(random, *a, *b);
        if (write(toParent[1], "d", 1) != 1) break;
      }
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
      code = 1;
      char fail = 'f';
      if (write(toParent[1], &fail, 1) != 1) code = 2;
    }
    _exit(code);
  }
  {
    auto a = Reopen(name_, pfReadWriteOpen);
    auto b = Reopen(name_, pfReadWriteOpen);
    std::mt19937 random(1234);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(write(toChild[1], "g", 1), 1);
      for (int i = 0; i < kOpsPerRound; ++i) ASSERT_NO_THROW(randomChange(random, *a, *b));
      char done = 0;
      ASSERT_EQ(read(toParent[0], &done, 1), 1);
      ASSERT_EQ(done, 'd');
      ASSERT_EQ(CheckAll(*a), "");
      ASSERT_EQ(CheckAll(*b), "");
    }
    EXPECT_GT(a->StoredRecordCount(), 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace dbf
