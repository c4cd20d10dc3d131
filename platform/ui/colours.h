// Colours as the forms and the colour table store them: TColor is a 32-bit value
// $00BBGGRR (blue, green, red from high to low byte; $FF0000 is pure blue). Values with
// the high byte $80 name system colours, $1FFFFFFF and $20000000 are clNone and clDefault.
// ColorToString/StringToColor are the text form kept in szinek.dbf ("clWhite", "$00815E3D").
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <string>

#include "platform/dataset/errors.h"

class QAbstractItemView;
class QWidget;

namespace platform {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                 clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// Identifier of a named colour when value is one ("clWhite"; plain colours in the order
// clBlack .. clMedGray, then special and system colours), else "$" + 8 upper-case hex digits.
std::string ColorToString(TColor color);

// Reverse of ColorToString: an identifier (case ignored), a decimal integer, or "$" and hex
// digits; blanks around it are ignored. Raises EConvertError (the platform's conversion error) for anything else.
TColor StringToColor(const std::string& text);

// Screen colour of a TColor; system colours map to the application palette, clNone and
// clDefault give an invalid QColor.
QColor ToQColor(TColor color);
// TColor of an RGB screen colour (alpha dropped).
TColor FromQColor(const QColor& color);

// The nine interface colours of the application, colour n at index n - 1.
using TAppColourSet = std::array<TColor, 9>;

// Gives a form the application's colours, as every form does at creation: colour 1 to the
// form and its panels (frames, group boxes), colour 6 to the background of grids and memos,
// colour 7 to the grids' title cells, colour 8 to the grids' font.
void ApplyAppColours(QWidget* form, const TAppColourSet& colours);

// Grid colours: cell background, title (fixed) cells, cell font.
void SetGridColours(QAbstractItemView* grid, TColor background, TColor titles, TColor font);

// Background colour of one control: of an edit or a view (an edit of the colour form), or
// of a form or panel, whose edits keep their own background.
void SetBackgroundColor(QWidget* control, TColor color);

}  // namespace platform
