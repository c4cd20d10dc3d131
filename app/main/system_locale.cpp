/*
 * Builds the process's number, currency, date and time formats from one Qt locale. FormatsOfLocale
 * reads separators, the currency symbol and its place, and the month and day names. Each Qt date
 * or time pattern goes through ConvertQtDateTimeFormat into the formatter's letters; then the
 * separator found in the short date and short time formats is swapped for the formatter's
 * place-holders "/" and ":". SystemLocaleFormats falls back to Hungary's locale with a fixed short
 * date under the C language. LoadSystemLocale writes the result into the shared
 * platform::FormatSettings().
 */
#include "app/main/system_locale.h"

#include <QChar>

namespace app {

namespace {

using platform::TFormatSettings;

std::string Utf8(const QString& text) { return text.toStdString(); }

// The currency text's place in one amount of the locale: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
int CurrencyPlace(const QString& amount, const QString& symbol) {
  const qsizetype at = amount.indexOf(symbol);
  // A symbol the amount does not show is taken as following it after a space.
  if (at < 0) return 3;
  // Besides isSpace, the no-break and narrow no-break spaces count as the gap between symbol and
  // number.
  const auto isBlank = [](QChar c) { return c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F); };
  // One non-digit character before the symbol, such as a sign, still leaves the symbol in front.
  if (at == 0 || (at == 1 && !amount[0].isDigit())) {
    const qsizetype after = at + symbol.size();
    return after < amount.size() && isBlank(amount[after]) ? 2 : 0;
  }
  // For example "1,00 Ft" finds the symbol at 5 with a blank before it, giving 3.
  return at > 0 && isBlank(amount[at - 1]) ? 3 : 1;
}

// First character of format among "-./" outside quotes; empty when none.
std::string DateSeparatorOf(const std::string& format) {
  bool quoted = false;
  for (char c : format) {
    // An apostrophe toggles quoting, so a separator inside quoted text is never taken.
    if (c == '\'') quoted = !quoted;
    else if (!quoted && (c == '-' || c == '.' || c == '/')) return std::string(1, c);
  }
  return std::string();
}

// The format with each separator outside quotes replaced by the "/" place-holder.
std::string WithDatePlaceholder(const std::string& format, const std::string& separator) {
  std::string out;
  bool quoted = false;
  for (char c : format) {
    if (c == '\'') quoted = !quoted;
    out += (!quoted && std::string(1, c) == separator) ? '/' : c;
  }
  return out;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

}  // namespace

std::string ConvertQtDateTimeFormat(const QString& qtFormat) {
  const std::string format = Utf8(qtFormat);
  std::string out;
  size_t i = 0;
  auto runOf = [&](char c) {
    size_t n = 0;
    while (i + n < format.size() && format[i + n] == c) ++n;
    return n;
  };
  while (i < format.size()) {
    const char c = format[i];
    // An unterminated quote runs to the end and gets a closing quote appended below.
    if (c == '\'') {  // quoted text, copied with its quotes
      const size_t end = format.find('\'', i + 1);
      const size_t stop = end == std::string::npos ? format.size() : end + 1;
      out += format.substr(i, stop - i);
      if (end == std::string::npos) out += '\'';
      i = stop;
      continue;
    }
    size_t n;
    switch (c) {
      // Runs longer than four are clamped, so "ddddd" becomes "dddd".
      case 'd': n = runOf('d'); out += std::string(std::min<size_t>(n, 4), 'd'); break;
      case 'M': n = runOf('M'); out += std::string(std::min<size_t>(n, 4), 'm'); break;
      // "y" and "yy" give "yy"; "yyy" or more give "yyyy".
      case 'y': n = runOf('y'); out += n <= 2 ? "yy" : "yyyy"; break;
      case 'h': case 'H': n = runOf(c); out += n == 1 ? "h" : "hh"; break;
      // Minutes become "n" because the formatter's "m" is the month.
      case 'm': n = runOf('m'); out += n == 1 ? "n" : "nn"; break;
      case 's': n = runOf('s'); out += n == 1 ? "s" : "ss"; break;
      case 'z': n = runOf('z'); out += n == 1 ? "z" : "zzz"; break;
      case 'A': case 'a':
        // "AP" or "ap" consumes two characters and a lone "A" one; both become "ampm".
        n = (i + 1 < format.size() && (format[i + 1] == 'P' || format[i + 1] == 'p')) ? 2 : 1;
        out += "ampm";
        break;
      // Dropping the zone leaves its leading space, which Trimmed removes: "H:mm:ss t" gives
      // "h:nn:ss".
      case 't': n = runOf('t'); break;  // the time zone: the formatter has none
      default:
        n = 1;
        // A letter the formatter would read as a token stays text.
        if (std::string("cdmyhnsztaCDMYHNSZTA").find(c) != std::string::npos) out += std::string("'") + c + "'";
        else out += c;
        break;
    }
    i += n;
  }
  return Trimmed(out);
}

TFormatSettings FormatsOfLocale(const QLocale& locale) {
  TFormatSettings fs;
  fs.DecimalSeparator = Utf8(locale.decimalPoint());
  fs.ThousandSeparator = Utf8(locale.groupSeparator());
  // Equal separators would make numbers ambiguous, so the group separator becomes the other of ","
  // and ".".
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";

  QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
  if (symbol.isEmpty()) symbol = locale.currencySymbol(QLocale::CurrencyIsoCode);
  if (symbol.isEmpty()) symbol = QStringLiteral("Ft");  // a locale of no country: the home currency
  fs.CurrencyString = Utf8(symbol);
  // Formatting 1.0 shows both where the symbol stands and how many decimals the currency uses.
  const QString one = locale.toCurrencyString(1.0, symbol);
  const int place = CurrencyPlace(one, symbol);
  fs.CurrencyFormat = static_cast<uint8_t>(place);
  // Each symbol place maps to one negative layout: 0→1, 1→5, 2→9, 3→8.
  fs.NegCurrFormat = place == 0 ? 1 : place == 1 ? 5 : place == 2 ? 9 : 8;
  const qsizetype point = one.indexOf(locale.decimalPoint());
  int decimals = 0;
  // Counts the digits after the decimal point, so "1,00 Ft" gives 2.
  if (point >= 0)
    for (qsizetype k = point + locale.decimalPoint().size(); k < one.size() && one[k].isDigit(); ++k) ++decimals;
  fs.CurrencyDecimals = static_cast<uint8_t>(decimals);

  const std::string shortDate = ConvertQtDateTimeFormat(locale.dateFormat(QLocale::ShortFormat));
  const std::string separator = DateSeparatorOf(shortDate);
  // Without a separator the converted format is kept as it is; an empty one leaves the default.
  if (!separator.empty()) {
    fs.DateSeparator = separator;
    fs.ShortDateFormat = WithDatePlaceholder(shortDate, separator);
  } else if (!shortDate.empty()) {
    fs.ShortDateFormat = shortDate;
  }
  const std::string longDate = ConvertQtDateTimeFormat(locale.dateFormat(QLocale::LongFormat));
  if (!longDate.empty()) fs.LongDateFormat = longDate;
  const std::string longTime = ConvertQtDateTimeFormat(locale.timeFormat(QLocale::LongFormat));
  const std::string shortTime = ConvertQtDateTimeFormat(locale.timeFormat(QLocale::ShortFormat));
  // The first ":" or "." in the short time is the separator; without one the default stays.
  for (char c : shortTime)
    if (c == ':' || c == '.') {
      fs.TimeSeparator = std::string(1, c);
      break;
    }
  // ":" is the formatter's place-holder of the time separator.
  auto withTimePlaceholder = [&](std::string f) {
    if (fs.TimeSeparator != ":")
      for (char& c : f)
        if (std::string(1, c) == fs.TimeSeparator) c = ':';
    return f;
  };
  if (!longTime.empty()) fs.LongTimeFormat = withTimePlaceholder(longTime);
  if (!shortTime.empty()) fs.ShortTimeFormat = withTimePlaceholder(shortTime);
  if (!locale.amText().isEmpty()) fs.TimeAMString = Utf8(locale.amText());
  if (!locale.pmText().isEmpty()) fs.TimePMString = Utf8(locale.pmText());

  for (int m = 1; m <= 12; ++m) {
    fs.LongMonthNames[m - 1] = Utf8(locale.monthName(m, QLocale::LongFormat));
    fs.ShortMonthNames[m - 1] = Utf8(locale.monthName(m, QLocale::ShortFormat));
  }
  // d 0 is Sunday, which Qt numbers 7; 1..6 match directly.
  for (int d = 0; d < 7; ++d) {  // ours begin with Sunday, Qt's with Monday
    const int qtDay = d == 0 ? 7 : d;
    fs.LongDayNames[d] = Utf8(locale.dayName(qtDay, QLocale::LongFormat));
    fs.ShortDayNames[d] = Utf8(locale.dayName(qtDay, QLocale::ShortFormat));
  }
  return fs;
}

TFormatSettings SystemLocaleFormats(const QLocale& system) {
  // Only the C language falls back to the Hungarian conventions.
  if (system.language() != QLocale::C) return FormatsOfLocale(system);
  TFormatSettings hu = FormatsOfLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
  hu.ShortDateFormat = "yyyy.mm.dd";
  hu.DateSeparator = ".";
  return hu;
}

void LoadSystemLocale() { platform::FormatSettings() = SystemLocaleFormats(); }

void FixDateFormats(TFormatSettings& formats) {
  formats.ShortDateFormat = "yyyy.mm.dd";
  formats.DateSeparator = ".";
  formats.TimeSeparator = ":";
}

}  // namespace app
