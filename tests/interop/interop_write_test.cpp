// Tables written by our engine, with random contents made fresh in each run, read back by
// the other programs: Perl XBase's and python3-dbfread's canonical dumps, and Perl XBase's
// tag walks, must equal what was written (and what dbf-canon reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
#include "tests/interop/interop_support.h"

namespace interop {
namespace {

// One record as the test means it; empty optionals are blank fields.
struct TRow {
  std::string Name;            // C(25), raw bytes
  bool HasAmount = false;      // N(12,3)
  int64_t AmountThousandths = 0;
  bool HasQty = false;         // N(5,0)
  int32_t Qty = 0;
  int32_t SinceDays = -1;      // D: days since 1899-12-30, -1 blank
  int Active = -1;             // L: -1 blank, 0 false, 1 true
  std::string Notes;           // M, raw bytes
  bool Deleted = false;
};

constexpr double kFirstDay = 1;       // 1899-12-31
constexpr int32_t kDaySpan = 73000;   // about 200 years

std::string RandomBytes(std::mt19937& rng, size_t length, bool allowTerminator) {
  std::string text;
  std::uniform_int_distribution<int> byte(0x20, 0xFE);
  while (text.size() < length) {
    const int b = byte(rng);
    if (b == 0x7F || (!allowTerminator && b == 0x1A)) continue;
    text += static_cast<char>(b);
  }
  return text;
}

bool HasByte1F(uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    if (((word >> shift) & 0xFF) == 0x1F) return true;
  return false;
}

// dbase3Memo: memos hold no 1A (the dBase III terminator). splitTerminators: memos of 511
// bytes modulo 512 stay in, whose 1A 1A terminator straddles two blocks of a dBase III memo
// (Perl XBase misreads those; see write_random.py).
std::vector<TRow> RandomRows(unsigned seed, int count, bool dbase3Memo, bool splitTerminators) {
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto between = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const size_t memoLengths[] = {0, 0, 1, 10, 100, 503, 504, 505, 511, 512, 513, 1000, 1023, 2000};
  std::vector<TRow> rows(count);
  for (TRow& r : rows) {
    r.Name = RandomBytes(rng, between(0, 25), true);
    if ((r.HasAmount = !chance(0.1))) r.AmountThousandths = between(-99999999, 99999999);
    if ((r.HasQty = !chance(0.1))) r.Qty = static_cast<int32_t>(between(-9999, 99999));
    if (!chance(0.1)) r.SinceDays = static_cast<int32_t>(kFirstDay + between(0, kDaySpan));
    if (!chance(0.1)) r.Active = chance(0.5) ? 1 : 0;
    size_t memoLength = chance(0.2) ? between(1, 3000) : memoLengths[between(0, 13)];
    if (!splitTerminators && memoLength % 512 == 511) ++memoLength;
    // dbfread stops a dBase IV memo at the first 1F byte, also inside the next value's length
    // word that it over-reads: no length word holds one, so where its read ends stays certain.
    while (HasByte1F(static_cast<uint32_t>(memoLength + 8))) ++memoLength;
    r.Notes = RandomBytes(rng, memoLength, !dbase3Memo);
    r.Deleted = chance(0.125);
  }
  // Perl XBase reads a dBase IV memo as empty when its last byte is the memo file's last
  // byte, which happens when the last value written fills its last block exactly (504
  // bytes in one block): keep the last value one byte off that size.
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    if (r->Notes.empty()) continue;
    if ((r->Notes.size() + 8) % 512 == 0) r->Notes += 'x';
    break;
  }
  return rows;
}

std::string DateText(int32_t daysSince1899) {
  // 1899-12-30 is day 0; walk the civil calendar from 1970-01-01 (day 25569).
  int64_t days = daysSince1899 - 25569 + 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

std::string AmountText(int64_t thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(std::llabs(thousandths) / 1000), static_cast<long long>(std::llabs(thousandths) % 1000));
  return text;
}

std::string Md5Prefix(const std::string& bytes);  // below

std::string ExpectedCanon(const std::vector<TRow>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    if (r.Deleted) continue;
    std::string name = r.Name;
    name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out += std::to_string(i + 1) + "\t" + name + "\t" + (r.HasAmount ? AmountText(r.AmountThousandths) : "") + "\t" +
           (r.HasQty ? std::to_string(r.Qty) : "") + "\t" + (r.SinceDays >= 0 ? DateText(r.SinceDays) : "") + "\t" +
           (r.Active < 0 ? "" : r.Active ? "T" : "F") + "\t" +
           (r.Notes.empty() ? "" : std::to_string(r.Notes.size()) + ":" + Md5Prefix(r.Notes)) + "\n";
  }
  return out;
}

// MD5 of a text through the system's md5sum, which no part of the engine uses.
std::string Md5Prefix(const std::string& bytes) {
  TTempDir dir;
  const std::string file = dir / "bytes";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return RunProcess({"md5sum", file}).Out.substr(0, 8);
}

