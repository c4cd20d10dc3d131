// Shared helpers of the cross-checks with independent dBase programs: running the oracle
// scripts and our own tools by argument vector, temporary folders, and comparing the
// canonical dump and tag-walk forms of shared/fixtures/peers/README.md.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace interop {

// Exit code and captured output of one child process.
struct TRunResult {
  int ExitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string Out;
  std::string Err;
};

// Runs argv[0] (looked up on PATH when it has no slash) with the given arguments, no shell.
TRunResult RunProcess(const std::vector<std::string>& argv);

// Repository root: $KV_SOURCE_DIR, else the source folder this file was compiled from.
std::filesystem::path SourceDir();
// tests/interop/scripts/NAME.
std::string Script(const std::string& name);
// ../shared/fixtures/peers beside the repository.
std::filesystem::path PeersDir();

// Interpreter for the Python oracles: the system's python3, whose dist-packages hold the
// Debian modules (a python3 earlier on PATH may not see them).
std::string Python();

// Empty string when the tool is usable, else a message naming what is missing.
std::string MissingPerlXBase();
std::string MissingPythonDbf();
std::string MissingDbfread();

// Paths of our tools, built beside the tests.
std::string DbfCanonPath();
std::string DbfBenchPath();

// Lines of a file, or of a text; the last line needs no newline.
std::vector<std::string> SplitLines(const std::string& text);
std::string ReadFile(const std::filesystem::path& path);

// Empty when the two canonical dumps are equal, else where they first differ.
std::string CompareCanon(const std::string& expected, const std::string& actual);
// Empty when the two tag walks agree: same tags, same keys in the same order, and under
// each run of equal keys the same record numbers in any order.
std::string CompareWalk(const std::string& expected, const std::string& actual);

// One table of shared/fixtures/peers (or peers-full-inner) with its expected canonical
// dump and, where the folder has one, its expected tag walk.
struct TPeerTable {
  std::string Name;                     // folder/stem, for messages
  std::filesystem::path Table;          // the .dbf
  std::filesystem::path Canon;          // STEM.canon.tsv
  std::filesystem::path Walk;           // STEM.walk.tsv, empty when the folder has none
  std::vector<std::string> SingleFiles; // the folder's single-index files, in the walk's order
};
// Every table of the fixture folders (empty when shared/ is not beside the repository).
std::vector<TPeerTable> PeerTables();

// A seed for random contents, new in every run and the same within one; tests print it
// on failure so that a failing table can be made again (KV_INTEROP_SEED sets it).
std::string RunSeed();

// A fresh folder under the system's temporary folder, removed with everything in it
// (kept, and named on stderr, when KV_INTEROP_KEEP is set).
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

}  // namespace interop
