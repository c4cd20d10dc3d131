// Randomized model test of the B-tree: random inserts and removals with many
// duplicate keys against std::multimap, and after each step an independent
// structure check that reads the index file's bytes itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/index/index.h"
#include "tests/support/temp_dir.h"

namespace dbf {
namespace {

// Reads the index file's raw bytes straight from disk, without the engine; a file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Entry = std::pair<std::string, int32_t>;  // key bytes, record number

// Reads a tag's tree straight from the file and checks its shape. Knows the layouts
// itself rather than asking the engine.
class TreeChecker {
 public:
  // cmp_ must return negative, zero or positive in the order the tree is meant to hold. For
  // descending tags the caller passes a negated comparison, so the checks below only ever test
  // ascending order.
  TreeChecker(std::vector<uint8_t> bytes, bool mdx, std::function<int(const std::string&, const std::string&)> cmp)
      : bytes_(std::move(bytes)), mdx_(mdx), cmp_(std::move(cmp)) {}

  // Checks the tree of tag n and returns its entries in order.
  std::vector<Entry> Check(int tag = 0) {
    const uint8_t* header = bytes_.data();
    // An MDX file holds several tags. Tag n's entry sits at 512 + entryLength*(n+1), and its first
    // four bytes give the page of that tag's header. For example, tag 0 with 32-byte entries is
    // read at byte 544. An NDX file keeps its single header at byte 0.
    if (mdx_) {
      const int entryLength = bytes_[0] == 3 ? 48 : 32;
      const uint32_t page = DecodeLE32(bytes_.data() + 512 + entryLength * (tag + 1));
      EXPECT_GE(page, 4u);
      header = At(page);
    }
    // The header fields read here are the root page at offset 0, the key length at 12, the keys
    // per page at 14 and the entry length at 18.
    root_ = DecodeLE32(header);
    keyLength_ = DecodeLE16(header + 12);
    keysPerPage_ = DecodeLE16(header + 14);
    entryLength_ = DecodeLE16(header + 18);
    std::vector<Entry> out;
    // Reset so that the first leaf reached fixes the depth every later leaf must match.
    leafDepth_ = -1;
    Walk(root_, 0, out);
    // The check uses <= so that equal keys may sit side by side, since duplicates are allowed.
    for (size_t i = 1; i < out.size(); ++i)
      EXPECT_LE(cmp_(out[i - 1].first, out[i].first), 0) << "keys out of order at " << i;
    return out;
  }

 private:
  // Page numbers count 512-byte blocks even though an MDX page spans 1024 bytes, so MDX page 6
  // covers bytes 3072 to 4095. A page past the end reports a failure and reads as zeros, which
  // walks as an empty leaf.
  const uint8_t* At(uint32_t page) {
    const size_t size = mdx_ ? 1024 : 512;
    if (size_t(page) * 512 + size > bytes_.size()) {
      ADD_FAILURE() << "page " << page << " beyond the file";
      static std::vector<uint8_t> zeros(1024, 0);
      return zeros.data();
    }
    return bytes_.data() + size_t(page) * 512;
  }
  // An MDX page starts with 8 header bytes, and each entry is a 4-byte pointer or record number
  // followed by the key. An NDX page starts with a 4-byte count, and each entry is a child
  // pointer, then a record number, then the key from offset 8.
  const uint8_t* EntryAt(const uint8_t* page, int i) { return page + (mdx_ ? 8 : 4) + i * entryLength_; }
  std::string KeyOf(const uint8_t* entry) {
    return std::string(reinterpret_cast<const char*>(entry + (mdx_ ? 4 : 8)), size_t(keyLength_));
  }
  uint32_t ChildOf(const uint8_t* entry) { return DecodeLE32(entry); }
  int32_t RecordOf(const uint8_t* entry) { return int32_t(DecodeLE32(entry + (mdx_ ? 0 : 4))); }

