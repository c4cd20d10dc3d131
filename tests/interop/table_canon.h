// The canonical dump of a table as the interop tools print it (see
// shared/fixtures/peers/README.md): one line per live record, the record
// number, then each field: C trimmed (raw bytes), N/F with the declared
// decimals, L as T/F, D as YYYYMMDD, M as LENGTH:first 8 hex digits of its MD5;
// empty for no value. Shared by the fixture tests and the interop tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/table_file.h"

namespace dbf::testing {

using platform::ftBoolean;
using platform::ftDate;
using platform::ftFloat;
using platform::ftInteger;
using platform::ftString;

// MD5 (RFC 1321), for the memo digests of the canonical dump.
inline std::string Md5Hex(const std::string& data) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::string msg = data;
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<char>(bits >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + off + 4 * i);
      w[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) { f = (b & c) | (~b & d); g = i; }
      else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
      else { f = c ^ (b | ~d); g = (7 * i) % 16; }
      uint32_t t = d;
      d = c;
      c = b;
      uint32_t x = a + f + k[i] + w[g];
      b = b + ((x << r[i]) | (x >> (32 - r[i])));
      a = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
  }
  char out[33];
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xFF);
  return std::string(out, 32);
}

inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The canonical dump of one table (see the fixtures' README).
inline std::string CanonicalDump(const std::string& tableName) {
  TDbfFile table;
  table.AssignFileName(tableName);
  table.SetPagedMode(pfReadOnly);
  table.OpenTableFile();
  std::ostringstream out;
  std::vector<uint8_t> record(table.RecordSize());
  const TDbfFieldDefs& fields = table.TableFields();
  for (int r = 1; r <= table.StoredRecordCount(); ++r) {
    table.ReadRecord(r, record.data());
    if (record[0] == '*') continue;
    out << r;
    for (int i = 0; i < fields.Count(); ++i) {
      const TDbfFieldDef& def = *fields.FieldDefAt(i);
      out << '\t';
      switch (def.NativeFieldType()) {
        case 'N':
        case 'F': {
          double v = 0;
          if (table.DecodeFieldValue(def, ftFloat, record.data(), &v, false)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", def.Precision(), v);
            out << text;
          }
          break;
        }
        case 'L': {
          int16_t v = 0;
          if (table.DecodeFieldValue(def, ftBoolean, record.data(), &v, false)) out << (v ? 'T' : 'F');
          break;
        }
        case 'D': {
          std::string text(def.Size() + 1, '\0');
          if (table.DecodeFieldValue(def, ftDate, record.data(), nullptr, false)) {
            table.DecodeFieldValue(def, ftString, record.data(), text.data(), false);
            out << Trim(text.c_str());
          }
          break;
        }
        case 'M': {
          int32_t block = 0;
          if (!table.DecodeFieldValue(def, ftInteger, record.data(), &block, false)) break;
          std::string memo;
          table.MemoFile()->ReadMemoChain(block, memo);
          if (!memo.empty()) out << memo.size() << ':' << Md5Hex(memo).substr(0, 8);
          break;
        }
        default: {
          std::string text(def.Size() + 1, '\0');
          table.DecodeFieldValue(def, ftString, record.data(), text.data(), false);
          out << Trim(text.c_str());
        }
      }
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace dbf::testing
