// Index files by name (open, create, drop, close) and whole-file rewrites:
// renumbering, densifying, and a rewrite ended by a killed process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_rebuild.h"
#include "index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

bool Exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

class IndexFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("tabla.dbf");
    mdx_ = dir_.File("tabla.mdx");
    auto table = MakeTable(name_, {{"KOD", 'C', 10, 0}, {"NEV", 'C', 6, 0}});
    table->CloseTableFile();
  }
  void TearDown() override { SetRewriteStepHook(nullptr); }
  void Fill(TDbfFile& table, int count) {
    for (int i = 0; i < count; ++i) {
      char kod[16];
      snprintf(kod, sizeof kod, "K%04d", (i * 37) % count);
      Append(table, {{"KOD", kod}, {"NEV", std::to_string(i % 7)}});
    }
  }
  static std::vector<std::pair<std::string, int32_t>> Walk(TDbfFile& table, const std::string& tag) {
    std::vector<std::pair<std::string, int32_t>> all;
    for (const TEntry& e : Entries(Production(table).File(), tag)) all.emplace_back(e.Key, e.Record);
    return all;
  }

  TIndexTempDir dir_;
  std::string name_, mdx_;
};

TEST_F(IndexFilesTest, CreatingATagMakesTheProductionIndexAndDroppingTheLastRemovesIt) {
  auto table = Reopen(name_, pfReadWriteOpen);  // shared: the creation switches to exclusive use and back
  Fill(*table, 20);
  OpenOrCreateIndex(*table, "kod", "kod", true, 0);
  EXPECT_TRUE(table->IsSharingMode());
  ASSERT_TRUE(Exists(mdx_));
  EXPECT_EQ(table->HeaderBuffer()[28], 1);
  EXPECT_EQ(Walk(*table, "KOD").size(), 20u);
  EXPECT_EQ(IndexFileByName(*table, "Kod"), &Production(*table));
  OpenOrCreateIndex(*table, "NEV", "NEV", true, 0);
  EXPECT_EQ(CheckTag(*table, Production(*table).File(), "NEV"), "");
  {
    // The new index went back to shared use with the table: another handle opens it.
    auto other = Reopen(name_, pfReadWriteOpen);
    ASSERT_NE(other->ProductionIndex(), nullptr);
    Append(*other, {{"KOD", "new"}, {"NEV", "n"}});
    // Creating needs the table alone.
    EXPECT_THROW(OpenOrCreateIndex(*table, "X", "NEV", true, 0), EDbfError);
  }
  EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
  EXPECT_TRUE(DropIndexByName(*table, "kod"));
  EXPECT_TRUE(Exists(mdx_));
  EXPECT_FALSE(DropIndexByName(*table, "kod"));
  EXPECT_TRUE(DropIndexByName(*table, "nev"));
  EXPECT_FALSE(Exists(mdx_));
  EXPECT_EQ(table->HeaderBuffer()[28], 0);
  table->CloseTableFile();
  EXPECT_EQ(Bytes(name_)[28], 0);
}

// Header byte 28 names the production .mdx: a single-index file leaves it alone, so that
// an unrelated .mdx of the table's name is not taken for the table's own on the next open.
TEST_F(IndexFilesTest, ASingleIndexFileLeavesTheProductionFlagClear) {
  {
    auto table = Reopen(name_, pfExclusiveOpen);
    Fill(*table, 5);
    OpenOrCreateIndex(*table, dir_.File("kod.ndx"), "KOD", true, 0);
    EXPECT_EQ(table->HeaderBuffer()[28], 0);
    table->CloseTableFile();
  }
  EXPECT_EQ(Bytes(name_)[28], 0);
  // Somebody else's tabla.mdx beside the table.
  {
    TDbfFile other;
    other.AssignFileName(dir_.File("other.dbf"));
    other.SetPagedMode(pfExclusiveCreate);
    other.SetFileVersion(xBaseIV);
    OpenTable(other);
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = "X";
    def->ApplySize(4);
    def->ApplyNativeFieldType('C');
    other.WriteNewTableLayout(defs, 512);
    OpenOrCreateIndex(other, "X", "X", true, 0);
    other.CloseTableFile();
    std::filesystem::rename(dir_.File("other.mdx"), mdx_);
  }
  auto table = Reopen(name_, pfExclusiveOpen);
  EXPECT_EQ(table->ProductionIndex(), nullptr);
  Append(*table, {{"KOD", "new"}, {"NEV", "n"}});  // not refused by the other table's tag
}

