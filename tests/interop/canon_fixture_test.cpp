// dbf-canon, our engine's canonical dump and tag walk, against the agreed dumps of the
// tables that other dBase programs wrote (shared/fixtures/peers).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
#include "tests/engine/file/table_test_tables.h"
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

// An index file that a change of our engine left half-made (its change mark on disk)
// is not walked: the walk is refused with the damaged-index error, and the table's dump,
// which uses no index, is made as ever.
TEST(CanonFixtureTest, AWalkRefusesAnIndexLeftHalfChanged) {
  TTempDir dir;
  const std::string table = (dir.Path() / "felbe.dbf").string();
  {
    auto file = dbf::testing::CreateTable(table, dbf::xBaseIV, {{"KOD", 'C', 6, 0}});
    dbf::OpenOrCreateIndex(*file, "KOD", "KOD", true, 0);
    file->CloseTableFile();
  }
  const fs::path mdx = dir.Path() / "felbe.mdx";
  ASSERT_EQ(RunProcess({DbfCanonPath(), "--walk", table}).ExitCode, 0);
  {
    std::fstream out(mdx, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(508);
    out.write("KVCH", 4);
  }
  const TRunResult walk = RunProcess({DbfCanonPath(), "--walk", table});
  EXPECT_EQ(walk.ExitCode, 1);
  EXPECT_NE(walk.Err.find(
                dbf::FormatMessage(dbf::STRING_INDEX_CORRUPT, {mdx.string(), dbf::STRING_INDEX_CHANGE_INTERRUPTED})),
            std::string::npos)
      << walk.Err;
  EXPECT_EQ(walk.Out, "");
  EXPECT_EQ(RunProcess({DbfCanonPath(), table}).ExitCode, 0);
}

// Integer fields (level 7 and FoxPro 'I') print signed, whatever their value.
TEST(CanonFixtureTest, IntegerFieldsPrintSigned) {
  for (dbf::TXBaseVersion version : {dbf::xBaseVII, dbf::xFoxPro}) {
    SCOPED_TRACE(version == dbf::xFoxPro ? "FoxPro" : "level 7");
    TTempDir dir;
    const std::string table = (dir.Path() / "egesz.dbf").string();
    {
      auto file = dbf::testing::CreateTable(table, version, {{"N", 'I', 4, 0}});
      std::vector<uint8_t> record(size_t(file->RecordSize()));
      for (int32_t value : {-1, 0, 2147483647, -2147483647, -42}) {
        file->CopyBlankRecord(record.data());
        dbf::testing::SetValue(*file, record, "N", platform::ftInteger, value);
        file->StoreNewRecord(record.data());
      }
      file->CloseTableFile();
    }
    const TRunResult r = RunProcess({DbfCanonPath(), table});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "1\t-1\n2\t0\n3\t2147483647\n4\t-2147483647\n5\t-42\n");
  }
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
