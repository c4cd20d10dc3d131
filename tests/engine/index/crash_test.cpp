// A process killed in the middle of a change (at one of its named steps, or at its
// n-th write) leaves a table that opens with every tag exact, no hole, no temporary
// file, and every acknowledged append kept. KV_CRASH_SOAK=1 runs a larger table
// and longer changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_cursor.h"
#include "index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

enum class TChange { Rebuild, Empty, Append, Edit };

// How a disk is full: a file size limit at the index file's size (the index cannot
// grow, the table a little), or a small file system filled to the brim, where a file
// can still be made longer (a hole) while writing into that length fails.
enum class TFullDisk { SizeLimit, FullFileSystem };

const char* ChangeName(TChange change) {
  switch (change) {
    case TChange::Rebuild: return "rebuild";
    case TChange::Empty: return "emptying";
    case TChange::Append: return "appends";
    case TChange::Edit: return "edits";
  }
  return "";
}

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
  void TearDown() override {
    SetRewriteStepHook(nullptr);
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
  }

  // A small file system of its own over the test folder, in a mount namespace of this
  // test process: false where the system offers none (not root, no mount rights).
  bool MountSmallFileSystem() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("kv-full", dir_.Path().c_str(), "tmpfs", 0, "size=1m") != 0) return false;
    mounted_ = true;
    return true;
  }

  // In a child: leaves no room for the files to grow.
  void FillDisk(TFullDisk disk) {
    if (disk == TFullDisk::SizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pristineIndex_.size());
      setrlimit(RLIMIT_FSIZE, &limit);
      return;
    }
    const int fd = ::open(dir_.File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) _exit(5);
    const std::vector<char> chunk(65536, 'x');
    for (size_t size : {65536, 4096, 512, 1})
      while (::write(fd, chunk.data(), size) == ssize_t(size)) {
      }
    ::close(fd);
  }

  // Runs `change` in a child that is killed at `step` (a step name), or at its
  // `write`-th write when step is empty; answers whether it was killed and how
  // many appends/edits it had acknowledged.
  bool RunKilled(TChange change, TPagedFileMode mode, const std::string& step, int write, int& acknowledged,
                 const std::function<void()>& beforeChange = {}) {
    Store(name_, pristineTable_);
    Store(mdx_, pristineIndex_);
    if (beforeChange) beforeChange();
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

  // A reader opens the table read-only as a change left it: it uses no index that the
  // change left half-made (its orders are refused with the damaged-index error while the
  // change mark is on disk), and every order it does give is exact.
  void CheckReader() {
    auto table = Reopen(name_, pfReadOnly);
    TMaintainedIndex& index = Production(*table);
    for (const char* tag : {"KOD", "NEV", "NK"}) {
      try {
        auto cursor = MakeIndexCursor(*table, index, tag);
        ASSERT_TRUE(cursor);
      } catch (const EDbfError& e) {
        EXPECT_EQ(std::string(e.what()), FormatMessage(STRING_INDEX_CORRUPT, {mdx_, STRING_INDEX_CHANGE_INTERRUPTED}));
        continue;
      }
      EXPECT_EQ(CheckTag(*table, index.File(), tag), "") << tag << ", read-only";
    }
  }

  // Readers that opened the table before a shared change was killed, and walked part
  // of every tag (their pages and records kept), walk on: each entry's key is its
  // record's and the keys come in order, the index rebuilt by a reader that may write;
  // a reader that cannot meets the damaged-index error instead, never a wrong entry.
  void KillUnderOpenReaders(TChange change, const std::vector<std::string>& steps) {
    const char* const tags[] = {"KOD", "NEV", "NK"};
    for (TPagedFileMode readerMode : {pfReadWriteOpen, pfReadOnly}) {
      SCOPED_TRACE(readerMode == pfReadOnly ? "read-only reader" : "read-write reader");
      for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        std::unique_ptr<TDbfFile> reader;
        std::vector<std::unique_ptr<TIndexCursor>> cursors;
        int acknowledged = 0;
        const bool killed = RunKilled(change, pfReadWriteOpen, step, 0, acknowledged, [&] {
          reader = Reopen(name_, readerMode);
          for (const char* tag : tags) {
            cursors.push_back(std::make_unique<TIndexCursor>(*reader, Production(*reader), tag));
            cursors.back()->GoToStart();
            for (int i = 0; i < 20; ++i) cursors.back()->StepForward();
          }
        });
        EXPECT_TRUE(killed) << "never reached";
        std::vector<uint8_t> record(size_t(reader->RecordSize()));
        for (size_t k = 0; k < cursors.size(); ++k) {
          SCOPED_TRACE(tags[k]);
          TIndexCursor& cursor = *cursors[k];
          std::string previous;
          int wrong = 0;
          try {
            while (cursor.StepForward()) {
              ASSERT_EQ(cursor.ReadCurrentRecord(record.data()), reader->RecordSize());
              const std::string key = cursor.CurrentKey();
              if (cursor.RecordToKey(record.data()) != key ||
                  (!previous.empty() && cursor.CompareKeys(previous, key) > 0))
                ++wrong;
              previous = key;
            }
          } catch (const EDbfError& e) {
            EXPECT_EQ(readerMode, pfReadOnly) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      FormatMessage(STRING_INDEX_CORRUPT, {mdx_, STRING_INDEX_CHANGE_INTERRUPTED}));
          }
          EXPECT_EQ(wrong, 0) << "entries unlike their records, or out of order";
          if (readerMode == pfReadWriteOpen) {
            EXPECT_EQ(CheckTag(*reader, Production(*reader).File(), tags[k]), "");
          }
        }
        cursors.clear();
        reader.reset();
        if (HasFailure()) return;
      }
    }
  }

  // Opens the table as the next program would and checks it whole.
  void Check(TChange change, TPagedFileMode mode, int acknowledged) {
    {
      // Other programs trust the header's count: it never names a record the file lacks.
      const std::vector<uint8_t> raw = Bytes(name_);
      ASSERT_GE(raw.size(), 12u);
      const int64_t claimed = DecodeLE32(raw.data() + 4);
      const int64_t held = (int64_t(raw.size()) - DecodeLE16(raw.data() + 8)) / DecodeLE16(raw.data() + 10);
      EXPECT_LE(claimed, held) << "the header's record count";
    }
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
        CheckReader();
        Check(change, mode, acknowledged);
        if (HasFatalFailure() || HasFailure()) return;
      }
      int write = 1;
      for (; write < 2000; write += Soak() ? 1 : kWriteStride) {
        SCOPED_TRACE("write " + std::to_string(write));
        const bool killed = RunKilled(change, mode, "", write, acknowledged);
        CheckReader();
        Check(change, mode, acknowledged);
        if (HasFailure() || !killed) break;
      }
      EXPECT_GT(write, 3) << "too few writes to test";
    }
  }

  // Runs `change` in a child on a full disk; answers how many appends it acknowledged.
  // Any change may fail there, but only with a write error, and the next programs
  // find the table and every tag true.
  int RunOnFullDisk(TChange change, TPagedFileMode mode, TFullDisk disk) {
    Store(name_, pristineTable_);
    Store(mdx_, pristineIndex_);
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(channel[0]);
      auto say = [&](const std::string& text) {
        if (::write(channel[1], text.data(), text.size()) != ssize_t(text.size())) _exit(4);
      };
      try {
        auto table = Reopen(name_, mode);
        FillDisk(disk);
        try {
          switch (change) {
            case TChange::Rebuild: RebuildAllIndexes(*table); break;
            case TChange::Empty: table->TruncateRecords(); break;
            case TChange::Append:
              for (int i = 0; i < fullDiskAppends_; ++i) {
                Append(*table, {{"KOD", Code('A', i)}, {"NEV", "a" + std::to_string(i % 5)}});
                say("+");
              }
              break;
            case TChange::Edit: break;  // an edit needs no room of its own
          }
          table->CloseTableFile();
        } catch (const EDbfWriteError&) {
          try {
            table->CloseTableFile();
          } catch (const EDbfWriteError&) {
          }
        }
      } catch (const std::exception& e) {
        say(std::string("!") + e.what());
      }
      _exit(0);
    }
    ::close(channel[1]);
    std::string said;
    char byte = 0;
    while (::read(channel[0], &byte, 1) == 1) said += byte;
    ::close(channel[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const size_t failure = said.find('!');
    EXPECT_EQ(failure, std::string::npos)
        << "the change failed otherwise than writing: " << said.substr(std::min(failure, said.size()));
    return int(std::count(said.begin(), said.end(), '+'));
  }

  // A program that opens the table for writing while the disk is still full: it finds
  // every tag true, or it is refused because the index cannot be rebuilt, and then the
  // message says so (and that nothing is lost), not that the indexes are corrupted.
  // Answers what went wrong, empty when nothing did.
  std::string OpenOnFullDisk(TPagedFileMode mode, TFullDisk disk) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(channel[0]);
      std::string fault;
      try {
        FillDisk(disk);
        auto table = Reopen(name_, mode);
        for (const char* tag : {"KOD", "NEV", "NK"}) fault += CheckTag(*table, Production(*table).File(), tag);
        table->CloseTableFile();
      } catch (const std::exception& e) {
        if (e.what() != FormatMessage(STRING_INDEX_REBUILD_DISK_FULL, {mdx_}))
          fault = std::string("refused: ") + e.what();
      }
      if (::write(channel[1], fault.data(), fault.size()) != ssize_t(fault.size())) _exit(4);
      _exit(0);
    }
    ::close(channel[1]);
    std::string fault;
    char byte = 0;
    while (::read(channel[0], &byte, 1) == 1) fault += byte;
    ::close(channel[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return fault;
  }

  // The emptying, the rebuild and appends, shared and used alone, on a full disk; then
  // a writable open on the still full disk, a reader, and the next program once there
  // is room again.
  void FullDiskEverywhere(TFullDisk disk) {
    for (TChange change : {TChange::Empty, TChange::Rebuild, TChange::Append}) {
      for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
        SCOPED_TRACE(std::string(ChangeName(change)) + (mode == pfExclusiveOpen ? ", exclusive" : ", shared"));
        const int acknowledged = RunOnFullDisk(change, mode, disk);
        EXPECT_EQ(OpenOnFullDisk(mode, disk), "");
        CheckReader();
        std::remove(dir_.File("filler").c_str());
        Check(change, mode, acknowledged);
        if (HasFatalFailure()) return;
      }
    }
  }

  TIndexTempDir dir_;
  bool mounted_ = false;
  std::string name_, mdx_;
  std::vector<uint8_t> pristineTable_, pristineIndex_;
  const int records_ = Soak() ? 3000 : 130;  // two and three leaves under a root
  const int changes_ = Soak() ? 40 : 2;
  const int fullDiskAppends_ = 300;  // enough keys for new index pages
};

