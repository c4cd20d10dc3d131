// Number and date text conversions under explicit format settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {
namespace {

TFormatSettings Hungarian() {
  TFormatSettings fs;
  fs.DecimalSeparator = ",";
  fs.ThousandSeparator = "\xC2\xA0";
  fs.DateSeparator = ".";
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.ShortTimeFormat = "hh:nn";
  fs.CurrencyString = "Ft";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

TEST(FormatSettingsTest, FormatFloatTable) {
  TFormatSettings us;  // "." and ","
  TFormatSettings hu = Hungarian();
  struct Case {
    const char* format;
    double value;
    const char* us;
    const char* hu;
  } cases[] = {
      {"0.00", 2.675, "2.68", "2,68"},  // halves away from zero on the shortest form
      {"0.00", 0.125, "0.13", "0,13"},
      {"0.00", -0.001, "0.00", "0,00"},  // no "-0.00"
      {"#,##0.00", 1234567.891, "1,234,567.89", "1\xC2\xA0" "234\xC2\xA0" "567,89"},
      {"#,##0", -1234.5, "-1,235", "-1\xC2\xA0" "235"},
      {"0.##", 1.5, "1.5", "1,5"},
      {"0.##", 2.0, "2", "2"},
      {"#", 0.0, "0", "0"},
      {"000", 7.0, "007", "007"},
      {"#,##0.00 Ft", 1500.0, "1,500.00 Ft", "1\xC2\xA0" "500,00 Ft"},
      {"0.00;(0.00)", -3.5, "(3.50)", "(3,50)"},
      {"0.00;-0.00;'zero'", 0.0, "zero", "zero"},
      {"", 0.1, "0.1", "0,1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.value, us), c.us) << c.format << " " << c.value;
    EXPECT_EQ(FormatFloat(c.format, c.value, hu), c.hu) << c.format << " " << c.value;
  }
}

// A value with no digits is named, whatever the pattern, instead of failing inside it.
TEST(FormatSettingsTest, FormatFloatNamesInfinitiesAndNaN) {
  const TFormatSettings hu = Hungarian();
  EXPECT_EQ(FormatFloat("#,##0.00", HUGE_VAL, hu), "Inf");
  EXPECT_EQ(FormatFloat("0.00;(0.00)", -HUGE_VAL, hu), "-Inf");
  EXPECT_EQ(FormatFloat("0.##", NAN, hu), "Nan");
}

TEST(FormatSettingsTest, FloatToStrF) {
  TFormatSettings hu = Hungarian();
  EXPECT_EQ(FloatToStr(0.1 + 0.2, hu), "0,3");
  EXPECT_EQ(FloatToStr(1e20, hu), "1E+20");
  EXPECT_EQ(FloatToStr(123456789012345.0, hu), "123456789012345");
  EXPECT_EQ(FloatToStr(-0.00001, hu), "-1E-05");
  EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 2, hu), "1234,50");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1, hu), "1\xC2\xA0" "234,5");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, hu), "-1\xC2\xA0" "234,50 Ft");
  EXPECT_EQ(FloatToStrF(99.995, ffFixed, 15, 2, hu), "100,00");
  // Plain digits: never an exponent, the whole digits kept, the decimals to the precision or
  // to the places asked for, whichever keeps more.
  const struct {
    double value;
    int precision, decimals;
    const char* text;
  } plain[] = {{1e20, 15, 0, "100000000000000000000"},
               {-0.00001, 15, 0, "-0,00001"},
               {625004704, 7, 0, "625004704"},
               {625004704.5, 7, 0, "625004705"},
               {9999999.99, 8, 2, "9999999,99"},
               {9999999.99, 8, 0, "10000000"},
               {0.125, 1, 2, "0,13"},
               {-0.5, 1, 0, "-0,5"},
               {123456789.12345678, 8, 8, "123456789,123457"}};  // 15 digits a double holds
  for (const auto& c : plain) EXPECT_EQ(FloatToPlainStr(c.value, c.precision, c.decimals, hu), c.text) << c.value;
}