  // Walks a subtree; returns its greatest key (empty when the subtree is empty).
  std::string Walk(uint32_t pageNo, int depth, std::vector<Entry>& out) {
    // Depth is capped at 20, so a page cycle ends the walk instead of recursing without end.
    EXPECT_LT(depth, 20);
    if (depth >= 20) return {};
    const uint8_t* page = At(pageNo);
    const int count = mdx_ ? DecodeLE16(page) : int(DecodeLE32(page));
    bool inner;
    // An inner MDX page holds count keys and count+1 pointers, so a nonzero pointer in the slot
    // after the last key marks it as inner. A full page has no such slot and counts as a leaf. In
    // NDX, a nonzero child pointer in the first entry marks an inner page.
    if (mdx_) inner = count < keysPerPage_ && DecodeLE32(EntryAt(page, count)) != 0;
    else inner = DecodeLE32(EntryAt(page, 0)) != 0;
    if (!inner) {
      EXPECT_LE(count, keysPerPage_);
      if (leafDepth_ < 0) leafDepth_ = depth;
      EXPECT_EQ(depth, leafDepth_) << "leaves at different depths";
      // The slot after an MDX leaf's last key must stay zero, or the next walk would take the leaf
      // for an inner page.
      if (mdx_ && count < keysPerPage_) {
        EXPECT_EQ(DecodeLE32(EntryAt(page, count)), 0u);
      }
      std::string last;
      for (int i = 0; i < count; ++i) {
        out.push_back({KeyOf(EntryAt(page, i)), RecordOf(EntryAt(page, i))});
        last = out.back().first;
      }
      if (count == 0) sawEmptyLeaf_ = true;
      return last;
    }
    // An inner page needs one slot more than its keys for the extra pointer, so it holds at most
    // keysPerPage-1 keys.
    EXPECT_LE(count, keysPerPage_ - 1);
    std::string last;
    // With count keys there are count+1 children. Key i must equal the greatest key of child i, so
    // with count 2 the children 0, 1 and 2 are walked and keys 0 and 1 are checked. An empty
    // subtree leaves last unchanged.
    for (int i = 0; i <= count; ++i) {
      const uint32_t child = ChildOf(EntryAt(page, i));
      EXPECT_NE(child, 0u);
      const std::string greatest = Walk(child, depth + 1, out);
      if (i < count) {
        EXPECT_EQ(cmp_(KeyOf(EntryAt(page, i)), greatest), 0)
            << "inner key of page " << pageNo << " entry " << i << " is not the greatest key below it";
      }
      if (!greatest.empty()) last = greatest;
    }
    return last;
  }

 public:
  bool sawEmptyLeaf_ = false;  // an empty leaf is only right in an empty tree
  int LeafDepth() const { return leafDepth_; }

