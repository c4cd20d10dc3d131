// Canonical text form of a table, shared by dbf-canon and the tests that compare our reading
// with other dBase programs (the form is drawn at the top of dbf_canon.cpp).
#include "tools/canon_dump.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/table/table_index_files.h"

namespace canon {
namespace {

// --- MD5 (RFC 1321), for the memo fingerprints ---

class TMd5 {
 public:
  TMd5() = default;
  // Bytes collect in block_ and each full 64-byte block is transformed at once. bytes_ counts
  // every byte added, including the padding that HexDigest adds itself.
  void Add(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      block_[fill_++] = data[i];
      if (fill_ == 64) {
        Transform();
        fill_ = 0;
      }
    }
    bytes_ += length;
  }
  // Hex text of the digest; the object is used up.
  std::string HexDigest() {
    // The bit length is taken before padding, because the padding calls to Add also raise bytes_.
    const uint64_t bits = bytes_ * 8;
    const uint8_t pad = 0x80;
    Add(&pad, 1);
    const uint8_t zero = 0;
    while (fill_ != 56) Add(&zero, 1);
    // The message length goes in low byte first, and the eight bytes bring fill_ from 56 to 64,
    // which triggers the last Transform.
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
    Add(length, 8);
    std::string hex;
    char digits[3];
    // Each state word is printed low byte first, which gives the usual 32 lower-case hex digits.
    for (uint32_t word : state_) {
      for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
        hex += digits;
      }
    }
    return hex;
  }

 private:
  // Every c comes from S, which holds 4 to 23, so neither shift is ever by 32.
  static uint32_t Rotate(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Transform() {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      // The top byte is widened to uint32_t before the shift by 24, because a uint8_t promotes to
      // int and a byte of 0x80 or more would overflow it.
      m[i] = block_[4 * i] | (block_[4 * i + 1] << 8) | (block_[4 * i + 2] << 16) |
             (static_cast<uint32_t>(block_[4 * i + 3]) << 24);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // There are four rounds of 16 steps, each with its own mixing function f and its own order g
    // of message words.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The registers rotate one place, with the new value going into b.
      const uint32_t next = d;
      d = c;
      c = b;
      b = b + Rotate(a + f + K[i] + m[g], S[i]);
      a = next;
    }
    // Adding the block's result onto the state makes each block's digest depend on every block
    // before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint8_t block_[64] = {};
  size_t fill_ = 0;     // Bytes waiting in block_
  uint64_t bytes_ = 0;  // Bytes added so far
};

// --- Dates ---

// Gregorian date of a count of days since 1970-01-01 (Howard Hinnant's civil_from_days).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // Shifting the count to start from 0000-03-01 makes each year end on the leap day. Eras are
  // 400-year spans of 146097 days, and negative counts round down. For example, days = 0 gives era
  // 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10, which is 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string Ymd(int64_t daysSince1970) {

