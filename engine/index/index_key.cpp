// Packed-decimal and double index keys; layouts in index_key.h.
#include "engine/index/index_key.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/file/coding.h"
#include "platform/dataset/format_settings.h"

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

namespace {

// The shortest text that reads back as the value, without an exponent where that stays short.
std::string NumberText(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  char text[400];
  const double magnitude = std::fabs(value);
  const auto format =
      magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e17) ? std::chars_format::fixed : std::chars_format::general;
  const char* end = std::to_chars(text, text + sizeof text, value, format).ptr;
  return std::string(text, size_t(end - text));
}

// The digits of a packed key as they stand, point and sign placed: no rounding through a double.
std::string PackedDecimalText(const uint8_t* key) {
  std::string digits;
  for (int i = 0; i < 16; ++i) digits += char('0' + ((i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  for (char d : digits)
    if (d > '9') return NumberText(PackedDecimalToDouble(key));  // not decimal digits: a damaged key
  if (digits.empty()) return "0";
  const int exponent = int(key[0]) - 0x34;
  const int count = int(digits.size());
  // Beyond a few dozen places the digits read better in the exponent form.
  if (exponent > 40 || exponent < -40) return NumberText(PackedDecimalToDouble(key));
  std::string text;
  if (exponent <= 0)
    text = "0." + std::string(size_t(-exponent), '0') + digits;
  else if (exponent < count)
    text = digits.substr(0, size_t(exponent)) + "." + digits.substr(size_t(exponent));
  else
    text = digits + std::string(size_t(exponent - count), '0');
  return (key[1] & 0x80) ? "-" + text : text;
}

}  // namespace

std::string KeyDisplayText(char keyType, bool packedNumbers, const uint8_t* key, int length) {
  if ((keyType == 'N' || keyType == 'F') && packedNumbers && length >= kPackedDecimalKeySize)
    return PackedDecimalText(key);
  if ((keyType == 'N' || keyType == 'F') && length >= kDoubleKeySize) return NumberText(DecodeLEDouble(key));
  if (keyType == 'D' && length >= kDoubleKeySize) {
    const double julianDay = DecodeLEDouble(key);
    int year = 0, month = 0, day = 0;
    if (std::isfinite(julianDay) && std::fabs(julianDay) < 1e8)
      platform::DecodeDate(JulianDayToDateTime(julianDay), year, month, day);
    if (year < 1 || year > 9999) return NumberText(julianDay);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
  }
  std::string text(reinterpret_cast<const char*>(key), size_t(std::max(length, 0)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// 1899-12-30 is Julian day 2415019 (days counted from noon, as dBase keys count them).
double DateTimeToJulianDay(double dateTime) { return std::floor(dateTime) + 2415019.0; }
double JulianDayToDateTime(double julianDay) { return julianDay - 2415019.0; }

}  // namespace dbf
