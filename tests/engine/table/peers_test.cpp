// Tables written by other dBase programs read exactly as their canonical dumps say.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/file/table_file.h"
#include "tests/interop/table_canon.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;
using namespace dbf::testing;

// The shared folder sits beside the source folder that KV_SOURCE_DIR names; without that variable,
// it is found four levels above this file's own folder.
fs::path SharedDir() {
  if (const char* source = std::getenv("KV_SOURCE_DIR")) return fs::path(source) / ".." / "shared";
  return fs::path(__FILE__).parent_path() / ".." / ".." / ".." / ".." / "shared";
}

TEST(PeerTables, Md5OfKnownTexts) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(PeerTables, EveryFixtureReadsAsItsCanonicalDump) {
  fs::path peers = SharedDir() / "fixtures" / "peers";
  // Missing fixtures skip the test rather than fail it.
  if (!fs::exists(peers)) GTEST_SKIP() << "no shared fixtures at " << peers;
  // Every folder of peers/, and of peers-full-inner/ (inner index pages filled up) when present.
  std::vector<fs::path> folders;
  // The peers-full-inner folder is optional and is passed over when it is not a folder.
  for (const fs::path& root : {peers, SharedDir() / "fixtures" / "peers-full-inner"}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& folder : fs::directory_iterator(root))
      if (folder.is_directory()) folders.push_back(folder.path());
  }
  int checked = 0;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string file = entry.path().filename().string();
      const std::string suffix = ".canon.tsv";
      // Only names longer than the suffix that end with it count: for "a.canon.tsv" the stem is
      // "a", and a bare ".canon.tsv" is passed over.
      if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      std::string stem = file.substr(0, file.size() - suffix.size());
      fs::path table;
      // ".DBF" is tried second, so it wins when both cases exist.
      for (const char* ext : {".dbf", ".DBF"})
        if (fs::exists(folder / (stem + ext))) table = folder / (stem + ext);
      ASSERT_FALSE(table.empty()) << "no table for " << entry.path();
      std::ifstream in(entry.path(), std::ios::binary);
      std::string expected((std::istreambuf_iterator<char>(in)), {});
      std::string actual;
      try {
        // A dump that throws is reported and left uncounted, and the remaining fixtures are still
        // checked.
        actual = CanonicalDump(table.string());
      } catch (const std::exception& e) {
        ADD_FAILURE() << table << ": " << e.what();
        continue;
      }
      EXPECT_EQ(actual, expected) << table;
      ++checked;
    }
  }
  // A fixture tree with fewer than six dumps fails, so a nearly empty tree cannot pass.
  EXPECT_GE(checked, 6);
}

}  // namespace
}  // namespace dbf
