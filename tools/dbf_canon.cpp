// dbf-canon: prints a table, or the tags of its indexes, in the canonical text form that
// the cross-checks compare with the dumps of other dBase programs. A developer tool, not
// part of the program; it opens every file read-only.
//
//   dbf-canon TABLE
//     One line per live record, in record-number order, fields separated by a tab:
//       RECNO (from 1), then every field in table order:
//       C      the raw bytes, blanks trimmed at both ends (no code-page conversion)
//       N, F   the number with exactly the field's declared decimals ("1.01", "2100")
//       L      T or F; empty when blank or '?' (not set)
//       D      YYYYMMDD; empty when blank
//       M, G, B  LENGTH:MD5 of the memo's raw bytes, MD5 as its first 8 hex digits;
//              empty for an empty memo
//       others integers in decimal, floats with up to 15 significant digits,
//              date-times YYYYMMDDhhmmss, anything else as hex bytes
//
//   dbf-canon --walk TABLE [INDEXFILE...]
//     Every tag of the table's production index (tag-table order), then each named
//     single-index file, in key order, one entry a line:  FORMAT:TAG <TAB> KEY <TAB> RECNO
//     An index file that a change of this engine left half-made (its change mark is
//     on disk) is refused with the damaged-index error.
//       FORMAT  MDX or NDX; an NDX's tag is its file name without extension, upper case
//       KEY     character keys raw with trailing blanks removed; numeric keys with up to
//               10 significant digits; date keys YYYYMMDD
//     Key bytes by the tag's key type letter:
//       'C'  text of the key length
//       'N'  MDX: 12-byte packed decimal (byte 0 = exponent + 0x34, byte 1 bit 0x80 =
//            negative, bytes 2-9 BCD digits, first digit in the high nibble:
//            value 0.d1d2... x 10^exponent); NDX: 8-byte little-endian IEEE double
//       'D'  8-byte little-endian IEEE double holding the Julian day number
//     A numeric NDX key whose expression is one D field is a Julian day number too.
//
// Exit code 0 on success, 1 on an engine error (message on stderr), 2 on bad usage.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"
#include "engine/index/index_file.h"
#include "engine/index/index_maintenance.h"
#include "engine/table/table_index_files.h"
#include "platform/text/text.h"
#include "tools/canon_dump.h"

namespace {

using canon::Ymd;
using platform::UpperAscii;

// Julian day number of 1970-01-01.
constexpr int64_t kJulianDayOf1970 = 2440588;

// --- Tag walks ---

std::string NumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return std::strcmp(text, "-0") == 0 ? "0" : text;
}

// Reads every BCD digit of bytes 2-9: the digit count in byte 1 differs between writers
// (this engine writes 8 x digit bytes + 1, others 4 x digits + 1), unused digits are 0.
double PackedDecimalValue(const uint8_t* key) {
  std::string digits = "0.";
  for (int i = 2; i < 10; ++i) {
    digits += static_cast<char>('0' + (key[i] >> 4));
    digits += static_cast<char>('0' + (key[i] & 0x0F));
  }
  const double value = std::strtod(digits.c_str(), nullptr) * std::pow(10.0, int(key[0]) - 0x34);
  return (key[1] & 0x80) ? -value : value;
}

