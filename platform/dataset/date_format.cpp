// Dates: encoding and decoding, and the conversions between dates and text (format_settings.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_internal.h"
#include "platform/dataset/format_settings.h"

namespace platform {

namespace format_internal {

std::string Unquoted(const std::string& format) {
  std::string out;
  bool quoted = false;
  char quote = 0;
  for (char c : format) {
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

}  // namespace format_internal

namespace {

using format_internal::Unquoted;

std::string Pad2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string PadN(int v, size_t n) {
  std::string s = std::to_string(v);
  while (s.size() < n) s.insert(s.begin(), '0');
  return s;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

}  // namespace

namespace {
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}
}  // namespace

// Rejects years outside 1–9999, months outside 1–12 and days past the month's length, including 29
// February of a non-leap year, before anything is counted.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  int64_t days = 0;
  int y = year - 1;
  // Whole days in the years before `year`, using the Gregorian leap rules. For 2000-03-01, y =
  // 1999 gives 1999*365 + 499 - 19 + 4 = 730119.
  days = static_cast<int64_t>(y) * 365 + y / 4 - y / 100 + y / 400;
  // Adds the months before `month`, using this year's February. For 2000-03-01 that is 31 + 29 =
  // 60, so days = 730179, and the day below makes it 730180.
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

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // The 1e-9 keeps a value a hair below a whole day, left by floating-point arithmetic, on that
  // day rather than the day before.
  int64_t days = static_cast<int64_t>(std::floor(value + 1e-9)) + DateDelta;  // 1 = 0001-01-01
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  int64_t n = days - 1;
  // Splits the day count into 400-, 100-, 4- and 1-year cycles of 146097, 36524, 1461 and 365
  // days.
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // The clamps of y100 and y1 to 3 handle the last day of a leap cycle. For n = 146096: y100 = 4
  // is clamped to 3, leaving n = 36524; then y4 = 24 and n = 1460; y1 = 4 is clamped to 3, leaving
  // n = 365. That gives year 400 and its 366th day, 31 December.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  // Walks through the months of the decoded year, taking each month's length off the day count
  // until the rest falls inside a month.
  while (n >= DaysInMonth(year, month)) {
    n -= DaysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(n + 1);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  // Only the fraction of a day counts, taken as an absolute value, so a negative value gives the
  // same time as its positive counterpart. For example, 0.75 gives 64800000 ms, which is
  // 18:00:00.000.
  double frac = std::fabs(value - std::trunc(value));
  int64_t ms = std::llround(frac * MSecsPerDay);
  // Rounding a fraction just under 1 can reach a full day; capping it at 23:59:59.999 keeps the
  // hour below 24.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  int64_t days = static_cast<int64_t>(std::floor(value + 1e-9));
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days + 6) % 7 + 7) % 7;
  return static_cast<int>(r) + 1;
}

TDateTime Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // Uses the POSIX reentrant localtime_r, so the local clock time does not go through a shared
  // static tm. Seconds are kept, milliseconds are always 0.
  localtime_r(&t, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

TDateTime Date() { return std::floor(Now()); }

namespace {

bool FormatUsesTwelveHours(const std::string& format) {
  std::string lower;
  // Looks at the whole format outside quotes, so an am/pm marker placed after the hours still
  // switches 'h' to 12-hour form.
  for (char c : Unquoted(format)) lower += LowerAscii(c);
  return lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos ||
         lower.find("ampm") != std::string::npos;
}

void AppendDateTime(std::string& out, const std::string& format, TDateTime value,
                    const TFormatSettings& fs, int depth) {
  // Caps the nesting of 'c', 't' and five or more 'd' letters, whose expansions may themselves
  // contain those letters. Past three levels, nothing more is written.
  if (depth > 3) return;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  bool twelve = FormatUsesTwelveHours(format);
  bool lastWasHour = false;
  size_t i = 0;
  // Counts how many letters starting at i match `lower`, ignoring case, so "HH" and "hh" form the
  // same run.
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
    // Copies quoted text as it is. An unclosed quote copies the rest of the format, and i ends
    // past the end, which stops the loop.
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // Separators, quotes and am/pm markers continue the loop before the switch, so they leave
    // lastWasHour as it was. In "hh:mm", therefore, "mm" is read as minutes.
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
    if (lc == 'a') {
      std::string rest;
      for (size_t k = i; k < format.size() && k < i + 5; ++k) rest += LowerAscii(format[k]);
      bool pm = hour >= 12;
      // "am/pm" and "a/p" are written in upper case only when the marker's first letter is 'A'.
      // "ampm" writes the settings' own strings instead. A lone 'a' is copied literally.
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
      case 'c':
        ++i;
        AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
        // The time part is added only when the value has a time of day, so a bare date prints as a
        // short date alone.
        if (hour || minute || second || msec) {
          out += ' ';
          AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
        }
        lastWasHour = false;
        break;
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
        // 'm' or 'mm' directly after an hour means minutes. Three or more letters always give a
        // month name, even after an hour.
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
        // One or two 'y' letters give the year modulo 100, padded to two digits (2005 gives "05").
        // Three or more give four digits.
        out += n <= 2 ? Pad2(year % 100) : PadN(year, 4);
        lastWasHour = false;
        break;
      case 'h': {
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
      // A single 't' expands to the short time format; two or more expand to the long time format.
      case 't':
        n = runOf('t');
        i += n;
        AppendDateTime(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
        lastWasHour = false;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
}

// Order of day, month and year in a date format, as letters "dmy".
std::string DateOrder(const std::string& format) {
  std::string order;
  for (char c : Unquoted(format)) {
    char lc = LowerAscii(c);
    if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
      order += lc;
  }
  // When the format lacks any of the three letters, month-day-year order is assumed. For example,
  // "yyyy.mm.dd" gives "ymd", while "hh:nn" falls back to "mdy".
  if (order.size() != 3) order = "mdy";
  return order;
}

bool ParseUnsigned(const std::string& text, int& value) {
  // At most nine digits, so the value stays below 1,000,000,000 and cannot overflow an int. Empty
  // text, a sign or any non-digit fails.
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
  // An empty format prints as "c", the short date followed by the time when there is one.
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
  // A trailing separator, as in "2010.03.20.", leaves an empty last part. It is dropped so that
  // the text still counts as three parts.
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
  // With only two parts the year is skipped in the order, and the current year is filled in below.
  bool yearGiven = parts.size() == 3;
  size_t k = 0;
  bool twoDigitYear = false;
  for (char c : order) {
    if (c == 'y' && !yearGiven) continue;
    if (k >= numbers.size()) return false;
    int v = numbers[k];
    if (c == 'y') {
      year = v;
      // A year written with one or two digits, even "7", is placed in a window around the current
      // year.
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
    // The window spans the current year ± 50. With now = 2024, "75" becomes 2075, which is over
    // 2074, so it turns into 1975; "74" stays 2074.
    int now = CurrentYear();
    int century = now - now % 100;
    year += century;
    if (year > now + 50) year -= 100;
    else if (year <= now - 50) year += 100;
  }
  return TryEncodeDate(year, month, day, result);
}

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
  // The settings' PM string is tried before the literal "pm", and PM before AM. Both are matched
  // against the end of the text, ignoring case, then cut off together with the blanks before them.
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
    // Only a third part (seconds) may carry a fraction after '.' or ','. One to three digits are
    // scaled to milliseconds: "5" gives 500 and "05" gives 50.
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
  // With an am/pm suffix the hour must be 1–12. 12 am becomes 0, 12 pm stays 12, and 1 pm becomes
  // 13.
  if (am || pm) {
    if (hms[0] < 1 || hms[0] > 12) return false;
    if (pm && hms[0] != 12) hms[0] += 12;
    if (am && hms[0] == 12) hms[0] = 0;
  }
  if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return false;
  result = EncodeTime(hms[0], hms[1], hms[2], msec);
  return true;
}

bool TryStrToDateTime(const std::string& text, TDateTime& result, const TFormatSettings& settings) {
  std::string s = TrimBlanks(text);
  // Tries the whole text as a date first, then each blank from left to right as the split between
  // a date and a time, then the whole text as a time alone. For example, "20.03.2010 14:30" with
  // separator "." fails as a date and succeeds split at the blank.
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

}  // namespace platform