TEST_F(CrashTest, KilledDuringARebuild) {
  KillEverywhere(TChange::Rebuild, {"rebuild-marked", "rebuild-trees", "rebuild-tag", "rebuild-moved", "rebuild-done"});
}

TEST_F(CrashTest, KilledDuringAnEmptying) {
  KillEverywhere(TChange::Empty,
                 {"empty-begin", "empty-count", "empty-cut", "rebuild-trees", "rebuild-tag", "rebuild-moved"});
}

TEST_F(CrashTest, KilledDuringAnAppend) {
  KillEverywhere(TChange::Append, {"append-begin", "append-keys", "append-written"});
}

TEST_F(CrashTest, KilledDuringAnEdit) {
  KillEverywhere(TChange::Edit, {"edit-keys", "edit-written"});
}

TEST_F(CrashTest, ReadersOpenBeforeAKilledChangeSeeATrueIndexOrTheDamage) {
  KillUnderOpenReaders(TChange::Append, {"append-begin", "append-keys", "append-written"});
  KillUnderOpenReaders(TChange::Edit, {"edit-keys", "edit-written"});
  KillUnderOpenReaders(TChange::Rebuild, {"rebuild-marked", "rebuild-tag", "rebuild-moved"});
  KillUnderOpenReaders(TChange::Empty, {"empty-count", "empty-cut", "rebuild-tag"});
}