TEST(FormatSettingsTest, ParseNumbers) {
  TFormatSettings hu = Hungarian();
  double d;
  // The separator in force, or a point where the point separates no thousands; one of them.
  TFormatSettings pointThousands = hu;
  pointThousands.ThousandSeparator = ".";
  const TFormatSettings point;
  const struct {
    const char* text;
    const TFormatSettings& settings;
    bool taken;
    double value;
  } cases[] = {{" -12,5 ", hu, true, -12.5}, {"12.5", hu, true, 12.5},           {"1,2.5", hu, false, 0},
               {"1.2.5", hu, false, 0},      {"12.5", pointThousands, false, 0}, {"12,5", pointThousands, true, 12.5},
               {"12.5", point, true, 12.5},  {"12,5", point, false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TryStrToFloat(c.text, d, c.settings), c.taken) << c.text;
    if (c.taken) {
      EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    }
  }
  EXPECT_FALSE(TryStrToFloat("", d, hu));
  EXPECT_FALSE(TryStrToFloat("nan", d, TFormatSettings()));
  EXPECT_TRUE(TryStrToFloat("1e3", d, TFormatSettings()));
  EXPECT_DOUBLE_EQ(d, 1000);
  EXPECT_EQ(StrToInt("+42"), 42);
  EXPECT_THROW(StrToInt("4 2"), EConvertError);
  EXPECT_THROW(StrToInt("3000000000"), EConvertError);
  EXPECT_EQ(StrToInt64("3000000000"), 3000000000LL);
}

