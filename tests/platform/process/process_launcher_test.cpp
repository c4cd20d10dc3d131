#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::filesystem::path Path(const char* name) const {
    return std::filesystem::path(dir_.path().toStdString()) / name;
  }
  QTemporaryDir dir_;
};

// An argument full of shell syntax reaches the program as one unchanged argument.
TEST_F(ProcessTest, ArgumentsArePassedVerbatimAndWaitedFor) {
  const std::string hostile = "m100320; rm -rf * `id` $(id) \"q\" 'x' > y | z & ő";
  platform::TProcess process;
  process.Executable = "sh";
  process.Parameters = {"-c", "printf '%s|%s' \"$1\" \"$#\" > out.txt; exit 7", "sh", hostile};
  process.CurrentDirectory = dir_.path().toStdString();
  process.WaitOnExit = true;
  ASSERT_TRUE(process.Execute());
  EXPECT_EQ(process.ExitCode(), 7);
  EXPECT_EQ(ReadFile(Path("out.txt")), hostile + "|1");
  EXPECT_FALSE(std::filesystem::exists(Path("y")));
}

// A child that reads its input gets none, instead of hanging the waiting program.
TEST_F(ProcessTest, WaitedChildGetsNoInput) {
  platform::TProcess process;
  process.Executable = "sh";
  process.Parameters = {"-c", "read answer; echo \"[$answer]\" > read.txt"};
  process.CurrentDirectory = dir_.path().toStdString();
  process.WaitOnExit = true;
  ASSERT_TRUE(process.Execute());
  EXPECT_EQ(ReadFile(Path("read.txt")), "[]\n");
}

TEST_F(ProcessTest, DetachedChildRunsOnByItself) {
  {
    platform::TProcess process;
    process.Executable = "sh";
    process.Parameters = {"-c", "sleep 0.2; echo done > late.txt"};
    process.CurrentDirectory = dir_.path().toStdString();
    ASSERT_TRUE(process.Execute());
    EXPECT_EQ(process.ExitCode(), -1);
  }  // the launcher is gone; the child is not killed
  for (int i = 0; i < 100 && ReadFile(Path("late.txt")) != "done\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadFile(Path("late.txt")), "done\n");
}

TEST_F(ProcessTest, MissingProgramIsNotStarted) {
  for (bool wait : {true, false}) {
    platform::TProcess process;
    process.Executable = "no-such-program-kelvaran";
    process.Parameters = {"start.wav"};
    process.WaitOnExit = wait;
    EXPECT_FALSE(process.Execute()) << "wait=" << wait;
    EXPECT_EQ(process.ExitCode(), -1);
  }
  platform::TProcess empty;
  EXPECT_FALSE(empty.Execute());
}


// Whether the process is gone (or only a corpse waiting for a parent that is gone too).
bool ProcessGone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A waited-for child that outlives its limit is stopped with what it started, and the
// caller learns it: a backup that hangs never hangs the program.
TEST_F(ProcessTest, AChildPastItsTimeLimitIsStoppedWithItsOwnChildren) {
  platform::TProcess process;
  process.Executable = "sh";
  process.Parameters = {"-c", "sleep 30 & echo $! > child.txt; wait; echo never > after.txt"};
  process.CurrentDirectory = dir_.path().toStdString();
  process.WaitOnExit = true;
  process.TimeLimitMs = 300;
  ASSERT_TRUE(process.Execute());
  EXPECT_TRUE(process.TimedOut());
  EXPECT_EQ(process.ExitCode(), -1);
  EXPECT_FALSE(std::filesystem::exists(Path("after.txt")));
  std::string child = ReadFile(Path("child.txt"));
  while (!child.empty() && child.back() == '\n') child.pop_back();
  ASSERT_FALSE(child.empty());
  bool gone = false;
  for (int i = 0; i < 100 && !(gone = ProcessGone(child)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone) << "sleep " << child << " still runs";

  // Within its limit, a child ends as usual.
  process.Parameters = {"-c", "exit 4"};
  ASSERT_TRUE(process.Execute());
  EXPECT_FALSE(process.TimedOut());
  EXPECT_EQ(process.ExitCode(), 4);
}

// The system's programs come from /usr/bin or /bin alone: with the working folder first in
// PATH, a planted ./sh is neither the one found nor run, and a name with a folder in it is
// never taken.
TEST_F(ProcessTest, SystemProgramsIgnorePathAndTheWorkingFolder) {
  {
    std::ofstream planted(Path("sh"));
    planted << "#!/bin/sh\necho planted > planted.txt\n";
  }
  std::filesystem::permissions(Path("sh"), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  const std::filesystem::path previousDir = std::filesystem::current_path();
  const std::string previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::current_path(dir_.path().toStdString());
  ::setenv("PATH", (".:" + previousPath).c_str(), 1);

  const std::string sh = platform::SystemProgram("sh");
  EXPECT_TRUE(sh == "/usr/bin/sh" || sh == "/bin/sh") << sh;
  for (const char* name : {"", "./sh", "../bin/sh", "/bin/sh", "nincs-ilyen-program-kv"})
    EXPECT_EQ(platform::SystemProgram(name), "") << name;
  platform::TProcess process;
  process.Executable = sh;
  process.Parameters = {"-c", "echo rendszer > out.txt"};
  process.WaitOnExit = true;
  const bool started = process.Execute();

  ::setenv("PATH", previousPath.c_str(), 1);
  std::filesystem::current_path(previousDir);
  ASSERT_TRUE(started);
  EXPECT_EQ(process.ExitCode(), 0);
  EXPECT_EQ(ReadFile(Path("out.txt")), "rendszer\n");
  EXPECT_FALSE(std::filesystem::exists(Path("planted.txt")));
}

// The backup's way of handing over its archive: one descriptor inherited under its own number
// by the waited-for child (and not by another child started meanwhile), variables of its own
// in its environment, and what it says on its standard error kept for the caller.
TEST_F(ProcessTest, AWaitedChildGetsItsDescriptorItsVariablesAndItsErrorOutputIsKept) {
  const int fd = ::open(Path("archive").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  platform::TProcess process;
  process.Executable = "sh";
  process.Parameters = {"-c",
                        "printf '%s' \"$KV_PROBA\" > /dev/fd/$KV_FD && echo 'tar: No space left on device' >&2 && "
                        "sh -c 'test -e /dev/fd/$KV_FD' && exit 2"};
  process.CurrentDirectory = dir_.path().toStdString();
  process.WaitOnExit = true;
  process.InheritedDescriptor = fd;
  process.Environment = {{"KV_PROBA", "ő érték"}, {"KV_FD", std::to_string(fd)}};
  process.CaptureErrorOutput = true;
  ASSERT_TRUE(process.Execute());
  EXPECT_EQ(process.ExitCode(), 2);
  EXPECT_EQ(ReadFile(Path("archive")), "ő érték");
  EXPECT_EQ(process.ErrorOutput(), "tar: No space left on device\n");

  // Another child does not get it.
  platform::TProcess other;
  other.Executable = "sh";
  other.Parameters = {"-c", "test -e /dev/fd/" + std::to_string(fd)};
  other.WaitOnExit = true;
  ASSERT_TRUE(other.Execute());
  EXPECT_EQ(other.ExitCode(), 1);
  EXPECT_TRUE(other.ErrorOutput().empty());
  ::close(fd);
}

}  // namespace