// A disk that fills up (a file size limit) during a change: the change raises a write
// error, or completes; either way the change mark stays while the index may not be
// true (a failed emptying has changed the table already), a writable open that cannot
// rebuild for lack of room says so, and the next program finds every tag true.
TEST_F(CrashTest, AFullDiskDuringAChangeLeavesEveryTagTrue) { FullDiskEverywhere(TFullDisk::SizeLimit); }

// What a change that found no room says: an emptying that removed the records says so,
// and that the index is rebuilt once there is room (its change mark stays); a rebuild
// that left the old trees and no mark says the index is as it was, never "probably
// corrupted". Shared and used alone; a reader then finds what the text said.
TEST_F(CrashTest, AFullDiskSaysWhatTheChangeLeft) {
  const struct {
    TChange Change;
    std::string Said;
    bool Marked;
  } cases[] = {
      {TChange::Empty, FormatMessage(STRING_EMPTIED_INDEX_DISK_FULL, {name_, mdx_}), true},
      {TChange::Rebuild, FormatMessage(STRING_INDEX_NOT_REBUILT_DISK_FULL, {mdx_}), false},
  };
  for (const auto& c : cases) {
    for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
      SCOPED_TRACE(std::string(ChangeName(c.Change)) + (mode == pfExclusiveOpen ? ", exclusive" : ", shared"));
      Store(name_, pristineTable_);
      Store(mdx_, pristineIndex_);
      int channel[2];
      ASSERT_EQ(pipe(channel), 0);
      const pid_t child = fork();
      if (child == 0) {
        ::close(channel[0]);
        std::string said = "no error";
        try {
          auto table = Reopen(name_, mode);
          FillDisk(TFullDisk::SizeLimit);
          try {
            if (c.Change == TChange::Empty)
              table->TruncateRecords();
            else
              RebuildAllIndexes(*table);
          } catch (const std::exception& e) {
            said = e.what();
          }
          try {
            table->CloseTableFile();
          } catch (const EDbfWriteError&) {
          }
        } catch (const std::exception& e) {
          said = std::string("at the open: ") + e.what();
        }
        if (::write(channel[1], said.data(), said.size()) != ssize_t(said.size())) _exit(4);
        _exit(0);
      }
      ::close(channel[1]);
      std::string said;
      char byte = 0;
      while (::read(channel[0], &byte, 1) == 1) said += byte;
      ::close(channel[0]);
      int status = 0;
      EXPECT_EQ(waitpid(child, &status, 0), child);
      EXPECT_EQ(said, c.Said);
      const std::vector<uint8_t> index = Bytes(mdx_);
      ASSERT_GE(index.size(), 512u);
      EXPECT_EQ(std::memcmp(index.data() + 508, "KVCH", 4) == 0, c.Marked) << "the change mark";
      CheckReader();
      Check(c.Change, mode, 0);
    }
  }
}

