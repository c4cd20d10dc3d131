/*
 * Helpers for the interop tests: running child programs by argument vector and capturing their
 * output, locating the source tree, scripts and fixture folders, and probing once per process
 * whether the optional Perl and Python tools are installed. RunProcess captures output through
 * files in a TTempDir. The comparison functions take two texts and return an empty string on
 * agreement, otherwise a message naming the first difference. PeerTables pairs each fixture's
 * canonical dump with its table, walk and single-index files. TTempDir and RunSeed also read
 * environment variables that keep folders and fix the seed.
 */
#include "tests/interop/interop_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/text/text.h"

// Passed to posix_spawnp so the child inherits this process's environment, including PATH for the
// lookup of argv[0].
extern char** environ;

namespace interop {
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Output goes to files rather than pipes, so a chatty child can never block on a full pipe while
// the parent sits in waitpid. The files are read only after the child has exited, and the capture
// folder is removed when this function returns. When the spawn fails, ExitCode stays -1 and Err
// holds the message.
TRunResult RunProcess(const std::vector<std::string>& argv) {
  TRunResult result;
  TTempDir capture;
  const std::string out = capture / "stdout", err = capture / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // posix_spawnp takes char* const[]; the pointers stay valid because argv outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.Err = "cannot start " + argv[0];
    return result;
  }
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports -1, the same as one that never started.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadFile(out);
  result.Err = ReadFile(err);
  return result;
}

fs::path SourceDir() {
  if (const char* dir = std::getenv("KV_SOURCE_DIR"); dir && *dir) return dir;
  // Three parent_path steps go from this file up through tests/interop and tests to the repository
  // root.
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string Script(const std::string& name) { return (SourceDir() / "tests/interop/scripts" / name).string(); }

fs::path PeersDir() { return SourceDir().parent_path() / "shared/fixtures/peers"; }

std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

namespace {
std::string Probe(const std::vector<std::string>& argv, const std::string& what) {
  const TRunResult r = RunProcess(argv);
  // Any nonzero exit counts as missing, including -1 when the program cannot be started at all.
  return r.ExitCode == 0 ? std::string() : what + " is not installed (tools/setup-debian.sh installs it)";
}
}  // namespace

std::string MissingPerlXBase() {
  // The function-local static runs the probe once per process; later calls return the cached
  // message.
  static const std::string missing =
      Probe({"perl", "-MXBase", "-MXBase::Index", "-MDigest::MD5", "-e", "1"}, "Perl XBase (libdbd-xbase-perl)");
  return missing;
}
std::string MissingPythonDbf() {
  static const std::string missing = Probe({Python(), "-c", "import dbf"}, "python3-dbf");
  return missing;
}
std::string MissingDbfread() {
  static const std::string missing = Probe({Python(), "-c", "import dbfread"}, "python3-dbfread");
  return missing;
}

std::string DbfCanonPath() {
#ifdef KV_DBF_CANON
  return KV_DBF_CANON;
#else
  return "dbf-canon";
#endif
}

std::string DbfBenchPath() {
#ifdef KV_DBF_BENCH
  return KV_DBF_BENCH;
#else
  return "dbf-bench";
#endif
}

// A final newline adds no empty last line: "a\n\nb" gives {"a", "", "b"}, "a\n" gives {"a"}, and
// "" gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A side that runs out of lines shows "(no line)", so a dump one line short is reported at the
// first missing line.
std::string CompareCanon(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = SplitLines(expected), got = SplitLines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(no line)";
    const std::string g = i < got.size() ? got[i] : "(no line)";
    if (w != g) return "line " + std::to_string(i + 1) + ":\n  expected: " + w + "\n  actual:   " + g;
  }
  return {};
}

namespace {
// One run of equal keys of one tag.
struct TKeyRun {
  std::string Tag, Key;
  std::vector<std::string> RecNos;
};

// Each line is TAG, KEY and RECNO separated by tabs. The key is everything between the first and
// last tab, so a key may itself hold tabs. Adjacent lines with the same tag and key join one run.
// A key that reappears later starts a new run. A line with fewer than two tabs sets error and
// stops parsing.
std::vector<TKeyRun> KeyRuns(const std::string& walk, std::string& error) {
  std::vector<TKeyRun> runs;
  int lineNo = 0;
  for (const std::string& line : SplitLines(walk)) {
    ++lineNo;
    const std::size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
    if (tab1 == std::string::npos || tab2 == tab1) {
      error = "malformed walk line " + std::to_string(lineNo) + ": " + line;
      return runs;
    }
    const std::string tag = line.substr(0, tab1), key = line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (runs.empty() || runs.back().Tag != tag || runs.back().Key != key) runs.push_back({tag, key, {}});
    runs.back().RecNos.push_back(line.substr(tab2 + 1));
  }
  // Record numbers are sorted as text, for example "10" before "9", the same on both sides. This
  // makes the order within a run irrelevant.
  for (TKeyRun& run : runs) std::sort(run.RecNos.begin(), run.RecNos.end());
  return runs;
}

std::string Describe(const TKeyRun* run) {
  if (!run) return "(nothing)";
  std::string text = run->Tag + " key [" + run->Key + "] records";
  for (const std::string& r : run->RecNos) text += " " + r;
  return text;
}
}  // namespace