// The indexes the second test gives a table: three tags of its production index OURS.MDX
// and a single-index file QTY.NDX beside it, made as the dataset makes them.
struct TIndexPlan {
  const char* Name;        // tag name, or the single-index file's name
  const char* Expression;
};
const TIndexPlan kIndexes[] = {
    {"NAME", "NAME"}, {"AMOUNT", "AMOUNT"}, {"SINCE", "DTOS(SINCE)"}, {"QTY.NDX", "QTY"}};

// Writes the rows through our table file: created exclusively at the given level with its
// indexes (when asked), then, reopened in `mode`, records appended one by one, each kept in
// every index by the table; memos through the memo file, deletions as the dataset makes them.
void WriteTable(const std::string& path, dbf::TXBaseVersion level, const std::vector<TRow>& rows,
                bool withIndexes, dbf::TPagedFileMode mode) {
  dbf::TDbfFieldDefs defs;
  defs.SetDbfVersion(level);
  const struct { const char* Name; char Type; int Size; int Decimals; } fields[] = {
      {"NAME", 'C', 25, 0}, {"AMOUNT", 'N', 12, 3}, {"QTY", 'N', 5, 0}, {"SINCE", 'D', 8, 0},
      {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};
  for (const auto& f : fields) {
    dbf::TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = f.Name;
    // Length and decimals first: the native type derives the dataset type from them.
    def->ApplySize(f.Size);
    def->ApplyPrecision(f.Decimals);
    def->ApplyNativeFieldType(f.Type);
  }
  const std::string ndx = (std::filesystem::path(path).parent_path() / "QTY.NDX").string();
  {
    dbf::TDbfFile table;
    table.AssignFileName(path);
    table.SetPagedMode(dbf::pfExclusiveCreate);
    table.SetCreateIfMissing(true);
    table.SetFileVersion(level);
    OpenTable(table);
    table.WriteNewTableLayout(defs, 512);
    if (withIndexes) {
      for (const TIndexPlan& plan : kIndexes) {
        const bool single = std::string(plan.Name).find('.') != std::string::npos;
        dbf::OpenOrCreateIndex(table, single ? ndx : plan.Name, plan.Expression, true, {});
      }
    }
    table.CloseTableFile();
  }
  dbf::TDbfFile table;
  table.AssignFileName(path);
  table.SetPagedMode(mode);
  OpenTable(table);
  if (withIndexes) {
    ASSERT_NE(table.ProductionIndex(), nullptr);
    dbf::OpenOrCreateIndex(table, ndx, "", false, {});
  }
  std::vector<uint8_t> record(table.RecordSize() + 1);
  for (const TRow& r : rows) {
    table.CopyBlankRecord(record.data());
    table.EncodeFieldValue(0, platform::ftString, record.data(), r.Name.c_str(), false);
    const double amount = static_cast<double>(r.AmountThousandths) / 1000.0;
    table.EncodeFieldValue(1, platform::ftFloat, record.data(), r.HasAmount ? &amount : nullptr, false);
    table.EncodeFieldValue(2, platform::ftInteger, record.data(), r.HasQty ? &r.Qty : nullptr, false);
    const double since = r.SinceDays;
    table.EncodeFieldValue(3, platform::ftDate, record.data(), r.SinceDays >= 0 ? &since : nullptr, false);
    const int16_t active = static_cast<int16_t>(r.Active);
    table.EncodeFieldValue(4, platform::ftBoolean, record.data(), r.Active >= 0 ? &active : nullptr, false);
    int32_t block = 0;
    if (!r.Notes.empty()) table.MemoFile()->WriteMemoChain(block, 0, r.Notes);
    table.EncodeFieldValue(5, platform::ftInteger, record.data(), block > 0 ? &block : nullptr, false);
    const int32_t n = table.StoreNewRecord(record.data());
    if (r.Deleted) {
      table.LockRecordForEdit(n, record.data());
      record[0] = '*';
      table.WriteRecordAndUnlock(n, record.data());
    }
  }
  table.CloseTableFile();
}

struct TLevelCase {
  const char* Label;
  dbf::TXBaseVersion Level;
  uint8_t VersionByte;
  bool SplitTerminators;  // dBase III memos whose terminator crosses a block: not for Perl
  dbf::TPagedFileMode Mode;  // how the records are appended
};

const TLevelCase kLevels[] = {
    {"level 3 with a dBase III memo, exclusive", dbf::xBaseIII, 0x83, false, dbf::pfExclusiveOpen},
    {"level 3, memo terminators across blocks", dbf::xBaseIII, 0x83, true, dbf::pfExclusiveOpen},
    {"level 4 with a dBase IV memo, shared", dbf::xBaseIV, 0x8B, false, dbf::pfReadWriteOpen},
};

TEST(InteropWriteTest, OtherProgramsReadOurTablesAsWritten) {
  for (const std::string& missing : {MissingPerlXBase(), MissingDbfread()}) {
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  for (const TLevelCase& c : kLevels) {
    SCOPED_TRACE(std::string(c.Label) + ", seed " + RunSeed());
    TTempDir dir;
    const std::string table = dir / "OURS.DBF";
    const std::vector<TRow> rows = RandomRows(static_cast<unsigned>(std::stoul(RunSeed())), 300, c.Level == dbf::xBaseIII, c.SplitTerminators);
    WriteTable(table, c.Level, rows, false, c.Mode);
    if (HasFatalFailure()) return;
    ASSERT_EQ(static_cast<uint8_t>(ReadFile(table).at(0)), c.VersionByte);
    const std::string expected = ExpectedCanon(rows);

    if (!c.SplitTerminators) {
      const TRunResult perl = RunProcess({"perl", Script("canon_dump.pl"), table});
      ASSERT_EQ(perl.ExitCode, 0) << perl.Err;
      EXPECT_EQ(CompareCanon(expected, perl.Out), "") << "Perl XBase";
    }
    const TRunResult dbfread = RunProcess({Python(), Script("canon_dbfread.py"), table});
    ASSERT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
    EXPECT_EQ(CompareCanon(expected, dbfread.Out), "") << "python3-dbfread";
    const TRunResult ours = RunProcess({DbfCanonPath(), table});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
    EXPECT_EQ(CompareCanon(expected, ours.Out), "") << "dbf-canon";
  }
}

// Expected walk lines of one tag, for every record (deleted ones keep their keys).
std::vector<std::string> ExpectedTagLines(const std::vector<TRow>& rows, const std::string& tag) {
  struct TEntry {
    double Number;
    std::string Text;
    std::string Line;
  };
  std::vector<TEntry> entries;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    TEntry e{0, "", ""};
    if (tag == "MDX:NAME") {
      e.Text = r.Name.substr(0, r.Name.find_last_not_of(' ') + 1);
    } else if (tag == "MDX:AMOUNT") {
      e.Number = r.HasAmount ? static_cast<double>(r.AmountThousandths) / 1000.0 : 0;
    } else if (tag == "MDX:SINCE") {
      // DTOS of a blank date is eight blanks, as other dBase programs key it; walks trim them.
      e.Text = r.SinceDays >= 0 ? DateText(r.SinceDays) : "";
    } else {
      e.Number = r.HasQty ? r.Qty : 0;
    }
    if (tag == "MDX:AMOUNT" || tag == "NDX:QTY") {
      char text[64];
      std::snprintf(text, sizeof text, "%.10g", e.Number);
      e.Text = text;
    }
    e.Line = tag + "\t" + e.Text + "\t" + std::to_string(i + 1);
    entries.push_back(e);
  }
  const bool numeric = tag == "MDX:AMOUNT" || tag == "NDX:QTY";
  std::stable_sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
    return numeric ? a.Number < b.Number : a.Text < b.Text;
  });
  std::vector<std::string> lines;
  for (const TEntry& e : entries) lines.push_back(e.Line);
  return lines;
}

