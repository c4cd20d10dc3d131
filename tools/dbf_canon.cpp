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
//     The walk is the table dataset's own (its index cursor, opened read-only), with its
//     checks: damage it meets (an .mdx that lost its tags, an index that a change left
//     half-made, an entry of a record the table does not hold, an entry met twice, a walk
//     that does not count the table's records, ...) ends the walk with the dataset's
//     message and exit code 1, and nothing is printed.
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

// The text of a key as the index stores it (`type` its tag's key type letter).
std::string KeyText(const std::string& stored, char type, bool mdx, bool dateField) {
  const auto* key = reinterpret_cast<const uint8_t*>(stored.data());
  switch (type) {
    case 'N':
    case 'F':
      if (stored.size() < (mdx ? 10u : 8u)) return "";
      if (mdx) return NumberText(PackedDecimalValue(key));
      return dateField ? JulianDayText(LittleEndianDouble(key)) : NumberText(LittleEndianDouble(key));
    case 'D':
      if (stored.size() < 8) return "";
      return JulianDayText(LittleEndianDouble(key));
    default: {
      size_t end = stored.size();
      while (end > 0 && (key[end - 1] == ' ' || key[end - 1] == 0)) --end;
      return stored.substr(0, end);
    }
  }
}

// Walks one tag (an .ndx: tagName empty) through the dataset's index cursor, which
// raises the damaged-index error on what it meets; the lines go to `out`.
void WalkTag(dbf::TDbfFile& table, dbf::TMaintainedIndex& index, const std::string& tagName, const std::string& label,
             bool dateField, std::string& out) {
  std::unique_ptr<dbf::TDatasetIndexCursor> cursor = dbf::MakeIndexCursor(table, index, tagName);
  if (!cursor) return;
  const char type = cursor->KeyType();
  const bool mdx = index.File().IsMdx();
  cursor->GoToStart();
  while (cursor->StepForward()) {
    out += label + "\t" + KeyText(cursor->CurrentKey(), type, mdx, dateField) + "\t" +
           std::to_string(cursor->PhysicalPosition()) + "\n";
  }
}

std::string Walk(dbf::TDbfFile& table, const std::vector<std::string>& singleFiles) {
  std::string out;
  if (auto* production = dynamic_cast<dbf::TMaintainedIndex*>(table.ProductionIndex())) {
    // An .mdx that lost its tags (empty, cut inside its header) shows no tag: said so.
    production->File().RequireTagsKept();
    for (const std::string& tag : production->TagNames()) WalkTag(table, *production, tag, "MDX:" + tag, false, out);
  }
  for (const std::string& name : singleFiles) {
    dbf::OpenOrCreateIndex(table, name, "", false, 0);
    dbf::TMaintainedIndex* ndx = dbf::IndexFileByName(table, name);
    if (!ndx) continue;
    ndx->File().RequireTagsKept();
    // dBase III keeps the keys of a date field as Julian day numbers.
    const std::string expression = platform::TrimControls(ndx->File().TagExpressionText());
    const dbf::TDbfFieldDef* field = table.TableFields().FindFieldDef(expression);
    WalkTag(table, *ndx, "", "NDX:" + UpperAscii(std::filesystem::path(name).stem().string()),
            field && field->NativeFieldType() == 'D', out);
  }
  return out;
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
    // A walk follows the stored order whatever the collation.
    table.OnLocaleError = [](dbf::TDbfLocaleError, dbf::TDbfLocaleErrorSolution& solution) {
      solution = dbf::lsBinary;
    };
    OpenTable(table);
    if (walk) {
      // Printed only once the whole walk passed its checks.
      const std::string out = Walk(table, std::vector<std::string>(args.begin() + 1, args.end()));
      std::fwrite(out.data(), 1, out.size(), stdout);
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
