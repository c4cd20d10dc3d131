// Packed-decimal and double keys.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/coding.h"
#include "engine/index/index_key.h"

namespace dbf {
namespace {

// Returns the first n bytes of a key, so a case can check only its meaningful prefix.
std::vector<uint8_t> Head(const TPackedDecimalKey& k, size_t n) { return {k.begin(), k.begin() + long(n)}; }

// Byte 0 is 0x34 plus the number of digits before the point: 123 gives 0x37, 1200 gives 0x38 and
// 0.05 gives 0x33. Digits follow from byte 2, two to a byte with the high nibble first: 123 gives
// 12 30.
TEST(PackedDecimalKey, EncodesTheDocumentedBytes) {
  struct Case {
    TPackedDecimalKey key;
    std::vector<uint8_t> head;
  };
  const Case cases[] = {
      {PackedDecimalFromInteger(123), {0x37, 0x11, 0x12, 0x30, 0x00}},
      {PackedDecimalFromInteger(1200), {0x38, 0x09, 0x12, 0x00}},
      {PackedDecimalFromInteger(-5), {0x35, 0x89, 0x50, 0x00}},
      {PackedDecimalFromInteger(0), {0x34, 0x01, 0x00, 0x00}},
      {PackedDecimalFromDouble(12.5), {0x36, 0x11, 0x12, 0x50, 0x00}},
      {PackedDecimalFromDouble(0.05), {0x33, 0x09, 0x50, 0x00}},
      {PackedDecimalFromDouble(0.0), {0x34, 0x01, 0x00}},
  };
  // Only the listed prefix is compared; the remaining bytes are checked for zero just below.
  for (const Case& c : cases) EXPECT_EQ(Head(c.key, c.head.size()), c.head);
  // Zero: 34 01 and ten zero bytes.
  const TPackedDecimalKey zero = PackedDecimalFromInteger(0);
  for (int i = 2; i < 12; ++i) EXPECT_EQ(zero[size_t(i)], 0);
  // More than 16 digits keep the first 16.
  const TPackedDecimalKey big = PackedDecimalFromInteger(1234567890123456789LL);
  // 1234567890123456789 has 19 digits, and only its first 16 (1234567890123456) are stored. They
  // fill bytes 2 to 9, so byte 9 holds digits 15 and 16: 0x56.
  EXPECT_EQ(big[0], 0x34 + 19);
  EXPECT_EQ(big[1], 8 * 8 + 1);
  EXPECT_EQ(big[9], 0x56);
  // A negative value with eight significant digits survives the round trip to within 1e-9.
  EXPECT_NEAR(PackedDecimalToDouble(PackedDecimalFromDouble(-1234.5678).data()), -1234.5678, 1e-9);
}

// What a message shows of a key: numbers by their digits (no exponent, no rounding through a
// double for a packed key), dates as dates, text without its blanks.
TEST(KeyDisplayText, NumbersAndDatesReadAsSuch) {
  const auto packed = [](double value) { return PackedDecimalFromDouble(value); };
  // Builds an NDX-style key: the value as an 8-byte little-endian double.
  const auto ndx = [](double value) {
    std::array<uint8_t, 8> key;
    EncodeLEDouble(key.data(), value);
    return key;
  };
  // For numbers, the flag picks packed (true) or double (false) bytes. Dates are doubles holding a
  // Julian day either way: 2415019 shows as 1899-12-30, datetime day 0.
  const struct {
    std::string shown, expected;
  } cases[] = {
      {KeyDisplayText('N', true, packed(1200).data(), 12), "1200"},
      {KeyDisplayText('N', true, PackedDecimalFromInteger(1234567890123456).data(), 12), "1234567890123456"},
      {KeyDisplayText('N', true, packed(-0.0125).data(), 12), "-0.0125"},
      {KeyDisplayText('F', true, packed(0).data(), 12), "0"},
      {KeyDisplayText('N', true, packed(1e30).data(), 12), "1000000000000000000000000000000"},
      {KeyDisplayText('N', false, ndx(100000).data(), 8), "100000"},
      {KeyDisplayText('N', false, ndx(-2.75).data(), 8), "-2.75"},
      {KeyDisplayText('D', true, ndx(DateTimeToJulianDay(40238)).data(), 8), "2010-03-01"},
      {KeyDisplayText('D', false, ndx(2415019).data(), 8), "1899-12-30"},
      {KeyDisplayText('C', true, reinterpret_cast<const uint8_t*>("2010-00001  "), 12), "2010-00001"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(PackedDecimalKey, DigitsAreThoseOfPrintf) {
  // The keys used to be built from printf's digits; other programs' indexes hold those keys.
  const auto fromPrintf = [](double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
    std::string digits;
    const char* p = text;
    for (; *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return std::make_pair(std::atoi(p + 1) + 1, digits);
  };
  // Reads the 16 nibbles from byte 2 as digits and undoes the 0x34 offset of byte 0, giving the
  // same kind of pair.
  const auto fromKey = [](const TPackedDecimalKey& key) {
    std::string digits;
    for (int i = 0; i < 16; ++i) digits += char('0' + ((i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return std::make_pair(int(key[0]) - 0x34, digits);
  };
  const double doubles[] = {1,
                            0.1,
                            2.675,
                            1e-7,
                            123456.789,
                            1.0 / 3,
                            2.0 / 3,
                            9.999999999999995,
                            0.000123,
                            1e100,
                            5e-30,
                            99999999999999.99,
                            1234567890123456789.0,
                            -42.25};
  for (double value : doubles) {
    EXPECT_EQ(fromKey(PackedDecimalFromDouble(value)), fromPrintf(value)) << value;
    // Bit 0x80 of byte 1 carries the sign.
    EXPECT_EQ((PackedDecimalFromDouble(value)[1] & 0x80) != 0, value < 0) << value;
  }
  const int64_t integers[] = {1, 9, 10, 99, 100, 123456, 999999999, 1000000000000, INT64_MAX, -7, INT64_MIN};
  for (int64_t value : integers) {
    const TPackedDecimalKey key = PackedDecimalFromInteger(value);
    // INT64_MIN cannot be negated in int64_t, so its digits are written out.
    const std::string all = value == INT64_MIN ? "9223372036854775808" : std::to_string(value < 0 ? -value : value);
    std::string digits = all.substr(0, 16);
    while (digits.back() == '0') digits.pop_back();
    EXPECT_EQ(fromKey(key), std::make_pair(int(all.size()), digits)) << value;
  }
}

// The values are in ascending order, so the expected sign of each comparison follows from their
// indexes alone.
TEST(PackedDecimalKey, OrdersNumbers) {
  const double values[] = {-1e12, -1000, -5, -0.5, 0, 0.05, 0.5, 5, 7, 1200, 1e15};
  for (size_t i = 0; i < std::size(values); ++i)
    for (size_t j = 0; j < std::size(values); ++j) {
      const auto a = PackedDecimalFromDouble(values[i]);
      const auto b = PackedDecimalFromDouble(values[j]);
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(ComparePackedDecimal(a.data(), b.data()), expected) << values[i] << " vs " << values[j];
    }
  const auto i7 = PackedDecimalFromInteger(7);
  const auto f7 = PackedDecimalFromDouble(7.0);
  // Integer 7 and double 7.0 give equal packed keys.
  EXPECT_EQ(ComparePackedDecimal(i7.data(), f7.data()), 0);
}

TEST(DoubleKey, IntegerAndFloatSevenAreTheSameKey) {
  uint8_t a[8], b[8];
  EncodeLEDouble(a, double(int64_t(7)));
  EncodeLEDouble(b, 7.0);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
  EncodeLEDouble(b, -2.5);
  // CompareDoubleKeys orders by value, and −2.5 comes before 7.
  EXPECT_EQ(CompareDoubleKeys(b, a), -1);
  EXPECT_EQ(CompareDoubleKeys(a, b), 1);
}

TEST(DateKey, JulianDayOfTheDateTimeEpoch) {
  // Datetime 0 is Julian day 2415019, and 2451545 lies 36526 days after it.
  EXPECT_EQ(DateTimeToJulianDay(0.0), 2415019.0);
  EXPECT_EQ(JulianDayToDateTime(2451545.0), 36526.0);  // 2000-01-01
}

}  // namespace
}  // namespace dbf