TEST_F(IndexFilesTest, AFailedCreationLeavesNothingBehindAndNeverReplacesAFile) {
  auto table = Reopen(name_, pfExclusiveOpen);
  Append(*table, {{"KOD", "A"}, {"NEV", "x"}});
  Append(*table, {{"KOD", "A"}, {"NEV", "y"}});
  // A distinct tag over duplicate keys: the new .mdx goes again, no name stays listed.
  EXPECT_THROW(OpenOrCreateIndex(*table, "KOD", "KOD", true, ixPrimary), EDbfError);
  EXPECT_FALSE(Exists(mdx_));
  EXPECT_EQ(IndexFileByName(*table, "KOD"), nullptr);
  EXPECT_EQ(table->ProductionIndex(), nullptr);
  // An existing file of the single index's name is refused, byte for byte untouched.
  const std::string ndx = dir_.File("kod.ndx");
  { std::ofstream(ndx, std::ios::binary) << "somebody else's file"; }
  const std::vector<uint8_t> before = Bytes(ndx);
  try {
    OpenOrCreateIndex(*table, ndx, "KOD", true, 0);
    FAIL() << "expected a refusal";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), "Index file \"" + ndx + "\" already exists.");
  }
  EXPECT_EQ(Bytes(ndx), before);
  // A single-index file made here, opened again by name, closed and dropped.
  const std::string other = dir_.File("nev.ndx");
  OpenOrCreateIndex(*table, other, "NEV", true, 0);
  ASSERT_NE(IndexFileByName(*table, other), nullptr);
  EXPECT_EQ(IndexFileByName(*table, other)->TagNames().size(), 1u);
  Append(*table, {{"KOD", "B"}, {"NEV", "a"}});
  EXPECT_EQ(CheckTag(*table, IndexFileByName(*table, other)->File(), ""), "");
  CloseIndexByName(*table, other);
  EXPECT_EQ(IndexFileByName(*table, other), nullptr);
  EXPECT_TRUE(Exists(other));
  OpenOrCreateIndex(*table, other, "", false, 0);
  EXPECT_EQ(CheckTag(*table, IndexFileByName(*table, other)->File(), ""), "");
  EXPECT_TRUE(DropIndexByName(*table, other));
  EXPECT_FALSE(Exists(other));
}

// A rebuild that meets a key twice in a distinct tag (records written by another
// program) refuses before writing anything: every tag and the file stay as they were.
TEST_F(IndexFilesTest, ARefusedRebuildLeavesTheIndexFileAsItWas) {
  {
    auto table = Reopen(name_, pfExclusiveOpen);
    OpenOrCreateIndex(*table, "NEV", "NEV", true, 0);
    OpenOrCreateIndex(*table, "KOD", "KOD", true, ixPrimary);
    Fill(*table, 100);
  }
  {
    // Record 60 takes record 10's code behind the index's back.
    std::vector<uint8_t> bytes = Bytes(name_);
    auto table = Reopen(name_, pfReadOnly);
    const size_t at = size_t(table->HeaderSize()), size = size_t(table->RecordSize());
    std::copy_n(bytes.begin() + std::ptrdiff_t(at + 9 * size + 1), 10, bytes.begin() + std::ptrdiff_t(at + 59 * size + 1));
    table->CloseTableFile();
    std::ofstream(name_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::vector<uint8_t> before = Bytes(mdx_);
  for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
    auto table = Reopen(name_, mode);
    const auto nev = Walk(*table, "NEV");
    try {
      RebuildAllIndexes(*table);
      FAIL() << "expected a key violation";
    } catch (const EDbfError& e) {
      EXPECT_NE(std::string(e.what()).find("Index: KOD"), std::string::npos) << e.what();
    }
    std::vector<std::string> names;
    Production(*table).File().ListTagNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"NEV", "KOD"}));
    EXPECT_EQ(Walk(*table, "NEV"), nev);
    EXPECT_EQ(Walk(*table, "KOD").size(), 100u);
    table->CloseTableFile();
    EXPECT_EQ(Bytes(mdx_), before);
  }
}

