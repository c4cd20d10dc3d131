/*
 * Converts dates, times and numbers to and from text under a TFormatSettings, which can be built
 * from the C library's locale data. Dates are day counts held in doubles; TryEncodeDate and
 * DecodeDate map them to calendar fields, and the formatters expand placeholder letters such as
 * dd, mm, hh and nn using the decoded fields and the settings' separators and names. Number output
 * goes through ShortestDigits and RoundDigits, which hold a value as a digit string plus a decimal
 * exponent, so rounding works on decimal digits. Parsers trim blanks, split at the settings'
 * separators and return false on bad input; the Str-to functions without Try throw EConvertError
 * instead.
 */
#include "platform/dataset/format_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

#include "platform/dataset/errors.h"

namespace platform {

namespace {

// Pads to two characters with a leading zero; 7 gives "07", while 123 stays "123".
std::string Pad2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Left-pads with zeros to n characters and keeps longer text, so PadN(5, 3) is "005".
std::string PadN(int v, size_t n) {
  std::string s = std::to_string(v);
  while (s.size() < n) s.insert(s.begin(), '0');
  return s;
}

// Shortest round-trip decimal digits of |value|: value = 0.DIGITS x 10^exponent.
void ShortestDigits(double value, std::string& digits, int& exponent) {
  // Scientific to_chars without a precision gives the shortest text that reads back to the same
  // double: 1234.5678 prints as 1.2345678e+03, so digits become "12345678" and exponent 3 + 1 = 4,
  // the count of digits before the point.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string text(buf, res.ptr);
  size_t epos = text.find('e');
  std::string mant = text.substr(0, epos);
  int exp10 = std::stoi(text.substr(epos + 1));
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  // Trailing zeros are trimmed, so 1500 yields "15" with exponent 4; zero prints as "0e+00" and is
  // normalised to digits "0" with exponent 1.
  exponent = exp10 + 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") exponent = 1;
}

// Rounds the digit string to keep `keep` digits, halves away from zero. May add a digit.
void RoundDigits(std::string& digits, int& exponent, int keep) {
  // A negative keep means the first digit lies more than one place past the last kept place, so
  // the value is under half a unit and becomes zero.
  if (keep < 0) {
    digits = "0";
    exponent = 1;
    return;
  }
  if (static_cast<size_t>(keep) >= digits.size()) return;
  // Only the first dropped digit decides, and a 5 rounds up: "125" keeping 2 becomes "13".
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    // The carry turns trailing nines into zeros; if it runs off the front, a leading 1 is inserted
    // and the exponent grows, so "999" keeping 2 becomes "100" with the exponent raised by one.
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++exponent;
    } else {
      ++digits[i];
    }
  }
  // keep 0 without a carry leaves no digits. For example, 0.004 at two decimals has digits "4",
  // exponent -2, keep 0, and ends as zero.
  if (digits.empty()) {
    digits = "0";
    exponent = 1;
  }
}

// |value| with exactly `decimals` digits after the point: integer part and fraction part.
void FixedParts(double value, int decimals, std::string& intPart, std::string& fracPart) {
  // Trace: 1234.5678 at 2 decimals gives digits "12345678" and exponent 4; keeping 6 rounds to
  // "123457", and the split yields intPart "1234" and fracPart "57".
  std::string digits;
  int exponent;
  ShortestDigits(value, digits, exponent);
  if (digits == "0") {
    intPart = "0";
    fracPart.assign(decimals, '0');
    return;
  }
  RoundDigits(digits, exponent, exponent + decimals);
  if (digits == "0") {
    intPart = "0";
    fracPart.assign(decimals, '0');
    return;
  }
  // Place digits: integer digits = exponent.
  std::string all;
  // A non-positive exponent means zeros right after the point: 0.006 at 2 decimals rounds to "1"
  // with exponent -1, so all is "01" and the result reads 0.01.
  if (exponent <= 0) {
    all.assign(-exponent, '0');
    all += digits;
    intPart = "0";
    fracPart = all;
  } else {
    all = digits;
    // When there are fewer significant digits than integer places, zeros are appended, e.g. 1500
    // from digits "15".
    if (static_cast<int>(all.size()) < exponent) all.append(exponent - all.size(), '0');
    intPart = all.substr(0, exponent);
    fracPart = all.substr(exponent);
  }
  // Pads or cuts the fraction to exactly `decimals` digits.
  if (static_cast<int>(fracPart.size()) < decimals) fracPart.append(decimals - fracPart.size(), '0');
  fracPart.resize(decimals);
}

// Puts the separator before each group of three digits counted from the right: "1234567" with ","
// gives "1,234,567". An empty separator returns the digits unchanged.
std::string GroupThousands(const std::string& intPart, const std::string& separator) {
  if (separator.empty()) return intPart;
  std::string out;
  int n = static_cast<int>(intPart.size());
  for (int i = 0; i < n; ++i) {
    out += intPart[i];
    int rest = n - 1 - i;
    if (rest > 0 && rest % 3 == 0) out += separator;
  }
  return out;
}

