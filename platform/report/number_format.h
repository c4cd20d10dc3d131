// How a report field's value becomes text: numbers by a FormatFloat mask ("#,##0.00"), dates
// by a date picture ("yyyy.mm.dd"), both with the separators of the given format settings
// (the process's, Hungarian: decimal comma, blank between thousands).
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/format_settings.h"
#include "platform/report/report_data.h"

namespace platform {

// The text a value shows with an optional format. A text loses its trailing blanks; a number
// without a mask shows in its shortest form; a date without a picture in the short date
// format. A number with stored digits shows them by the mask, where the mask is of the plain
// kind ("#,##0.00######"), never rounded through a double. A null shows as empty text unless a number mask asks for it (it is then 0); a
// zero date shows as empty text.
std::string FormatValue(const TfrValue& value, std::string_view format, const TFormatSettings& settings);

// A number by a mask; an empty mask gives the shortest form.
std::string FormatNumber(double value, std::string_view mask, const TFormatSettings& settings);

}  // namespace platform
