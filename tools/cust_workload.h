// The customer table of the engine benchmarks (dbf-bench and bench/): CUST.DBF at level 4
// with its production index CUST.MDX, and the values of its records, which are those of
// the peer fixture xb4-mdx. Used by developer tools only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "engine/file/table_file.h"
#include "engine/index/index_cursor.h"

namespace kvbench {

// DIR/CUST.DBF and DIR/CUST.MDX.
std::string TablePath(const std::string& dir);
std::string MdxPath(const std::string& dir);

// Creates DIR/CUST.DBF, replacing any earlier one, with the fields CUSTNO N(6,0),
// NAME C(30), CITY C(20), SINCE D, BALANCE N(10,2), ACTIVE L, NOTES M and the tags
// CUSTNO (CUSTNO), NAME (UPPER(NAME)), SINCE (DTOS(SINCE)); leaves it closed and empty.
void CreateCustomerTable(const std::string& dir);

// Opens DIR/CUST.DBF in `mode`; the table file opens its production index, which the
// index layer keeps in step with every record change.
void OpenCustomerTable(dbf::TDbfFile& table, const std::string& dir, dbf::TPagedFileMode mode);

// A cursor over `tag` in key order, as the table dataset walks and searches. Raises when
// the table has no such tag.
std::unique_ptr<dbf::TIndexCursor> TagCursor(dbf::TDbfFile& table, const std::string& tag);

// CUSTNO of record i (from 1) of a table of n records: (n - i + 1) x 7 mod 1000003.
// REQUIRES: n <= kMaxRecords, so that the value fits N(6,0).
int32_t CustNoOf(int64_t i, int64_t n);
inline constexpr int64_t kMaxRecords = 142857;

// Appends record i of a table of n records, through TDbfFile::StoreNewRecord.
class TCustomerAppender {
 public:
  TCustomerAppender(dbf::TDbfFile& table, int64_t n);
  // Record i holds CUSTNO as above; NAME "Kunde %05d M\x81ller" of (i x 37) mod n; CITY
  // "K\x94ln" for odd i, else "Berlin"; SINCE 2024-(1 + i mod 12)-(1 + i mod 28); BALANCE
  // i + (i mod 100) / 100; ACTIVE unless i mod 3 = 0; NOTES, when i mod 4 = 1,
  // (1 + i mod 7) times the 48-byte line "Memo text line for record, block-spanning data. ".
  // Answers the new record number.
  int32_t Append(int64_t i);

 private:
  dbf::TDbfFile& table_;
  int64_t n_;                    // Records the table is meant to get
  std::vector<uint8_t> record_;  // Record buffer
  std::string memo_;             // Memo value buffer
};

}  // namespace kvbench