TEST_F(IndexFilesTest, RenumberingGivesTreeOrderPageNumbers) {
  auto table = Reopen(name_, pfExclusiveOpen);
  OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
  Fill(*table, 100);  // 63 keys per page: a root over two leaves
  OpenOrCreateIndex(*table, "NEV", "NEV", true, ixDescending);
  const auto kod = Walk(*table, "KOD");
  const auto nev = Walk(*table, "NEV");
  RenumberIndexFile(*table, "");
  EXPECT_EQ(Walk(*table, "KOD"), kod);
  EXPECT_EQ(Walk(*table, "NEV"), nev);
  table->CloseTableFile();
  const std::vector<uint8_t> file = Bytes(mdx_);
  ASSERT_GE(file.size(), 14u * 512);
  const uint8_t* firstTag = file.data() + 512 + 32;
  EXPECT_EQ(DecodeLE32(firstTag), 4u);                        // tag header page
  EXPECT_EQ(DecodeLE32(file.data() + 4 * 512), 6u);           // its root
  const uint8_t* root = file.data() + 6 * 512;
  EXPECT_EQ(DecodeLE16(root), 1u);                            // one key, two pointers
  EXPECT_EQ(DecodeLE32(root + 8), 8u);                        // first leaf
  EXPECT_EQ(DecodeLE32(root + 8 + 16), 10u);                  // second leaf
  EXPECT_EQ(DecodeLE32(file.data() + 512 + 64), 12u);         // next tag's header page
}

TEST_F(IndexFilesTest, DensifyingFillsPagesAndKeepsEveryKey) {
  auto table = Reopen(name_, pfExclusiveOpen);
  OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
  Fill(*table, 100);
  // Moved keys leave pages half empty; a range in force must not limit the copy.
  for (int32_t n = 1; n <= 100; n += 3) Edit(*table, n, "KOD", "Z" + std::to_string(n));
  const auto before = Walk(*table, "KOD");
  TIndexFile& file = Production(*table).File();
  file.SelectTagByName("KOD");
  const std::string low = file.PadKeyText("K0010"), high = file.PadKeyText("K0020");
  EstablishKeyRange(file, reinterpret_cast<const uint8_t*>(low.data()), reinterpret_cast<const uint8_t*>(high.data()));
  DensifyIndexFile(*table, "KOD");
  EXPECT_EQ(Walk(*table, "KOD"), before);
  EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
  table->CloseTableFile();
  const std::vector<uint8_t> bytes = Bytes(mdx_);
  const uint32_t rootPage = DecodeLE32(bytes.data() + 4 * 512);
  const uint8_t* root = bytes.data() + size_t(rootPage) * 512;
  EXPECT_EQ(DecodeLE16(root), 1u);
  EXPECT_EQ(DecodeLE16(bytes.data() + size_t(DecodeLE32(root + 8)) * 512), 63u);
  EXPECT_EQ(DecodeLE16(bytes.data() + size_t(DecodeLE32(root + 8 + 16)) * 512), 37u);
  // Shared use is refused before anything is written.
  auto shared = Reopen(name_, pfReadWriteOpen);
  try {
    DensifyIndexFile(*shared, "KOD");
    FAIL() << "expected a refusal";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), STRING_NEED_EXCLUSIVE_ACCESS);
  }
}

