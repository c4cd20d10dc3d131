// The canonical dump of a table: one line per live record, the record number and every field
// in table order, separated by tabs (C trimmed raw bytes, N/F with the declared decimals, L as
// T/F, D as YYYYMMDD, memos as LENGTH:first 8 hex digits of their MD5, empty for no value).
// The form the cross-checks with other dBase programs compare; drawn in full in dbf_canon.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/file/table_file.h"

namespace canon {

// Dump of an open table (with its memo file).
std::string DumpTable(dbf::TDbfFile& table);
// Opens the table read-only and dumps it; raises the engine's errors.
std::string DumpTable(const std::string& fileName);

// One field of a record in canonical form.
std::string FieldText(dbf::TDbfFile& table, const dbf::TDbfFieldDef& def, const uint8_t* record);
// YYYYMMDD of a count of days since 1970-01-01.
std::string Ymd(int64_t daysSince1970);
// MD5 of bytes as 32 lower-case hex digits.
std::string Md5Hex(std::string_view data);

}  // namespace canon