// True when both parts are all zeros or empty. Callers use it to drop the minus of a negative
// value that rounds to zero, so -0.001 at two decimals prints 0.00.
bool IsZeroText(const std::string& intPart, const std::string& fracPart) {
  return intPart.find_first_not_of('0') == std::string::npos &&
         fracPart.find_first_not_of('0') == std::string::npos;
}

// CurrencyFormat places the symbol for amounts that are not negative: 1 after, 2 before with a
// blank, 3 after with a blank, and any other value before. NegCurrFormat 0 uses parentheses, 5 and
// 8 put a trailing symbol (8 with a blank), 9 a leading symbol with a blank, and every other value
// a minus followed by the symbol.
std::string ApplyCurrency(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return number + c;
      case 2: return c + " " + number;
      case 3: return number + " " + c;
      default: return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 5: return "-" + number + c;
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    default: return "-" + c + number;
  }
}

// Year of today's local date. TryStrToDate uses it to fill a missing year and to anchor two-digit
// years.
int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

std::string LanginfoText(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return s ? std::string(s) : std::string();
}

// Reads the first byte of a numeric locale item. The C library marks an unspecified value with
// CHAR_MAX; that case, like a null result, is reported as -1.
int LanginfoByte(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return (s && *s != CHAR_MAX) ? static_cast<unsigned char>(*s) : -1;
}

// The characters of a format outside its quoted texts ("..." or '...'), the quotes dropped.
std::string Unquoted(const std::string& format) {
  std::string out;
  bool quoted = false;
  char quote = 0;
  for (char c : format) {
    // An unterminated quote hides the rest of the format.
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      continue;
    }
    out += c;
  }
  return out;
}

// Replaces each date separator character of a converted format by the "/" place-holder.
std::string DateFormatWithPlaceholder(const std::string& format, std::string& separator) {
  // The first '-', '.' or '/' outside quotes becomes the separator, and each occurrence of it
  // outside quotes is replaced. So "dd.mm.yyyy" yields "dd/mm/yyyy" with separator ".". With none
  // found, the format returns unchanged and the separator stays empty.
  separator.clear();
  for (char c : Unquoted(format)) {
    if (c == '-' || c == '.' || c == '/') {
      separator = std::string(1, c);
      break;
    }
  }
  if (separator.empty()) return format;
  std::string out;
  bool quoted = false;
  char quote = 0;
  for (char c : format) {
    if (quoted) {
      out += c;
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      out += c;
      continue;
    }
    out += (std::string(1, c) == separator) ? std::string("/") : std::string(1, c);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- UTF-8

std::string Utf8LowerCase(const std::string& text) {
  // Walks the text one UTF-8 sequence at a time, using the lengths Utf8CharLength reports. Single
  // bytes go through LowerAscii, two-byte sequences are decoded and lowered for Latin-1 and Latin
  // Extended-A letters, and longer sequences are copied unchanged.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = Utf8CharLength(text, pos);
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (n == 1) {
      out += LowerAscii(static_cast<char>(c));
    } else if (n == 2) {
      // Decodes the two bytes: C3 89 gives 0xC9, which the next test maps to 0xE9 and writes back
      // as C3 A9.
      unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
      // The Latin-1 capitals map by adding 0x20; 0xD7 is skipped inside that block.
      if (code >= 0xC0 && code <= 0xDE && code != 0xD7) {
        code += 0x20;
      } else if (code >= 0x100 && code <= 0x17F) {
        // Pairs: even upper, odd lower, except U+0139..U+0148 and U+0179..U+017E (odd upper).
        bool oddUpper = (code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E);
        // 0x178 has its lowercase partner at 0xFF, outside the block. The other listed code points
        // are left unchanged.
        if (code == 0x178) code = 0xFF;
        else if (code != 0x130 && code != 0x131 && code != 0x138 && code != 0x149 && code != 0x17F) {
          // 0x100 is even in an even-upper range and becomes 0x101; 0x139 is odd in an odd-upper
          // range and becomes 0x13A; lowercase values keep their code.
          if (oddUpper ? (code % 2 == 1) : (code % 2 == 0)) ++code;
        }
      }
      if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out.append(text, pos, n);
    }
    pos += n;
  }
  return out;
}

// ---------------------------------------------------------------- settings

TFormatSettings& FormatSettings() {
  // Built once, on first use, from the environment's locale (an empty locale name). The reference
  // is mutable and shared, so changes made through it are seen by every later caller.
  static TFormatSettings settings = FormatSettingsFromLocale("");
  return settings;
}

// Translates a C library strftime pattern into this module's placeholder letters.
std::string ConvertStrftimeFormat(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      // Literal letters and '/' and ':' are wrapped in double quotes, so the formatter prints them
      // instead of expanding them; a '%' at the very end is kept as a literal.
      if (c == '/' || c == ':' || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z')) {
        out += '"';
        out += c;
        out += '"';
      } else {
        out += c;
      }
      continue;
    }
    char t = format[++i];
    // Flag and modifier characters after '%' are skipped, so "%-d" and "%Ey" convert like "%d" and
    // "%y"; a modifier at the end stops the conversion.
    if (t == 'E' || t == 'O' || t == '-' || t == '_' || t == '0' || t == '^' || t == '#') {
      if (i + 1 >= format.size()) break;
      t = format[++i];
    }
    // Example: "%d.%m.%Y" becomes "dd.mm.yyyy", and conversions without a case here produce
    // nothing.
    switch (t) {
      case 'Y': out += "yyyy"; break;
      case 'y': case 'g': out += "yy"; break;
      case 'G': out += "yyyy"; break;
      case 'm': out += "mm"; break;
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'b': case 'h': out += "mmm"; break;
      case 'B': out += "mmmm"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'H': out += "hh"; break;
      case 'k': case 'l': out += "h"; break;
      // hh shows 12-hour values only when the format also holds an AM/PM marker, as
      // FormatUsesTwelveHours decides.
      case 'I': out += "hh"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "ampm"; break;
      case 'T': out += "hh:nn:ss"; break;
      case 'R': out += "hh:nn"; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case '%': out += '%'; break;
      case 't': out += '\t'; break;
      default: break;  // no counterpart: dropped
    }
  }
  return out;
}

