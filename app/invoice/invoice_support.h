// Small routines the invoice forms share.
#pragma once

#include <string>

#include "app/common/table_mark.h"
#include "engine/dataset/table_dataset.h"
#include "platform/dataset/field.h"

namespace app {

// Writes text into a text field cut to the length its component declares: the invoice's
// components declare their texts at the stored lengths, so this is what the file can hold.
// Lengths are bytes, as everywhere in the tables; a UTF-8 sequence is never split. True
// when the text was cut (blanks at its end aside), for the caller to tell the user.
bool SetDeclaredText(platform::TField& field, std::string text);

// The widest text of a figure of nine whole digits and a minus sign (a stored 18 places with
// 8 decimals, or a line's value) shown with `decimals` decimals and thousands grouped,
// followed by `unit` when one is given: the width a grid's column needs for its figures.
std::string WidestFigure(int decimals, const std::string& unit = "");
// A currency code as wide as any of the three letters a code has.
inline constexpr const char* WidestCurrencyCode = "WWW";
// The longest unit of measure in common use, for the width of a unit column.
inline constexpr const char* WidestUnit = "négyzetméter";

// Whether text is a date in the short date format (an empty text is none).
bool IsInvoiceDate(const std::string& text);

}  // namespace app