std::string CompareWalk(const std::string& expected, const std::string& actual) {
  std::string error;
  const std::vector<TKeyRun> want = KeyRuns(expected, error);
  if (!error.empty()) return "expected " + error;
  const std::vector<TKeyRun> got = KeyRuns(actual, error);
  if (!error.empty()) return "actual " + error;
  // Runs are compared by position. A run present on only one side is shown as "(nothing)".
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const TKeyRun* w = i < want.size() ? &want[i] : nullptr;
    const TKeyRun* g = i < got.size() ? &got[i] : nullptr;
    if (!w || !g || w->Tag != g->Tag || w->Key != g->Key || w->RecNos != g->RecNos)
      return "key run " + std::to_string(i + 1) + ":\n  expected: " + Describe(w) + "\n  actual:   " + Describe(g);
  }
  return {};
}

std::vector<TPeerTable> PeerTables() {
  std::vector<TPeerTable> tables;
  std::error_code ec;
  // Without peers/ the result is empty, even when peers-full-inner/ exists.
  if (!fs::is_directory(PeersDir(), ec)) return tables;
  // peers/ and, beside it, peers-full-inner/ (index inner pages filled up) when present.
  std::vector<fs::path> folders;
  for (const fs::path& root : {PeersDir(), PeersDir().parent_path() / "peers-full-inner"}) {
    if (!fs::is_directory(root, ec)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
  }
  // Folders from both roots are sorted together by full path, which fixes the order of the tables
  // returned.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& canon : files) {
      const std::string name = canon.filename().string();
      const std::string suffix = ".canon.tsv";
      // The name must be strictly longer than the suffix, so the stem is never empty.
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      TPeerTable t;
      const std::string stem = name.substr(0, name.size() - suffix.size());
      t.Name = folder.filename().string() + "/" + stem;
      t.Canon = canon;
      for (const fs::path& f : files) {
        // The stem must match exactly, but the extension may be in any case. When several files
        // match, the last one in sorted order wins.
        if (f.stem() == stem && platform::UpperAscii(f.extension().string()) == ".DBF") t.Table = f;
      }
      if (fs::exists(folder / (stem + ".walk.tsv"))) {
        t.Walk = folder / (stem + ".walk.tsv");
        // The walk names its single-index files by tag, "NDX:STEM", in the order they were walked.
        for (const std::string& line : SplitLines(ReadFile(t.Walk))) {
          if (line.rfind("NDX:", 0) != 0) continue;
          // The tag is the text after "NDX:" up to the first tab. Files whose upper-cased stem
          // equals it, and that are not table, memo, production-index or dump files, are added
          // once each in the order the walk first names them.
          const std::string tag = line.substr(4, line.find('\t') - 4);
          for (const fs::path& f : files) {
            const std::string ext = platform::UpperAscii(f.extension().string());
            const bool other = ext == ".DBF" || ext == ".MDX" || ext == ".DBT" || ext == ".FPT" || ext == ".TSV";
            if (platform::UpperAscii(f.stem().string()) == tag && !other &&
                std::find(t.SingleFiles.begin(), t.SingleFiles.end(), f.string()) == t.SingleFiles.end())
              t.SingleFiles.push_back(f.string());
          }
        }
      }
      tables.push_back(t);
    }
  }
  return tables;
}

std::string RunSeed() {
  static const std::string seed = [] {
    if (const char* fixed = std::getenv("KV_INTEROP_SEED"); fixed && *fixed) return std::string(fixed);
    // Computed once per process. The modulo keeps it to at most six digits, so tests can pass it
    // to std::stoul and use it as an unsigned seed.
    return std::to_string((static_cast<long>(::time(nullptr)) * 31 + ::getpid()) % 1000000);
  }();
  return seed;
}

TTempDir::TTempDir() {
  std::string pattern = (fs::temp_directory_path() / "kv-interop-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  if (const char* keep = std::getenv("KV_INTEROP_KEEP"); keep && *keep) {
    std::fprintf(stderr, "kept %s\n", FPath.c_str());
    return;
  }
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  fs::remove_all(FPath, ignored);
}

}  // namespace interop
