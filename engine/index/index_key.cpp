// Packed-decimal and double index keys; layouts in index_key.h.
#include "engine/index/index_key.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file/coding.h"

namespace dbf {
namespace {

// Fills a packed key from up to 16 significant digits (no trailing zeros).
TPackedDecimalKey Pack(const char* digits, int count, int exponent, bool negative) {
  TPackedDecimalKey key{};
  if (count == 0) {
    key[0] = 0x34;
    key[1] = 0x01;
    return key;
  }
  if (count > 16) count = 16;
  while (count > 0 && digits[count - 1] == '0') --count;
  int e = exponent + 0x34;
  if (e < 0) return Pack(nullptr, 0, 0, false);  // too small to hold: zero
  if (e > 255) e = 255;
  key[0] = uint8_t(e);
  key[1] = uint8_t(8 * ((count + 1) / 2) + 1) | (negative ? 0x80 : 0);
  for (int i = 0; i < count; ++i) {
    const uint8_t d = uint8_t(digits[i] - '0');
    key[2 + i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
  }
  return key;
}

}  // namespace

TPackedDecimalKey PackedDecimalFromInteger(int64_t value) {
  if (value == 0) return Pack(nullptr, 0, 0, false);
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  char digits[24];
  const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  return Pack(digits, count, count, negative);
}

TPackedDecimalKey PackedDecimalFromDouble(double value) {
  if (std::isnan(value) || value == 0.0) return Pack(nullptr, 0, 0, false);
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return Pack("9999999999999999", 16, 255 - 0x34, negative);
  char text[40];
  // d.dddddddddddddde+XXX: 15 significant digits, rounded as printf's "%.14e" rounds.
  const char* end = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14).ptr;
  char digits[16];
  int count = 0;
  const char* p = text;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  int exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  exponent += 1;
  return Pack(digits, count, exponent, negative);
}

double PackedDecimalToDouble(const uint8_t* key) {
  const int exponent = int(key[0]) - 0x34;
  // Every nibble is read: other programs count the digits in byte 1 differently
  // (4 x n + 1), and unused nibbles are 0 anyway.
  const int count = 16;
  double value = 0;
  double scale = 0.1;
  for (int i = 0; i < count; ++i) {
    const int d = (i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
    value += d * scale;
    scale /= 10;
  }
  value *= std::pow(10.0, exponent);
  return (key[1] & 0x80) ? -value : value;
}

int ComparePackedDecimal(const uint8_t* a, const uint8_t* b) {
  const bool negA = (a[1] & 0x80) != 0;
  const bool negB = (b[1] & 0x80) != 0;
  if (negA != negB) return negA ? -1 : 1;
  int result = 0;
  if (a[0] == b[0]) {
    const int c = std::memcmp(a + 2, b + 2, 8);
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    const bool zeroA = a[0] == 0x34 && (a[1] & 0x7F) == 0x01;
    const bool zeroB = b[0] == 0x34 && (b[1] & 0x7F) == 0x01;
    if (zeroA) result = -1;
    else if (zeroB) result = 1;
    else result = a[0] < b[0] ? -1 : 1;
  }
  return negA ? -result : result;
}

int CompareDoubleKeys(const uint8_t* a, const uint8_t* b) {
  const double x = DecodeLEDouble(a);
  const double y = DecodeLEDouble(b);
  const bool nanX = std::isnan(x), nanY = std::isnan(y);
  if (nanX || nanY) return nanX == nanY ? 0 : (nanX ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// 1899-12-30 is Julian day 2415019 (days counted from noon, as dBase keys count them).
double DateTimeToJulianDay(double dateTime) { return std::floor(dateTime) + 2415019.0; }
double JulianDayToDateTime(double julianDay) { return julianDay - 2415019.0; }

}  // namespace dbf
