/*
 * Builds and fills the benchmark customer table. CreateCustomerTable defines the seven fields,
 * deletes any earlier files, creates the table with its three index tags and closes it.
 * OpenCustomerTable reopens the table in a given mode and refuses a table without a production
 * index. TCustomerAppender then writes records one at a time from their number i and the planned
 * total n. TagCursor gives a cursor for reading a tag in key order. The expected order of calls is
 * create, open, append, then read through cursors.
 */
#include "tools/cust_workload.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "engine/index/index_maintenance.h"
#include "engine/table/table_index_files.h"

namespace kvbench {
namespace {

// The exact length matters: NOTES sizes are stated as multiples of 48 bytes, so the static_assert
// stops an edit of the text from silently changing them.
const char kMemoLine[] = "Memo text line for record, block-spanning data. ";
static_assert(sizeof kMemoLine - 1 == 48, "the memo line is 48 bytes");

// Field numbers of CUST.DBF.
enum { fCustNo, fName, fCity, fSince, fBalance, fActive, fNotes };

// TDateTime (days since 1899-12-30) of a civil date (Howard Hinnant's days_from_civil).
double DateOf(int year, int month, int day) {
  // A date in January or February counts toward the previous year, so the leap day falls at the
  // end of a March-based year. For example, 2024-01-01 becomes year 2023 with doy 306 and doe
  // 8706, which gives 5 x 146097 + 8706 - 719468 = 19723 days since 1970, plus 25569 = 45292.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

}  // namespace

std::string TablePath(const std::string& dir) { return (std::filesystem::path(dir) / "CUST.DBF").string(); }
std::string MdxPath(const std::string& dir) { return (std::filesystem::path(dir) / "CUST.MDX").string(); }

// For n = 300, record 1 gets 300 x 7 = 2100 and record 300 gets 7. Each value (n - i + 1) x 7 is
// at most 142857 x 7 = 999999, which is below the modulus, so the values never wrap and stay
// distinct for the unique CUSTNO tag.
int32_t CustNoOf(int64_t i, int64_t n) { return static_cast<int32_t>((n - i + 1) * 7 % 1000003); }

void CreateCustomerTable(const std::string& dir) {
  dbf::TDbfFieldDefs defs;
  defs.SetDbfVersion(dbf::xBaseIV);
  const struct { const char* Name; char Type; int Size; int Decimals; } fields[] = {
      {"CUSTNO", 'N', 6, 0}, {"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0}, {"SINCE", 'D', 8, 0},
      {"BALANCE", 'N', 10, 2}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};
  for (const auto& f : fields) {
    dbf::TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = f.Name;
    def->ApplySize(f.Size);  // length and decimals first: the native type derives the dataset type from them
    def->ApplyPrecision(f.Decimals);
    def->ApplyNativeFieldType(f.Type);
  }
  // Both spellings of the memo and index names are removed because a case-sensitive file system
  // treats them as different files. A missing file is not an error.
  std::error_code ignored;
  for (const char* name : {"CUST.DBF", "CUST.DBT", "CUST.MDX", "CUST.dbt", "CUST.mdx"})
    std::filesystem::remove(std::filesystem::path(dir) / name, ignored);
  dbf::TDbfFile table;
  table.AssignFileName(TablePath(dir));
  table.SetPagedMode(dbf::pfExclusiveCreate);
  table.SetCreateIfMissing(true);
  table.SetFileVersion(dbf::xBaseIV);
  OpenTable(table);
  table.WriteNewTableLayout(defs, 512);
  // The tags can only be made once the layout is written, because their expressions name its
  // fields.
  dbf::OpenOrCreateIndex(table, "CUSTNO", "CUSTNO", true, {});
  dbf::OpenOrCreateIndex(table, "NAME", "UPPER(NAME)", true, {});
  dbf::OpenOrCreateIndex(table, "SINCE", "DTOS(SINCE)", true, {});
  // The table is left closed, so the caller must reopen it with OpenCustomerTable before
  // appending.
  table.CloseTableFile();
}

void OpenCustomerTable(dbf::TDbfFile& table, const std::string& dir, dbf::TPagedFileMode mode) {
  table.AssignFileName(TablePath(dir));
  table.SetPagedMode(mode);
  OpenTable(table);
  // This catches a CUST.DBF that was made some other way and has no CUST.MDX, before any tag
  // lookup fails.
  if (!table.ProductionIndex()) throw std::runtime_error("CUST.DBF has no production index (make it with dbf-bench append)");
}

std::unique_ptr<dbf::TIndexCursor> TagCursor(dbf::TDbfFile& table, const std::string& tag) {
  dbf::TMaintainedIndex* index = dbf::IndexFileByName(table, tag);
  if (!index) throw std::runtime_error("CUST.DBF has no tag " + tag + " (make it with dbf-bench append)");
  return std::make_unique<dbf::TIndexCursor>(table, *index, tag);
}

TCustomerAppender::TCustomerAppender(dbf::TDbfFile& table, int64_t n)
    : table_(table), n_(n), record_(table.RecordSize() + 1) {}

int32_t TCustomerAppender::Append(int64_t i) {
  uint8_t* record = record_.data();
  // Each record starts from the blank record, so a field left unset, such as NOTES when i mod 4 !=
  // 1, holds the blank value rather than the previous record's.
  table_.CopyBlankRecord(record);
  const int32_t custNo = CustNoOf(i, n_);
  table_.EncodeFieldValue(fCustNo, platform::ftInteger, record, &custNo, false);
  char name[40];
  // For example, with n = 300 and i = 1 the name is "Kunde 00037 M\x81ller", since 37 mod 300 =
  // 37.
  std::snprintf(name, sizeof name, "Kunde %05lld M\x81ller", static_cast<long long>(i * 37 % n_));
  table_.EncodeFieldValue(fName, platform::ftString, record, name, false);
  table_.EncodeFieldValue(fCity, platform::ftString, record, i % 2 ? "K\x94ln" : "Berlin", false);
  // For example, i = 13 gives month 1 + 13 mod 12 = 2 and day 1 + 13 mod 28 = 14. Capping the day
  // at 28 keeps every month valid.
  const double since = DateOf(2024, static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28));
  table_.EncodeFieldValue(fSince, platform::ftDate, record, &since, false);
  const double balance = static_cast<double>(i) + static_cast<double>(i % 100) / 100.0;
  table_.EncodeFieldValue(fBalance, platform::ftFloat, record, &balance, false);
  const int16_t active = i % 3 != 0;
  table_.EncodeFieldValue(fActive, platform::ftBoolean, record, &active, false);
  // i = 1 writes 2 lines (96 bytes) and i = 5 writes 6 lines (288 bytes). memo_ is cleared first
  // because the buffer is reused across calls. The block number that the memo write fills into
  // `block` is what NOTES stores.
  if (i % 4 == 1) {
    memo_.clear();
    for (int64_t k = 0; k < 1 + i % 7; ++k) memo_ += kMemoLine;
    int32_t block = 0;
    table_.MemoFile()->WriteMemoChain(block, 0, memo_);
    table_.EncodeFieldValue(fNotes, platform::ftInteger, record, &block, false);
  }
  return table_.StoreNewRecord(record);
}

}  // namespace kvbench
