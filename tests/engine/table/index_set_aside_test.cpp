// A damaged production index set aside and made anew from the records: the table is held
// before anything moves, so that no other open finds it without its index or clears its
// mark; and a process killed at any step or write of it leaves, once the table is opened
// again, either the old index in place with the mark as it was, or the old one set aside
// and a whole new one in place, and nothing else in the folder.
#include "engine/table/index_set_aside.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_tag.h"
#include "platform/dataset/errors.h"
#include "tests/engine/index/index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;
namespace fs = std::filesystem;

constexpr int kRecords = 40;

// Under the sanitizers every process runs several times slower: every third write there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWriteStride = 3;
#else
constexpr int kWriteStride = 1;
#endif

TDbfIndexDef Tag(const char* name, const char* expression, TIndexOptions options = 0) {
  TDbfIndexDef def;
  def.SetIndexFile(name);
  def.SetSortField(expression);
  def.SetOptions(options);
  return def;
}

class IndexSetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("tabla.dbf");
    mdx_ = dir_.File("tabla.mdx");
    aside_ = mdx_ + ".serult";
    auto table = MakeTable(table_, {{"KOD", 'C', 6, 0}, {"NEV", 'C', 10, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, "NEV", "NEV", true, ixDescending);
    for (int i = 0; i < kRecords; ++i)
      Append(*table, {{"KOD", "K" + std::to_string(100 + (i * 7) % kRecords)}, {"NEV", "n" + std::to_string(i % 9)}});
    table->CloseTableFile();
    // Every entry of the KOD tag is lost: its root page (a leaf, in a table this small) is zeroed.
    damaged_ = Bytes(mdx_);
    const uint32_t tagHeader = DecodeLE32(&damaged_[kTagTableOffset + damaged_[26]]);
    const uint32_t root = DecodeLE32(&damaged_[tagHeader * kPageUnit]);
    std::fill_n(damaged_.begin() + root * kPageUnit, kMdxPageSize, 0);
    records_ = Bytes(table_);
    Restore();
  }
  void TearDown() override { SetRewriteStepHook(nullptr); }

  void Restore() {
    for (const auto& entry : fs::directory_iterator(dir_.Path())) fs::remove(entry.path());
    Store(table_, records_);
    Store(mdx_, damaged_);
  }
  static void Store(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Rebuild() { RebuildProductionIndexAside(table_, aside_, {Tag("KOD", "KOD"), Tag("NEV", "NEV", ixDescending)}); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) names.insert(entry.path().filename().string());
    return names;
  }
  // The table's production index mark as the header holds it.
  bool Marked() const { return Bytes(table_).at(28) != 0; }

  // The table as the next program opens it: the old index in place, or the old one set
  // aside and the new one whole; the records untouched either way; nothing else left.
  // Answers whether the new index is in place.
  bool CheckOutcome() {
    std::string opened;
    try {
      auto table = Reopen(table_, pfReadWriteOpen);
      for (const char* tag : {"KOD", "NEV"}) EXPECT_EQ(CheckTag(*table, Production(*table).File(), tag), "") << tag;
      table->CloseTableFile();
    } catch (const EDbfIndexDamaged& e) {
      opened = e.what();
    }
    std::vector<uint8_t> records = Bytes(table_);
    EXPECT_TRUE(Marked());
    // The open stamps the header's date; the rest is as it was.
    std::memcpy(&records[1], &records_[1], 3);
    EXPECT_TRUE(records == records_) << "the records changed";
    if (fs::exists(aside_)) {
      EXPECT_EQ(opened, "") << "the new index is damaged";
      EXPECT_TRUE(Bytes(aside_) == damaged_) << "the set-aside file is not the old index";
      EXPECT_EQ(Names(), (std::set<std::string>{"tabla.dbf", "tabla.mdx", "tabla.mdx.serult"}));
      return true;
    }
    EXPECT_NE(opened, "") << "the old index opened";
    EXPECT_TRUE(Bytes(mdx_) == damaged_) << "the old index changed";
    EXPECT_EQ(Names(), (std::set<std::string>{"tabla.dbf", "tabla.mdx"}));
    return false;
  }

  // Runs the rebuild in a child killed at `step`, or at its `write`-th write when step is
  // empty; answers whether it was killed.
  bool RunKilled(const std::string& step, int write) {
    Restore();
    const pid_t child = fork();
    if (child == 0) {
      int writes = 0;
      SetRewriteStepHook([&](const char* now) {
        if (step.empty() ? std::strcmp(now, "write") == 0 && ++writes == write : step == now) raise(SIGKILL);
      });
      try {
        Rebuild();
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the rebuild failed";
    return killed;
  }

  TIndexTempDir dir_;
  std::string table_, mdx_, aside_;
  std::vector<uint8_t> damaged_, records_;
};

TEST_F(IndexSetAsideTest, TheOldIndexIsSetAsideAndANewOneMadeFromTheRecords) {
  EXPECT_THROW(Reopen(table_, pfReadWriteOpen), EDbfIndexDamaged);
  Rebuild();
  EXPECT_TRUE(CheckOutcome());
  auto table = Reopen(table_, pfReadOnly);
  EXPECT_EQ(Entries(Production(*table).File(), "KOD").size(), size_t(kRecords));
  // The new index names its table, not the temporary it was written as.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Bytes(mdx_)[4])), "tabla");
}

// The table is held first: an open of another handle at any step of the rebuild is refused
// (the header's mark and the old index as they were while it waits); the rebuild itself
// stops before anything moves when another handle holds the table.
TEST_F(IndexSetAsideTest, TheTableIsHeldBeforeAnythingMovesAndAnOpenMeanwhileIsRefused) {
  {
    auto other = Reopen(table_, pfReadOnly);
    EXPECT_THROW(Rebuild(), platform::EFOpenError);
  }
  EXPECT_TRUE(Bytes(mdx_) == damaged_);
  EXPECT_EQ(Names(), (std::set<std::string>{"tabla.dbf", "tabla.mdx"}));

  int steps = 0;
  SetRewriteStepHook([&](const char* step) {
    // These come while the journal is carried out under its lock, for which an opener waits.
    if (std::strcmp(step, "table-backup") == 0 || std::strcmp(step, "table-rename") == 0) return;
    ++steps;
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(fs::exists(mdx_) || fs::exists(aside_));
    for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen, pfReadOnly}) {
      try {
        Reopen(table_, mode);
        ADD_FAILURE() << "the table opened in the middle of the rebuild";
      } catch (const platform::EFOpenError&) {
      } catch (const EDbfError& e) {
        // After the commit, an opener finds the journal (and waits for it) before the table.
        EXPECT_NE(std::string(e.what()).find("rewrite"), std::string::npos) << e.what();
      }
    }
  });
  Rebuild();
  SetRewriteStepHook(nullptr);
  EXPECT_GT(steps, 10);
  EXPECT_TRUE(CheckOutcome());
}

TEST_F(IndexSetAsideTest, AKillAtAnyStepOrWriteLeavesTheOldIndexInPlaceOrTheNewOneWhole) {
  for (const char* step :
       {"aside-begin", "aside-written", "table-journal-written", "table-backup", "table-rename", "aside-swapped"}) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(RunKilled(step, 0)) << "never reached";
    const bool rebuilt = CheckOutcome();
    EXPECT_EQ(rebuilt, std::strcmp(step, "aside-begin") != 0 && std::strcmp(step, "aside-written") != 0 &&
                           std::strcmp(step, "table-journal-written") != 0);
    if (HasFailure()) return;
  }
  int write = 1;
  for (; write < 1000; write += kWriteStride) {
    SCOPED_TRACE("write " + std::to_string(write));
    const bool killed = RunKilled("", write);
    CheckOutcome();
    if (HasFailure() || !killed) break;
  }
  EXPECT_GT(write, 5) << "too few writes to be a rebuild";
  EXPECT_LT(write, 1000) << "never completed";
}

}  // namespace
}  // namespace dbf
