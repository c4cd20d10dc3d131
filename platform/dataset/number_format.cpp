// Numbers: the conversions between numbers and text (format_settings.h).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {

namespace {

// Shortest round-trip decimal digits of |value|: value = 0.DIGITS x 10^exponent.
void ShortestDigits(double value, std::string& digits, int& exponent) {
  // With no precision given, to_chars in scientific form writes the shortest digits that read back
  // as the same double, e.g. 1234.5 gives "1.2345e+03".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string text(buf, res.ptr);
  size_t epos = text.find('e');
  std::string mant = text.substr(0, epos);
  int exp10 = std::stoi(text.substr(epos + 1));
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  // d.ddd x 10^e becomes 0.dddd x 10^(e+1): "1.2345e+03" gives digits "12345" and exponent 4.
  exponent = exp10 + 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero is written "0e+00"; it is fixed to digits "0", exponent 1 so that callers can test digits
  // == "0".
  if (digits == "0") exponent = 1;
}

// Rounds the digit string to keep `keep` digits, halves away from zero. May add a digit.
void RoundDigits(std::string& digits, int& exponent, int keep) {
  // A negative keep means the first digit lies below half of the last kept place, e.g. 0.0006 kept
  // to 2 decimals (exponent -3, keep -1), so the value is zero.
  if (keep < 0) {
    digits = "0";
    exponent = 1;
    return;
  }
  if (static_cast<size_t>(keep) >= digits.size()) return;
  // Only the first dropped digit decides, on the shortest digits, which is why 2.675 ("2675")
  // rounds up to 2.68.
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++exponent;
    } else {
      ++digits[i];
    }
  }
  // With keep 0 and no round-up, nothing is left, which is zero.
  if (digits.empty()) {
    digits = "0";
    exponent = 1;
  }
}

// |value| with exactly `decimals` digits after the point: integer part and fraction part.
void FixedParts(double value, int decimals, std::string& intPart, std::string& fracPart) {
  std::string digits;
  int exponent;
  ShortestDigits(value, digits, exponent);
  if (digits == "0") {
    intPart = "0";
    fracPart.assign(decimals, '0');
    return;
  }
  // Keeping exponent + decimals digits cuts at the last wanted decimal place: 12.345 with 1
  // decimal keeps 3 digits, "123".
  RoundDigits(digits, exponent, exponent + decimals);
  // The value may have rounded away entirely, e.g. 0.004 to 2 decimals.
  if (digits == "0") {
    intPart = "0";
    fracPart.assign(decimals, '0');
    return;
  }
  // Place digits: integer digits = exponent.
  std::string all;
  // Below 0.1 the digits follow -exponent zeros after the point: digits "5", exponent -1 gives
  // fraction "05".
  if (exponent <= 0) {
    all.assign(-exponent, '0');
    all += digits;
    intPart = "0";
    fracPart = all;
  } else {
    all = digits;
    // Whole digits not written are zeros: digits "12", exponent 4 gives "1200".
    if (static_cast<int>(all.size()) < exponent) all.append(exponent - all.size(), '0');
    intPart = all.substr(0, exponent);
    fracPart = all.substr(exponent);
  }
  // Padding and then cutting leaves exactly `decimals` fraction digits.
  if (static_cast<int>(fracPart.size()) < decimals) fracPart.append(decimals - fracPart.size(), '0');
  fracPart.resize(decimals);
}

// Significant digits d of 0.d x 10^exponent written out, without an exponent.
std::string PlainDigits(const std::string& d, int exponent, const TFormatSettings& settings) {
  // Digits "5", exponent -2 give "0.005"; digits "12", exponent 4 give "1200"; digits "12345",
  // exponent 2 give "12.345".
  if (exponent <= 0) return "0" + settings.DecimalSeparator + std::string(-exponent, '0') + d;
  if (static_cast<int>(d.size()) <= exponent) return d + std::string(exponent - d.size(), '0');
  return d.substr(0, exponent) + settings.DecimalSeparator + d.substr(exponent);
}

// A separator goes after each digit whose count of following digits is a non-zero multiple of
// three: "1234567" gives "1,234,567". An empty separator leaves the digits as they are.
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

// Tells a value that rounds to nothing, so that -0.001 with 2 decimals is shown as "0.00" and not
// "-0.00".
bool IsZeroText(const std::string& intPart, const std::string& fracPart) {
  return intPart.find_first_not_of('0') == std::string::npos &&
         fracPart.find_first_not_of('0') == std::string::npos;
}

