#include "platform/dataset/format_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <string>

#include "platform/dataset/format_internal.h"

namespace platform {

namespace {

using format_internal::Unquoted;

std::string LanginfoText(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return s ? std::string(s) : std::string();
}

int LanginfoByte(nl_item item, locale_t loc) {
  const char* s = nl_langinfo_l(item, loc);
  return (s && *s != CHAR_MAX) ? static_cast<unsigned char>(*s) : -1;
}

// Replaces each date separator character of a converted format by the "/" place-holder.
std::string DateFormatWithPlaceholder(const std::string& format, std::string& separator) {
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

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = FormatSettingsFromLocale("");
  return settings;
}

std::string ConvertStrftimeFormat(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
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
    if (t == 'E' || t == 'O' || t == '-' || t == '_' || t == '0' || t == '^' || t == '#') {
      if (i + 1 >= format.size()) break;
      t = format[++i];
    }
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

TFormatSettings FormatSettingsFromLocale(const std::string& localeName) {
  TFormatSettings fs;
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return fs;
  std::string radix = LanginfoText(RADIXCHAR, loc);
  if (!radix.empty()) fs.DecimalSeparator = Utf8FirstChar(radix);
  std::string thousands = LanginfoText(THOUSEP, loc);
  fs.ThousandSeparator = thousands.empty() ? std::string() : Utf8FirstChar(thousands);
  if (fs.ThousandSeparator.empty() || fs.ThousandSeparator == fs.DecimalSeparator)
    fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";

  std::string dateFormat = ConvertStrftimeFormat(LanginfoText(D_FMT, loc));
  // The C library quotes nothing; unquote the literals the conversion wrapped.
  auto unquoteSeparators = [](std::string f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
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
  if (!TrimBlanks(dateFormat).empty()) {
    std::string sep;
    std::string withPlaceholder = DateFormatWithPlaceholder(dateFormat, sep);
    if (!sep.empty()) fs.DateSeparator = sep;
    fs.ShortDateFormat = withPlaceholder;
    fs.LongDateFormat = withPlaceholder;
  }
  std::string timeFormat = unquoteSeparators(ConvertStrftimeFormat(LanginfoText(T_FMT, loc)));
  if (!TrimBlanks(timeFormat).empty()) {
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
  if (precedes >= 0) fs.CurrencyFormat = static_cast<uint8_t>((precedes ? 0 : 1) + (space == 1 ? 2 : 0));
  fs.NegCurrFormat = precedes == 0 ? (space == 1 ? 8 : 5) : (space == 1 ? 9 : 1);
  int fracDigits = LanginfoByte(__FRAC_DIGITS, loc);
  if (fracDigits >= 0 && fracDigits <= 9) fs.CurrencyDecimals = static_cast<uint8_t>(fracDigits);

  for (int i = 0; i < 12; ++i) {
    std::string shortName = LanginfoText(static_cast<nl_item>(ABMON_1 + i), loc);
    std::string longName = LanginfoText(static_cast<nl_item>(MON_1 + i), loc);
    if (!shortName.empty()) fs.ShortMonthNames[i] = shortName;
    if (!longName.empty()) fs.LongMonthNames[i] = longName;
  }
  for (int i = 0; i < 7; ++i) {
    std::string shortName = LanginfoText(static_cast<nl_item>(ABDAY_1 + i), loc);
    std::string longName = LanginfoText(static_cast<nl_item>(DAY_1 + i), loc);
    if (!shortName.empty()) fs.ShortDayNames[i] = shortName;
    if (!longName.empty()) fs.LongDayNames[i] = longName;
  }
  freelocale(loc);
  return fs;
}

}  // namespace platform