// Starts from the TFormatSettings defaults and overwrites a field only when the locale supplies a
// usable value.
TFormatSettings FormatSettingsFromLocale(const std::string& localeName) {
  TFormatSettings fs;
  // If the locale cannot be created, the defaults come back untouched.
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return fs;
  std::string radix = LanginfoText(RADIXCHAR, loc);
  if (!radix.empty()) fs.DecimalSeparator = Utf8FirstChar(radix);
  std::string thousands = LanginfoText(THOUSEP, loc);
  // When the locale gives no thousands separator, or one equal to the decimal separator, the comma
  // or dot opposite to the decimal separator is used, so the two always differ.
  fs.ThousandSeparator = thousands.empty() ? std::string() : Utf8FirstChar(thousands);
  if (fs.ThousandSeparator.empty() || fs.ThousandSeparator == fs.DecimalSeparator)
    fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";

  std::string dateFormat = ConvertStrftimeFormat(LanginfoText(D_FMT, loc));
  // The C library quotes nothing; unquote the literals the conversion wrapped.
  auto unquoteSeparators = [](std::string f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
      // Turns the quoted "/" and ":" written by ConvertStrftimeFormat back into bare characters so
      // they act as placeholders again: mm"/"dd"/"yy becomes mm/dd/yy. Quoted letters stay quoted.
      if (f[i] == '"' && i + 2 < f.size() && f[i + 2] == '"' &&
          (f[i + 1] == '/' || f[i + 1] == ':')) {
        out += f[i + 1];
        i += 2;
      } else {
        out += f[i];
      }
    }
    return out;
  };
  dateFormat = unquoteSeparators(dateFormat);
  // A blank conversion keeps the default date formats. Otherwise the short and long date formats
  // both get the same locale pattern.
  if (!TrimBlanks(dateFormat).empty()) {
    std::string sep;
    std::string withPlaceholder = DateFormatWithPlaceholder(dateFormat, sep);
    if (!sep.empty()) fs.DateSeparator = sep;
    fs.ShortDateFormat = withPlaceholder;
    fs.LongDateFormat = withPlaceholder;
  }
  std::string timeFormat = unquoteSeparators(ConvertStrftimeFormat(LanginfoText(T_FMT, loc)));
  if (!TrimBlanks(timeFormat).empty()) {
    // The time separator is the first character that is not a letter, digit, quote or blank;
    // "hh:nn:ss" gives ':'. Its occurrences then become ':' placeholders, and the short format is
    // the long one without ":ss", so "hh:nn:ss" gives "hh:nn".
    for (char c : timeFormat)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '"' && c != ' ') {
        fs.TimeSeparator = std::string(1, c);
        break;
      }
    std::string placeholder;
    for (char c : timeFormat) placeholder += (std::string(1, c) == fs.TimeSeparator) ? ':' : c;
    fs.LongTimeFormat = placeholder;
    size_t secs = placeholder.find(":ss");
    fs.ShortTimeFormat = secs == std::string::npos
                             ? placeholder
                             : placeholder.substr(0, secs) + placeholder.substr(secs + 3);
  }
  std::string am = LanginfoText(AM_STR, loc), pm = LanginfoText(PM_STR, loc);
  if (!am.empty()) fs.TimeAMString = am;
  if (!pm.empty()) fs.TimePMString = pm;

  std::string currency = LanginfoText(__CURRENCY_SYMBOL, loc);
  if (!currency.empty()) fs.CurrencyString = currency;
  int precedes = LanginfoByte(__P_CS_PRECEDES, loc);
  int space = LanginfoByte(__P_SEP_BY_SPACE, loc);
  // Symbol before the number with a blank gives format 2, and after it without a blank gives 1,
  // matching the positions ApplyCurrency writes. An unspecified position keeps the default format.
  if (precedes >= 0) fs.CurrencyFormat = static_cast<uint8_t>((precedes ? 0 : 1) + (space == 1 ? 2 : 0));
  // Negative formats follow the same position and blank. An unspecified position (-1) takes the
  // leading-symbol choices, 9 or 1.
  fs.NegCurrFormat = precedes == 0 ? (space == 1 ? 8 : 5) : (space == 1 ? 9 : 1);
  int fracDigits = LanginfoByte(__FRAC_DIGITS, loc);
  // Only 0..9 decimals are taken; -1, the unspecified value, keeps the default.
  if (fracDigits >= 0 && fracDigits <= 9) fs.CurrencyDecimals = static_cast<uint8_t>(fracDigits);

  for (int i = 0; i < 12; ++i) {
    std::string shortName = LanginfoText(static_cast<nl_item>(ABMON_1 + i), loc);
    std::string longName = LanginfoText(static_cast<nl_item>(MON_1 + i), loc);
    if (!shortName.empty()) fs.ShortMonthNames[i] = shortName;
    if (!longName.empty()) fs.LongMonthNames[i] = longName;
  }
  // ABDAY_1 and DAY_1 start with Sunday, the same order as DayOfWeek's 1 for Sunday, so index
  // DayOfWeek - 1 picks the right name.
  for (int i = 0; i < 7; ++i) {
    std::string shortName = LanginfoText(static_cast<nl_item>(ABDAY_1 + i), loc);
    std::string longName = LanginfoText(static_cast<nl_item>(DAY_1 + i), loc);
    if (!shortName.empty()) fs.ShortDayNames[i] = shortName;
    if (!longName.empty()) fs.LongDayNames[i] = longName;
  }
  // Every langinfo text was already copied into a std::string, so the locale can be freed here.
  freelocale(loc);
  return fs;
}