TEST_F(IndexFilesTest, SingleIndexFilesAreRewrittenToo) {
  auto table = Reopen(name_, pfExclusiveOpen);
  const std::string ndx = dir_.File("kod.ndx");
  OpenOrCreateIndex(*table, ndx, "KOD", true, 0);
  Fill(*table, 150);
  TIndexFile& file = IndexFileByName(*table, ndx)->File();
  const std::vector<TEntry> before = Entries(file, "");
  auto same = [&](const std::vector<TEntry>& now) {
    if (now.size() != before.size()) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i].Key != before[i].Key || now[i].Record != before[i].Record) return false;
    return true;
  };
  RenumberIndexFile(*table, ndx);
  EXPECT_TRUE(same(Entries(file, "")));
  DensifyIndexFile(*table, ndx);
  EXPECT_TRUE(same(Entries(file, "")));
  Append(*table, {{"KOD", "K0000"}, {"NEV", "x"}});
  EXPECT_EQ(CheckTag(*table, file, ""), "");
  table->CloseTableFile();
  // Pages of 512 bytes from page 1 on; the header knows where the file ends.
  const std::vector<uint8_t> bytes = Bytes(ndx);
  EXPECT_EQ(DecodeLE32(bytes.data() + 4), bytes.size() / 512);  // next free page = file end
}

TEST_F(IndexFilesTest, AFailedRewriteKeepsTheOldFileOpenAndUntouched) {
  auto table = Reopen(name_, pfExclusiveOpen);
  OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
  Fill(*table, 100);
  table->CloseTableFile();
  // The root's second pointer leads far beyond the end of the file.
  std::vector<uint8_t> bytes = Bytes(mdx_);
  const uint32_t rootPage = DecodeLE32(bytes.data() + 4 * 512);
  EncodeLE32(bytes.data() + size_t(rootPage) * 512 + 8 + 16, 99999);
  { std::ofstream(mdx_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())); }
  const std::set<std::string> files = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) names.insert(e.path().filename().string());
    return names;
  }();
  table = Reopen(name_, pfExclusiveOpen);
  for (bool densify : {false, true}) {
    EXPECT_THROW(densify ? DensifyIndexFile(*table, "") : RenumberIndexFile(*table, ""), EDbfError);
    EXPECT_TRUE(Production(*table).File().IsOpen());
  }
  table->CloseTableFile();
  EXPECT_EQ(Bytes(mdx_), bytes);
  std::set<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) after.insert(e.path().filename().string());
  EXPECT_EQ(after, files);
}

// A rewrite killed between any two of its steps leaves the old or the new file,
// either one whole: the same keys in the same order.
TEST_F(IndexFilesTest, ARewriteKilledAtAnyStepLeavesAReadableIndex) {
  {
    auto table = Reopen(name_, pfExclusiveOpen);
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    Fill(*table, 150);
  }
  std::vector<std::pair<std::string, int32_t>> expected;
  {
    auto table = Reopen(name_, pfExclusiveOpen);
    expected = Walk(*table, "KOD");
  }
  for (const char* step : {"index-begin", "index-tag", "index-written", "index-rename", "index-replaced"}) {
    SCOPED_TRACE(step);
    const std::vector<uint8_t> old = Bytes(mdx_);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetRewriteStepHook([step](const std::string& now) {
        if (now == step) raise(SIGKILL);
      });
      try {
        auto table = Reopen(name_, pfExclusiveOpen);
        DensifyIndexFile(*table, "");
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const bool replaced = Bytes(mdx_) != old;
    EXPECT_EQ(replaced, std::string(step) == "index-replaced");
    auto table = Reopen(name_, pfExclusiveOpen);
    EXPECT_EQ(Walk(*table, "KOD"), expected);
    EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
  }
}

}  // namespace
}  // namespace dbf
