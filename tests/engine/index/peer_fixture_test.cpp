// Index files written by another dBase library: every tag of the .mdx and .ndx
// fixtures walks in the key order that the fixture's CUST.walk.tsv lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_file.h"
#include "tests/engine/index/index_ops_util.h"
#include "tests/support/temp_dir.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;

fs::path SharedDir() {
  const char* source = std::getenv("KV_SOURCE_DIR");
  return fs::path(source ? source : ".") / ".." / "shared";
}

struct WalkLine {
  std::string key;
  int32_t record;
};

// FORMAT:TAG -> lines in order.
std::map<std::string, std::vector<WalkLine>> ReadWalk(const fs::path& file) {
  std::map<std::string, std::vector<WalkLine>> walks;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t a = line.find('\t');
    const size_t b = line.rfind('\t');
    if (a == std::string::npos || a == b) continue;
    walks[line.substr(0, a)].push_back({line.substr(a + 1, b - a - 1), std::atoi(line.c_str() + b + 1)});
  }
  return walks;
}

std::string CivilDate(double julianDay) {
  // Julian day number to the Gregorian calendar (Fliegel and Van Flandern).
  long l = long(julianDay) + 68569;
  const long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const long j = 80 * l / 2447;
  const long day = l - 2447 * j / 80;
  l = j / 11;
  const long month = j + 2 - 12 * l;
  const long year = 100 * (n - 49) + i + l;
  char text[64];
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", year, month, day);
  return text;
}

std::string KeyText(TIndexFile& file, const uint8_t* key) {
  char text[64];
  switch (file.TagKeyType()) {
    case 'C': {
      std::string s(reinterpret_cast<const char*>(key), size_t(file.TagKeyLength()));
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    }
    case 'D':
      return CivilDate(DecodeLEDouble(key));
    default:
      std::snprintf(text, sizeof text, "%.10g", file.IsMdx() ? PackedDecimalToDouble(key) : DecodeLEDouble(key));
      return text;
  }
}

// Walks the current tag; the keys must come in the listed order, and each run of
// equal keys must hold the listed records (their order among themselves is the writer's).
void ExpectWalk(TIndexFile& file, const std::vector<WalkLine>& expected, const std::string& label) {
  std::vector<WalkLine> walked;
  file.GoToFirstEntry();
  while (file.StepForwardEntry()) walked.push_back({KeyText(file, file.EntryKey()), file.EntryRecordNumber()});
  ASSERT_EQ(walked.size(), expected.size()) << label;
  size_t i = 0;
  while (i < expected.size()) {
    size_t j = i;
    std::multiset<int32_t> want, got;
    while (j < expected.size() && expected[j].key == expected[i].key) {
      ASSERT_EQ(walked[j].key, expected[j].key) << label << " line " << j;
      want.insert(expected[j].record);
      got.insert(walked[j].record);
      ++j;
    }
    EXPECT_EQ(got, want) << label << " key " << expected[i].key;
    i = j;
  }
  // Walking back gives the reverse order.
  std::vector<int32_t> back;
  file.GoToLastEntry();
  while (file.StepBackEntry()) back.push_back(file.EntryRecordNumber());
  ASSERT_EQ(back.size(), walked.size()) << label;
  for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], walked[walked.size() - 1 - k].record) << label;
}

// A fixture folder below shared/fixtures, and whether its .mdx holds a tag whose keys
// cannot be kept current here (a date key).
struct TPeerFolder {
  const char* Folder;
  bool DateTag;
};

void PrintTo(const TPeerFolder& folder, std::ostream* out) { *out << folder.Folder; }

class PeerIndexFixture : public ::testing::TestWithParam<TPeerFolder> {};

