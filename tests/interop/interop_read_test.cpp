// Tables written by other dBase programs, with random contents made fresh in each run, read
// back through our engine (dbf-canon) must equal the other programs' own canonical dumps.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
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

// A dBase III table without memo fields (Perl XBase), its version byte to be given the
// memo mark.
std::vector<std::string> PerlDbase3WithoutMemo(const std::string& table, const std::string&) {
  return {"perl", "-MXBase", "-e",
          "my $t = XBase->create(name => $ARGV[0], version => 3, field_names => [qw(NAME QTY)],"
          " field_types => [qw(C N)], field_lengths => [12, 5], field_decimals => [0, 0])"
          " or die XBase->errstr; $t->set_record($_ - 1, \"name $_\", $_ * 7) for 1 .. 40;"
          " $t->delete_record(3); $t->close;",
          table};
}

// A table without fields, as GDAL writes one for shapes without attributes: the fixed
// header and the terminator, then records of the deleted flag alone and the end mark.
void WriteTableWithoutFields(const std::string& table) {
  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  bytes[1] = 125;
  bytes[2] = bytes[3] = 1;
  bytes[4] = 5;   // records
  bytes[8] = 33;  // header length
  bytes[10] = 1;  // record length
  bytes += "\x0D   * \x1A";
  std::ofstream(table, std::ios::binary) << bytes;
}

uint8_t VersionByte(const std::string& table) { return uint8_t(ReadFile(table).at(0)); }
void SetVersionByte(const std::string& table, uint8_t value) {
  std::fstream file(table, std::ios::binary | std::ios::in | std::ios::out);
  file.put(char(value));
}

// Tables of other programs whose version byte's memo mark is unlike their fields, and a
// table without fields: read here as Perl XBase and dbfread read them, opened read-only
// (dbf-canon) and writable; the writable open sets the mark as the fields say and
// changes no value.
TEST(InteropReadTest, MemoMarksUnlikeTheFieldsAndTablesWithoutFieldsReadAsThePeersReadThem) {
  for (const std::string& missing : {MissingPerlXBase(), MissingPythonDbf(), MissingDbfread()}) {
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  const struct {
    const char* Label;
    std::vector<std::string> (*Writer)(const std::string& table, const std::string& seed);
    uint8_t Damaged, Repaired;
    // dbfread takes the memo file's kind from the version byte: a memo table is compared
    // with it once its byte is set.
    bool Memo;
  } cases[] = {
      {"python3-dbf, dBase III with .dbt, byte 0x03", PythonDbase3, 0x03, 0x83, true},
      {"Perl XBase, dBase IV with .dbt, byte 0x0B", PerlDbase4, 0x0B, 0x8B, true},
      {"Perl XBase, dBase III without memo, byte 0x83", PerlDbase3WithoutMemo, 0x83, 0x03, false},
      {"a table without fields, byte 0x03", nullptr, 0x03, 0x03, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Label) + ", seed " + RunSeed());
    TTempDir dir;
    const std::string table = dir / "peer.dbf";
    if (c.Writer) {
      const TRunResult w = RunProcess(c.Writer(table, RunSeed()));
      ASSERT_EQ(w.ExitCode, 0) << w.Err;
    } else {
      WriteTableWithoutFields(table);
    }
    SetVersionByte(table, c.Damaged);
    const auto dumps = [&](const char* when, bool withDbfread) {
      SCOPED_TRACE(when);
      const TRunResult perl = RunProcess({"perl", Script("canon_dump.pl"), table});
      ASSERT_EQ(perl.ExitCode, 0) << perl.Err;
      const TRunResult ours = RunProcess({DbfCanonPath(), table});
      ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
      EXPECT_GE(SplitLines(ours.Out).size(), 4u);
      EXPECT_EQ(CompareCanon(perl.Out, ours.Out), "");
      if (!withDbfread) return;
      const TRunResult dbfread = RunProcess({Python(), Script("canon_dbfread.py"), table});
      ASSERT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
      EXPECT_EQ(CompareCanon(dbfread.Out, ours.Out), "");
    };
    dumps("the byte as damaged", !c.Memo);
    EXPECT_EQ(VersionByte(table), c.Damaged) << "a read-only open wrote";
    {
      dbf::TDbfFile file;
      file.AssignFileName(table);
      file.SetPagedMode(dbf::pfReadWriteOpen);
      dbf::OpenTable(file);
      file.CloseTableFile();
    }
    EXPECT_EQ(VersionByte(table), c.Repaired);
    dumps("after a writable open", true);
  }
}

}  // namespace
}  // namespace interop