// A figure as the program shows it is read back as typed or pasted: its thousands grouped by
// the locale's separator or by any blank the locales use, never loosely grouped, and no text
// that is no figure.
TEST(FormatSettingsTest, TypedFiguresInTheProgramsOwnDisplayForm) {
  const TFormatSettings hu = Hungarian();
  TFormatSettings comma = hu;  // a desktop that groups with a comma, as some do
  comma.DecimalSeparator = ".";
  comma.ThousandSeparator = ",";
  TFormatSettings pointThousands = hu;
  pointThousands.ThousandSeparator = ".";
  const struct {
    const char* text;
    const TFormatSettings& settings;
    const char* digits;  // nullptr: refused
  } cases[] = {
      {"67 108 864,10", hu, "67108864.10"},
      {"67\xC2\xA0"
       "108\xC2\xA0"
       "864,10",
       hu, "67108864.10"},  // no-break spaces, as shown
      {"\xC2\xA0-1\xE2\x80\xAF"
       "234,5 ",
       hu, "-1234.5"},  // narrow no-break space
      {"999 999 999,99999999", hu, "999999999.99999999"},
      {"1 234.5", hu, "1234.5"},  // the keypad's point
      {"+12", hu, "12"},
      {",5", hu, "0.5"},
      {"1.234.567,5", pointThousands, "1234567.5"},
      {"1,234,567.5", comma, "1234567.5"},
      {"1 234", comma, "1234"},
      {"12 34", hu, nullptr},  // groups of three only
      {"1 2345", hu, nullptr},
      {"1234 567", hu, nullptr},
      {"1  234", hu, nullptr},
      {" 234", hu, "234"},           // a blank around is no group
      {"1 234,567 8", hu, nullptr},  // the fraction is never grouped
      {"1,2.5", hu, nullptr},
      {"12.5", pointThousands, nullptr},
      {"1e3", hu, nullptr},  // an exponent is no typed figure
      {"- 5", hu, nullptr},
      {"12 Ft", hu, nullptr},
      {"", hu, nullptr},
      {" ", hu, nullptr},
      {",", hu, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDecimalDigits number;
    const bool taken = ParseTypedFigure(c.text, number, c.settings);
    EXPECT_EQ(taken, c.digits != nullptr);
    if (taken && c.digits) {
      EXPECT_EQ(number.Text(), c.digits);
    }
    // The conversion to a double reads the same figures (and the exponent besides).
    double value = 0;
    if (c.digits) {
      EXPECT_TRUE(TryStrToFloat(c.text, value, c.settings));
      EXPECT_DOUBLE_EQ(value, std::stod(c.digits));
    }
  }
}

// What a numeric field holds is decided on its digits: the largest value that fits is taken,
// the first one beyond is refused, whatever a double would round them to.
TEST(FormatSettingsTest, NumberFieldTextAtItsEdges) {
  const struct {
    const char* digits;
    size_t width, places;
    const char* stored;  // nullptr: does not fit
  } cases[] = {
      {"999999999.99999999", 18, 8, "999999999.99999999"},
      {"999999999.999999994", 18, 8, "999999999.99999999"},
      {"999999999.999999995", 18, 8, nullptr},  // rounds to a thousand million
      {"1000000000", 18, 8, nullptr},
      {"-99999999.99999999", 18, 8, "-99999999.99999999"},
      {"-99999999.999999995", 18, 8, nullptr},
      {"-0.000000004", 18, 8, "0.00000000"},  // no minus sign before a zero
      {"999999999.995", 18, 8, "999999999.99500000"},
      {"0999.5", 4, 0, "1000"},
      {"9999.5", 4, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    TDecimalDigits number;
    ASSERT_TRUE(ParseDecimalDigits(c.digits, number));
    std::string stored = "untouched";
    EXPECT_EQ(NumberFieldText(number, c.width, c.places, stored), c.stored != nullptr);
    EXPECT_EQ(stored, c.stored ? c.stored : "untouched");
  }
}

TEST(FormatSettingsTest, DatesEncodeAndDecode) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDate(2010, 3, 20), 40257.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), 1.0 - DateDelta);
  TDateTime out;
  EXPECT_FALSE(TryEncodeDate(2011, 2, 29, out));
  EXPECT_TRUE(TryEncodeDate(2012, 2, 29, out));
  for (int y : {1, 1600, 1899, 1900, 2000, 2024, 9999}) {
    for (int m : {1, 2, 12}) {
      int yy, mm, dd;
      DecodeDate(EncodeDate(y, m, m == 2 ? 28 : 31), yy, mm, dd);
      EXPECT_EQ(yy, y);
      EXPECT_EQ(mm, m);
      EXPECT_EQ(dd, m == 2 ? 28 : 31);
    }
  }
  int h, n, s, ms;
  DecodeTime(EncodeTime(23, 59, 58, 999), h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235958999);
  EXPECT_EQ(DayOfWeek(EncodeDate(2010, 3, 20)), 7);  // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // a Sunday
}

TEST(FormatSettingsTest, FormatDateTimeTokens) {
  TFormatSettings hu = Hungarian();
  TDateTime t = EncodeDate(2010, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyy/mm/dd", "2010.03.05"},
      {"YYYY/MM/DD", "2010.03.05"},
      {"d/m/yy", "5.3.10"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:mm", "14:07"},  // minutes after an hour
      {"hh:nn am/pm", "02:07 pm"},
      {"ddd mmm", "Fri Mar"},
      {"dddd, mmmm", "Friday, March"},
      {"c", "2010.03.05 14:07:09"},
      {"ddddd", "2010.03.05"},
      {"t", "14:07"},
      {"'yyyy' yyyy", "yyyy 2010"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, t, hu), c.expected) << c.format;
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2010, 3, 5), hu), "2010.03.05");
}

// One letter writes the number as it is; quoted text never switches to twelve hours.
TEST(FormatSettingsTest, FormatDateTimeSingleLettersAndQuotedAmPm) {
  TFormatSettings hu = Hungarian();
  TDateTime t = EncodeDate(2010, 3, 5) + EncodeTime(14, 7, 9, 45);
  EXPECT_EQ(FormatDateTime("h:n:s.z", t, hu), "14:7:9.45");
  EXPECT_EQ(FormatDateTime("h:n 'am/pm'", t, hu), "14:7 am/pm");
  EXPECT_EQ(FormatDateTime("h \"a/p\" a/p", t, hu), "2 a/p p");
}

