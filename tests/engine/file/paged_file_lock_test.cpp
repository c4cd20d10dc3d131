// Byte-range locks and exclusive opens between two handles on one file: once
// with the other handle in this process, once in a forked process. The same
// scenarios must hold for both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/file/engine_messages.h"
#include "engine/file/paged_file.h"
#include "platform/dataset/errors.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kHeaderSize = 32;
constexpr int32_t kRecordSize = 10;

// One step of the other handle. Answers '1'/'0' for yes/no, 'F' for a refused
// open (platform::EFOpenError), 'E' for any other exception, 'S'/'X' for the
// mode after an exclusive switch.
struct Command {
  char op;
  int32_t n;   // page, mode or flag
  int32_t ms;  // pause before an unlock
};

char Execute(TPagedFile& file, const std::string& path, const Command& c) {
  try {
    switch (c.op) {
      case 'o':
        file.AssignFileName(path);
        file.SetPagedMode(static_cast<TPagedFileMode>(c.n));
        file.ApplyHeaderSize(kHeaderSize);
        file.ApplyRecordSize(kRecordSize);
        file.OpenPagedFile();
        return '1';
      case 'c':
        file.ClosePagedFile();
        return '1';
      case 'h':
        file.SetHighByteLocks(c.n != 0);
        return '1';
      case 'l':
        return file.LockPageNumber(c.n, false) ? '1' : '0';
      case 'L':
        return file.LockPageNumber(c.n, true) ? '1' : '0';
      case 'u':
        std::this_thread::sleep_for(std::chrono::milliseconds(c.ms));
        return file.UnlockPageNumber(c.n) ? '1' : '0';
      case 'W':
        return file.LockWholeFile(false) ? '1' : '0';
      case 'w':
        std::this_thread::sleep_for(std::chrono::milliseconds(c.ms));
        file.UnlockWholeFile();
        return file.WholeFileLocked() ? '0' : '1';
      case 'R':
        return file.LockWholeFileForReading(false) ? '1' : '0';
      case 'r':
        file.UnlockWholeFileForReading();
        return file.WholeFileReadLocked() ? '0' : '1';
      case 'x':
        file.ReopenExclusive();
        return file.IsSharingMode() ? 'S' : 'X';
    }
  } catch (const platform::EFOpenError&) {
    return 'F';
  } catch (...) {
    return 'E';
  }
  return 'E';
}

// The other handle on the file.
class Peer {
 public:
  virtual ~Peer() = default;
  // Runs one command and returns its answer.
  char Do(char op, int32_t n = 0, int32_t ms = 0) {
    Start(op, n, ms);
    return Finish();
  }
  // Starts a command without waiting for it; Finish returns its answer.
  virtual void Start(char op, int32_t n, int32_t ms) = 0;
  virtual char Finish() = 0;
};

// A second TPagedFile of this process; started commands run on a helper thread
// so that this thread can wait for a lock meanwhile.
class InProcessPeer : public Peer {
 public:
  explicit InProcessPeer(std::string path) : path_(std::move(path)) {}
  ~InProcessPeer() override {
    if (worker_.joinable()) worker_.join();
  }
  void Start(char op, int32_t n, int32_t ms) override {
    worker_ = std::thread([this, op, n, ms] { answer_ = Execute(file_, path_, Command{op, n, ms}); });
  }
  char Finish() override {
    worker_.join();
    return answer_;
  }

 private:
  std::string path_;
  TPagedFile file_;
  std::thread worker_;
  char answer_ = 'E';
};