// The lines of one tag of a walk.
std::string TagLines(const std::string& walk, const std::string& tag) {
  std::string lines;
  for (const std::string& line : SplitLines(walk)) {
    if (line.rfind(tag + "\t", 0) == 0) lines += line + "\n";
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(InteropWriteTest, OtherProgramsWalkOurIndexesInKeyOrder) {
  if (const std::string missing = MissingPerlXBase(); !missing.empty()) GTEST_SKIP() << missing;
  for (const TLevelCase& c : kLevels) {
    if (c.SplitTerminators) continue;
    SCOPED_TRACE(std::string(c.Label) + ", seed " + RunSeed());
    TTempDir dir;
    const std::string table = dir / "OURS.DBF";
    const std::vector<TRow> rows = RandomRows(static_cast<unsigned>(std::stoul(RunSeed())) + 1, 400,
                                              c.Level == dbf::xBaseIII, false);
    WriteTable(table, c.Level, rows, true, c.Mode);
    if (HasFatalFailure()) return;
    const TRunResult perl = RunProcess({"perl", Script("walk_index.pl"), table, dir / "QTY.NDX"});
    ASSERT_EQ(perl.ExitCode, 0) << perl.Err;
    const TRunResult ours = RunProcess({DbfCanonPath(), "--walk", table, dir / "QTY.NDX"});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
    EXPECT_EQ(CompareWalk(perl.Out, ours.Out), "") << "Perl XBase against dbf-canon";
    for (const char* tag : {"MDX:NAME", "MDX:AMOUNT", "MDX:SINCE", "NDX:QTY"}) {
      SCOPED_TRACE(tag);
      std::vector<std::string> expected = ExpectedTagLines(rows, tag);
      const std::string walked = TagLines(perl.Out, tag);
      if (std::string(tag) == "MDX:NAME") {
        // Text keys follow the table's collation: compare the entries, not their order.
        std::vector<std::string> got = SplitLines(walked);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Joined(expected), Joined(got));
      } else {
        EXPECT_EQ(CompareWalk(Joined(expected), walked), "");
      }
    }
    // The canonical dump is unchanged by the indexes.
    const TRunResult canon = RunProcess({"perl", Script("canon_dump.pl"), table});
    EXPECT_EQ(CompareCanon(ExpectedCanon(rows), canon.Out), "");
  }
}

}  // namespace
}  // namespace interop
