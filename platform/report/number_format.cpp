/*
 * Turns a report field's value into the text it shows, by the value's kind. Texts lose trailing
 * blanks and NULs. Numbers go through a mask or the shortest form, dates through a picture or the
 * short date format, and booleans print as True or False.
 */
#include "platform/report/number_format.h"

#include <cctype>

#include "platform/text/text.h"

namespace platform {
namespace {

// Any y or d, in either case, marks a date picture: "yyyy.mm.dd" is one and "#,##0.00" is not, so
// a null prints 0 only under the latter.
bool LooksLikeDatePicture(std::string_view format) {
  for (char c : format) {
    const char l = LowerAscii(c);
    if (l == 'y' || l == 'd') return true;
  }
  return false;
}

}  // namespace

std::string FormatNumber(double value, std::string_view mask, const TFormatSettings& settings) {
  return mask.empty() ? FloatToStr(value, settings) : FormatFloat(std::string(mask), value, settings);
}

std::string FormatValue(const TfrValue& value, std::string_view format, const TFormatSettings& settings) {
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
      // Stored digits print as they are: a double holds no more than 15 of them for sure.
      if (!value.digits.empty()) {
        const std::string mask(format);
        std::string shown =
            mask.empty() ? ShownDigits(value.digits, settings) : FormatStoredDigits(mask, value.digits, settings);
        // An empty result from the stored digits falls back to formatting the double.
        if (!shown.empty()) return shown;
      }
      return FormatNumber(value.number, format, settings);
    case TfrValue::Kind::Date:
      if (value.number == 0) return {};
      return FormatDateTime(format.empty() ? settings.ShortDateFormat : std::string(format), value.number, settings);
    case TfrValue::Kind::Boolean:
      return value.boolean ? "True" : "False";
  }
  return {};
}

}  // namespace platform
