// Cross-checks of the table and memo files with independent dBase programs:
// tables that python3-dbf and Perl XBase write read back here value for value,
// and tables written here read back there, header fields included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
#include "tests/interop/interop_support.h"
#include "tests/interop/table_canon.h"

// environ is handed to posix_spawn so that each tool inherits this test's environment, including
// PATH and any module search paths the interpreters rely on.
extern char** environ;

namespace dbf {
namespace {

namespace fs = std::filesystem;
using namespace dbf::testing;
using namespace platform;

// KV_SOURCE_DIR, when set, wins, so a build tree kept apart from the sources still finds the
// helper scripts. Without it they are looked up beside this source file's compile-time path.
fs::path ScriptDir() {
  if (const char* source = std::getenv("KV_SOURCE_DIR")) return fs::path(source) / "tests" / "interop" / "scripts";
  return fs::path(__FILE__).parent_path() / "scripts";
}

// Runs a program with an argument vector (no shell); answers its exit status.
int RunTool(const std::vector<std::string>& args, const std::string& errorFile = "/dev/null") {
  // argv points into the caller's strings, so args must outlive the spawn. The const_cast is only
  // there because posix_spawn takes char* const[]. The trailing nullptr ends the vector as exec
  // requires.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is discarded. Its stderr goes to errorFile, truncated first so that a
  // failure report never carries an earlier run's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be an absolute path, as kPython and kPerl
  // are.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A spawn that could not start answers -1, as does a child ended by a signal below. Callers
  // comparing with 0 therefore treat both as failure.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file as raw bytes. A missing file yields an empty string, because the failed
// stream produces no characters.
std::string ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The Debian interpreter (a python3 earlier on PATH may lack the modules).
const std::string kPython = "/usr/bin/python3";
const std::string kPerl = "/usr/bin/perl";

bool HavePythonDbf() {
  // The probe needs the interpreter binary and a successful import (exit status 0), so machines
  // without the libraries skip these tests instead of failing them.
  return fs::exists(kPython) && RunTool({kPython, "-c", "import dbf, dbfread"}) == 0;
}
bool HavePerlXBase() { return fs::exists(kPerl) && RunTool({kPerl, "-MXBase", "-e", "1"}) == 0; }

class TableInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array and not a
    // string literal.
    char pattern[] = "/tmp/kv-table-interop-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when the directory cannot be removed.
    fs::remove_all(dir_, ec);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // Runs a script; fails the test with its error output when it fails.
  bool Script(const std::string& interpreter, const std::string& script, std::vector<std::string> args) {
    // The interpreter and the script path go in front of the caller's arguments, giving the vector
    // interpreter, script, args...
    args.insert(args.begin(), {interpreter, (ScriptDir() / script).string()});
    // Every script shares errors.txt in the test directory. It is rewritten on each run and read
    // back only after a nonzero exit.
    std::string errors = File("errors.txt");
    if (RunTool(args, errors) == 0) return true;
    ADD_FAILURE() << script << " failed: " << ReadFile(errors);
    return false;
  }
  fs::path dir_;
};

TEST_F(TableInterop, TablesWrittenByPythonDbfReadHere) {
  if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf/python3-dbfread not installed (tools/setup-debian.sh)";
  // The Python script writes both the table and the tab-separated dump it expects from it. Our
  // canonical dump of that table must equal the file byte for byte, for each kind and seed.
  for (std::string kind : {"db3", "fp"}) {
    for (int seed = 1; seed <= 3; ++seed) {
      std::string table = File(kind + std::to_string(seed) + ".dbf");
      std::string expected = File(kind + std::to_string(seed) + ".tsv");
      ASSERT_TRUE(Script(kPython, "table_pydbf_write.py", {table, kind, std::to_string(seed), "80", expected}));
      EXPECT_EQ(CanonicalDump(table), ReadFile(expected)) << kind << " seed " << seed;
    }
  }
}

TEST_F(TableInterop, TablesWrittenByPerlXBaseReadHere) {
  if (!HavePerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed (tools/setup-debian.sh)";
  // The same cross-check runs for tables Perl XBase writes at level 3 and level 4.
  for (std::string version : {"3", "4"}) {
    for (int seed = 1; seed <= 3; ++seed) {
      std::string table = File("x" + version + "_" + std::to_string(seed) + ".dbf");
      std::string expected = File("x" + version + "_" + std::to_string(seed) + ".tsv");
      ASSERT_TRUE(Script(kPerl, "table_xbase_write.pl", {table, version, std::to_string(seed), "80", expected}));
      EXPECT_EQ(CanonicalDump(table), ReadFile(expected)) << "level " << version << " seed " << seed;
    }
  }
}

// A table written here with random contents, and its canonical dump as we meant it.
struct TWrittenTable {
  // Expected is built while records are written and holds one dump line per live record only.
  std::string Expected;
  // The header values are captured before the table is closed, so the test can compare them with
  // what each outside reader reports.
  uint8_t VersionByte = 0;
  int32_t Records = 0, HeaderLength = 0, RecordLength = 0;
  uint8_t LanguageByte = 0;
};

// All contents come from an mt19937 seeded with seed, so the same seed rebuilds the same table.
// Record r (1..70) is the r-th StoreNewRecord and the r in its dump line.
TWrittenTable WriteRandomTable(const std::string& name, TXBaseVersion version, unsigned seed) {
  std::mt19937 rng(seed);
  // pick is inclusive at both ends, as uniform_int_distribution is.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\x81\x82\x94\x99\x9A\xA0\xA1\xA2\x8B\xFB";
  auto text = [&](int n) {
    std::string s;
    // About one character in seven is a space. Leading and trailing spaces are then trimmed, since
    // a reader of a space-padded C field cannot tell them apart; "  ab " becomes "ab". An
    // all-space draw becomes "x", so a name is never empty.
    for (int i = 0; i < n; ++i) s += pick(0, 6) == 0 ? ' ' : letters[pick(0, letters.size() - 1)];
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string("x") : s.substr(b, e - b + 1);
  };
  TDbfFieldDefs defs;
  defs.SetDbfVersion(version);
  for (auto [field, type, size, decimals] : std::vector<std::tuple<const char*, char, int, int>>{
           {"NAME", 'C', 24, 0}, {"QTY", 'N', 6, 0}, {"AMOUNT", 'N', 10, 2}, {"OK", 'L', 1, 0},
           {"DAY", 'D', 8, 0}, {"NOTES", 'M', 10, 0}}) {
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = field;
    d->ApplySize(size);
    d->ApplyPrecision(decimals);
    d->ApplyNativeFieldType(type);
  }
  TDbfFile table;
  table.AssignFileName(name);
  table.SetPagedMode(pfExclusiveCreate);
  table.SetFileVersion(version);
  OpenTable(table);
  table.WriteNewTableLayout(defs, 512);
  TWrittenTable result;
  std::ostringstream expected;
  // One buffer of RecordSize bytes is reused for every record. CopyBlankRecord resets it at the
  // top of each pass, so no value leaks into the next record.
  std::vector<uint8_t> record(table.RecordSize());
  const int count = 70;
  for (int r = 1; r <= count; ++r) {
    table.CopyBlankRecord(record.data());
    std::string nameText = text(pick(1, 24));
    // The range fits the 6-wide QTY field sign included: "-99999" and "999999" are both six
    // characters.
    int32_t qty = pick(-99999, 999999);
    // The result runs from -99999.99 to 999999.99, at most nine characters, inside AMOUNT's width
    // of 10 with 2 decimals.
    double amount = pick(-9999999, 99999999) / 100.0;
    int16_t ok = static_cast<int16_t>(pick(0, 1));
    // pick(0, 4) != 0 holds four times in five, so about one record in five has no date.
    bool hasDay = pick(0, 4) != 0;
    double day = pick(1, 60000);
    std::string notes;
    // Two records in three get notes of 1 to 30 lines, each line ending in CRLF.
    if (pick(0, 2) != 0)
      for (int line = pick(1, 30); line > 0; --line) notes += text(pick(1, 60)) + "\r\n";
    table.EncodeFieldValue(0, ftString, record.data(), nameText.c_str(), false);
    table.EncodeFieldValue(1, ftInteger, record.data(), &qty, false);
    table.EncodeFieldValue(2, ftFloat, record.data(), &amount, false);
    table.EncodeFieldValue(3, ftBoolean, record.data(), &ok, false);
    // A null value pointer stores the date field as empty.
    table.EncodeFieldValue(4, ftDate, record.data(), hasDay ? &day : nullptr, false);
    int32_t block = 0;
    // If block is still 0 after the chain is written, the memo field is stored empty instead of
    // pointing at block 0.
    table.MemoFile()->WriteMemoChain(block, 0, notes);
    table.EncodeFieldValue(5, ftInteger, record.data(), block ? &block : nullptr, false);
    bool deleted = pick(0, 6) == 0;
    // A '*' in the first byte is the dBase deletion flag.
    if (deleted) record[0] = '*';
    // StoreNewRecord answers the 1-based number of the new record, so the r-th store must return
    // r, deleted or not.
    EXPECT_EQ(table.StoreNewRecord(record.data()), r);
    // Deleted records still count in the header (Records is count, all 70), but the dump lists
    // only live ones, so they add nothing to Expected.
    if (deleted) continue;
    // dayText stays empty for a record with no date, which leaves an empty cell in its line.
    char amountText[32], dayText[16] = "";
    std::snprintf(amountText, sizeof amountText, "%.2f", amount);
    if (hasDay) {
      std::string dayField(9, '\0');
      // The date's text is read back from the encoded record; 9 bytes hold 8 characters and the
      // terminator. Expected therefore follows whatever form the encoder wrote, without
      // recomputing it.
      table.DecodeFieldValue(*table.TableFields().FieldDefAt(4), ftString, record.data(), dayField.data(), false);
      std::snprintf(dayText, sizeof dayText, "%s", dayField.c_str());
    }
    expected << r << '\t' << nameText << '\t' << qty << '\t' << amountText << '\t' << (ok ? 'T' : 'F') << '\t'
             << dayText << '\t';
    // A memo cell is its length and the first 8 hex digits of its MD5. For example, three
    // 10-character lines give 36, because each adds 2 for CRLF.
    if (!notes.empty()) expected << notes.size() << ':' << Md5Hex(notes).substr(0, 8);
    expected << '\n';
  }
  result.Expected = expected.str();
  result.VersionByte = table.HeaderBuffer()[0];
  result.Records = count;
  result.HeaderLength = table.HeaderSize();
  result.RecordLength = table.RecordSize();
  // Byte 29 of the header buffer is taken as the language byte that dbfread reports later.
  result.LanguageByte = table.HeaderBuffer()[29];
  table.CloseTableFile();
  return result;
}

std::string Today() {
  // The local date as YYYYMMDD, compared with the header date that creation writes.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Splits "#HEADER\t..." off a tool's dump.
std::vector<std::string> HeaderCells(std::string& dump) {
  // The first line and its newline are removed from dump, so the rest compares directly with
  // Expected. With no newline the whole dump is the header line and dump becomes empty. cells[0]
  // is the "#HEADER" tag.
  size_t end = dump.find('\n');
  std::string line = dump.substr(0, end);
  dump.erase(0, end == std::string::npos ? dump.size() : end + 1);
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

TEST_F(TableInterop, TablesWrittenHereReadThroughPerlXBase) {
  if (!HavePerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed (tools/setup-debian.sh)";
  for (TXBaseVersion version : {xBaseIII, xBaseIV, xFoxPro}) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      // std::to_string(version) puts the enum's numeric value into the file name.
      std::string table = File("ours" + std::to_string(version) + "_" + std::to_string(seed) + ".dbf");
      TWrittenTable written = WriteRandomTable(table, version, seed);
      std::string dumpFile = File("perl.tsv");
      ASSERT_TRUE(Script(kPerl, "table_xbase_dump.pl", {table, dumpFile}));
      std::string dump = ReadFile(dumpFile);
      auto header = HeaderCells(dump);
      // The six cells are the tag, version byte, record count, header length, record length and
      // date.
      ASSERT_EQ(header.size(), 6u);
      EXPECT_EQ(header[1], std::to_string(written.VersionByte));
      EXPECT_EQ(header[1], version == xBaseIII ? "131" : version == xBaseIV ? "139" : "245");  // 0x83, 0x8B, 0xF5
      EXPECT_EQ(header[2], std::to_string(written.Records));
      EXPECT_EQ(header[3], std::to_string(written.HeaderLength));
      EXPECT_EQ(header[4], std::to_string(written.RecordLength));
      EXPECT_EQ(header[5], Today());
      EXPECT_EQ(dump, written.Expected) << "level " << version << " seed " << seed;
      // Our own canonical dump must also match, so the writer here, the reader here and Perl XBase
      // all agree.
      EXPECT_EQ(CanonicalDump(table), written.Expected);
      // The language byte, which Perl XBase does not show, through dbfread.
      if (HavePythonDbf()) {
        std::string headerFile = File("header.txt");
        ASSERT_TRUE(Script(kPython, "table_dbfread_header.py", {table, headerFile}));
        // The dbfread line reuses Perl's header cells, so the two tools must agree with each other
        // and add the language byte before the date.
        EXPECT_EQ(ReadFile(headerFile), header[1] + "\t" + header[2] + "\t" + header[3] + "\t" + header[4] +
                                            "\t" + (version == xBaseIII ? "0" : "88") + "\t" + Today() + "\n");
      }
    }
  }
}

TEST_F(TableInterop, Level3TablesWrittenHereReadThroughPythonDbf) {
  if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf/python3-dbfread not installed (tools/setup-debian.sh)";
  for (unsigned seed = 1; seed <= 2; ++seed) {
    std::string table = File("py3_" + std::to_string(seed) + ".dbf");
    // The seed is offset by 10 so that these tables differ from the ones in the Perl test.
    TWrittenTable written = WriteRandomTable(table, xBaseIII, seed + 10);
    std::string dumpFile = File("py.tsv");
    ASSERT_TRUE(Script(kPython, "table_pydbf_dump.py", {table, dumpFile}));
    std::string dump = ReadFile(dumpFile);
    auto header = HeaderCells(dump);
    // Python's dump has seven cells: the extra one, the language byte, comes before the date.
    ASSERT_EQ(header.size(), 7u);
    EXPECT_EQ(header[1], "131");
    EXPECT_EQ(header[2], std::to_string(written.Records));
    EXPECT_EQ(header[3], std::to_string(written.HeaderLength));
    EXPECT_EQ(header[4], std::to_string(written.RecordLength));
    EXPECT_EQ(header[5], "0");  // level 3 tables carry no language id
    EXPECT_EQ(header[6], Today());
    EXPECT_EQ(dump, written.Expected) << "seed " << seed;
  }
}

// Several processes append to one shared table at once; dbfread then counts the
// same records as the header says and as the file holds.
TEST_F(TableInterop, ConcurrentAppendsAreCountedAlikeByDbfread) {
  if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbfread not installed (tools/setup-debian.sh)";
  std::string name = File("shared.dbf");
  {
    // The shared table has one 8-wide numeric SEQ field. It is created and closed, when this scope
    // ends, before any child opens it.
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = "SEQ";
    d->ApplySize(8);
    d->ApplyNativeFieldType('N');
    TDbfFile table;
    table.AssignFileName(name);
    table.SetPagedMode(pfExclusiveCreate);
    table.SetFileVersion(xBaseIV);
    OpenTable(table);
    table.WriteNewTableLayout(defs, 512);
  }
  constexpr int kProcesses = 4, kAppends = 500;
  // Children block reading the gate until EOF. EOF arrives only once the parent and every child
  // have closed the write end. The parent closes it after all forks, so the appends start
  // together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child must close its own copy of the write end, or its read would never see EOF.
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      int status = 0;
      // An exception becomes exit status 1. _exit then skips the destructors and atexit handlers
      // of the copied test process, so the child runs none of the parent's teardown.
      try {
        TDbfFile table;
        table.AssignFileName(name);
        table.SetPagedMode(pfReadWriteOpen);
        OpenTable(table);
        std::vector<uint8_t> record(table.RecordSize());
        for (int32_t i = 0; i < kAppends; ++i) {
          table.CopyBlankRecord(record.data());
          // Process p writes p*500 through p*500+499, so every SEQ value is unique across the four
          // processes.
          int32_t seq = p * kAppends + i;
          table.EncodeFieldValue(0, ftInteger, record.data(), &seq, false);
          table.StoreNewRecord(record.data());
        }
        table.CloseTableFile();
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string counts = File("counts.txt");
  // The script is spawned here instead of through RunTool because its stdout must be captured in
  // counts.txt; stderr stays inherited.
  std::vector<std::string> args = {kPython, (ScriptDir() / "table_dbfread_count.py").string(), name};
  std::vector<char*> argv;
  // data() on a non-const std::string gives the char* that argv needs, without a cast.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, counts.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string total = std::to_string(kProcesses * kAppends);
  // With 4 processes of 500 appends each, both leading cells must read 2000.
  EXPECT_EQ(ReadFile(counts), total + "\t" + total + "\t0\n");
  TDbfFile table;
  table.AssignFileName(name);
  table.SetPagedMode(pfReadOnly);
  OpenTable(table);
  // Our own reader must count 2000 records as well, so no append was lost or stored twice.
  EXPECT_EQ(table.StoredRecordCount(), kProcesses * kAppends);
}

// An append killed between its record and the header's count, while another handle
// has the table open for writing: that handle rebuilds the index the kill left marked at
// its next change, and settles the count with it, so that Perl XBase reads as many
// records as it walks index entries, with no open in between.
TEST_F(TableInterop, AnAppendKilledBeforeItsCountIsReadWholeByPerlXBase) {
  if (!HavePerlXBase()) GTEST_SKIP() << "Perl XBase (libdbd-xbase-perl) not installed (tools/setup-debian.sh)";
  const std::string name = File("killed.dbf");
  constexpr int kRecords = 40;
  auto open = [&](TDbfFile& table, TPagedFileMode mode) {
    table.AssignFileName(name);
    table.SetPagedMode(mode);
    OpenTable(table);
  };
  // Appended KOD values run K100, K101 and so on. The killed append would be K140.
  auto append = [](TDbfFile& table, int i) {
    std::vector<uint8_t> record(size_t(table.RecordSize()));
    table.CopyBlankRecord(record.data());
    const std::string kod = "K" + std::to_string(100 + i);
    table.EncodeFieldValue(0, ftString, record.data(), kod.c_str(), false);
    table.StoreNewRecord(record.data());
  };
  {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = "KOD";
    d->ApplySize(6);
    d->ApplyNativeFieldType('C');
    TDbfFile table;
    table.SetFileVersion(xBaseIV);
    open(table, pfExclusiveCreate);
    table.WriteNewTableLayout(defs, 512);
    // The KOD index exists before the 40 appends, so each append also maintains it.
    OpenOrCreateIndex(table, "KOD", "KOD", true, 0);
    for (int i = 0; i < kRecords; ++i) append(table, i);
  }
  // The keeper handle is opened before the fork and held for the rest of the test. Its next change
  // is what repairs the table.
  TDbfFile keeper;
  open(keeper, pfReadWriteOpen);
  const pid_t child = fork();
  if (child == 0) {
    try {
      TDbfFile table;
      open(table, pfReadWriteOpen);
      // SIGKILL cannot be caught, so no catch or destructor runs in the child. The file is left as
      // a crash at that step would leave it.
      SetRewriteStepHook([](const char* step) {
        if (std::strcmp(step, "append-written") == 0) raise(SIGKILL);
      });
      append(table, kRecords);
    } catch (...) {
    }
    // This is reached only if the hook never fired. The parent's signal assertion then fails.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the append was not killed";
  // The next change of the open handle finds the mark and rebuilds the index.
  std::vector<uint8_t> record(size_t(keeper.RecordSize()));
  // Record 1 is written back unchanged, because only the change itself matters, not its contents.
  keeper.LockRecordForEdit(1, record.data());
  keeper.WriteRecordAndUnlock(1, record.data());

  const std::string dump = File("killed.tsv");
  ASSERT_TRUE(Script(kPerl, "table_xbase_dump.pl", {name, dump}));
  // "#HEADER", version, records, ...
  std::istringstream header(interop::SplitLines(ReadFile(dump)).at(0));
  std::vector<std::string> fields;
  for (std::string field; std::getline(header, field, '\t');) fields.push_back(field);
  ASSERT_GE(fields.size(), 3u);
  // Counting the killed append's record, Perl must read 41 records.
  EXPECT_EQ(fields[2], std::to_string(kRecords + 1)) << "records Perl XBase reads";
  // walk_index.pl prints one line per index entry, so 41 lines mean the rebuilt index covers the
  // killed record too.
  const interop::TRunResult walk = interop::RunProcess({kPerl, (ScriptDir() / "walk_index.pl").string(), name});
  ASSERT_EQ(walk.ExitCode, 0) << walk.Err;
  EXPECT_EQ(interop::SplitLines(walk.Out).size(), size_t(kRecords + 1)) << "entries Perl XBase walks";
}

}  // namespace
}  // namespace dbf