// CurrencyFormat and NegCurrFormat values without a case of their own fall back to "$1" and "-$1".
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

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  // No digits exist for these, so the words are returned whatever the format.
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // Negative zero counts as not negative, so no "-0" appears.
  bool negative = std::signbit(value) && value != 0;
  switch (format) {
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      std::string intPart, fracPart;
      FixedParts(value, digits, intPart, fracPart);
      if (IsZeroText(intPart, fracPart)) negative = false;
      // ffFixed never groups; ffNumber and ffCurrency group the whole digits.
      std::string number = format == ffFixed ? intPart : GroupThousands(intPart, settings.ThousandSeparator);
      // With no decimals the separator is left out: "12" and not "12.".
      if (digits > 0) number += settings.DecimalSeparator + fracPart;
      if (format == ffCurrency) return ApplyCurrency(number, negative, settings);
      return negative ? "-" + number : number;
    }
    case ffExponent:
    case ffGeneral: {
      std::string d;
      int exponent;
      ShortestDigits(value, d, exponent);
      // Zero is "0" with no sign and no exponent, whatever the precision.
      if (d == "0") return "0";
      // precision counts significant digits here, not places.
      RoundDigits(d, exponent, precision);
      while (d.size() > 1 && d.back() == '0') d.pop_back();
      std::string out = negative ? "-" : "";
      // The exponent form is used when there are more whole digits than precision (1234567 at
      // precision 5 gives "1.2346E+06"), or when the value is below 0.0001, whose exponent is -4
      // or less.
      bool useExponent = format == ffExponent || exponent > precision || exponent < -3;
      if (useExponent) {
        out += d.substr(0, 1);
        if (d.size() > 1) out += settings.DecimalSeparator + d.substr(1);
        // The exponent of 0.d x 10^exponent is one more than that of d.ddd, the form shown.
        int e = exponent - 1;
        out += e < 0 ? "E-" : "E+";
        std::string ed = std::to_string(std::abs(e));
        while (ed.size() < 2) ed.insert(ed.begin(), '0');
        out += ed;
        return out;
      }
      return out + PlainDigits(d, exponent, settings);
    }
  }
  // Reached only for a format value outside TFloatFormat.
  return std::string();
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // General form at 15 significant digits.
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string FloatToPlainStr(double value, int precision, int decimals, const TFormatSettings& settings) {
  // NaN and the infinities are shown as the same words FloatToStrF gives.
  if (!std::isfinite(value)) return FloatToStrF(value, ffGeneral, 15, 0, settings);
  std::string d;
  int exponent;
  ShortestDigits(value, d, exponent);
  if (d == "0") return "0";
  // A double holds 15 significant digits for sure; the whole digits go beyond, as they are.
  constexpr int kDoubleDigits = 15;
  // Example: 625004704 with precision 15 and decimals 2 has exponent 9, keep = min(max(15, 11),
  // 15) = 15, more than its 9 digits, so it stays whole.
  int keep = std::min(std::max(precision, exponent + decimals), kDoubleDigits);
  // The cap at 15 never cuts whole digits: 1e20 (exponent 21) keeps 21 places and prints every
  // zero.
  keep = std::max({keep, exponent, 1});
  RoundDigits(d, exponent, keep);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  // Zero has already returned, so the sign is put only on a non-zero value.
  return (std::signbit(value) ? "-" : "") + PlainDigits(d, exponent, settings);
}

std::string CurrToStrF(double value, TFloatFormat format, int digits,
                       const TFormatSettings& settings) {
  // Precision 18 applies only if a general or exponent format is passed; the fixed formats use
  // `digits`.
  return FloatToStrF(value, format, 18, digits, settings);
}

// Empty whole and fraction count as zero too.
bool TDecimalDigits::IsZero() const {
  const auto zero = [](const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; };
  return zero(whole) && zero(fraction);
}

bool ParseDecimalDigits(std::string_view text, TDecimalDigits& number) {
  // The sign is read before it is removed; a plus sign means not negative.
  number.negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // A second point falls into the fraction and fails the digit test.
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // A sign or a point alone is refused; "5." (empty fraction) and ".5" (whole "0") are accepted.
  if ((whole.empty() && fraction.empty()) || !std::all_of(whole.begin(), whole.end(), isDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), isDigit))
    return false;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Leading zeros go but one digit stays: "007" becomes "7", "000" and "" become "0"; the fraction
  // keeps its zeros ("1.50" keeps "50").
  number.whole = whole.empty() ? "0" : std::string(whole);
  number.fraction = std::string(fraction);
  return true;
}

