// Integers as fixed-width decimal text.
#include "engine/file/fixed_width.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/file/engine_messages.h"

namespace dbf {
namespace {

// Formats through the 64-bit routine and, when the value fits in 32 bits, checks that the 32-bit
// routine writes the same bytes, so each case tests both.
std::string Fixed(int64_t value, int width, char pad) {
  // The '#' fill shows any byte the formatter left unwritten; a negative width gives an empty
  // buffer.
  std::string out(std::max(width, 0), '#');
  Int64ToFixedWidth(value, width, out.data(), pad);
  std::string out32(std::max(width, 0), '#');
  if (value >= INT32_MIN && value <= INT32_MAX) {
    IntToFixedWidth(static_cast<int32_t>(value), width, out32.data(), pad);
    EXPECT_EQ(out, out32) << value;
  }
  return out;
}

TEST(FixedWidth, DigitsWithoutSign) {
  char buf[20];
  EXPECT_EQ(IntToDigits(0, buf), 1);
  EXPECT_EQ(std::string(buf, 1), "0");
  EXPECT_EQ(IntToDigits(-42, buf), 2);
  EXPECT_EQ(std::string(buf, 2), "42");
  // The magnitude of INT32_MIN is one past INT32_MAX, yet its ten digits come out whole.
  EXPECT_EQ(IntToDigits(INT32_MIN, buf), 10);
  EXPECT_EQ(std::string(buf, 10), "2147483648");
  EXPECT_EQ(Int64ToDigits(INT64_MIN, buf), 19);
  EXPECT_EQ(std::string(buf, 19), "9223372036854775808");
}

TEST(FixedWidth, PaddingSignsAndCuts) {
  // The sign takes one place, so {-123, 3} keeps only the lowest digits "23", and {-7, 1} leaves
  // room for the sign alone.
  struct Case { int64_t value; int width; char pad; const char* text; } cases[] = {
      {7, 3, '0', "007"},     {-7, 1, ' ', "-"},      {-5, 4, '0', "-005"},
      {-5, 4, ' ', "  -5"},   {12345, 3, ' ', "345"}, {-123, 3, ' ', "-23"},
      {0, 2, ' ', " 0"},      {42, 10, '0', "0000000042"},
      {INT32_MIN, 11, ' ', "-2147483648"}, {INT64_MIN, 20, ' ', "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed(c.value, c.width, c.pad), c.text) << c.value;
  // A width of zero writes no byte.
  std::string untouched = "##";
  IntToFixedWidth(5, 0, untouched.data(), ' ');
  EXPECT_EQ(untouched, "##");
}

TEST(FixedWidth, StoredValuesThatDoNotFitRaise) {
  char buf[8];
  // -99 fits three places with its sign, while -100 needs four.
  EXPECT_TRUE(FitsFixedWidth(-99, 3));
  EXPECT_FALSE(FitsFixedWidth(-100, 3));
  EXPECT_FALSE(FitsFixedWidth(1000, 3));
  // Storing throws where the plain formatters would cut digits.
  EXPECT_THROW(StoreIntFixedWidth(12345, 3, buf, ' '), EDbfError);
  StoreIntFixedWidth(-12, 4, buf, ' ');
  EXPECT_EQ(std::string(buf, 4), " -12");
}

}  // namespace
}  // namespace dbf
