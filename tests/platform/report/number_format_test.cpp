#include <gtest/gtest.h>

#include "platform/report/number_format.h"

namespace platform {
namespace {

TEST(NumberFormat, MasksWithHungarianSeparators) {
  const TfrFormatSettings hu;  // decimal comma, blank between thousands
  struct Case { double value; const char* mask; const char* shown; };
  const Case cases[] = {
      {1234567.891, "#,##0.00", "1 234 567,89"},
      {1000, "#,##0.00", "1 000,00"},
      {999.995, "#,##0.00", "1 000,00"},     // carry through the grouping
      {1.005, "0.00", "1,01"},               // halves away from zero on the decimal form
      {2.675, "0.00", "2,68"},
      {-2.5, "0", "-3"},
      {-0.001, "0.00", "0,00"},              // no minus before a zero
      {0, "#,##0.00", "0,00"},
      {0.5, "#.00", ",50"},
      {12.5, "#,##0.##", "12,5"},
      {12, "#,##0.##", "12"},
      {1234.5, "#,##0.00 Ft", "1 234,50 Ft"},
      {42, "\"Ft \"0", "Ft 42"},
      {1e15, "#,##0", "1 000 000 000 000 000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.mask, hu), c.shown) << c.value << " " << c.mask;

  TfrFormatSettings dot;
  dot.DecimalSeparator = ".";
  dot.ThousandSeparator = ",";
  EXPECT_EQ(FormatNumber(1234.5, "#,##0.00", dot), "1,234.50");
  EXPECT_EQ(FormatNumber(1234.5, "", hu), "1234,5");
  EXPECT_EQ(FormatNumber(0.1 + 0.2, "", hu), "0,3");
  EXPECT_EQ(FormatNumber(-17, "", hu), "-17");
}

TEST(NumberFormat, DatesAndValueKinds) {
  const TfrFormatSettings hu;
  EXPECT_EQ(FormatDateTime(40179, "", hu), "2010.01.01");          // days since 1899-12-30
  EXPECT_EQ(FormatDateTime(40179.75, "yyyy-mm-dd hh:nn", hu), "2010-01-01 18:00");
  EXPECT_EQ(FormatDateTime(2, "d.m.yy", hu), "1.1.00");
  EXPECT_EQ(FormatValue(TfrValue::Text("Kovács Kft.   "), "", hu), "Kovács Kft.");
  EXPECT_EQ(FormatValue(TfrValue::Number(1500), "#,##0.00", hu), "1 500,00");
  EXPECT_EQ(FormatValue(TfrValue{}, "", hu), "");
  EXPECT_EQ(FormatValue(TfrValue{}, "#,##0.00", hu), "0,00");  // an empty amount is zero
  EXPECT_EQ(FormatValue(TfrValue::Date(0), "", hu), "");        // no date
  EXPECT_EQ(FormatValue(TfrValue::Date(40179), "", hu), "2010.01.01");
}

}  // namespace
}  // namespace platform