TEST(FormatSettingsTest, ParseDates) {
  TFormatSettings hu = Hungarian();
  TFormatSettings us;  // mm/dd/yyyy with "/"
  TDateTime d;
  ASSERT_TRUE(TryStrToDate("2010.03.20", d, hu));
  EXPECT_DOUBLE_EQ(d, EncodeDate(2010, 3, 20));
  ASSERT_TRUE(TryStrToDate(" 2010. 3. 20. ", d, hu));
  EXPECT_DOUBLE_EQ(d, EncodeDate(2010, 3, 20));
  ASSERT_TRUE(TryStrToDate("3/20/2010", d, us));
  EXPECT_DOUBLE_EQ(d, EncodeDate(2010, 3, 20));
  ASSERT_TRUE(TryStrToDate("10.03.20", d, hu));  // two-digit year
  EXPECT_DOUBLE_EQ(d, EncodeDate(2010, 3, 20));
  for (const char* bad : {"", "2010", "2010.02.30", "2010.3.x", "2010-03-20", "1.2.3.4"})
    EXPECT_FALSE(TryStrToDate(bad, d, hu)) << bad;
  ASSERT_TRUE(TryStrToDateTime("2010.03.20 08:30", d, hu));
  EXPECT_DOUBLE_EQ(d, EncodeDate(2010, 3, 20) + EncodeTime(8, 30, 0, 0));
  ASSERT_TRUE(TryStrToTime("1:05 PM", d, hu));
  EXPECT_DOUBLE_EQ(d, EncodeTime(13, 5, 0, 0));
  EXPECT_FALSE(TryStrToTime("25:00", d, hu));
  EXPECT_THROW(StrToDate("x", hu), EConvertError);
}

TEST(FormatSettingsTest, FromTheCLibraryLocale) {
  TFormatSettings c = FormatSettingsFromLocale("C");
  EXPECT_EQ(c.DecimalSeparator, ".");
  EXPECT_NE(c.ThousandSeparator, c.DecimalSeparator);
  EXPECT_EQ(c.DateSeparator, "/");
  EXPECT_EQ(c.ShortDateFormat, "mm/dd/yy");
  EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(c.ShortTimeFormat, "hh:nn");
  EXPECT_EQ(c.LongMonthNames[0], "January");
  TFormatSettings missing = FormatSettingsFromLocale("xx_NOWHERE.UTF-8");
  EXPECT_EQ(missing.DecimalSeparator, ".");
  EXPECT_EQ(ConvertStrftimeFormat("%Y-%m-%d %H:%M"), "yyyy-mm-dd hh\":\"nn");
}

TEST(FormatSettingsTest, Utf8Helpers) {
  EXPECT_EQ(Utf8FirstChar("\xC2\xA0x"), "\xC2\xA0");
  EXPECT_EQ(Utf8FirstChar("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8FirstChar(""), "");
  EXPECT_EQ(Utf8Truncate("\xE2\x82\xAC", 2), "");
  EXPECT_EQ(Utf8Truncate("ab\xC3\xA1", 3), "ab");
  EXPECT_TRUE(IsValidUtf8("\xC3\xA1rv\xC3\xADz"));
  EXPECT_FALSE(IsValidUtf8("\xA4"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_EQ(Utf8LowerCase("\xC3\x81RV\xC3\x8DZT\xC5\xB0R\xC5\x90 T\xC3\x9CK\xC3\x96RF\xC3\x9AR\xC3\x93G\xC3\x89P"),
            "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p");
  EXPECT_EQ(Utf8LowerCase("\xC3\x97\xC5\x81\xE2\x82\xAC"), "\xC3\x97\xC5\x82\xE2\x82\xAC");  // "×" stays, "Ł" -> "ł"
}

}  // namespace
}  // namespace platform