 private:
  std::vector<uint8_t> bytes_;
  bool mdx_;
  std::function<int(const std::string&, const std::string&)> cmp_;
  uint32_t root_ = 0;
  int keyLength_ = 0, keysPerPage_ = 0, entryLength_ = 0;
  int leafDepth_ = -1;
};

struct ModelCase {
  const char* name;
  bool mdx;
  char keyType;  // 'C' or 'N'
  int keyLength;
  TIndexOptions options;
  bool shared;
  int steps;
  int keyPool = 80;        // distinct key values drawn from
  int insertPercent = 60;  // of the steps
};

class BTreeModel : public ::testing::TestWithParam<ModelCase> {};

// For text keys, value 7 with key length 10 gives "K0007" padded with spaces to "K0007     ".
// Numbers are (value-40)*1.25, so 0 gives -50, 40 gives 0 and 41 gives 1.25. MDX stores them as
// packed decimals and NDX as 8-byte little-endian doubles.
std::string KeyBytes(const ModelCase& c, int value) {
  if (c.keyType == 'C') {
    char text[16];
    std::snprintf(text, sizeof text, "K%04d", value);
    std::string key(text);
    key.resize(size_t(c.keyLength), ' ');
    return key;
  }
  const double v = (value - 40) * 1.25;  // negatives, zero and fractions
  if (c.mdx) {
    const TPackedDecimalKey k = PackedDecimalFromDouble(v);
    return std::string(reinterpret_cast<const char*>(k.data()), k.size());
  }
  uint8_t d[8];
  EncodeLEDouble(d, v);
  return std::string(reinterpret_cast<const char*>(d), 8);
}

TEST_P(BTreeModel, RandomInsertsAndRemovalsMatchAMultimap) {
  const ModelCase c = GetParam();
  kv_test::TTempDir tmp("kv-index");
  const std::string dir = tmp.Path();
  const std::string path = dir + (c.mdx ? "/MODEL.MDX" : "/MODEL.NDX");
  TIndexFile file(nullptr);
  file.AssignFileName(path);
  file.SetPagedMode(c.shared ? pfReadWriteCreate : pfExclusiveCreate);
  file.SetTableLanguage(0, xBaseIV);
  file.OpenNdxOrMdx();
  // In shared mode the file is created, reopened exclusively to add the tag, then reopened
  // read-write for the random steps.
  if (c.shared) {
    // Tags are created exclusively; the tree work then runs shared.
    file.ShutIndexFile();
    file.SetPagedMode(pfExclusiveCreate);
    file.OpenNdxOrMdx();
  }
  file.CreateTag("KEY", "KEY", c.options, c.keyType, c.keyLength);
  if (c.shared) {
    file.ShutIndexFile();
    file.SetPagedMode(pfReadWriteOpen);
    file.OpenNdxOrMdx();
  }
  const bool descending = (c.options & ixDescending) != 0;
  const int keyLength = file.TagKeyLength();
  auto engineCompare = [&](const std::string& a, const std::string& b) {
    return file.CompareKeys(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()));
  };
  // The model's order: byte order for text (binary collation), numeric order for numbers.
  auto modelLess = [&](const std::string& a, const std::string& b) {
    int r;
    if (c.keyType == 'C') {
      r = std::memcmp(a.data(), b.data(), size_t(keyLength));
    } else {
      auto number = [&](const std::string& k) {
        const auto* p = reinterpret_cast<const uint8_t*>(k.data());
        return c.mdx ? PackedDecimalToDouble(p) : DecodeLEDouble(p);
      };
      const double x = number(a), y = number(b);
      r = x < y ? -1 : (x > y ? 1 : 0);
    }
    // Reversing the result for descending tags makes the multimap iterate in the tree's order.
    // Equal keys go to the end of their run, and record numbers only grow, so duplicates sit in
    // ascending record order.
    return descending ? r > 0 : r < 0;
  };
  std::multimap<std::string, int32_t, decltype(modelLess)> model(modelLess);
  const TIndexUniqueType unique = file.TagUniqueness();

