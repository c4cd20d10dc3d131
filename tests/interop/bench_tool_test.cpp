// dbf-bench's workloads: the table its append makes is the peer fixture xb4-mdx (same
// values, as other programs and our dump read it), and every command ends with its
// operation count and rate.
#include <gtest/gtest.h>

#include <regex>

#include "tests/interop/interop_support.h"

namespace interop {
namespace {

// Returns the output's last line, or an empty string when there are none; every command prints its
// rate line last, so that is the line checked.
std::string LastLine(const std::string& out) {
  const std::vector<std::string> lines = SplitLines(out);
  return lines.empty() ? std::string() : lines.back();
}

// "WHAT: COUNT UNIT in SECONDS s: RATE UNIT/s"
void ExpectRateLine(const std::string& line, const std::string& what, long count, const std::string& unit) {
  // WHAT, COUNT and UNIT are matched literally, SECONDS as digits and dots, and RATE as whole
  // digits, so "append: 300 records in 0.42 s: 714 records/s" matches.
  const std::regex form(what + ": " + std::to_string(count) + " " + unit + " in [0-9.]+ s: [0-9]+ " + unit + "/s");
  EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(BenchToolTest, AppendMakesThePeerFixturesTableInBothModes) {
  TPeerTable fixture;
  for (const TPeerTable& t : PeerTables()) {
    // The fixture is picked by name. If none matches, Walk stays empty and the test skips.
    if (t.Name == "xb4-mdx/CUST") fixture = t;
  }
  if (fixture.Walk.empty()) GTEST_SKIP() << "no fixture xb4-mdx at " << PeersDir();
  // The fixture's walk without its single-index files: the production index's tags.
  std::string mdxWalk;
  for (const std::string& line : SplitLines(ReadFile(fixture.Walk))) {
    // rfind at position 0 is a prefix test, so only the "MDX:" lines are kept.
    if (line.rfind("MDX:", 0) == 0) mdxWalk += line + "\n";
  }
  // Each mode appends into its own fresh folder, so the two runs never share a table.
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TTempDir dir;
    std::vector<std::string> append = {DbfBenchPath(), "append", dir.Path().string(), "300"};
    if (exclusive) append.push_back("--exclusive");
    const TRunResult made = RunProcess(append);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    ExpectRateLine(LastLine(made.Out), "append", 300, "records");
    // The table that append makes is named CUST.DBF, and both our dump and our walk read it there.
    const TRunResult canon = RunProcess({DbfCanonPath(), dir / "CUST.DBF"});
    ASSERT_EQ(canon.ExitCode, 0) << canon.Err;
    EXPECT_EQ(CompareCanon(ReadFile(fixture.Canon), canon.Out), "");
    const TRunResult walk = RunProcess({DbfCanonPath(), "--walk", dir / "CUST.DBF"});
    ASSERT_EQ(walk.ExitCode, 0) << walk.Err;
    EXPECT_EQ(CompareWalk(mdxWalk, walk.Out), "");
    // Perl XBase is consulted only when MissingPerlXBase reports nothing missing; otherwise this
    // check is left out without failing.
    if (MissingPerlXBase().empty()) {
      const TRunResult perl = RunProcess({"perl", Script("walk_index.pl"), dir / "CUST.DBF"});
      EXPECT_EQ(CompareWalk(mdxWalk, perl.Out), "") << "Perl XBase";
    }
  }
}

TEST(BenchToolTest, SeekWalkAndScanCountWhatTheyDid) {
  TTempDir dir;
  const std::string folder = dir.Path().string();
  // One 500-record table, made in shared mode, serves both modes, since seek, walk and scan only
  // read it.
  ASSERT_EQ(RunProcess({DbfBenchPath(), "append", folder, "500"}).ExitCode, 0);
  for (const char* mode : {"", "--exclusive"}) {
    SCOPED_TRACE(*mode ? mode : "shared");
    auto run = [&](std::vector<std::string> argv) {
      argv.insert(argv.begin(), DbfBenchPath());
      if (*mode) argv.push_back(mode);
      const TRunResult r = RunProcess(argv);
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      return r.Out;
    };
    ExpectRateLine(LastLine(run({"seek", folder})), "seek", 500, "seeks");
    // The walk's count is three times the 500 records.
    ExpectRateLine(LastLine(run({"walk", folder})), "walk", 1500, "records");
    // Even records are in Berlin; BALANCE (i + (i mod 100) / 100) passes 200 from record 201 on.
    const std::string scan = run({"scan", folder, "CITY = \"Berlin\" and BALANCE > 200"});
    // Records 201 to 500 are 300 records, and the even half of them makes 150; record 200 has
    // BALANCE exactly 200, which does not pass.
    EXPECT_NE(scan.find("scan: 150 of 500 records pass"), std::string::npos) << scan;
    ExpectRateLine(LastLine(scan), "scan", 500, "records");
  }
}

TEST(BenchToolTest, UsageAndMissingTableFailWithAMessage) {
  TTempDir dir;
  // Exit code 2 is for bad usage (no command, a count of 0, an unknown command), and 1 is for a
  // missing table, whose name must appear on stderr.
  EXPECT_EQ(RunProcess({DbfBenchPath()}).ExitCode, 2);
  EXPECT_EQ(RunProcess({DbfBenchPath(), "append", dir.Path().string(), "0"}).ExitCode, 2);
  EXPECT_EQ(RunProcess({DbfBenchPath(), "fly", dir.Path().string()}).ExitCode, 2);
  const TRunResult missing = RunProcess({DbfBenchPath(), "seek", dir.Path().string()});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("CUST.DBF"), std::string::npos) << missing.Err;
}

}  // namespace
}  // namespace interop