TEST_P(PeerIndexFixture, EveryTagWalksInTheListedOrder) {
  const fs::path source = SharedDir() / "fixtures" / GetParam().Folder;
  if (!fs::exists(source)) GTEST_SKIP() << "fixtures not found at " << source;
  kv_test::TTempDir tmp("kv-peer");
  const fs::path dir = tmp.Path();
  for (const auto& f : fs::directory_iterator(source)) {
    fs::copy_file(f.path(), dir / f.path().filename());
    fs::permissions(dir / f.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
  }
  const auto walks = ReadWalk(dir / "CUST.walk.tsv");
  int walkedTags = 0;
  for (const auto& f : fs::directory_iterator(dir)) {
    const std::string ext = f.path().extension().string();
    if (ext != ".MDX" && ext != ".NDX") continue;
    TIndexFile file(nullptr);
    file.AssignFileName(f.path().string());
    file.SetPagedMode(pfReadOnly);
    file.OpenNdxOrMdx();
    if (file.IsMdx()) {
      std::vector<std::string> names;
      file.ListTagNames(names);
      EXPECT_EQ(names, (std::vector<std::string>{"CUSTNO", "NAME", "SINCE"}));
      EXPECT_EQ(file.FormatVersion(), 3);
      // A date tag cannot be kept current here: the index (and so its table) is read-only.
      EXPECT_EQ(file.ForcedReadOnly(), GetParam().DateTag);
      for (const std::string& name : names) {
        const auto it = walks.find("MDX:" + name);
        ASSERT_NE(it, walks.end()) << name;
        file.SelectTagByName(name);
        ExpectWalk(file, it->second, "MDX:" + name);
        ++walkedTags;
      }
    } else {
      const std::string name = f.path().stem().string();
      EXPECT_FALSE(file.ForcedReadOnly());
      const auto it = walks.find("NDX:" + name);
      ASSERT_NE(it, walks.end()) << name;
      ExpectWalk(file, it->second, "NDX:" + name);
      ++walkedTags;
    }
    file.ShutIndexFile();
  }
  EXPECT_EQ(size_t(walkedTags), walks.size());
}

// peers-full-inner: inner pages filled to keys-per-page keys by the other library.
INSTANTIATE_TEST_SUITE_P(Peers, PeerIndexFixture,
                         ::testing::Values(TPeerFolder{"peers/xb4-mdx", true}, TPeerFolder{"peers/xb4-memo1024", true},
                                           TPeerFolder{"peers-full-inner/n3000", false}),
                         [](const ::testing::TestParamInfo<TPeerFolder>& info) {
                           std::string name = info.param.Folder;
                           name = name.substr(name.find('/') + 1);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace dbf

namespace dbf {
namespace {

// Our writer keeps its own page filling in a tree of another library whose inner pages
// are full to keys-per-page keys: such a page is split before anything is inserted below
// it, and every tag still holds every record in order.
TEST(PeerFullInnerPages, AppendsBelowAFullInnerPageKeepEveryTagWhole) {
  const fs::path source = SharedDir() / "fixtures" / "peers-full-inner" / "n3000";
  if (!fs::exists(source)) GTEST_SKIP() << "fixtures not found at " << source;
  kv_test::TTempDir tmp("kv-peer");
  const fs::path dir = tmp.Path();
  for (const auto& f : fs::directory_iterator(source)) {
    fs::copy_file(f.path(), dir / f.path().filename());
    fs::permissions(dir / f.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
  }
  auto table = testing::Reopen((dir / "CUST.DBF").string(), pfExclusiveOpen);
  TIndexFile& file = testing::Production(*table).File();
  ASSERT_FALSE(file.ForcedReadOnly());
  // CUSTNO holds the multiples of 7; these land below the full first inner page.
  for (int i = 0; i < 150; ++i)
    testing::Append(*table, {{"CUSTNO", std::to_string(8 + i * 7 / 10)},
                             {"NAME", "Added " + std::to_string(i)},
                             {"SINCE", "2025010" + std::to_string(1 + i % 9)}});
  const int32_t total = table->StoredRecordCount();
  ASSERT_EQ(total, 3150);
  // Checked by order and by the records each tag holds: the library's keys are its own
  // (it wrote the key of CUSTNO 7 as 7.1, and upper-cases only ASCII letters).
  for (const char* tag : {"CUSTNO", "NAME", "SINCE"}) {
    SCOPED_TRACE(tag);
    const std::vector<testing::TEntry> entries = testing::Entries(file, tag);
    ASSERT_EQ(entries.size(), size_t(total));
    file.SelectTagByName(tag);
    std::set<int32_t> records;
    for (size_t i = 0; i < entries.size(); ++i) {
      records.insert(entries[i].Record);
      if (i > 0) {
        EXPECT_LE(file.CompareKeys(reinterpret_cast<const uint8_t*>(entries[i - 1].Key.data()),
                                   reinterpret_cast<const uint8_t*>(entries[i].Key.data())),
                  0)
            << i;
      }
    }
    EXPECT_EQ(records.size(), size_t(total));
  }
  table->CloseTableFile();
}

}  // namespace
}  // namespace dbf