double LittleEndianDouble(const uint8_t* key) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | key[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string JulianDayText(double julianDay) {
  return Ymd(static_cast<int64_t>(std::floor(julianDay)) - kJulianDayOf1970);
}

// The key text of the current entry of the current tag.
std::string KeyText(const dbf::TIndexFile& index, bool dateField) {
  const uint8_t* key = index.EntryKey();
  const int length = index.TagKeyLength();
  switch (index.TagKeyType()) {
    case 'N':
    case 'F':
      if (index.IsMdx()) return NumberText(PackedDecimalValue(key));
      return dateField ? JulianDayText(LittleEndianDouble(key)) : NumberText(LittleEndianDouble(key));
    case 'D':
      return JulianDayText(LittleEndianDouble(key));
    default: {
      int end = length;
      while (end > 0 && (key[end - 1] == ' ' || key[end - 1] == 0)) --end;
      return std::string(reinterpret_cast<const char*>(key), end);
    }
  }
}

void WalkCurrentTag(dbf::TIndexFile& index, const std::string& label, bool dateField) {
  std::string line;
  index.GoToFirstEntry();
  while (index.StepForwardEntry()) {
    line = label + "\t" + KeyText(index, dateField) + "\t" + std::to_string(index.EntryRecordNumber()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

// Opens an index file of the table read-only; its tags load whatever the collation,
// since a walk follows the stored order and compares no keys. A file whose change
// mark is on disk is refused: a change of it was cut short, its trees may be half-made.
std::unique_ptr<dbf::TIndexFile> OpenIndexFile(dbf::TDbfFile& table, const std::string& name) {
  auto index = std::make_unique<dbf::TIndexFile>(nullptr);
  index->AssignFileName(name);
  index->SetPagedMode(dbf::pfReadOnly);
  index->SetTableLanguage(table.HeaderLanguageByte(), table.FileVersion());
  index->SetCodePage(table.ActiveCodePage());
  index->SetOnLocaleError([](dbf::TDbfLocaleError, dbf::TDbfLocaleErrorSolution& solution) {
    solution = dbf::lsBinary;
  });
  index->OpenNdxOrMdx();
  if (dbf::ChangeMarkOnDisk(*index))
    throw dbf::EDbfError(dbf::FormatMessage(dbf::STRING_INDEX_CORRUPT, {name, dbf::STRING_INDEX_CHANGE_INTERRUPTED}));
  return index;
}

// The production index: the table's name with extension .mdx in any letter case, when
// the header's production index flag (byte 28) is set.
std::string ProductionIndexName(const dbf::TDbfFile& table) {
  namespace fs = std::filesystem;
  if (table.HeaderSize() < 32 || table.HeaderBuffer()[28] == 0) return "";
  const fs::path path(table.PagedFileName());
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string stem = path.stem().string();
  for (const char* ext : {".mdx", ".MDX"}) {
    if (fs::exists(folder / (stem + ext))) return (folder / (stem + ext)).string();
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().stem() == stem && UpperAscii(entry.path().extension().string()) == ".MDX")
      return entry.path().string();
  }
  return "";
}

void PrintWalk(dbf::TDbfFile& table, const std::vector<std::string>& singleFiles) {
  const std::string production = ProductionIndexName(table);
  if (!production.empty()) {
    std::unique_ptr<dbf::TIndexFile> mdx = OpenIndexFile(table, production);
    for (int tag = 0; tag < mdx->TagCount(); ++tag) {
      mdx->SelectTag(tag);
      WalkCurrentTag(*mdx, "MDX:" + mdx->CurrentTagName(), false);
    }
    mdx->ShutIndexFile();
  }
  for (const std::string& name : singleFiles) {
    std::unique_ptr<dbf::TIndexFile> ndx = OpenIndexFile(table, name);
    ndx->SelectTag(0);
    // dBase III keeps the keys of a date field as Julian day numbers.
    const std::string expression = platform::TrimControls(ndx->TagExpressionText());
    const dbf::TDbfFieldDef* field = table.TableFields().FindFieldDef(expression);
    WalkCurrentTag(*ndx, "NDX:" + UpperAscii(std::filesystem::path(name).stem().string()),
                   field && field->NativeFieldType() == 'D');
    ndx->ShutIndexFile();
  }
}

int Usage() {
  std::fprintf(stderr, "usage: dbf-canon TABLE\n       dbf-canon --walk TABLE [INDEXFILE...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool walk = !args.empty() && args[0] == "--walk";
  if (walk) args.erase(args.begin());
  if (args.empty() || (!walk && args.size() != 1)) return Usage();
  try {
    dbf::TDbfFile table;
    table.AssignFileName(args[0]);
    table.SetPagedMode(dbf::pfReadOnly);
    OpenTable(table);
    if (walk) {
      PrintWalk(table, std::vector<std::string>(args.begin() + 1, args.end()));
    } else {
      const std::string dump = canon::DumpTable(table);
      std::fwrite(dump.data(), 1, dump.size(), stdout);
    }
    table.CloseTableFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbf-canon: %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
