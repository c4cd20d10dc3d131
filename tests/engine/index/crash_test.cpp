// A process killed in the middle of a change (at one of its named steps, or at its
// n-th write) leaves a table that opens with every tag exact, no hole, no temporary
// file, and every acknowledged append kept. KV_CRASH_SOAK=1 runs a larger table
// and longer changes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

enum class TChange { Rebuild, Empty, Append, Edit };

void Store(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Under the sanitizers every process runs several times slower: the short run kills
// at every third write there (each step is still reached in every mode).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWriteStride = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kWriteStride = 3;
#else
constexpr int kWriteStride = 1;
#endif
#else
constexpr int kWriteStride = 1;
#endif

bool Soak() {
  const char* value = std::getenv("KV_CRASH_SOAK");
  return value && *value && std::strcmp(value, "0") != 0;
}

std::string Code(char prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", prefix, i);
  return text;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.File("tabla.dbf");
    mdx_ = dir_.File("tabla.mdx");
    auto table = MakeTable(name_, {{"KOD", 'C', 6, 0}, {"NEV", 'C', 8, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, ixPrimary);
    OpenOrCreateIndex(*table, "NEV", "NEV", true, ixDescending);
    OpenOrCreateIndex(*table, "NK", "NEV+KOD", true, 0);
    for (int i = 0; i < records_; ++i) Append(*table, {{"KOD", Code('K', i)}, {"NEV", "n" + std::to_string(i % 13)}});
    Delete(*table, 3);  // a deleted record: out of the distinct tag, in the others
    table->CloseTableFile();
    pristineTable_ = Bytes(name_);
    pristineIndex_ = Bytes(mdx_);
  }
  void TearDown() override { SetRewriteStepHook(nullptr); }

  // Runs `change` in a child that is killed at `step` (a step name), or at its
  // `write`-th write when step is empty; answers whether it was killed and how
  // many appends/edits it had acknowledged.
  bool RunKilled(TChange change, TPagedFileMode mode, const std::string& step, int write, int& acknowledged) {
    Store(name_, pristineTable_);
    Store(mdx_, pristineIndex_);
    int ack[2];
    EXPECT_EQ(pipe(ack), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(ack[0]);
      try {
        auto table = Reopen(name_, mode);
        int writes = 0;
        SetRewriteStepHook([&](const char* now) {
          if (step.empty() ? std::strcmp(now, "write") == 0 && ++writes == write : step == now) raise(SIGKILL);
        });
        const char one = 1;
        switch (change) {
          case TChange::Rebuild:
            RebuildAllIndexes(*table);
            break;
          case TChange::Empty:
            table->TruncateRecords();
            break;
          case TChange::Append:
            for (int i = 0; i < changes_; ++i) {
              Append(*table, {{"KOD", Code('A', i)}, {"NEV", "a" + std::to_string(i % 5)}});
              if (::write(ack[1], &one, 1) != 1) _exit(4);
            }
            break;
          case TChange::Edit:
            for (int i = 0; i < changes_; ++i) {
              Edit(*table, 2 + i * 7, "KOD", Code('E', i));
              if (::write(ack[1], &one, 1) != 1) _exit(4);
            }
            break;
        }
        SetRewriteStepHook(nullptr);
        table->CloseTableFile();
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    ::close(ack[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    acknowledged = 0;
    char byte = 0;
    while (::read(ack[0], &byte, 1) == 1) ++acknowledged;
    ::close(ack[0]);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "the change failed";
    return killed;
  }

  // Opens the table as the next program would and checks it whole.
  void Check(TChange change, TPagedFileMode mode, int acknowledged) {
    auto table = Reopen(name_, mode);
    TIndexFile& file = Production(*table).File();
    for (const char* tag : {"KOD", "NEV", "NK"}) EXPECT_EQ(CheckTag(*table, file, tag), "") << tag;
    const int32_t count = table->StoredRecordCount();
    EXPECT_EQ(table->HeaderRecordCount(), count);
    for (int32_t n = 1; n <= count; ++n) {
      const uint8_t flag = Read(*table, n)[0];
      ASSERT_TRUE(flag == ' ' || flag == '*') << "record " << n << " is a hole";
    }
    switch (change) {
      case TChange::Rebuild:
        EXPECT_EQ(count, records_);
        break;
      case TChange::Empty:
        EXPECT_TRUE(count == 0 || count == records_) << count;
        break;
      case TChange::Append:
        // Every acknowledged append is kept; the one in flight may be, whole.
        EXPECT_GE(count, records_ + acknowledged);
        EXPECT_LE(count, records_ + acknowledged + 1);
        for (int i = 0; i < acknowledged; ++i) EXPECT_EQ(Get(*table, Read(*table, records_ + 1 + i), "KOD"), Code('A', i));
        break;
      case TChange::Edit:
        EXPECT_EQ(count, records_);
        for (int i = 0; i < acknowledged; ++i) EXPECT_EQ(Get(*table, Read(*table, 2 + i * 7), "KOD"), Code('E', i));
        break;
    }
    table->CloseTableFile();
    // Nothing but the table and its index is left in the folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"tabla.dbf", "tabla.mdx"}));
  }

  // Kills the change at every named step, then at its 1st, 2nd, ... write until it completes.
  void KillEverywhere(TChange change, const std::vector<std::string>& steps) {
    for (TPagedFileMode mode : {pfExclusiveOpen, pfReadWriteOpen}) {
      SCOPED_TRACE(mode == pfExclusiveOpen ? "exclusive" : "shared");
      int acknowledged = 0;
      for (const std::string& step : steps) {
        // Exclusive use writes the file again without the old trees instead.
        if (mode == pfExclusiveOpen && step == "rebuild-moved") continue;
        SCOPED_TRACE(step);
        EXPECT_TRUE(RunKilled(change, mode, step, 0, acknowledged)) << "never reached";
        Check(change, mode, acknowledged);
        if (HasFatalFailure() || HasFailure()) return;
      }
      int write = 1;
      for (; write < 2000; write += Soak() ? 1 : kWriteStride) {
        SCOPED_TRACE("write " + std::to_string(write));
        const bool killed = RunKilled(change, mode, "", write, acknowledged);
        Check(change, mode, acknowledged);
        if (HasFailure() || !killed) break;
      }
      EXPECT_GT(write, 3) << "too few writes to test";
    }
  }

  TIndexTempDir dir_;
  std::string name_, mdx_;
  std::vector<uint8_t> pristineTable_, pristineIndex_;
  const int records_ = Soak() ? 3000 : 130;  // two and three leaves under a root
  const int changes_ = Soak() ? 40 : 2;
};

TEST_F(CrashTest, KilledDuringARebuild) {
  KillEverywhere(TChange::Rebuild, {"rebuild-marked", "rebuild-trees", "rebuild-tag", "rebuild-moved", "rebuild-done"});
}

TEST_F(CrashTest, KilledDuringAnEmptying) {
  KillEverywhere(TChange::Empty, {"empty-begin", "empty-cut", "rebuild-trees", "rebuild-tag", "rebuild-moved"});
}

TEST_F(CrashTest, KilledDuringAnAppend) {
  KillEverywhere(TChange::Append, {"append-begin", "append-keys", "append-written"});
}

TEST_F(CrashTest, KilledDuringAnEdit) {
  KillEverywhere(TChange::Edit, {"edit-keys", "edit-written"});
}

// What a crash or a full disk left in the table file: a slot never written in the
// middle (zero bytes) is found by the rebuild that the left mark starts, and becomes
// a deleted blank record; half a record at the end, with no end-of-file byte, is
// cut off by the next writer.
TEST_F(CrashTest, HolesAndHalfRecordsAreMended) {
  auto table = Reopen(name_, pfExclusiveOpen);
  const int64_t recordSize = table->RecordSize();
  const int64_t headerSize = table->HeaderSize();
  table->CloseTableFile();

  std::vector<uint8_t> bytes = pristineTable_;
  const size_t hole = size_t(headerSize + 4 * recordSize);  // record 5
  bytes[hole] = 0x1A;
  std::fill(bytes.begin() + std::ptrdiff_t(hole) + 1, bytes.begin() + std::ptrdiff_t(hole + size_t(recordSize)), 0);
  Store(name_, bytes);
  std::vector<uint8_t> index = pristineIndex_;
  std::memcpy(index.data() + 508, "KVCH", 4);  // a change was in flight
  Store(mdx_, index);
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    auto reopened = Reopen(name_, mode);
    const std::vector<uint8_t> record = Read(*reopened, 5);
    EXPECT_EQ(record[0], '*');
    EXPECT_EQ(std::count(record.begin() + 1, record.end(), ' '), recordSize - 1);
    for (const char* tag : {"KOD", "NEV", "NK"}) EXPECT_EQ(CheckTag(*reopened, Production(*reopened).File(), tag), "") << tag;
  }

  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    bytes = pristineTable_;
    ASSERT_EQ(bytes.back(), 0x1A);
    bytes.back() = ' ';  // a blank record cut short where the disk was full
    bytes.insert(bytes.end(), size_t(recordSize / 2), ' ');
    Store(name_, bytes);
    Store(mdx_, pristineIndex_);
    {
      auto reopened = Reopen(name_, mode);
      EXPECT_EQ(reopened->StoredRecordCount(), records_);
      EXPECT_EQ(Append(*reopened, {{"KOD", "UJ"}, {"NEV", "uj"}}), records_ + 1);
      for (const char* tag : {"KOD", "NEV", "NK"}) EXPECT_EQ(CheckTag(*reopened, Production(*reopened).File(), tag), "") << tag;
    }
    const std::vector<uint8_t> after = Bytes(name_);
    EXPECT_EQ(int64_t(after.size()), headerSize + (records_ + 1) * recordSize + 1);
    EXPECT_EQ(after.back(), 0x1A);
  }
}

// Used alone, a table's index pages wait in memory and reach the file at the close: a
// disk that fills up then (a file size limit stands in for it) is raised to the caller
// that closes, and every append it acknowledged is in the table, its index rebuilt.
TEST_F(CrashTest, AFullDiskAtTheCloseIsRaisedAndLosesNoAppend) {
  const int appends = 300;  // enough keys for new index pages
  const auto indexSize = static_cast<rlim_t>(Bytes(mdx_).size());
  int ack[2];
  ASSERT_EQ(pipe(ack), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(ack[0]);
    int code = 0;
    try {
      auto table = Reopen(name_, pfExclusiveOpen);
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = indexSize;  // the table stays below it, the index cannot grow
      setrlimit(RLIMIT_FSIZE, &limit);
      const char one = 1;
      for (int i = 0; i < appends; ++i) {
        Append(*table, {{"KOD", Code('A', i)}, {"NEV", "a" + std::to_string(i % 5)}});
        if (::write(ack[1], &one, 1) != 1) _exit(4);
      }
      try {
        table->CloseTableFile();
        code = 1;
      } catch (const EDbfWriteError&) {
        code = table->IsOpen() ? 5 : 0;
      }
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  ::close(ack[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  int acknowledged = 0;
  char byte = 0;
  while (::read(ack[0], &byte, 1) == 1) ++acknowledged;
  ::close(ack[0]);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "1 the close reported success, 3 an append failed, 5 the table stayed open";
  EXPECT_EQ(acknowledged, appends);
  Check(TChange::Append, pfExclusiveOpen, acknowledged);
}

}  // namespace
}  // namespace dbf
