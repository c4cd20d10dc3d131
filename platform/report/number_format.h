// Value formatting of report fields: numbers with a FormatFloat-style mask ("#,##0.00",
// "0.00", "#,##0.00 Ft") and dates with a picture ("yyyy.mm.dd"), using the separators of the
// process's format settings (Hungarian: decimal comma, blank as thousands separator).
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/field_types.h"
#include "platform/report/report_data.h"

namespace platform {

// The separators and the date picture that report fields are shown with.
struct TfrFormatSettings {
  std::string DecimalSeparator = ",";
  std::string ThousandSeparator = " ";
  std::string ShortDateFormat = "yyyy.mm.dd";
};

// Formats a number by a mask: '0' a digit always shown, '#' a digit shown when significant,
// the first '.' the decimal point, a ',' in the integer part turns on grouping by thousands;
// text before and after the mask (quoted or not) is kept. Halves round away from zero on the
// number's 15-digit decimal form, so 1.005 shows as "1,01". An empty mask gives the shortest
// form (up to 15 significant digits, no grouping).
std::string FormatNumber(double value, std::string_view mask, const TfrFormatSettings& settings);

// Formats a date-time by a picture of yyyy, yy, mm, m, dd, d, hh, nn, ss and literal text;
// an empty picture uses the settings' short date format.
std::string FormatDateTime(TDateTime value, std::string_view picture, const TfrFormatSettings& settings);

// The text a value shows with an optional format; a text value loses its trailing blanks.
// A null shows as empty text unless a number format asks for it (it is then 0).
std::string FormatValue(const TfrValue& value, std::string_view format, const TfrFormatSettings& settings);

}  // namespace platform