// The same on a small file system filled to the brim, where a file can still grow by a
// hole: new index pages must reach the file before any tag header points at them.
TEST_F(CrashTest, AFullFileSystemDuringAChangeLeavesEveryTagTrue) {
  if (!MountSmallFileSystem()) GTEST_SKIP() << "no file system of our own can be mounted here";
  FullDiskEverywhere(TFullDisk::FullFileSystem);
}

// A reader refused the orders of a half-made index uses them again once a program that
// may write has rebuilt it, or once the reader itself may write (switched to exclusive
// use, it rebuilds the index at once).
TEST_F(CrashTest, AReaderUsesAMarkedIndexOnceItIsRebuilt) {
  std::vector<uint8_t> marked = pristineIndex_;
  std::memcpy(marked.data() + 508, "KVCH", 4);
  auto usable = [&](TDbfFile& table) {
    try {
      MakeIndexCursor(table, Production(table), "NK");
      return true;
    } catch (const EDbfError&) {
      return false;
    }
  };
  Store(mdx_, marked);
  {
    auto reader = Reopen(name_, pfReadOnly);
    EXPECT_FALSE(usable(*reader));
    Reopen(name_, pfReadWriteOpen)->CloseTableFile();
    EXPECT_TRUE(usable(*reader));
    EXPECT_EQ(CheckTag(*reader, Production(*reader).File(), "NK"), "");
  }
  // Switched to exclusive use, a reader stays a reader: it rebuilds nothing, and the
  // index waits for a handle that may write.
  Store(mdx_, marked);
  auto reader = Reopen(name_, pfReadOnly);
  EXPECT_FALSE(usable(*reader));
  reader->ReopenExclusive();
  ASSERT_EQ(reader->PagedMode(), pfExclusiveOpen);
  EXPECT_FALSE(reader->IsWritable());
  EXPECT_FALSE(usable(*reader));
  reader->RestoreSharedMode();
  ASSERT_EQ(reader->PagedMode(), pfReadOnly);
  EXPECT_EQ(Bytes(mdx_), marked);
  EXPECT_EQ(Bytes(name_), pristineTable_);
  Reopen(name_, pfReadWriteOpen)->CloseTableFile();
  EXPECT_TRUE(usable(*reader));
  for (const char* tag : {"KOD", "NEV", "NK"}) EXPECT_EQ(CheckTag(*reader, Production(*reader).File(), tag), "") << tag;
}