// A negative zero is written with its sign ("-0").
std::string TDecimalDigits::Text() const {
  std::string text = negative ? "-" + whole : whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

namespace {

// The blanks a typed figure may have between its groups of thousands: a space, and the no-break
// spaces the locales group with; around it, a tab too.
constexpr std::string_view kFigureBlanks[] = {" ", "\xC2\xA0", "\xE2\x80\xAF"};

// Byte length of the blank starting at `at`, 0 when there is none; the no-break spaces take more
// than one byte.
size_t BlankAt(std::string_view text, size_t at) {
  for (std::string_view blank : kFigureBlanks)
    if (text.substr(at).starts_with(blank)) return blank.size();
  return 0;
}

// Passes repeat until one removes nothing, so mixed runs such as a tab and then a space are all
// trimmed; tabs are taken only at the ends, never between groups.
std::string_view TrimFigureBlanks(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view blank : {std::string_view("\t"), kFigureBlanks[0], kFigureBlanks[1], kFigureBlanks[2]}) {
      if (text.starts_with(blank)) text.remove_prefix(blank.size()), trimmed = true;
      if (text.ends_with(blank)) text.remove_suffix(blank.size()), trimmed = true;
    }
  }
  return text;
}

}  // namespace

bool ParseTypedFigure(std::string_view text, TDecimalDigits& number, const TFormatSettings& settings) {
  text = TrimFigureBlanks(text);
  const std::string_view decimal =
      settings.DecimalSeparator.empty() ? std::string_view(".") : std::string_view(settings.DecimalSeparator);
  const std::string_view thousands = settings.ThousandSeparator;
  // The numeric keypad types a point: it stands for the decimal separator unless it groups.
  const bool pointToo = thousands != ".";
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  std::string plain;
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) plain += text[at++];
  // Whole digits, in groups when separated: the first of one to three digits, the others of three.
  size_t group = 0;
  bool grouped = false;
  while (at < text.size()) {
    if (isDigit(text[at])) {
      plain += text[at++];
      ++group;
      continue;
    }
    size_t separator = BlankAt(text, at);
    // A ThousandSeparator equal to the DecimalSeparator is never taken for grouping, so the text
    // is read as a decimal instead.
    if (separator == 0 && !thousands.empty() && thousands != decimal && text.substr(at).starts_with(thousands))
      separator = thousands.size();
    if (separator == 0) break;
    // A separator after no digits, after more than three, or after an inner group other than three
    // refuses the text: "1,2345" and "12,34,567" fail, "67 108 864" passes.
    if (group == 0 || group > 3 || (grouped && group != 3)) return false;
    grouped = true;
    group = 0;
    at += separator;
  }
  // The last group must be full too: with "," grouping, "1,5" fails here (TryStrToFloat then tries
  // it another way).
  if (grouped && group != 3) return false;
  if (at < text.size()) {
    if (text.substr(at).starts_with(decimal))
      at += decimal.size();
    else if (pointToo && text[at] == '.')
      ++at;
    else
      return false;
    // The plain text always uses a point, the form ParseDecimalDigits reads.
    plain += '.';
    while (at < text.size() && isDigit(text[at])) plain += text[at++];
  }
  // Trailing text such as an exponent makes at stop short, which refuses the figure.
  return at == text.size() && ParseDecimalDigits(plain, number);
}

// The number is taken by value, so the caller's digits are not rounded.
bool NumberFieldText(TDecimalDigits number, size_t width, size_t places, std::string& text) {
  RoundDecimalDigits(number, places);
  std::string stored = number.whole;
  if (places > 0) stored += "." + number.fraction;
  // A value that rounds to zero loses its sign: -0.004 at 2 places is "0.00".
  if (number.negative && !number.IsZero()) stored.insert(stored.begin(), '-');
  // The width counts the sign and the point: -12.5 at 2 places is "-12.50", 6 characters.
  if (stored.size() > width) return false;
  text = std::move(stored);
  return true;
}

