// TFormatSettings: the process-wide number, currency and date formats, and the conversions
// between numbers or dates and text that fields, reports and forms use. Every text here is
// UTF-8; a separator is one character, which may take several bytes (a no-break space).
// None of it depends on the C library's current locale (printf, strtod): number text goes
// through std::to_chars/from_chars.
//
// Date-time format tokens (letter case ignored): d dd ddd dddd ddddd (short date)
// dddddd (long date), m mm mmm mmmm (minutes right after an hour token), yy yyyy, h hh,
// n nn, s ss, z zzz, t (short time), tt (long time), c (short date and, when not midnight,
// long time), am/pm a/p ampm (12-hour clock), "/" date separator, ":" time separator,
// text in '...' or "..." is copied.
// Number format tokens (FormatFloat): 0 # . , and up to three sections "pos;neg;zero";
// other characters before the first and after the last digit place-holder are copied.
//
// One header, a source per topic: format_settings.cpp (the settings and reading them from a
// C library locale), date_format.cpp (dates), number_format.cpp (numbers).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/field_types.h"
#include "platform/text/text.h"

namespace platform {

struct TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "mm/dd/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 1;     // 0 "($1)", 1 "-$1", 5 "-1$", 8 "-1 $", 9 "-$ 1" (others as 1)
  uint8_t CurrencyDecimals = 2;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The process-wide settings. The first call fills them from the C library's locale of the
// environment (LC_ALL / LC_* / LANG); start-up code then adjusts them.
TFormatSettings& FormatSettings();

// Settings of a named C library locale ("" = the environment's); the defaults above when the
// locale does not exist.
TFormatSettings FormatSettingsFromLocale(const std::string& localeName);

// A strftime-style format ("%Y-%m-%d") as a date-time format of the tokens above.
std::string ConvertStrftimeFormat(const std::string& format);

// ---- Dates ----
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);             // raises EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
int DayOfWeek(TDateTime value);                                 // 1 Sunday .. 7 Saturday
TDateTime Now();                                                // local date and time
TDateTime Date();                                               // local date, midnight

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Day, month and year in the order of ShortDateFormat, split by DateSeparator (a trailing
// separator is allowed); two numbers mean the current year; a two-digit year lands within
// 50 years of now.
bool TryStrToDate(const std::string& text, TDateTime& result,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(const std::string& text, TDateTime& result,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(const std::string& text, TDateTime& result,
                      const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const std::string& text,
                        const TFormatSettings& settings = FormatSettings());

// ---- Numbers ----
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Halves round away from zero, on the shortest decimal form of the double (2.675 -> 2.68).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FormatSettings());
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
// Plain digits, never an exponent: every whole digit, and the fraction to `precision`
// significant digits or to `decimals` places, whichever keeps more, but no further than the
// 15 significant digits a double holds; trailing zeros go (625004704, 9999999,99, 0,00000001).
std::string FloatToPlainStr(double value, int precision, int decimals,
                            const TFormatSettings& settings = FormatSettings());
std::string FormatFloat(const std::string& format, double value,
                        const TFormatSettings& settings = FormatSettings());
std::string CurrToStrF(double value, TFloatFormat format, int digits,
                       const TFormatSettings& settings = FormatSettings());
// Decimal digits as stored ("-12.50000001"), shown without passing through a double: by a
// plain display format ("#,##0.00######"), or in the shortest form. "" when the format is of
// another kind or the digits are no plain decimal number (the value is then shown from its double).
std::string FormatStoredDigits(const std::string& format, const std::string& digits, const TFormatSettings& settings);
std::string ShownDigits(const std::string& digits, const TFormatSettings& settings);

// A plain decimal number "[-|+]digits[.digits]" (no exponent, no blanks) in its parts: the whole
// digits without leading zeros ("0" at least) and the fraction as written.
struct TDecimalDigits {
  bool negative = false;
  std::string whole;
  std::string fraction;
  bool IsZero() const;
  // As plain digits again: "-12.50" ("-" and "." only where there is a sign and a fraction).
  std::string Text() const;
};
// The one reader of decimal digits as fields store them: false when the text is no plain
// decimal number.
bool ParseDecimalDigits(std::string_view text, TDecimalDigits& number);
// Exactly `places` fraction digits: rounded half away from zero (the whole may gain a digit),
// or padded with zeros.
void RoundDecimalDigits(TDecimalDigits& number, size_t places);
// A figure as a user types or pastes it, also as the program shows it ("67 108 864,10"): a sign,
// the whole digits, plain or grouped in threes by the ThousandSeparator or a blank (space,
// U+00A0 or U+202F no-break space), then the DecimalSeparator (or a point, unless it separates
// thousands) and the fraction digits; blanks around. False for any other text (an exponent too).
bool ParseTypedFigure(std::string_view text, TDecimalDigits& number,
                      const TFormatSettings& settings = FormatSettings());
// The one rule of what a numeric field of `width` characters with `places` decimals holds: the
// number rounded to the places (halves away from zero) in the text the field stores it as
// ("-12.50"). False when that text is wider than the field.
bool NumberFieldText(TDecimalDigits number, size_t width, size_t places, std::string& text);

// Optional sign, digits, DecimalSeparator (or a point, unless it is the ThousandSeparator),
// digits, optional exponent; blanks around allowed. The whole digits may be grouped in threes
// as ParseTypedFigure reads them.
bool TryStrToFloat(const std::string& text, double& result,
                   const TFormatSettings& settings = FormatSettings());
double StrToFloat(const std::string& text, const TFormatSettings& settings = FormatSettings());
bool TryStrToInt(const std::string& text, int32_t& result);
bool TryStrToInt64(const std::string& text, int64_t& result);
int32_t StrToInt(const std::string& text);                      // raises EConvertError
int64_t StrToInt64(const std::string& text);

// Number text with "." whatever the settings (what Value and storage use).
std::string FloatToDotText(double value);
bool TryDotTextToFloat(const std::string& text, double& result);

// ---- UTF-8 ----
// (Trimming, UTF-8 characters and cuts, and the Latin lower case Utf8LowerCase come from
// platform/text/text.h.)

}  // namespace platform