// ---------------------------------------------------------------- dates

namespace {
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12. TryEncodeDate checks the month first, and DecodeDate counts months up from 1.
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}
}  // namespace

// Counts days from the start of year 1 in the Gregorian calendar, then shifts by DateDelta. Year
// 1899, month 12, day 30 gives 1898*365 + 474 - 18 + 4 + 334 + 30 = 693594, which is value 0.
// Fields out of range return false and leave result unchanged.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  int64_t days = 0;
  int y = year - 1;
  days = static_cast<int64_t>(y) * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;  // days since 0001-01-01, plus one
  result = static_cast<double>(days - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

// Fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

// Reverses TryEncodeDate by splitting the day count into 400-year (146097 days), 100-year (36524),
// 4-year (1461) and one-year (365) cycles. The added 1e-9 makes a value a hair below a whole day,
// from floating error, count as that day.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days = static_cast<int64_t>(std::floor(value + 1e-9)) + DateDelta;  // 1 = 0001-01-01
  // Day counts before year 1 report year, month and day as 0.
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  int64_t n = days - 1;
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // The last day of a 400-year cycle would count 4 full centuries; clamping to 3 keeps it as the
  // 366th day of the last year. y1 is clamped the same way for the last day of a leap year.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  // Trace for value 0: n = 693593 splits into 4, 2, 24 and 2 cycles with 363 days left, so the
  // year is 1899. The month loop then stops at month 12 with day 30.
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  while (n >= DaysInMonth(year, month)) {
    n -= DaysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(n + 1);
}

// Uses only the absolute fractional part, rounded to whole milliseconds. A round-up to a full day
// is held at 23:59:59.999, so hour never reaches 24.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  double frac = std::fabs(value - std::trunc(value));
  int64_t ms = std::llround(frac * MSecsPerDay);
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

// Returns 1 for Sunday through 7 for Saturday. The double modulo keeps the result positive before
// day 0: days -1 gives (5 % 7 + 7) % 7 = 5, plus one is 6.
int DayOfWeek(TDateTime value) {
  int64_t days = static_cast<int64_t>(std::floor(value + 1e-9));
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days + 6) % 7 + 7) % 7;
  return static_cast<int>(r) + 1;
}

// Local wall-clock time at whole-second resolution; the milliseconds are always 0.
TDateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

TDateTime Date() { return std::floor(Now()); }

namespace {

// True when am/pm, a/p or ampm appears outside quoted text, in any letter case; hours then print
// in 12-hour form.
bool FormatUsesTwelveHours(const std::string& format) {
  std::string lower;
  for (char c : Unquoted(format)) lower += LowerAscii(c);
  return lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos ||
         lower.find("ampm") != std::string::npos;
}

// Expands one format into out from left to right, treating a run of the same letter, in any case,
// as one placeholder. c, t, ddddd and dddddd expand other settings formats through recursion, and
// depth stops it after three nested levels, so a settings format that refers back to itself ends.
void AppendDateTime(std::string& out, const std::string& format, TDateTime value,
                    const TFormatSettings& fs, int depth) {
  if (depth > 3) return;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  bool twelve = FormatUsesTwelveHours(format);
  // Set after an h run and kept across separators, quotes and other literals, so m or mm right
  // after an hour prints the minute: "hh:mm" writes minutes, not the month.
  bool lastWasHour = false;
  size_t i = 0;
  auto runOf = [&](char lower) {
    size_t n = 0;
    while (i + n < format.size() && LowerAscii(format[i + n]) == lower) ++n;
    return n;
  };
  // A number's run of letters: one letter writes the number as it is, more pad it to `width`.
  auto appendNumber = [&](char lower, int number, size_t width) {
    const size_t n = runOf(lower);
    i += n;
    out += n == 1 ? std::to_string(number) : PadN(number, width);
  };
  while (i < format.size()) {
    char c = format[i];
    char lc = LowerAscii(c);
    // Quoted text is copied without its quotes; a missing closing quote takes the rest of the
    // format.
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // '/' and ':' stand for the settings' date and time separators.
    if (c == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    // am/pm and a/p follow only the case of the first letter: "AM/PM" writes AM or PM, and "am/pm"
    // writes am or pm. ampm writes the settings' strings. An 'a' that starts none of these is
    // copied as is.
    if (lc == 'a') {
      std::string rest;
      for (size_t k = i; k < format.size() && k < i + 5; ++k) rest += LowerAscii(format[k]);
      bool pm = hour >= 12;
      if (rest.rfind("am/pm", 0) == 0) {
        std::string t = pm ? "pm" : "am";
        if (format[i] == 'A') t = pm ? "PM" : "AM";
        out += t;
        i += 5;
        continue;
      }
      if (rest.rfind("a/p", 0) == 0) {
        out += format[i] == 'A' ? (pm ? "P" : "A") : (pm ? "p" : "a");
        i += 3;
        continue;
      }
      if (rest.rfind("ampm", 0) == 0) {
        out += pm ? fs.TimePMString : fs.TimeAMString;
        i += 4;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    size_t n;
    switch (lc) {
      // Writes the short date, then a blank and the long time only when the time of day is not
      // exactly midnight.
      case 'c':
        ++i;
        AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
        if (hour || minute || second || msec) {
          out += ' ';
          AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
        }
        lastWasHour = false;
        break;
      // Run length chooses the output: 1 and 2 give the day number, 3 and 4 the short and long day
      // names, 5 the short date format, and 6 or more the long date format.
      case 'd':
        n = runOf('d');
        i += n;
        if (n == 1) out += std::to_string(day);
        else if (n == 2) out += Pad2(day);
        else if (n == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
        else if (n == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
        else if (n == 5) AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
        else AppendDateTime(out, fs.LongDateFormat, value, fs, depth + 1);
        lastWasHour = false;
        break;
      case 'm':
        n = runOf('m');
        i += n;
        if (lastWasHour && n <= 2) {
          out += n == 1 ? std::to_string(minute) : Pad2(minute);
        } else if (n == 1) {
          out += std::to_string(month);
        } else if (n == 2) {
          out += Pad2(month);
        } else if (n == 3) {
          out += fs.ShortMonthNames[month - 1];
        } else {
          out += fs.LongMonthNames[month - 1];
        }
        lastWasHour = false;
        break;
      case 'y':
        n = runOf('y');
        i += n;
        // One or two y give the last two digits (2005 gives "05"); three or more give the year
        // padded to four digits.
        out += n <= 2 ? Pad2(year % 100) : PadN(year, 4);
        lastWasHour = false;
        break;
      case 'h': {
        // In 12-hour mode 0 becomes 12 and 13 becomes 1.
        int h = hour;
        if (twelve) {
          h = hour % 12;
          if (h == 0) h = 12;
        }
        appendNumber('h', h, 2);
        lastWasHour = true;
        break;
      }
      case 'n':
        appendNumber('n', minute, 2);
        lastWasHour = false;
        break;
      case 's':
        appendNumber('s', second, 2);
        lastWasHour = false;
        break;
      case 'z':
        appendNumber('z', msec, 3);
        lastWasHour = false;
        break;
      case 't':
        n = runOf('t');
        i += n;
        AppendDateTime(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
        lastWasHour = false;
        break;
      // Other characters, including letters that are not placeholders, are copied as is.
      default:
        out += c;
        ++i;
        break;
    }
  }
}

// Order of day, month and year in a date format, as letters "dmy".
std::string DateOrder(const std::string& format) {
  // "dd/mm/yyyy" gives "dmy". A format missing any of the three letters falls back to month, day,
  // year.
  std::string order;
  for (char c : Unquoted(format)) {
    char lc = LowerAscii(c);
    if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
      order += lc;
  }
  if (order.size() != 3) order = "mdy";
  return order;
}

// Accepts digits only, with no sign or blanks, and at most nine of them so the value always fits
// an int.
bool ParseUnsigned(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
  std::string out;
  // An empty format means c: the short date plus any time.
  AppendDateTime(out, format.empty() ? std::string("c") : format, value, settings, 0);
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

// Splits the trimmed text at the date separator, reads two or three unsigned numbers, and assigns
// them in the order that d, m and y have in ShortDateFormat. With two numbers the year is skipped
// and the current one is used, so "20/3" under "dd/mm/yyyy" is day 20, month 3.
bool TryStrToDate(const std::string& text, TDateTime& result, const TFormatSettings& settings) {
  std::string s = TrimBlanks(text);
  const std::string& sep = settings.DateSeparator.empty() ? std::string("/") : settings.DateSeparator;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    parts.push_back(TrimBlanks(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos)));
    if (next == std::string::npos) break;
    pos = next + sep.size();
  }
  if (parts.size() >= 2 && parts.back().empty()) parts.pop_back();  // "2010.03.20."
  if (parts.size() < 2 || parts.size() > 3) return false;
  std::vector<int> numbers;
  for (const std::string& p : parts) {
    int v;
    if (!ParseUnsigned(p, v)) return false;
    numbers.push_back(v);
  }
  std::string order = DateOrder(settings.ShortDateFormat);
  int year = 0, month = 0, day = 0;
  bool yearGiven = parts.size() == 3;
  size_t k = 0;
  bool twoDigitYear = false;
  for (char c : order) {
    if (c == 'y' && !yearGiven) continue;
    if (k >= numbers.size()) return false;
    int v = numbers[k];
    if (c == 'y') {
      year = v;
      // A year written in one or two characters, such as "09", counts as two-digit; "0009" is
      // taken as year 9.
      twoDigitYear = parts[k].size() <= 2;
    } else if (c == 'm') {
      month = v;
    } else {
      day = v;
    }
    ++k;
  }
  if (!yearGiven) {
    year = CurrentYear();
  } else if (twoDigitYear) {
    // A two-digit year gets the current century, then moves by 100 years so that it lands between
    // 49 years before and 50 years after the current year.
    int now = CurrentYear();
    int century = now - now % 100;
    year += century;
    if (year > now + 50) year -= 100;
    else if (year <= now - 50) year += 100;
  }
  // A month or day out of range, including 0, makes TryEncodeDate fail.
  return TryEncodeDate(year, month, day, result);
}

// Accepts h, h:m or h:m:s, with optional milliseconds after '.' or ',' in the seconds. An optional
// AM/PM suffix is matched without regard to case, against the settings' strings or plain am/pm.
bool TryStrToTime(const std::string& text, TDateTime& result, const TFormatSettings& settings) {
  std::string s = TrimBlanks(text);
  bool pm = false, am = false;
  std::string lower;
  for (char c : s) lower += LowerAscii(c);
  auto stripSuffix = [&](const std::string& suffix) {
    std::string ls;
    for (char c : suffix) ls += LowerAscii(c);
    if (!ls.empty() && lower.size() >= ls.size() &&
        lower.compare(lower.size() - ls.size(), ls.size(), ls) == 0) {
      s = TrimBlanks(s.substr(0, s.size() - ls.size()));
      lower = lower.substr(0, s.size());
      return true;
    }
    return false;
  };
  // PM is tried first. "2:30 pm" loses its suffix, splits into 2 and 30, and becomes 14:30.
  if (stripSuffix(settings.TimePMString) || stripSuffix("pm")) pm = true;
  else if (stripSuffix(settings.TimeAMString) || stripSuffix("am")) am = true;
  const std::string& sep = settings.TimeSeparator.empty() ? std::string(":") : settings.TimeSeparator;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    parts.push_back(TrimBlanks(s.substr(pos, next == std::string::npos ? std::string::npos : next - pos)));
    if (next == std::string::npos) break;
    pos = next + sep.size();
  }
  if (parts.empty() || parts.size() > 3) return false;
  int hms[3] = {0, 0, 0};
  int msec = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    // Only a third part may carry milliseconds. Up to three digits are scaled to thousandths, so
    // "01.5" gives 1 second and 500 ms.
    if (i == parts.size() - 1 && i == 2) {
      size_t dot = p.find_first_of(".,");
      if (dot != std::string::npos) {
        std::string ms = p.substr(dot + 1);
        p = p.substr(0, dot);
        if (!ParseUnsigned(ms, msec) || ms.size() > 3) return false;
        while (ms.size() < 3) {
          ms += '0';
          msec *= 10;
        }
      }
    }
    if (!ParseUnsigned(p, hms[i])) return false;
  }
  // With a suffix the hour must be 1..12; 12 AM maps to 0 and 12 PM stays 12.
  if (am || pm) {
    if (hms[0] < 1 || hms[0] > 12) return false;
    if (pm && hms[0] != 12) hms[0] += 12;
    if (am && hms[0] == 12) hms[0] = 0;
  }
  if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return false;
  result = EncodeTime(hms[0], hms[1], hms[2], msec);
  return true;
}

// Tries the date alone, then each blank as the split between a date and a time, then the time
// alone; the first success wins. A time given alone therefore gets day 0.
bool TryStrToDateTime(const std::string& text, TDateTime& result, const TFormatSettings& settings) {
  std::string s = TrimBlanks(text);
  if (TryStrToDate(s, result, settings)) return true;
  // Date, blank, time: try each blank as the split point.
  for (size_t p = s.find(' '); p != std::string::npos; p = s.find(' ', p + 1)) {
    TDateTime d, t;
    if (TryStrToDate(s.substr(0, p), d, settings) && TryStrToTime(s.substr(p + 1), t, settings)) {
      result = d + t;
      return true;
    }
  }
  TDateTime t;
  if (TryStrToTime(s, t, settings)) {
    result = t;
    return true;
  }
  return false;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime r;
  if (!TryStrToDate(text, r, settings)) throw EConvertError("'" + text + "' is not a valid date");
  return r;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime r;
  if (!TryStrToDateTime(text, r, settings))
    throw EConvertError("'" + text + "' is not a valid date and time");
  return r;
}

// ---------------------------------------------------------------- numbers

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  // NaN and infinities return fixed words without using the settings.
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // The value != 0 test keeps negative zero from printing a minus.
  bool negative = std::signbit(value) && value != 0;
  switch (format) {
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      std::string intPart, fracPart;
      // Fixed, number and currency share the digit split, and only number and currency group
      // thousands. A value that rounds to zero loses its sign.
      FixedParts(value, digits, intPart, fracPart);
      if (IsZeroText(intPart, fracPart)) negative = false;
      std::string number = format == ffFixed ? intPart : GroupThousands(intPart, settings.ThousandSeparator);
      if (digits > 0) number += settings.DecimalSeparator + fracPart;
      if (format == ffCurrency) return ApplyCurrency(number, negative, settings);
      return negative ? "-" + number : number;
    }
    case ffExponent:
    case ffGeneral: {
      std::string d;
      int exponent;
      ShortestDigits(value, d, exponent);
      if (d == "0") return "0";
      // Rounds to precision significant digits, then drops trailing zeros.
      RoundDigits(d, exponent, precision);
      while (d.size() > 1 && d.back() == '0') d.pop_back();
      std::string out = negative ? "-" : "";
      // General uses exponent form when there are more integer digits than precision or the value
      // is below 0.0001. So 1e15 at precision 15 prints "1E+15", 0.0001 prints "0.0001", and
      // 0.00001 prints "1E-05".
      bool useExponent = format == ffExponent || exponent > precision || exponent < -3;
      if (useExponent) {
        out += d.substr(0, 1);
        if (d.size() > 1) out += settings.DecimalSeparator + d.substr(1);
        int e = exponent - 1;
        out += e < 0 ? "E-" : "E+";
        std::string ed = std::to_string(std::abs(e));
        while (ed.size() < 2) ed.insert(ed.begin(), '0');
        out += ed;
        return out;
      }
      // 1234.5 (digits "12345", exponent 4) splits after four digits; 1500 (digits "15") gets two
      // zeros appended.
      if (exponent <= 0) {
        out += "0" + settings.DecimalSeparator + std::string(-exponent, '0') + d;
      } else if (static_cast<int>(d.size()) <= exponent) {
        out += d + std::string(exponent - d.size(), '0');
      } else {
        out += d.substr(0, exponent) + settings.DecimalSeparator + d.substr(exponent);
      }
      return out;
    }
  }
  return std::string();
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // General form with 15 significant digits.
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string CurrToStrF(double value, TFloatFormat format, int digits,
                       const TFormatSettings& settings) {
  return FloatToStrF(value, format, 18, digits, settings);
}

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings) {
  // An empty format prints like FloatToStr.
  if (format.empty()) return FloatToStr(value, settings);
  // Split into sections at ';' outside quotes.
  std::vector<std::string> sections(1);
  // Sections are positive;negative;zero, and a ';' inside quotes stays literal text.
  bool quoted = false;
  char quote = 0;
  for (char c : format) {
    if (quoted) {
      sections.back() += c;
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      sections.back() += c;
      continue;
    }
    if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  std::string section = sections[0];
  bool negative = value < 0;
  bool minusSign = negative;
  // A non-empty negative section replaces the first one and carries its own sign, so no minus is
  // added.
  if (negative && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    minusSign = false;
  }
  // Read the section: prefix literal, placeholders, suffix literal.
  std::string prefix, suffix;
  int intZeros = 0, fracZeros = 0, fracHashes = 0;
  bool thousands = false, seenPoint = false, seenDigit = false;
  size_t firstPlaceholder = std::string::npos, lastPlaceholder = std::string::npos;
  // Placeholders are 0, #, '.' and ','. Before the point each 0 adds a required integer digit.
  // After it, trailing # are optional decimals, while a 0 makes every earlier decimal required:
  // "0.#0" needs two decimals, and "0.0#" has one required and one optional. A ',' before the
  // point turns on grouping.
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '"' || c == '\'') {
      size_t end = section.find(c, i + 1);
      i = end == std::string::npos ? section.size() : end;
      continue;
    }
    if (c == '0' || c == '#' || c == '.' || c == ',') {
      if (firstPlaceholder == std::string::npos) firstPlaceholder = i;
      lastPlaceholder = i;
      if (c == '.') {
        seenPoint = true;
      } else if (c == ',') {
        if (!seenPoint) thousands = true;
      } else if (!seenPoint) {
        if (c == '0' || seenDigit) intZeros += c == '0' ? 1 : 0;
        seenDigit = true;
      } else if (c == '0') {
        fracZeros += 1 + fracHashes;
        fracHashes = 0;
      } else {
        ++fracHashes;
      }
    }
  }
  // Copies a range of the section, dropping quote characters and keeping the text inside them.
  auto literal = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < section.size(); ++i) {
      char c = section[i];
      if (c == '"' || c == '\'') {
        size_t end = section.find(c, i + 1);
        if (end == std::string::npos) end = section.size();
        out += section.substr(i + 1, end - i - 1);
        i = end;
        continue;
      }
      out += c;
    }
    return out;
  };
  // A section without placeholders prints as its literal text, whatever the value.
  if (firstPlaceholder == std::string::npos) return literal(0, section.size());
  prefix = literal(0, firstPlaceholder);
  suffix = literal(lastPlaceholder + 1, section.size());
  int maxDecimals = fracZeros + fracHashes;
  std::string intPart, fracPart;
  // Rounds to the most decimals the section allows. "#,##0.00" with 1234.5 gives "1234" and "50",
  // and prints "1,234.50".
  FixedParts(value, maxDecimals, intPart, fracPart);
  // A value that rounds to zero prints without a minus, and a non-empty third section is then
  // formatted with 0.0 instead.
  if (IsZeroText(intPart, fracPart)) {
    minusSign = false;
    if (sections.size() > 2 && !sections[2].empty()) return FormatFloat(sections[2], 0.0, settings);
  }
  // Optional trailing zeros are dropped down to the required count: 1.5 with "0.0#" keeps "5" and
  // prints "1.5".
  while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0')
    fracPart.pop_back();
  // Integer part: drop leading zeros, then pad to the number of required digits.
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
  while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
  std::string number = thousands ? GroupThousands(intPart, settings.ThousandSeparator) : intPart;
  if (!fracPart.empty()) number += settings.DecimalSeparator + fracPart;
  // If every placeholder is optional, zero still prints a single 0.
  if (number.empty()) number = "0";
  return (minusSign ? "-" : "") + prefix + number + suffix;
}