void RoundDecimalDigits(TDecimalDigits& number, size_t places) {
  // Too few fraction digits are padded with zeros, with no rounding.
  if (number.fraction.size() <= places) {
    number.fraction.append(places - number.fraction.size(), '0');
    return;
  }
  const bool up = number.fraction[places] >= '5';
  number.fraction.resize(places);
  if (!up) return;
  // Joining whole and fraction lets a carry pass into the whole: 9.995 at 2 places gives "999"
  // then "1000", split as whole "10" and fraction "00".
  std::string all = number.whole + number.fraction;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i > 0)
    ++all[i - 1];
  else
    all.insert(all.begin(), '1');
  number.whole = all.substr(0, all.size() - places);
  number.fraction = all.substr(all.size() - places);
}

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings) {
  // A pattern has no digits to give an infinity or a NaN: say what it is, as FloatToStr does.
  if (format.empty() || !std::isfinite(value)) return FloatToStr(value, settings);
  // Split into sections at ';' outside quotes.
  std::vector<std::string> sections(1);
  // Quote characters are kept in the sections so that literal() can strip them later; a ';'
  // between quotes does not split.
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
  // A negative value takes the second section when there is a non-empty one, and that section then
  // shows the sign itself, so no minus is added.
  if (negative && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    minusSign = false;
  }
  // Read the section: prefix literal, placeholders, suffix literal.
  std::string prefix, suffix;
  int intZeros = 0, fracZeros = 0, fracHashes = 0;
  bool thousands = false, seenPoint = false, seenDigit = false;
  size_t firstPlaceholder = std::string::npos, lastPlaceholder = std::string::npos;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    // Quoted text holds no place-holders; an unclosed quote runs to the end of the section.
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
        // A comma before the point turns grouping on; where it stands does not change the group
        // size, always three.
        if (!seenPoint) thousands = true;
      } else if (!seenPoint) {
        // Only '0' adds a required whole digit; '#' adds none.
        if (c == '0' || seenDigit) intZeros += c == '0' ? 1 : 0;
        seenDigit = true;
      } else if (c == '0') {
        // A '0' after '#'s makes those places required too: ".#0" requires 2 decimals.
        fracZeros += 1 + fracHashes;
        fracHashes = 0;
      } else {
        // Hashes after the last '0' are optional places, trimmed when zero.
        ++fracHashes;
      }
    }
  }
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
  // A section without place-holders is shown as its own text, with no number.
  if (firstPlaceholder == std::string::npos) return literal(0, section.size());
  prefix = literal(0, firstPlaceholder);
  suffix = literal(lastPlaceholder + 1, section.size());
  int maxDecimals = fracZeros + fracHashes;
  std::string intPart, fracPart;
  // The value is rounded to every place the section allows, required or optional.
  FixedParts(value, maxDecimals, intPart, fracPart);
  if (IsZeroText(intPart, fracPart)) {
    minusSign = false;
    // A zero result takes the third section, itself formatted as a whole pattern with the value 0.
    if (sections.size() > 2 && !sections[2].empty()) return FormatFloat(sections[2], 0.0, settings);
  }
  // Zeros go only from the optional places: "0.00##" with 1.5 rounds to "5000" and keeps "50",
  // giving "1.50".
  while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0')
    fracPart.pop_back();
  // Integer part: drop leading zeros, then pad to the number of required digits.
  size_t nz = intPart.find_first_not_of('0');
  // With no required whole digit, a whole of zero is left out: "#.##" with 0.5 gives ".5", "0.##"
  // gives "0.5".
  intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
  while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
  std::string number = thousands ? GroupThousands(intPart, settings.ThousandSeparator) : intPart;
  if (!fracPart.empty()) number += settings.DecimalSeparator + fracPart;
  // All places optional and the value zero still shows "0".
  if (number.empty()) number = "0";
  // The minus comes before the prefix: "$0.00" with -1 gives "-$1.00".
  return (minusSign ? "-" : "") + prefix + number + suffix;
}

bool TryStrToFloat(const std::string& text, double& result, const TFormatSettings& settings) {
  // A figure as typed (grouped or plain) is read first, through its dot text, without another
  // separator pass.
  if (TDecimalDigits figure; ParseTypedFigure(text, figure, settings)) return TryDotTextToFloat(figure.Text(), result);
  // Other forms, such as one with an exponent, are read by changing the separator to a point.
  std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  std::string dotted;
  const std::string& dec = settings.DecimalSeparator.empty() ? std::string(".") : settings.DecimalSeparator;
  // A point is taken for the decimal separator too (the numeric keypad types one), unless
  // it separates thousands; only one separator is allowed all the same.
  const bool pointToo = settings.ThousandSeparator != ".";
  // Each DecimalSeparator becomes a point; from_chars later refuses a second one: with "," as
  // decimal, "1,5E3" reads as 1500.
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, dec.size(), dec) == 0) {
      dotted += '.';
      i += dec.size();
    } else {
      // When a point groups thousands, a point here is refused instead of read as a decimal.
      if (s[i] == '.' && !pointToo) return false;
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
  // from_chars refuses a leading plus, so it is removed first.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), result);
  // Overflow gives an error code and fails, and so does any text left unread.
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool TryStrToInt(const std::string& text, int32_t& result) {
  int64_t v;
  // Values outside 32 bits fail instead of being cut.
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
  // Shortest text that reads back as the same double, always with a point; to_chars may choose the
  // exponent form when that is shorter.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

bool TryDotTextToFloat(const std::string& text, double& result) {
  std::string s = TrimBlanks(text);
  // from_chars refuses a leading plus, so it is removed first.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  // from_chars takes no "inf"/"nan" words from users: digits only.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  // An out-of-range value or any unread character fails.
  auto res = std::from_chars(s.data(), s.data() + s.size(), result);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

}  // namespace platform
