#include "platform/report/number_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The magnitude of a value as decimal digits with the point after intDigits of them.
struct DecimalDigits {
  std::string digits;  // no sign, at least one digit before the point
  size_t intDigits = 1;
};

DecimalDigits ToDecimal(double magnitude) {
  DecimalDigits out;
  if (magnitude == 0 || !std::isfinite(magnitude)) {
    out.digits = "0";
    return out;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", magnitude);  // d.dddddddddddddde+XX: 15 digits
  std::string mantissa;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mantissa += *p;
  const int exponent = std::atoi(p + 1);
  long point = exponent + 1;  // digits before the point
  if (point <= 0) {
    mantissa.insert(0, static_cast<size_t>(1 - point), '0');
    point = 1;
  } else if (point > static_cast<long>(mantissa.size())) {
    mantissa.append(static_cast<size_t>(point) - mantissa.size(), '0');
  }
  out.digits = mantissa;
  out.intDigits = static_cast<size_t>(point);
  return out;
}

// Rounds to at most maxDecimals fraction digits, halves away from zero.
void RoundDecimal(DecimalDigits& d, size_t maxDecimals) {
  const size_t keep = d.intDigits + maxDecimals;
  if (d.digits.size() <= keep) return;
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (!up) return;
  size_t i = keep;
  while (i > 0) {
    --i;
    if (d.digits[i] == '9') {
      d.digits[i] = '0';
    } else {
      ++d.digits[i];
      return;
    }
  }
  d.digits.insert(0, 1, '1');
  ++d.intDigits;
}

struct NumberMask {
  std::string prefix, suffix;
  size_t minInt = 0, minDec = 0, maxDec = 0;
  bool thousands = false;
};

bool IsMaskChar(char c) { return c == '0' || c == '#' || c == '.' || c == ','; }

std::string Unquote(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"' && c != '\'') out += c;
  return out;
}

NumberMask ParseMask(std::string_view mask) {
  NumberMask m;
  // Only the first section (positive numbers) of a "pos;neg;zero" mask is used.
  mask = mask.substr(0, mask.find(';'));
  size_t begin = 0;
  while (begin < mask.size() && !IsMaskChar(mask[begin])) ++begin;
  size_t end = begin;
  while (end < mask.size() && IsMaskChar(mask[end])) ++end;
  m.prefix = Unquote(mask.substr(0, begin));
  m.suffix = Unquote(mask.substr(end));
  bool inFraction = false;
  for (char c : mask.substr(begin, end - begin)) {
    if (c == '.') {
      inFraction = true;
    } else if (c == ',') {
      if (!inFraction) m.thousands = true;
    } else if (inFraction) {
      ++m.maxDec;
      if (c == '0') m.minDec = m.maxDec;
    } else if (c == '0') {
      ++m.minInt;
    }
  }
  return m;
}

std::string Group(const std::string& intPart, const std::string& separator) {
  std::string out;
  const size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out += intPart[i];
  }
  return out;
}

std::string Render(double value, const NumberMask& m, const TfrFormatSettings& s) {
  DecimalDigits d = ToDecimal(std::fabs(value));
  RoundDecimal(d, m.maxDec);
  std::string intPart = d.digits.substr(0, d.intDigits);
  std::string fraction = d.digits.substr(d.intDigits);
  while (fraction.size() > m.minDec && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() < m.minDec) fraction.append(m.minDec - fraction.size(), '0');
  size_t lead = 0;
  while (lead < intPart.size() && intPart[lead] == '0') ++lead;
  intPart.erase(0, lead);
  if (intPart.size() < m.minInt) intPart.insert(0, m.minInt - intPart.size(), '0');
  const bool zero = intPart.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  std::string out = m.prefix;
  if (value < 0 && !zero) out += '-';
  out += m.thousands ? Group(intPart, s.ThousandSeparator) : intPart;
  if (!fraction.empty()) out += s.DecimalSeparator + fraction;
  out += m.suffix;
  return out;
}

// Civil date of a day number counted from 1970-01-01 (days-from-civil inverted).
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string Pad(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

bool LooksLikeDatePicture(std::string_view format) {
  for (char c : format) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l == 'y' || l == 'd') return true;
  }
  return false;
}

}  // namespace

std::string FormatNumber(double value, std::string_view mask, const TfrFormatSettings& settings) {
  if (mask.empty()) {
    NumberMask general;
    general.minInt = 1;
    const DecimalDigits d = ToDecimal(std::fabs(value));
    general.maxDec = d.intDigits >= 15 ? 0 : 15 - d.intDigits;
    return Render(value, general, settings);
  }
  return Render(value, ParseMask(mask), settings);
}

std::string FormatDateTime(TDateTime value, std::string_view picture, const TfrFormatSettings& settings) {
  if (picture.empty()) picture = settings.ShortDateFormat;
  const double days = std::floor(value);
  int y, m, d;
  CivilFromDays(static_cast<long long>(days) - 25569, y, m, d);  // 1899-12-30 is day -25569
  const long seconds = std::lround((value - days) * 86400.0);
  const int hh = static_cast<int>(seconds / 3600 % 24), nn = static_cast<int>(seconds / 60 % 60),
            ss = static_cast<int>(seconds % 60);
  std::string out;
  size_t i = 0;
  while (i < picture.size()) {
    if (StartsWithNoCase(picture, i, "yyyy")) { out += Pad(y, 4); i += 4; }
    else if (StartsWithNoCase(picture, i, "yy")) { out += Pad(y % 100, 2); i += 2; }
    else if (StartsWithNoCase(picture, i, "mm")) { out += Pad(m, 2); i += 2; }
    else if (StartsWithNoCase(picture, i, "m")) { out += std::to_string(m); i += 1; }
    else if (StartsWithNoCase(picture, i, "dd")) { out += Pad(d, 2); i += 2; }
    else if (StartsWithNoCase(picture, i, "d")) { out += std::to_string(d); i += 1; }
    else if (StartsWithNoCase(picture, i, "hh")) { out += Pad(hh, 2); i += 2; }
    else if (StartsWithNoCase(picture, i, "nn")) { out += Pad(nn, 2); i += 2; }
    else if (StartsWithNoCase(picture, i, "ss")) { out += Pad(ss, 2); i += 2; }
    else { out += picture[i]; ++i; }
  }
  return out;
}

std::string FormatValue(const TfrValue& value, std::string_view format, const TfrFormatSettings& settings) {
  switch (value.kind) {
    case TfrValue::Kind::Null:
      if (!format.empty() && !LooksLikeDatePicture(format)) return FormatNumber(0, format, settings);
      return {};
    case TfrValue::Kind::Text: {
      std::string text = value.text;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
      return text;
    }
    case TfrValue::Kind::Number:
      return FormatNumber(value.number, format, settings);
    case TfrValue::Kind::Date:
      return value.number == 0 ? std::string() : FormatDateTime(value.number, format, settings);
    case TfrValue::Kind::Boolean:
      return value.boolean ? "True" : "False";
  }
  return {};
}

}  // namespace platform