  // The seed mixes in the case's parameters, so each case replays its own fixed sequence.
  std::mt19937 random(20261212u + unsigned(c.keyLength) * 7 + unsigned(c.options) * 131 + (c.mdx ? 1 : 0));
  int32_t nextRecord = 1;
  int deepest = 0;
  for (int step = 0; step < c.steps; ++step) {
    const int action = int(random() % 100);
    // With insertPercent 60, actions 0 to 59 insert, 60 to 91 remove a held entry and 92 to 99 try
    // an absent removal. An empty model always inserts, so a removal always has a target.
    if (action < c.insertPercent || model.empty()) {
      const std::string key = KeyBytes(c, int(random() % unsigned(c.keyPool)));
      const int32_t rec = nextRecord++;
      file.SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
      file.SetOperationRecNo(rec);
      const bool present = model.find(key) != model.end();
      const bool ok = file.InsertUserKey();
      if (unique == iuDistinct && present) {
        EXPECT_FALSE(ok);
        EXPECT_NE(file.KeyViolationText().find("Key violation."), std::string::npos);
        file.ClearKeyViolation();
      } else {
        EXPECT_TRUE(ok);
        // A duplicate into a tag that is neither normal nor distinct is acknowledged, yet the
        // model does not add it, since only its first entry stays indexed.
        if (unique == iuNormal || !present) model.insert({key, rec});
      }
    } else if (action < 92 || c.insertPercent >= 92) {
      auto it = model.begin();
      std::advance(it, long(random() % model.size()));
      const std::string key = it->first;
      file.SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
      file.SetOperationRecNo(it->second);
      EXPECT_TRUE(file.RemoveUserKey());
      model.erase(it);
    } else {
      // Removing a key for a record that has no entry with it removes nothing.
      const std::string key = KeyBytes(c, int(random() % unsigned(c.keyPool)));
      file.SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
      // nextRecord+1000 has never been handed out, so no entry can carry it.
      file.SetOperationRecNo(nextRecord + 1000);
      EXPECT_FALSE(file.RemoveUserKey());
    }
    // The tree is checked at steps 9, 19, 29 and so on, or at 9, 59, 109 and so on once a case
    // runs more than 4000 steps, and always at the last step.
    if (step % (c.steps > 4000 ? 50 : 10) == 9 || step == c.steps - 1) {
      file.FlushPages();
      file.WriteGatheredPages();  // used alone, the pages wait in memory until then
      // The checker reads the bytes just written and orders keys by the engine's own comparison,
      // negated for descending tags.
      TreeChecker checker(ReadFile(path), c.mdx, [&](const std::string& a, const std::string& b) {
        const int r = engineCompare(a, b);
        return descending ? -r : r;
      });
      const std::vector<Entry> entries = checker.Check();
      deepest = std::max(deepest, checker.LeafDepth());
      // An empty tree keeps a path of single pointers to one empty leaf; no other tree has one.
      if (!model.empty()) {
        EXPECT_FALSE(checker.sawEmptyLeaf_) << "an empty leaf in a non-empty tree";
      }
      std::vector<Entry> expected;
      for (const auto& [key, rec] : model) expected.push_back({key, rec});
      if (model.empty()) {
        EXPECT_TRUE(entries.empty());
      } else {
        // Sizes are compared before the elementwise check, which indexes expected by entries'
        // positions.
        ASSERT_EQ(entries.size(), expected.size()) << "at step " << step;
        for (size_t i = 0; i < entries.size(); ++i) {
          ASSERT_EQ(entries[i].second, expected[i].second) << "entry " << i << " at step " << step;
          ASSERT_EQ(entries[i].first, expected[i].first) << "entry " << i << " at step " << step;
        }
      }
      // The test stops at the first failing check instead of piling errors on every later step.
      if (HasFailure()) return;
    }
  }
  // Every case grows its tree beyond two levels, so splits of inner pages are covered.
  EXPECT_GE(deepest, 2);
  // The engine's own walk, both ways, gives the model's order.
  std::vector<int32_t> expectedRecords;
  for (const auto& [key, rec] : model) expectedRecords.push_back(rec);
  std::vector<int32_t> forward, backward;
  file.GoToFirstEntry();
  while (file.StepForwardEntry()) forward.push_back(file.EntryRecordNumber());
  // Stepping past the last entry leaves no current entry, which reads as record -1.
  EXPECT_EQ(file.EntryRecordNumber(), -1);
  file.GoToLastEntry();
  while (file.StepBackEntry()) backward.insert(backward.begin(), file.EntryRecordNumber());
  EXPECT_EQ(forward, expectedRecords);
  EXPECT_EQ(backward, expectedRecords);
  file.ShutIndexFile();

  // Reopened from disk, the tree is the same.
  TIndexFile again(nullptr);
  again.AssignFileName(path);
  // Reading back in read-only mode shows that every page reached the file itself.
  again.SetPagedMode(pfReadOnly);
  again.OpenNdxOrMdx();
  std::vector<int32_t> reread;
  again.GoToFirstEntry();
  while (again.StepForwardEntry()) reread.push_back(again.EntryRecordNumber());
  EXPECT_EQ(reread, expectedRecords);
  again.ShutIndexFile();
}

// MdxDistinct draws from 2000 values, so duplicates are rarer. MdxText10, MdxNumber and NdxShared
// insert three steps in four.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BTreeModel,
    ::testing::Values(ModelCase{"MdxText100", true, 'C', 100, 0, false, 3000},
                      ModelCase{"NdxText100", false, 'C', 100, 0, false, 3000},
                      ModelCase{"MdxText10", true, 'C', 10, 0, false, 9000, 80, 75},
                      ModelCase{"MdxNumber", true, 'N', 12, 0, false, 9000, 80, 75},
                      ModelCase{"NdxNumber", false, 'N', 8, 0, false, 3000},
                      ModelCase{"MdxDescending", true, 'C', 60, ixDescending, false, 2000},
                      ModelCase{"NdxUnique", false, 'C', 40, ixUnique, false, 2000},
                      ModelCase{"MdxDistinct", true, 'C', 80, ixPrimary, false, 2000, 2000},
                      ModelCase{"MdxShared", true, 'C', 100, 0, true, 800},
                      ModelCase{"NdxShared", false, 'N', 8, 0, true, 2000, 80, 75}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbf
