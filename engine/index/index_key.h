// Index key encodings and comparisons.
//
// PackedDecimalKey (numeric keys of .mdx files), 12 bytes, for
// v = 0.d1 d2 ... dn x 10^e with d1 != 0 (v = 0: no digits, e = 0):
//   byte 0     e + 0x34, clamped to 0..255 (zero when e is below -52)
//   byte 1     8 x ((n + 1) div 2) + 1; bit 0x80 set when v < 0
//   bytes 2-9  d1 ... dn as BCD, two digits a byte, first digit in the high nibble,
//              an odd last digit paired with 0; unused bytes 0 (n <= 16)
//   byte 10    0
//   byte 11    0, never written by the comparison and not part of it
// Zero is 34 01 00 ... 00.
//
// Double keys (numeric keys of .ndx files): 8-byte little-endian IEEE doubles.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dbf {

inline constexpr int kPackedDecimalKeySize = 12;
inline constexpr int kDoubleKeySize = 8;
inline constexpr int kMaxKeyLength = 100;

using TPackedDecimalKey = std::array<uint8_t, kPackedDecimalKeySize>;

// Packed key of an integer: its decimal digits, trailing zeros dropped, at most 16 kept.
TPackedDecimalKey PackedDecimalFromInteger(int64_t value);
// Packed key of a float: at most 15 significant digits; NaN gives zero.
TPackedDecimalKey PackedDecimalFromDouble(double value);
// The number a packed key holds (for display and checks).
double PackedDecimalToDouble(const uint8_t* key);

// -1 when a sorts first, 0 equal, +1 when b sorts first.
int ComparePackedDecimal(const uint8_t* a, const uint8_t* b);
// Numeric compare of two little-endian doubles (NaN first, equal to NaN).
int CompareDoubleKeys(const uint8_t* a, const uint8_t* b);

// Julian day number of a date-time (days since 1899-12-30) as dBase stores date keys,
// and back.
double DateTimeToJulianDay(double dateTime);
double JulianDayToDateTime(double julianDay);

// A key as a person reads it, for messages: a character key as its text without trailing
// blanks, a number as its digits ("-12.5"), a date as YYYY-MM-DD. keyType is the tag's
// ('C', 'N', 'F', 'D'); packedNumbers tells a packed-decimal number key (.mdx) from a
// double (.ndx). Any other key is shown as its text.
std::string KeyDisplayText(char keyType, bool packedNumbers, const uint8_t* key, int length);

}  // namespace dbf
