// Index files written by our engine with random contents, read by Perl XBase's
// XBase::Index: every tag walks in the same order as ours, and its exact-key search
// finds every character key. MDX in the dBase IV tag-table layout, and NDX. (XBase::Index
// reads only the 32-byte tag entries of dBase IV: the dBase 7 layout it lists no tags of.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/table_file.h"
#include "engine/index/index_file.h"
#include "engine/table/table_index_files.h"
#include "tests/interop/interop_support.h"

namespace interop {
namespace {

using namespace dbf;

struct TIndexSpec {
  // The NDX file of a tag is named by its Tag.
  std::string Tag;         // tag name (MDX) or file stem (NDX)
  std::string Expression;  // key expression
};

// Each key expression is the bare field name. The MDX gets all three tags, and NDX files are made
// for the first two only.
const std::vector<TIndexSpec> kTags = {{"NAME", "NAME"}, {"AMOUNT", "AMOUNT"}, {"DAY", "DAY"}};

std::string RandomName(std::mt19937& rng) {
  // Indexes 0 to 7 of stem() cover all eight stems.
  static const char* const kStems[] = {"Kovacs", "Nagy", "Toth", "Szabo", "Horvath", "Kiss", "Molnar", "Varga"};
  std::uniform_int_distribution<int> stem(0, 7), tail(0, 40);
  std::string name = kStems[stem(rng)];
  const int t = tail(rng);
  // Values 20 to 40 of t leave the bare stem, so about half the names share one of eight keys; at
  // most 8 × 21 distinct names exist.
  if (t < 20) name += " " + std::string(1, char('A' + t));  // many equal keys
  return name;
}

// The key of the current entry as the walk files print it.
std::string KeyText(TIndexFile& file, const uint8_t* key) {
  char text[64];
  if (file.TagKeyType() == 'C') {
    // Character keys are cut to the tag's key length and lose trailing blanks and NULs, as the
    // walk files print them.
    std::string s(reinterpret_cast<const char*>(key), size_t(file.TagKeyLength()));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }
  // MDX numeric keys are packed decimal and NDX keys are little-endian doubles. Both print with
  // %.10g, so 1234.5 prints as "1234.5".
  double v = file.IsMdx() ? PackedDecimalToDouble(key) : DecodeLEDouble(key);
  std::snprintf(text, sizeof text, "%.10g", v);
  // Negative zero would print "-0", so it is written "0" to agree with the other reader.
  if (std::string(text) == "-0") return "0";
  return text;
}

std::string OurWalk(TIndexFile& file, const std::string& label, std::set<std::string>* keys = nullptr) {
  std::string out;
  file.GoToFirstEntry();
  while (file.StepForwardEntry()) {
    const std::string key = KeyText(file, file.EntryKey());
    if (keys) keys->insert(key);
    // Each line is "label TAB key TAB record number", the form CompareWalk compares; the keys set
    // collects the distinct key texts for the later search.
    out += label + "\t" + key + "\t" + std::to_string(file.EntryRecordNumber()) + "\n";
  }
  return out;
}

class IndexInterop : public ::testing::TestWithParam<TXBaseVersion> {};

TEST_P(IndexInterop, PerlXBaseWalksAndSearchesOurIndexes) {
  const std::string missing = MissingPerlXBase();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const TXBaseVersion layout = GetParam();
  const std::string seed = RunSeed();
  SCOPED_TRACE("seed " + seed);
  // The layout is added to the run seed so that each layout gets other rows, and the seed is
  // traced so a failure can be replayed.
  std::mt19937 rng(unsigned(std::stoul(seed)) + unsigned(layout));
  TTempDir dir;

  // A dBase IV table (Perl XBase reads those) with random rows.
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  for (const auto& [name, type, size, decimals] :
       std::vector<std::tuple<const char*, char, int, int>>{{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"DAY", 'C', 8, 0}}) {
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = name;
    d->ApplySize(size);
    d->ApplyPrecision(decimals);
    d->ApplyNativeFieldType(type);
  }
  TDbfFile table;
  table.AssignFileName(dir / "cust.dbf");
  table.SetPagedMode(pfExclusiveCreate);
  table.SetFileVersion(xBaseIV);
  OpenTable(table);
  table.WriteNewTableLayout(defs, 512);
  std::vector<std::vector<uint8_t>> records;
  std::uniform_int_distribution<int> cents(-500000, 500000), day(0, 3000);
  for (int i = 0; i < 700; ++i) {
    std::vector<uint8_t> record(size_t(table.RecordSize()) + 1);
    table.CopyBlankRecord(record.data());
    const std::string name = RandomName(rng);
    // Rows 0, 9, 18 and so on get amount 0, giving many equal numeric keys; the others range from
    // -5000.00 to 5000.00.
    const double amount = (i % 9 == 0) ? 0.0 : cents(rng) / 100.0;
    char date[16];
    const int d = day(rng) / 3;
    // d runs 0 to 1000. For d = 400: year 2000 + 1 = 2001, month 1 + 14 % 12 = 3, day 1 + 8 = 9,
    // giving "20010309". DAY is a character field, so its keys are text.
    std::snprintf(date, sizeof date, "%04d%02d%02d", 2000 + d / 336, 1 + (d / 28) % 12, 1 + d % 28);
    table.EncodeFieldValue(0, platform::ftString, record.data(), name.c_str(), false);
    table.EncodeFieldValue(1, platform::ftFloat, record.data(), &amount, false);
    table.EncodeFieldValue(2, platform::ftString, record.data(), date, false);
    table.StoreNewRecord(record.data());
    records.push_back(record);
  }

  // Our index files: the production MDX in the chosen layout, and two NDX files.
  auto build = [&](const std::string& file, const std::vector<TIndexSpec>& tags) {
    TIndexFile index(&table);
    index.AssignFileName(dir / file);
    index.SetPagedMode(pfExclusiveCreate);
    index.SetTableLanguage(0, layout);
    index.OpenNdxOrMdx();
    for (const TIndexSpec& t : tags) {
      // Each tag is added and then filled with every record's key, with record numbers counted
      // from 1.
      index.AddIndexTag(t.Expression, t.Tag, 0);
      for (size_t r = 0; r < records.size(); ++r) {
        index.SetOperationRecNo(int32_t(r + 1));
        index.SetCurrentKey(index.RecordToKeyBytes(records[r].data()));
        // An ASSERT failure here leaves only this lambda, so the later builds still run.
        ASSERT_TRUE(index.InsertUserKey());
      }
    }
    index.ShutIndexFile();
  };
  build("cust.mdx", kTags);
  build("NAME.NDX", {kTags[0]});
  build("AMOUNT.NDX", {kTags[1]});
  // The table is closed before the index files are reopened read-only below.
  table.CloseTableFile();

  // Our own walks, in the order the Perl script prints them.
  std::string ours;
  std::map<std::string, std::set<std::string>> characterKeys;
  {
    // The MDX is opened without a table, read-only, only to walk its tags.
    TIndexFile mdx(nullptr);
    mdx.AssignFileName(dir / "cust.mdx");
    mdx.SetPagedMode(pfReadOnly);
    mdx.OpenNdxOrMdx();
    // Format version 6 is expected for the dBase 7 layout and 3 otherwise.
    EXPECT_EQ(mdx.FormatVersion(), layout == xBaseVII ? 6 : 3);
    for (const TIndexSpec& t : kTags) {
      mdx.SelectTagByName(t.Tag);
      ours += OurWalk(mdx, "MDX:" + t.Tag, mdx.TagKeyType() == 'C' ? &characterKeys["MDX:" + t.Tag] : nullptr);
    }
  }
  // Our walks are appended in the order the Perl script prints them: the MDX tags in kTags order,
  // then NAME.NDX, then AMOUNT.NDX.
  for (const std::string stem : {"NAME", "AMOUNT"}) {
    TIndexFile ndx(nullptr);
    ndx.AssignFileName(dir / (stem + ".NDX"));
    ndx.SetPagedMode(pfReadOnly);
    ndx.OpenNdxOrMdx();
    ours += OurWalk(ndx, "NDX:" + stem, ndx.TagKeyType() == 'C' ? &characterKeys["NDX:" + stem] : nullptr);
  }

  const TRunResult walk =
      RunProcess({"perl", Script("walk_index.pl"), dir / "cust.dbf", dir / "NAME.NDX", dir / "AMOUNT.NDX"});
  ASSERT_EQ(walk.ExitCode, 0) << walk.Err;
  EXPECT_EQ(CompareWalk(walk.Out, ours), "");

  // Exact-key search of every character key.
  for (const auto& [label, keys] : characterKeys) {
    const std::string keyFile = dir / "keys.txt";
    {
      std::ofstream out(keyFile, std::ios::binary);
      for (const std::string& k : keys) out << k << "\n";
    }
    std::vector<std::string> argv = {"perl", Script("index_seek.pl")};
    // Labels start with "MDX:" or "NDX:", so substr(4) yields the tag name or the file stem. Only
    // the MDX call passes a tag name.
    if (label.rfind("MDX:", 0) == 0) {
      argv.push_back(dir / "cust.mdx");
      argv.push_back(keyFile);
      argv.push_back(label.substr(4));
    } else {
      argv.push_back(dir / (label.substr(4) + ".NDX"));
      argv.push_back(keyFile);
    }
    const TRunResult seek = RunProcess(argv);
    ASSERT_EQ(seek.ExitCode, 0) << seek.Err;
    size_t found = 0;
    for (const std::string& line : SplitLines(seek.Out)) {
      const size_t tab = line.find('\t');
      // Each output line is "key TAB result", where "-" means not found; the line count must also
      // equal the number of keys sent.
      ASSERT_NE(tab, std::string::npos) << line;
      EXPECT_NE(line.substr(tab + 1), "-") << label << ": key not found: " << line.substr(0, tab);
      ++found;
    }
    EXPECT_EQ(found, keys.size()) << label;
  }
}

// Only the dBase IV layout is instantiated, so the test is named "dBaseIV".
INSTANTIATE_TEST_SUITE_P(Layouts, IndexInterop, ::testing::Values(xBaseIV),
                         [](const ::testing::TestParamInfo<TXBaseVersion>& info) {
                           return std::string(info.param == xBaseVII ? "dBase7" : "dBaseIV");
                         });

}  // namespace
}  // namespace interop
