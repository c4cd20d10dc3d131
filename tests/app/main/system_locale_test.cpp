// The formats the program starts from: the system locale's, or the Hungarian conventions
// under the C locale.
#include "app/main/system_locale.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

const std::string kNbsp = "\xC2\xA0";  // the no-break space between thousands

// Each locale's formats come from SystemLocaleFormats and go through the same formatters. The C
// case expects Hungarian money and numbers, but its short date has no spaces ("2010.03.20"),
// unlike the Hungarian locale's "2010. 03. 20.".
TEST(SystemLocaleTest, MoneyNumbersAndDatesFollowTheLocaleAndHungarianUnderC) {
  const struct {
    QLocale locale;
    std::string money, negative, number, shortDate, longDate, month;
  } cases[] = {
      // C/POSIX says nothing about a country: the Hungarian conventions.
      {QLocale::c(), "8" + kNbsp + "500,00 Ft", "-1" + kNbsp + "234,50 Ft", "1" + kNbsp + "234,50", "2010.03.20",
       "2010. március 20., szombat", "december"},
      {QLocale(QLocale::Hungarian, QLocale::Hungary), "8" + kNbsp + "500,00 Ft", "-1" + kNbsp + "234,50 Ft",
       "1" + kNbsp + "234,50", "2010. 03. 20.", "2010. március 20., szombat", "december"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "$8,500.00", "-$1,234.50", "1,234.50", "3/20/10",
       "Saturday, March 20, 2010", "December"},
      {QLocale(QLocale::German, QLocale::Germany), "8.500,00 €", "-1.234,50 €", "1.234,50", "20.03.10",
       "Samstag, 20. März 2010", "Dezember"},
  };
  // 20 March 2010 is a Saturday, so the long date carries the weekday name.
  const TDateTime date = EncodeDate(2010, 3, 20);
  for (const auto& c : cases) {
    const TFormatSettings fs = app::SystemLocaleFormats(c.locale);
    const std::string name = c.locale.name().toStdString();
    // The decimals come from fs.CurrencyDecimals, which gives two in every case here, as in 8500
    // becoming "8 500,00 Ft".
    EXPECT_EQ(CurrToStrF(8500, ffCurrency, fs.CurrencyDecimals, fs), c.money) << name;
    EXPECT_EQ(CurrToStrF(-1234.5, ffCurrency, fs.CurrencyDecimals, fs), c.negative) << name;
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, fs), c.number) << name;
    EXPECT_EQ(DateToStr(date, fs), c.shortDate) << name;
    EXPECT_EQ(FormatDateTime("dddddd", date, fs), c.longDate) << name;
    // The month names are indexed from zero, so index 11 is December.
    EXPECT_EQ(fs.LongMonthNames[11], c.month) << name;
    // What the locale writes, it reads back.
    TDateTime back = 0;
    // The short date must parse back to the same day under the same settings.
    EXPECT_TRUE(TryStrToDate(DateToStr(date, fs), back, fs)) << name;
    EXPECT_EQ(back, date) << name;
    double amount = 0;
    // The read-back uses ffFixed rather than ffNumber, so the text it parses has no thousands
    // separator.
    EXPECT_TRUE(TryStrToFloat(FloatToStrF(1234.5, ffFixed, 15, 2, fs), amount, fs)) << name;
    EXPECT_EQ(amount, 1234.5) << name;
  }
}

// Qt's month token MM becomes mm and Qt's minute token mm becomes nn. Qt's AP becomes ampm, its
// time zone token t is dropped, and quoted literals pass through unchanged.
TEST(SystemLocaleTest, QtDateTimeFormatsBecomeFormatsOfTheFormatter) {
  const struct {
    const char* qt;
    const char* ours;
  } cases[] = {
      {"yyyy. MM. dd.", "yyyy. mm. dd."},
      {"H:mm:ss t", "h:nn:ss"},  // the time zone is dropped
      {"h:mm AP", "h:nn ampm"},
      {"d 'de' MMMM yy", "d 'de' mmmm yy"},
      {"dddd, d. MMMM yyyy", "dddd, d. mmmm yyyy"},
      {"HH.mm", "hh.nn"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ConvertQtDateTimeFormat(QString::fromUtf8(c.qt)), c.ours) << c.qt;
}

}  // namespace