// A TPagedFile of a forked process, driven through two pipes.
class ForkedPeer : public Peer {
 public:
  explicit ForkedPeer(const std::string& path) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      Serve(path, toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    commands_ = toChild[1];
    answers_ = fromChild[0];
  }
  ~ForkedPeer() override {
    Command quit{'q', 0, 0};
    (void)!::write(commands_, &quit, sizeof quit);
    ::close(commands_);
    ::close(answers_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  void Start(char op, int32_t n, int32_t ms) override {
    Command command{op, n, ms};
    if (::write(commands_, &command, sizeof command) != sizeof command) throw std::runtime_error("write");
  }
  char Finish() override {
    char answer = 'E';
    if (::read(answers_, &answer, 1) != 1) return 'E';
    return answer;
  }

 private:
  [[noreturn]] static void Serve(const std::string& path, int commands, int answers) {
    {
      TPagedFile file;
      Command command{};
      while (::read(commands, &command, sizeof command) == sizeof command && command.op != 'q') {
        char answer = Execute(file, path, command);
        if (::write(answers, &answer, 1) != 1) break;
      }
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
};

enum PeerKind { kSameProcess, kOtherProcess };

class LockTest : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kv-found-locks-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "table.dbf").string();
    std::ofstream(path_, std::ios::binary) << std::string(kHeaderSize + 5 * kRecordSize, ' ');
    if (GetParam() == kSameProcess) {
      peer_ = std::make_unique<InProcessPeer>(path_);
    } else {
      peer_ = std::make_unique<ForkedPeer>(path_);
    }
  }
  void TearDown() override {
    peer_.reset();
    fs::remove_all(dir_);
  }

  // Opens `file` (this test's own handle) like the peer does.
  void Open(TPagedFile& file, TPagedFileMode mode) {
    file.AssignFileName(path_);
    file.SetPagedMode(mode);
    file.ApplyHeaderSize(kHeaderSize);
    file.ApplyRecordSize(kRecordSize);
    file.OpenPagedFile();
  }

  static int Milliseconds(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
  }

  static inline int counter_ = 0;
  fs::path dir_;
  std::string path_;
  std::unique_ptr<Peer> peer_;
};

TEST_P(LockTest, RecordLockIsRefusedThenGrantedAfterRelease) {
  TPagedFile mine;
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  ASSERT_EQ(peer_->Do('l', 5), '1');
  EXPECT_FALSE(mine.LockPageNumber(5, false));
  EXPECT_TRUE(mine.LockPageNumber(6, false));  // other records stay free
  EXPECT_TRUE(mine.UnlockPageNumber(6));
  // The refused lock leaves a lock-violation error behind; a read at the end of
  // the file must still return at once.
  uint8_t record[kRecordSize];
  EXPECT_EQ(mine.FetchPage(6, record), 0);
  EXPECT_EQ(peer_->Do('u', 5), '1');
  EXPECT_TRUE(mine.LockPageNumber(5, false));
  EXPECT_EQ(peer_->Do('l', 5), '0');
  EXPECT_TRUE(mine.UnlockPageNumber(5));
  EXPECT_EQ(peer_->Do('l', 5), '1');
}

TEST_P(LockTest, WholeFileLockCoversRecordLocks) {
  TPagedFile mine;
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  ASSERT_EQ(peer_->Do('W'), '1');
  for (int32_t n : {0, 1, 5, 1000, 1000000000}) EXPECT_FALSE(mine.LockPageNumber(n, false)) << n;
  EXPECT_FALSE(mine.LockWholeFile(false));
  EXPECT_FALSE(mine.WholeFileLocked());
  EXPECT_EQ(peer_->Do('w'), '1');
  EXPECT_TRUE(mine.LockPageNumber(3, false));

  // A record lock held elsewhere keeps the whole-file lock out.
  EXPECT_EQ(peer_->Do('W'), '0');
  EXPECT_TRUE(mine.LockWholeFile(false));  // covers this handle's own record lock
  EXPECT_TRUE(mine.WholeFileLocked());
  // Under the whole-file lock a record lock is granted without a system call,
  // and releasing it leaves the whole-file lock in place.
  EXPECT_TRUE(mine.LockPageNumber(7, false));
  EXPECT_TRUE(mine.UnlockPageNumber(7));
  EXPECT_EQ(peer_->Do('l', 7), '0');
  EXPECT_EQ(peer_->Do('l', 1), '0');
  mine.UnlockWholeFile();
  EXPECT_FALSE(mine.WholeFileLocked());
  EXPECT_EQ(peer_->Do('l', 7), '1');
}

TEST_P(LockTest, ReadHoldsShareTheFileAndKeepWritersOut) {
  TPagedFile mine;
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  ASSERT_EQ(peer_->Do('R'), '1');
  EXPECT_TRUE(mine.LockWholeFileForReading(false));  // readers read alongside
  EXPECT_TRUE(mine.WholeFileReadLocked());
  EXPECT_EQ(peer_->Do('W'), '0');                     // no writer while another reads
  EXPECT_EQ(peer_->Do('l', 5), '0');
  mine.UnlockWholeFileForReading();
  EXPECT_FALSE(mine.WholeFileReadLocked());
  EXPECT_FALSE(mine.LockWholeFile(false));             // the peer still reads
  EXPECT_FALSE(mine.LockPageNumber(2, false));
  EXPECT_EQ(peer_->Do('r'), '1');
  EXPECT_TRUE(mine.LockPageNumber(2, false));
  EXPECT_EQ(peer_->Do('R'), '0');                     // a writer's record lock keeps readers out

  // With a record lock of its own, a read hold is the whole-file lock: the record
  // lock keeps its strength and outlives the hold.
  EXPECT_TRUE(mine.LockWholeFileForReading(false));
  EXPECT_EQ(peer_->Do('R'), '0');
  EXPECT_EQ(peer_->Do('l', 2), '0');
  mine.UnlockWholeFileForReading();
  EXPECT_FALSE(mine.WholeFileLocked());
  EXPECT_EQ(peer_->Do('l', 2), '0');
  EXPECT_EQ(peer_->Do('l', 3), '1');
  EXPECT_TRUE(mine.UnlockPageNumber(2));
  EXPECT_EQ(peer_->Do('u', 3), '1');
  EXPECT_EQ(peer_->Do('R'), '1');
  EXPECT_EQ(peer_->Do('r'), '1');
}

TEST_P(LockTest, RecordLocksTakenBeforeTheWholeFileLockOutliveIt) {
  for (bool virtualLocks : {true, false}) {
    SCOPED_TRACE(virtualLocks ? "virtual lock bytes" : "page bytes");
    TPagedFile mine;
    mine.SetHighByteLocks(virtualLocks);
    Open(mine, pfReadWriteOpen);
    ASSERT_EQ(peer_->Do('h', virtualLocks ? 1 : 0), '1');
    ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
    EXPECT_TRUE(mine.LockPageNumber(3, false));
    EXPECT_TRUE(mine.LockPageNumber(1, false));
    EXPECT_TRUE(mine.LockWholeFile(false));
    EXPECT_TRUE(mine.UnlockPageNumber(1));  // goes with the whole-file lock
    EXPECT_TRUE(mine.LockPageNumber(4, false));
    mine.UnlockWholeFile();
    EXPECT_FALSE(mine.WholeFileLocked());
    EXPECT_EQ(peer_->Do('l', 3), '0');  // still this handle's
    EXPECT_EQ(peer_->Do('l', 1), '1');
    EXPECT_EQ(peer_->Do('l', 4), '1');
    EXPECT_EQ(peer_->Do('l', 2), '1');
    EXPECT_TRUE(mine.UnlockPageNumber(3));
    EXPECT_EQ(peer_->Do('l', 3), '1');
    EXPECT_EQ(peer_->Do('c'), '1');
  }
}

TEST_P(LockTest, WaitingLocksWaitAndOthersDoNot) {
  TPagedFile mine;
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  ASSERT_EQ(peer_->Do('l', 7), '1');

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(mine.LockPageNumber(7, false));
  EXPECT_LT(Milliseconds(start), 100);

  start = Clock::now();
  peer_->Start('u', 7, 300);  // releases after 300 ms
  EXPECT_TRUE(mine.LockPageNumber(7, true));
  EXPECT_GE(Milliseconds(start), 250);
  EXPECT_EQ(peer_->Finish(), '1');

  // The other way round: the peer waits until this handle lets go.
  start = Clock::now();
  peer_->Start('L', 7, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(mine.UnlockPageNumber(7));
  EXPECT_EQ(peer_->Finish(), '1');
  EXPECT_GE(Milliseconds(start), 250);
  EXPECT_FALSE(mine.LockPageNumber(7, false));

  // A waiting whole-file lock waits for record locks too.
  start = Clock::now();
  peer_->Start('u', 7, 200);
  EXPECT_TRUE(mine.LockWholeFile(true));
  EXPECT_GE(Milliseconds(start), 150);
  EXPECT_EQ(peer_->Finish(), '1');
}

TEST_P(LockTest, PageLocksOnThePagesOwnBytes) {
  TPagedFile mine;
  mine.SetHighByteLocks(false);
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('h', 0), '1');
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  ASSERT_EQ(peer_->Do('l', 2), '1');
  EXPECT_FALSE(mine.LockPageNumber(2, false));
  EXPECT_TRUE(mine.LockPageNumber(1, false));
  EXPECT_TRUE(mine.LockPageNumber(3, false));
  EXPECT_FALSE(mine.LockWholeFile(false));
  EXPECT_EQ(peer_->Do('u', 2), '1');
  EXPECT_TRUE(mine.UnlockPageNumber(1));
  EXPECT_TRUE(mine.UnlockPageNumber(3));
  EXPECT_TRUE(mine.LockWholeFile(false));
  EXPECT_EQ(peer_->Do('l', 0), '0');
}

TEST_P(LockTest, ReadOnlyHandlesTakeReadLocks) {
  TPagedFile mine;
  Open(mine, pfReadOnly);
  ASSERT_EQ(peer_->Do('o', pfReadOnly), '1');
  // Two readers may hold the same record; neither can write it.
  EXPECT_EQ(peer_->Do('l', 4), '1');
  EXPECT_TRUE(mine.LockPageNumber(4, false));
  EXPECT_TRUE(mine.LockWholeFile(false));
  mine.UnlockWholeFile();
  // A writer is kept out by a reader's lock and keeps a reader out.
  EXPECT_EQ(peer_->Do('c'), '1');
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  EXPECT_TRUE(mine.LockPageNumber(4, false));
  EXPECT_EQ(peer_->Do('l', 4), '0');
  EXPECT_TRUE(mine.UnlockPageNumber(4));
  EXPECT_EQ(peer_->Do('l', 4), '1');
  EXPECT_FALSE(mine.LockPageNumber(4, false));
}

TEST_P(LockTest, ClosingAnotherHandleKeepsTheLocks) {
  TPagedFile mine;
  Open(mine, pfReadWriteOpen);
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  EXPECT_TRUE(mine.LockPageNumber(9, false));
  {
    TPagedFile third;
    Open(third, pfReadWriteOpen);
    EXPECT_FALSE(third.LockPageNumber(9, false));  // a second handle of this process is kept out too
    third.ClosePagedFile();
  }
  EXPECT_EQ(peer_->Do('l', 9), '0');
  mine.ClosePagedFile();  // closing the holder releases
  EXPECT_EQ(peer_->Do('l', 9), '1');
}

TEST_P(LockTest, ExclusiveOpenExcludesEveryOtherOpen) {
  ASSERT_EQ(peer_->Do('o', pfReadWriteOpen), '1');
  TPagedFile mine;
  EXPECT_THROW(Open(mine, pfExclusiveOpen), platform::EFOpenError);
  EXPECT_FALSE(mine.IsOpen());
  EXPECT_EQ(mine.PagedMode(), pfExclusiveOpen);
  EXPECT_THROW(Open(mine, pfExclusiveCreate), platform::EFOpenError);
  EXPECT_EQ(fs::file_size(path_), static_cast<uintmax_t>(kHeaderSize + 5 * kRecordSize));  // not emptied

  // A refused switch leaves the file shared and open, without an error.
  Open(mine, pfReadWriteOpen);
  EXPECT_NO_THROW(mine.ReopenExclusive());
  EXPECT_TRUE(mine.IsOpen());
  EXPECT_EQ(mine.PagedMode(), pfReadWriteOpen);
  EXPECT_EQ(mine.SavedSharedMode(), pfNone);

  EXPECT_EQ(peer_->Do('c'), '1');
  mine.ReopenExclusive();
  EXPECT_EQ(mine.PagedMode(), pfExclusiveOpen);
  EXPECT_EQ(mine.SavedSharedMode(), pfReadWriteOpen);
  for (TPagedFileMode mode : {pfReadWriteOpen, pfReadOnly, pfExclusiveOpen, pfNone}) {
    EXPECT_EQ(peer_->Do('o', mode), 'F') << mode;
  }
  // Exclusive use takes no locks at all.
  EXPECT_TRUE(mine.LockPageNumber(1, false));
  EXPECT_TRUE(mine.LockWholeFile(false));
  EXPECT_FALSE(mine.WholeFileLocked());

  mine.RestoreSharedMode();
  EXPECT_EQ(mine.PagedMode(), pfReadWriteOpen);
  EXPECT_EQ(peer_->Do('o', pfReadOnly), '1');
  EXPECT_EQ(peer_->Do('x'), 'S');  // the peer cannot switch while this handle is open
}

INSTANTIATE_TEST_SUITE_P(Handles, LockTest, ::testing::Values(kSameProcess, kOtherProcess),
                         [](const ::testing::TestParamInfo<PeerKind>& info) {
                           return info.param == kSameProcess ? std::string("SameProcess")
                                                             : std::string("OtherProcess");
                         });

TEST(PagedFileLocks, FailuresOtherThanConflictsRaise) {
  fs::path path = fs::temp_directory_path() / ("kv-found-lockfail-" + std::to_string(::getpid()));
  TPagedFile file;
  file.AssignFileName(path.string());
  file.SetPagedMode(pfReadWriteCreate);
  file.OpenPagedFile();
  try {
    file.LockByteRange(-5, 1, true);  // the system refuses the range itself
    ADD_FAILURE() << "reported success";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find("Lock request failed"), std::string::npos) << e.what();
  }
  file.ClosePagedFile();
  fs::remove(path);
}

}  // namespace
}  // namespace dbf
