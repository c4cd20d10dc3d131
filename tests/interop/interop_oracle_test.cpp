// The oracles themselves against the fixtures of other dBase programs: before Perl XBase and
// python3-dbfread may judge our engine, their dumps must reproduce the agreed *.canon.tsv and
// *.walk.tsv of every fixture folder.
#include <gtest/gtest.h>

#include "tests/interop/interop_support.h"

namespace interop {
namespace {

TEST(OracleTest, PerlCanonicalDumpReproducesEveryFixture) {
  if (const std::string missing = MissingPerlXBase(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<TPeerTable> tables = PeerTables();
  if (tables.empty()) GTEST_SKIP() << "no fixture folders at " << PeersDir();
  for (const TPeerTable& t : tables) {
    SCOPED_TRACE(t.Name);
    const TRunResult r = RunProcess({"perl", Script("canon_dump.pl"), t.Table.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(CompareCanon(ReadFile(t.Canon), r.Out), "");
  }
}

TEST(OracleTest, DbfreadCanonicalDumpReproducesFixturesWithItsMemoBlockSize) {
  if (const std::string missing = MissingDbfread(); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<TPeerTable> tables = PeerTables();
  if (tables.empty()) GTEST_SKIP() << "no fixture folders at " << PeersDir();
  for (const TPeerTable& t : tables) {
    SCOPED_TRACE(t.Name);
    const TRunResult r = RunProcess({Python(), Script("canon_dbfread.py"), t.Table.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string difference = CompareCanon(ReadFile(t.Canon), r.Out);
    // dbfread always reads dBase IV memos in 512-byte blocks, whatever the memo header says.
    if (t.Name.rfind("xb4-memo1024/", 0) == 0)
      EXPECT_NE(difference, "") << "dbfread now honours the memo block size: drop this exception";
    else
      EXPECT_EQ(difference, "");
  }
}

TEST(OracleTest, PerlTagWalkReproducesEveryWalkFixture) {
  if (const std::string missing = MissingPerlXBase(); !missing.empty()) GTEST_SKIP() << missing;
  int walked = 0;
  for (const TPeerTable& t : PeerTables()) {
    if (t.Walk.empty()) continue;
    SCOPED_TRACE(t.Name);
    std::vector<std::string> argv = {"perl", Script("walk_index.pl"), t.Table.string()};
    argv.insert(argv.end(), t.SingleFiles.begin(), t.SingleFiles.end());
    const TRunResult r = RunProcess(argv);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(CompareWalk(ReadFile(t.Walk), r.Out), "");
    ++walked;
  }
  if (walked == 0) GTEST_SKIP() << "no walk fixtures at " << PeersDir();
}

TEST(OracleTest, WalkComparisonAllowsAnyOrderOnlyWithinEqualKeys) {
  const std::string expected = "MDX:A\t1\t3\nMDX:A\t1\t2\nMDX:A\t5\t1\n";
  EXPECT_EQ(CompareWalk(expected, "MDX:A\t1\t2\nMDX:A\t1\t3\nMDX:A\t5\t1\n"), "");
  EXPECT_NE(CompareWalk(expected, "MDX:A\t5\t1\nMDX:A\t1\t2\nMDX:A\t1\t3\n"), "");  // keys out of order
  EXPECT_NE(CompareWalk(expected, "MDX:A\t1\t3\nMDX:A\t1\t1\nMDX:A\t5\t2\n"), "");  // records swapped across keys
  EXPECT_NE(CompareWalk(expected, "MDX:A\t1\t3\nMDX:A\t1\t2\n"), "");               // entry missing
  EXPECT_NE(CompareWalk(expected, "MDX:B\t1\t3\nMDX:B\t1\t2\nMDX:B\t5\t1\n"), "");  // other tag
}

// The writers the cross-checks use: what each oracle writes, both oracles read alike
// (Perl XBase only where a dBase III memo terminator stays within one block).
TEST(OracleTest, RandomTablesOfEveryWriterReadAlikeByBothReaders) {
  for (const std::string& missing : {MissingPerlXBase(), MissingPythonDbf(), MissingDbfread()}) {
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  TTempDir dir;
  const std::vector<std::vector<std::string>> writers = {
      {Python(), Script("write_random.py"), "db3", dir / "py3.dbf", "11", "150", "--no-split-terminator"},
      {Python(), Script("write_random.py"), "fp", dir / "fox.dbf", "12", "150"},
      {"perl", Script("write_random.pl"), dir / "pl4.dbf", "13", "150"},
  };
  for (const std::vector<std::string>& writer : writers) {
    const std::string table = writer[writer[1].find(".py") != std::string::npos ? 3 : 2];
    SCOPED_TRACE(table);
    const TRunResult w = RunProcess(writer);
    ASSERT_EQ(w.ExitCode, 0) << w.Err;
    const TRunResult perl = RunProcess({"perl", Script("canon_dump.pl"), table});
    const TRunResult py = RunProcess({Python(), Script("canon_dbfread.py"), table});
    ASSERT_EQ(perl.ExitCode, 0) << perl.Err;
    ASSERT_EQ(py.ExitCode, 0) << py.Err;
    EXPECT_GT(SplitLines(perl.Out).size(), 100u);
    EXPECT_EQ(CompareCanon(perl.Out, py.Out), "");
  }
}

}  // namespace
}  // namespace interop