  int y, m, d;
  CivilFromDays(daysSince1970, y, m, d);
  char text[16];
  // For example, 0 days gives "19700101".
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

namespace {

// TDateTime counts days from 1899-12-30, which is 25569 days before 1970-01-01.
constexpr int64_t kDateTimeTo1970 = 25569;

// For example, a value of 45292.75 has a whole part that gives 19723 days, which is 20240101. The
// fraction gives 64800000 ms, which is 18:00:00. The result is "20240101180000". Flooring keeps
// the time part non-negative for values before the base date.
std::string DateTimeText(double value, bool withTime) {
  const double whole = std::floor(value);
  std::string text = Ymd(static_cast<int64_t>(whole) - kDateTimeTo1970);
  if (withTime) {
    const int64_t ms = std::llround((value - whole) * 86400000.0);
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
    text += time;
  }
  return text;
}

// --- Values ---

std::string Trimmed(const uint8_t* bytes, int32_t length, bool leading) {
  // Trailing spaces are always removed and leading spaces only on request, so a field of spaces
  // alone gives "".
  int32_t start = 0, end = length;
  while (end > 0 && bytes[end - 1] == ' ') --end;
  while (leading && start < end && bytes[start] == ' ') ++start;
  return std::string(reinterpret_cast<const char*>(bytes) + start, end - start);
}

std::string Hex(const uint8_t* bytes, int32_t length) {
  std::string text;
  char digits[3];
  for (int32_t i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// The value is rounded by printf to `decimals` places, so 150.5 with 2 gives "150.50".
std::string FixedDecimals(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A block of zero or less, or an empty chain, means no memo and prints as empty. Otherwise a
// 96-byte memo prints as "96:" followed by eight hex digits.
std::string MemoText(dbf::TDbfFile& table, const dbf::TDbfFieldDef& def, const uint8_t* record) {
  const int32_t block = table.MemoBlockOf(def, record);
  if (block <= 0) return "";
  std::string memo;
  if (table.MemoFile()) table.MemoFile()->ReadMemoChain(block, memo);
  if (memo.empty()) return "";
  TMd5 md5;
  md5.Add(reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
  return std::to_string(memo.size()) + ":" + md5.HexDigest().substr(0, 8);
}

}  // namespace

// C fields come from the raw bytes with both ends trimmed and skip decoding. A first decode with
// no buffer decides whether the field holds a value, and a false answer prints as empty.
std::string FieldText(dbf::TDbfFile& table, const dbf::TDbfFieldDef& def, const uint8_t* record) {
  const uint8_t* bytes = record + def.FieldOffset;
  const char native = def.NativeFieldType();
  if (native == 'C') return Trimmed(bytes, def.Size(), true);
  if (def.IsBlobType()) return MemoText(table, def, record);
  if (!table.DecodeFieldValue(def, def.FieldType(), record, nullptr, false)) return "";
  switch (def.FieldType()) {
    case platform::ftBoolean: {
      int16_t value = 0;
      table.DecodeFieldValue(def, platform::ftBoolean, record, &value, false);
      return value ? "T" : "F";
    }
    case platform::ftDate: {
      double value = 0;
      table.DecodeFieldValue(def, platform::ftDate, record, &value, false);
      return DateTimeText(value, false);
    }
    case platform::ftDateTime: {
      double value = 0;
      table.DecodeFieldValue(def, platform::ftDateTime, record, &value, false);
      return DateTimeText(value, true);
    }
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftAutoInc:
    case platform::ftLargeint: {
      // Each read as the width the field's type gives it, so that a negative value keeps its sign.
      int64_t value = 0;
      if (def.FieldType() == platform::ftLargeint) {
        // Beyond 64 bits only the digits hold the number: printed from its double, as the
        // other readers print it.
        if (!table.DecodeFieldValue(def, platform::ftLargeint, record, &value, false)) {
          double beyond = 0;
          table.DecodeFieldValue(def, platform::ftFloat, record, &beyond, false);
          return FixedDecimals(beyond, def.Precision());
        }
      } else if (def.FieldType() == platform::ftSmallint) {
        int16_t small = 0;
        table.DecodeFieldValue(def, platform::ftSmallint, record, &small, false);
        value = small;
      } else {
        // ftInteger and ftAutoInc are both read as 32 bits under the field's own type.
        int32_t whole = 0;
        table.DecodeFieldValue(def, def.FieldType(), record, &whole, false);
        value = whole;
      }
      // For example, CUSTNO N(6,0) holding 2100 gives "2100", while an N(8,2) holding 5 gives
      // "5.00".
      if (native == 'N' || native == 'F') return FixedDecimals(static_cast<double>(value), def.Precision());
      return std::to_string(value);
    }
    case platform::ftFloat:
    case platform::ftCurrency: {
      double value = 0;
      table.DecodeFieldValue(def, platform::ftFloat, record, &value, false);
      // Values not stored as N or F are printed with 15 significant digits, so 0.1 prints as
      // "0.1".
      if (native == 'N' || native == 'F') return FixedDecimals(value, def.Precision());
      char text[64];
      std::snprintf(text, sizeof text, "%.15g", value);
      return text;
    }
    default:
      // Field types with no other form print as two hex digits per raw byte.
      return Hex(bytes, def.Size());
  }
}

std::string Md5Hex(std::string_view data) {
  TMd5 md5;
  md5.Add(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return md5.HexDigest();
}

std::string DumpTable(dbf::TDbfFile& table) {
  const dbf::TDbfFieldDefs& fields = table.TableFields();
  std::vector<uint8_t> record(table.RecordSize() + 1);
  const int32_t count = table.StoredRecordCount();
  std::string out;
  for (int32_t n = 1; n <= count; ++n) {
    // A short read ends the dump.
    if (table.ReadRecord(n, record.data()) < table.RecordSize()) break;
    if (record[0] == '*') continue;
    out += std::to_string(n);
    for (int i = 0; i < fields.Count(); ++i) {
      out += '\t';
      out += FieldText(table, *fields.FieldDefAt(i), record.data());
    }
    out += '\n';
  }
  return out;
}

std::string DumpTable(const std::string& fileName) {
  dbf::TDbfFile table;
  table.AssignFileName(fileName);
  table.SetPagedMode(dbf::pfReadOnly);
  OpenTable(table);
  return DumpTable(table);
}

}  // namespace canon
