// Tables written by other dBase programs, with random contents made fresh in each run, read
// back through our engine (dbf-canon) must equal the other programs' own canonical dumps.
#include <gtest/gtest.h>

#include "tests/interop/interop_support.h"

namespace interop {
namespace {

struct TWriterCase {
  const char* Label;
  std::vector<std::string> (*Writer)(const std::string& table, const std::string& seed);
  const char* Table;
  std::string (*Missing)();
};

std::vector<std::string> PythonDbase3(const std::string& table, const std::string& seed) {
  return {Python(), Script("write_random.py"), "db3", table, seed, "300", "--no-split-terminator"};
}
std::vector<std::string> PythonFoxPro(const std::string& table, const std::string& seed) {
  return {Python(), Script("write_random.py"), "fp", table, seed, "300"};
}
std::vector<std::string> PerlDbase4(const std::string& table, const std::string& seed) {
  return {"perl", Script("write_random.pl"), table, seed, "300"};
}

const TWriterCase kWriters[] = {
    {"python3-dbf, dBase III with .dbt", PythonDbase3, "py3.dbf", MissingPythonDbf},
    {"python3-dbf, FoxPro with .fpt", PythonFoxPro, "fox.dbf", MissingPythonDbf},
    {"Perl XBase, dBase IV with .dbt", PerlDbase4, "pl4.dbf", MissingPerlXBase},
};


TEST(InteropReadTest, RandomTablesOfOtherProgramsReadAsTheirOwnDumps) {
  if (const std::string missing = MissingPerlXBase(); !missing.empty()) GTEST_SKIP() << missing;
  for (const TWriterCase& c : kWriters) {
    SCOPED_TRACE(std::string(c.Label) + ", seed " + RunSeed());
    if (const std::string missing = c.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    TTempDir dir;
    const std::string table = dir / c.Table;
    const TRunResult w = RunProcess(c.Writer(table, RunSeed()));
    ASSERT_EQ(w.ExitCode, 0) << w.Err;
    const TRunResult perl = RunProcess({"perl", Script("canon_dump.pl"), table});
    ASSERT_EQ(perl.ExitCode, 0) << perl.Err;
    const TRunResult ours = RunProcess({DbfCanonPath(), table});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
    EXPECT_GT(SplitLines(ours.Out).size(), 200u);
    EXPECT_EQ(CompareCanon(perl.Out, ours.Out), "");
  }
}

// Perl XBase misreads a dBase III memo whose 1A 1A terminator straddles two blocks
// (write_random.py); dbfread reads it right, and so must we.
TEST(InteropReadTest, DbaseIIIMemosWithTheTerminatorAcrossABlockBoundary) {
  for (const std::string& missing : {MissingPythonDbf(), MissingDbfread()}) {
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  TTempDir dir;
  const std::string table = dir / "split.dbf";
  const TRunResult w = RunProcess({Python(), Script("write_random.py"), "db3", table, RunSeed(), "300"});
  ASSERT_EQ(w.ExitCode, 0) << w.Err;
  const TRunResult dbfread = RunProcess({Python(), Script("canon_dbfread.py"), table});
  ASSERT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
  ASSERT_NE(dbfread.Out.find("\t511:"), std::string::npos) << "no 511-byte memo written, seed " << RunSeed();
  const TRunResult ours = RunProcess({DbfCanonPath(), table});
  ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
  EXPECT_EQ(CompareCanon(dbfread.Out, ours.Out), "") << "seed " << RunSeed();
}

}  // namespace
}  // namespace interop