// Turns the settings' decimal separator into '.', then parses with TryDotTextToFloat. A '.' that
// is not the separator makes it fail, so "1.5" is rejected under a ',' separator. Thousands
// separators are not accepted.
bool TryStrToFloat(const std::string& text, double& result, const TFormatSettings& settings) {
  std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  std::string dotted;
  const std::string& dec = settings.DecimalSeparator.empty() ? std::string(".") : settings.DecimalSeparator;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, dec.size(), dec) == 0) {
      dotted += '.';
      i += dec.size();
    } else {
      if (s[i] == '.' && dec != ".") return false;
      dotted += s[i];
      ++i;
    }
  }
  return TryDotTextToFloat(dotted, result);
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double r;
  if (!TryStrToFloat(text, r, settings))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return r;
}

bool TryStrToInt64(const std::string& text, int64_t& result) {
  std::string s = TrimBlanks(text);
  // A leading '+' is removed because from_chars accepts only '-'. The whole trimmed text must be
  // consumed, and a value outside int64 fails.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), result);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool TryStrToInt(const std::string& text, int32_t& result) {
  int64_t v;
  // Fails on values outside int32 rather than truncating them.
  if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  result = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t r;
  if (!TryStrToInt(text, r)) throw EConvertError("'" + text + "' is not a valid integer value");
  return r;
}

int64_t StrToInt64(const std::string& text) {
  int64_t r;
  if (!TryStrToInt64(text, r)) throw EConvertError("'" + text + "' is not a valid integer value");
  return r;
}

std::string FloatToDotText(double value) {
  char buf[64];
  // Shortest text that reads back to the same double, always with '.', whatever the locale;
  // TryDotTextToFloat reads it back.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

bool TryDotTextToFloat(const std::string& text, double& result) {
  std::string s = TrimBlanks(text);
  // A leading '+' is removed because from_chars rejects it.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  // from_chars takes no "inf"/"nan" words from users: digits only.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  // The whole text must be consumed, so trailing characters such as "1.5e" fail.
  auto res = std::from_chars(s.data(), s.data() + s.size(), result);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

}  // namespace platform
