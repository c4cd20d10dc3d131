#include <gtest/gtest.h>

#include "platform/report/number_format.h"
#include "tests/platform/report/report_test_support.h"

namespace platform {
namespace {

TEST(FieldFormat, NumbersWithHungarianSeparators) {
  const TFormatSettings hu = report_test::HungarianFormats();
  struct Case { double value; const char* mask; const char* shown; };
  const Case cases[] = {
      {1234567.891, "#,##0.00", "1 234 567,89"},
      {999.995, "#,##0.00", "1 000,00"},     // carry through the grouping
      {1.005, "0.00", "1,01"},               // halves away from zero on the decimal form
      {-0.001, "0.00", "0,00"},              // no minus before a zero
      {12.5, "#,##0.##", "12,5"},
      {12, "#,##0.##", "12"},
      {1234.5, "#,##0.00 Ft", "1 234,50 Ft"},
      {0.1 + 0.2, "", "0,3"},                // no mask: the shortest form
      {-17, "", "-17"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatValue(TfrValue::Number(c.value), c.mask, hu), c.shown) << c.value << " " << c.mask;
  TFormatSettings dot = hu;
  dot.DecimalSeparator = ".";
  dot.ThousandSeparator = ",";
  EXPECT_EQ(FormatValue(TfrValue::Number(1234.5), "#,##0.00", dot), "1,234.50");
}

TEST(FieldFormat, TextsDatesAndNulls) {
  const TFormatSettings hu = report_test::HungarianFormats();
  EXPECT_EQ(FormatValue(TfrValue::Text("Kovács Kft.   "), "", hu), "Kovács Kft.");
  EXPECT_EQ(FormatValue(TfrValue::Text("  Eredeti"), "", hu), "  Eredeti");  // leading blanks are the caller's
  EXPECT_EQ(FormatValue(TfrValue::Date(40179), "", hu), "2010.01.01");        // days since 1899-12-30
  EXPECT_EQ(FormatValue(TfrValue::Date(40179.75), "yyyy-mm-dd hh:nn", hu), "2010-01-01 18:00");
  EXPECT_EQ(FormatValue(TfrValue::Date(0), "", hu), "");                      // no date
  EXPECT_EQ(FormatValue(TfrValue{}, "", hu), "");
  EXPECT_EQ(FormatValue(TfrValue{}, "#,##0.00", hu), "0,00");                 // an empty amount is zero
  EXPECT_EQ(FormatValue(TfrValue{}, "yyyy.mm.dd", hu), "");
  EXPECT_EQ(FormatValue(TfrValue::Boolean(true), "", hu), "True");
}

}  // namespace
}  // namespace platform
