// dbf-canon, our engine's canonical dump and tag walk, against the agreed dumps of the
// tables that other dBase programs wrote (shared/fixtures/peers).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/interop/interop_support.h"

namespace interop {
namespace {
namespace fs = std::filesystem;

// A writable copy of the fixture's folder, so that nothing can touch the originals.
fs::path CopyFolder(const fs::path& table, const TTempDir& dir) {
  for (const auto& entry : fs::directory_iterator(table.parent_path())) {
    fs::copy_file(entry.path(), dir.Path() / entry.path().filename());
    fs::permissions(dir.Path() / entry.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
  }
  return dir.Path() / table.filename();
}

TEST(CanonFixtureTest, DumpEqualsEveryFixturesCanonicalDump) {
  const std::vector<TPeerTable> tables = PeerTables();
  if (tables.empty()) GTEST_SKIP() << "no fixture folders at " << PeersDir();
  for (const TPeerTable& t : tables) {
    SCOPED_TRACE(t.Name);
    TTempDir dir;
    const TRunResult r = RunProcess({DbfCanonPath(), CopyFolder(t.Table, dir).string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(CompareCanon(ReadFile(t.Canon), r.Out), "");
  }
}

TEST(CanonFixtureTest, WalkEqualsEveryFixturesTagWalk) {
  int walked = 0;
  for (const TPeerTable& t : PeerTables()) {
    if (t.Walk.empty()) continue;
    SCOPED_TRACE(t.Name);
    TTempDir dir;
    std::vector<std::string> argv = {DbfCanonPath(), "--walk", CopyFolder(t.Table, dir).string()};
    for (const std::string& single : t.SingleFiles) argv.push_back((dir.Path() / fs::path(single).filename()).string());
    const TRunResult r = RunProcess(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(CompareWalk(ReadFile(t.Walk), r.Out), "");
    ++walked;
  }
  if (walked == 0) GTEST_SKIP() << "no walk fixtures at " << PeersDir();
}

// Reading leaves the files as they were: the dump tool opens everything read-only.
TEST(CanonFixtureTest, DumpAndWalkLeaveTheFilesUnchanged) {
  for (const TPeerTable& t : PeerTables()) {
    if (t.Walk.empty()) continue;
    SCOPED_TRACE(t.Name);
    TTempDir dir;
    const fs::path table = CopyFolder(t.Table, dir);
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& entry : fs::directory_iterator(dir.Path())) before.emplace_back(entry.path(), ReadFile(entry.path()));
    ASSERT_EQ(RunProcess({DbfCanonPath(), table.string()}).ExitCode, 0);
    ASSERT_EQ(RunProcess({DbfCanonPath(), "--walk", table.string()}).ExitCode, 0);
    for (const auto& [path, bytes] : before) EXPECT_TRUE(ReadFile(path) == bytes) << path << " changed";
    return;
  }
  GTEST_SKIP() << "no walk fixtures at " << PeersDir();
}

TEST(CanonFixtureTest, BadUsageAndMissingTableFailWithAMessage) {
  TTempDir dir;
  const TRunResult none = RunProcess({DbfCanonPath()});
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_NE(none.Err.find("usage"), std::string::npos);
  const TRunResult missing = RunProcess({DbfCanonPath(), dir / "NOSUCH.DBF"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("NOSUCH.DBF"), std::string::npos);
  EXPECT_EQ(missing.Out, "");
}

}  // namespace
}  // namespace interop