// A change killed between the records and the header's count leaves a count that the
// records do not match: an append one short, an emptying 0 over records that are still
// there. A handle open meanwhile that rebuilds the index the kill left marked, on its
// next walk or change, settles the count with the records it indexed: other programs
// read as many records as the index holds.
TEST_F(CrashTest, AChangeKilledBeforeItsCountIsCountedByTheHandleThatRebuildsTheIndex) {
  const struct {
    TChange change;
    const char* step;
    int held;  // records left in the file
  } kills[] = {{TChange::Append, "append-written", records_ + 1}, {TChange::Empty, "empty-count", records_}};
  const struct {
    const char* what;
    std::function<void(TDbfFile&)> use;
  } uses[] = {
      {"a walk",
       [](TDbfFile& table) {
         TIndexCursor cursor(table, Production(table), "NK");
         cursor.GoToStart();
         while (cursor.StepForward()) {
         }
       }},
      {"an edit", [](TDbfFile& table) { Edit(table, 2, "NEV", "szerk"); }},
  };
  auto headerCount = [&] { return int64_t(DecodeLE32(Bytes(name_).data() + 4)); };
  for (const auto& kill : kills) {
    for (const auto& use : uses) {
      SCOPED_TRACE(std::string(ChangeName(kill.change)) + " killed, then " + use.what);
      std::unique_ptr<TDbfFile> keeper;
      int acknowledged = 0;
      ASSERT_TRUE(RunKilled(kill.change, pfReadWriteOpen, kill.step, 0, acknowledged,
                            [&] { keeper = Reopen(name_, pfReadWriteOpen); }));
      ASSERT_NE(headerCount(), kill.held) << "the kill came after the count";
      use.use(*keeper);
      EXPECT_EQ(keeper->StoredRecordCount(), kill.held);
      EXPECT_EQ(headerCount(), kill.held);
      for (const char* tag : {"KOD", "NEV", "NK"})
        EXPECT_EQ(CheckTag(*keeper, Production(*keeper).File(), tag), "") << tag;
      // NEV holds every record, deleted ones too.
      EXPECT_EQ(Entries(Production(*keeper).File(), "NEV").size(), size_t(headerCount()));
      keeper.reset();
      Check(kill.change, pfReadWriteOpen, acknowledged);
    }
  }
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

// Two processes reach the same two index files under names that sort in opposite
// orders (the single-index file through a hard link) and change the table at the same
// time, many times over: both take the files' locks in one order, so that neither
// waits for the other for ever (a time limit stands in for "for ever").
TEST(IndexLockOrderTest, TwoNamesOfTheSameIndexFilesTakeTheirLocksInOneOrder) {
  TIndexTempDir dir;
  const std::string name = dir.File("m.dbf"), first = dir.File("a.ndx"), second = dir.File("z.ndx");
  {
    auto table = MakeTable(name, {{"KOD", 'C', 6, 0}, {"NEV", 'C', 8, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, first, "NEV", true, 0);
    table->CloseTableFile();
  }
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  ASSERT_TRUE(first < dir.File("m.mdx") && dir.File("m.mdx") < second);
  const int changes = 200;
  int ready[2], start[2], toSecond[2], toFirst[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(toSecond), 0);
  ASSERT_EQ(pipe(toFirst), 0);
  std::vector<pid_t> children;
  for (const std::string& ndx : {first, second}) {
    const bool isFirst = ndx == first;
    const char prefix = isFirst ? 'A' : 'B';
    const pid_t child = fork();
    if (child == 0) {
      ::close(start[1]);
      const int mine = isFirst ? toSecond[1] : toFirst[1];
      const int theirs = isFirst ? toFirst[0] : toSecond[0];
      ::fcntl(mine, F_SETFL, O_NONBLOCK);
      std::unique_ptr<TDbfFile> table;
      try {
        table = Reopen(name, pfReadWriteOpen);
        OpenOrCreateIndex(*table, ndx, "", false, 0);
      } catch (...) {
        table.reset();
      }
      // Both start together, once both are open.
      char go = table ? 1 : 0;
      if (::write(ready[1], &go, 1) != 1 || !table || ::read(start[0], &go, 1) != 0) _exit(4);
      int code = 0;
      try {
        // Every tenth change, holding its first index lock (at its first write, the
        // change mark), waits a little for the other process to hold its own first one:
        // with the locks taken in two orders, both would then wait for ever.
        int change = 0, writes = 0;
        SetRewriteStepHook([&](const char* step) {
          if (std::strcmp(step, "append-written") == 0 || std::strcmp(step, "edit-written") == 0) {
            ++change;
            writes = 0;
            return;
          }
          if (std::strcmp(step, "write") != 0 || ++writes != 1 || change % 10 != 0) return;
          const char token = 1;
          if (::write(mine, &token, 1) != 1) return;
          pollfd other{};
          other.fd = theirs;
          other.events = POLLIN;
          if (::poll(&other, 1, 20) == 1 && ::read(theirs, &go, 1) != 1) _exit(4);
        });
        for (int i = 0; i < changes; ++i) {
          const int32_t n =
              Append(*table, {{"KOD", Code(prefix, i)}, {"NEV", std::string(1, prefix) + std::to_string(i % 7)}});
          Edit(*table, n, "NEV", std::string(1, prefix) + std::to_string(i % 5));
        }
        table->CloseTableFile();
      } catch (...) {
        code = 3;
      }
      _exit(code);
    }
    children.push_back(child);
  }
  ::close(ready[1]);
  char opened = 0;
  for (size_t k = 0; k < children.size(); ++k)
    if (::read(ready[0], &opened, 1) != 1 || opened != 1) ADD_FAILURE() << "a process could not open the table";
  for (int fd : {ready[0], start[0], start[1], toSecond[0], toSecond[1], toFirst[0], toFirst[1]}) ::close(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<int> statuses(children.size(), -1);
  size_t ended = 0;
  while (ended < children.size() && std::chrono::steady_clock::now() < deadline) {
    for (size_t k = 0; k < children.size(); ++k) {
      int status = 0;
      if (statuses[k] == -1 && waitpid(children[k], &status, WNOHANG) == children[k]) {
        statuses[k] = status;
        ++ended;
      }
    }
    if (ended < children.size()) ::usleep(10000);
  }
  for (size_t k = 0; k < children.size(); ++k) {
    if (statuses[k] != -1) continue;
    ::kill(children[k], SIGKILL);
    waitpid(children[k], &statuses[k], 0);
    ADD_FAILURE() << "process " << k << " still waits after a minute: the two wait for each other";
  }
  if (HasFailure()) return;
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto table = Reopen(name, pfReadWriteOpen);
  OpenOrCreateIndex(*table, first, "", false, 0);
  EXPECT_EQ(table->StoredRecordCount(), 2 * changes);
  EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
  auto* ndx = dynamic_cast<TMaintainedIndex*>(IndexFileByName(*table, first));
  ASSERT_NE(ndx, nullptr);
  EXPECT_EQ(CheckTag(*table, ndx->File(), first), "");
}

}  // namespace
}  // namespace dbf
