/*
 * Converts between stored colour values, their text form and Qt colours, and applies them to
 * widgets. One table of names serves both text directions, with a '$' hexadecimal or signed
 * decimal form for all other values. System colours sit at kSystemBase plus an index and are
 * resolved against the application palette only when shown. ToQColor returns an invalid QColor for
 * clNone and clDefault, and each widget routine treats an invalid colour as leaving that palette
 * role as it is. ApplyAppColours reads a colour set by position: 0 for the form and its panels,
 * and 5, 6 and 7 for grid background, titles and text, with 5 also used for memos.
 */
#include "platform/ui/colours.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <cctype>
#include <cstdio>
#include <limits>

#include <QHeaderView>
#include <QTableView>

#include "platform/text/text.h"

namespace platform {

namespace {

// The tag of a system colour: a value whose top byte is 0x80 holds a palette index in its low
// bytes instead of RGB.
constexpr TColor kSystemBase = static_cast<TColor>(0x80000000u);

struct NamedColor {
  const char* name;
  TColor value;
};

// Search order of the colour-to-text conversion: plain, special, then system colours.
constexpr NamedColor kNamedColors[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},
    {"clMedGray", clMedGray}, {"clNone", clNone}, {"clDefault", clDefault},
    {"clScrollBar", kSystemBase + 0}, {"clBackground", kSystemBase + 1},
    {"clActiveCaption", kSystemBase + 2}, {"clInactiveCaption", kSystemBase + 3},
    {"clMenu", kSystemBase + 4}, {"clWindow", kSystemBase + 5},
    {"clWindowFrame", kSystemBase + 6}, {"clMenuText", kSystemBase + 7},
    {"clWindowText", kSystemBase + 8}, {"clCaptionText", kSystemBase + 9},
    {"clActiveBorder", kSystemBase + 10}, {"clInactiveBorder", kSystemBase + 11},
    {"clAppWorkspace", kSystemBase + 12}, {"clHighlight", kSystemBase + 13},
    {"clHighlightText", kSystemBase + 14}, {"clBtnFace", kSystemBase + 15},
    {"clBtnShadow", kSystemBase + 16}, {"clGrayText", kSystemBase + 17},
    {"clBtnText", kSystemBase + 18}, {"clInactiveCaptionText", kSystemBase + 19},
    {"clBtnHighlight", kSystemBase + 20}, {"cl3DDkShadow", kSystemBase + 21},
    {"cl3DLight", kSystemBase + 22}, {"clInfoText", kSystemBase + 23},
    {"clInfoBk", kSystemBase + 24}, {"clHotLight", kSystemBase + 26},
    {"clGradientActiveCaption", kSystemBase + 27},
    {"clGradientInactiveCaption", kSystemBase + 28}, {"clMenuHighlight", kSystemBase + 29},
    {"clMenuBar", kSystemBase + 30}, {"clForm", kSystemBase + 31},
};

// Marked noreturn so the parser's rejecting branches need no value after the call, as with digit
// below.
[[noreturn]] void Reject(const std::string& text) {
  throw EConvertError("\"" + text + "\" is not a valid colour");
}

}  // namespace

std::string ColorToString(TColor color) {
  // Entries are tried in order, so the first name holding a value wins; a value with no name is
  // written as '$' and eight upper-case hex digits, 0x123456 becoming $00123456.
  for (const NamedColor& named : kNamedColors)
    if (named.value == color) return named.name;
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<uint32_t>(color));
  return text;
}

TColor StringToColor(const std::string& stored) {
  // Blanks around the text (a padded character field) carry no meaning.
  const std::string text = TrimBlanks(stored);
  // Names match case-blind over ASCII letters only, so clwindow reads as clWindow.
  for (const NamedColor& named : kNamedColors)
    if (SameAsciiText(text, named.name)) return named.value;
  // Integer: optional sign, decimal or "$" hexadecimal.
  size_t i = 0;
  bool negative = false;
  // A sign may stand before either form: both "-$1" and "-1" are accepted.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') {
    ++i;
    // One to eight hex digits, so the value fits 32 bits; "$" alone and "$123456789" are rejected.
    if (i == text.size() || text.size() - i > 8) Reject(text);
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
      const char c = UpperAscii(text[i]);
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else Reject(text);
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    // A negative hex value wraps modulo 2^32: -$1 becomes 0xFFFFFFFF.
    if (negative) value = 0u - value;
    return static_cast<TColor>(value);
  }
  // An empty text, or a sign with no digits after it, is rejected here.
  if (i == text.size()) Reject(text);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') Reject(text);
    value = value * 10 + (text[i] - '0');
    // The bound admits 2147483648 inside the loop so that -2147483648 can be read; the check after
    // negation rejects the value when it stays positive.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) Reject(text);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) Reject(text);
  return static_cast<TColor>(value);
}

QColor ToQColor(TColor color) {
  if (color == clNone || color == clDefault) return QColor();
  if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0x80000000u) {
    const QPalette palette = QApplication::palette();
    // Several indices share one role: window and form map to Base, while menu, button face and
    // menu bar map to Button; any index not listed falls to Window.
    switch (color - kSystemBase) {
      case 5: case 31: return palette.color(QPalette::Base);
      case 8: case 7: return palette.color(QPalette::Text);
      case 13: case 29: return palette.color(QPalette::Highlight);
      case 14: return palette.color(QPalette::HighlightedText);
      case 15: case 4: case 30: return palette.color(QPalette::Button);
      case 16: return palette.color(QPalette::Mid);
      case 17: return palette.color(QPalette::PlaceholderText);
      case 18: return palette.color(QPalette::ButtonText);
      case 20: case 22: return palette.color(QPalette::Light);
      case 21: return palette.color(QPalette::Shadow);
      case 23: return palette.color(QPalette::ToolTipText);
      case 24: return palette.color(QPalette::ToolTipBase);
      default: return palette.color(QPalette::Window);
    }
  }
  const uint32_t value = static_cast<uint32_t>(color);
  // Red is the low byte and blue the third: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF;
  // the top byte is ignored.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  // Alpha is dropped and the top byte stays zero, so the result is never a system colour.
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(static_cast<uint32_t>(rgb.red()) |
                             (static_cast<uint32_t>(rgb.green()) << 8) |
                             (static_cast<uint32_t>(rgb.blue()) << 16));
}

void SetBackgroundColor(QWidget* control, TColor color) {
  const QColor screen = ToQColor(color);
  // An invalid colour, clNone and clDefault included, changes nothing.
  if (!control || !screen.isValid()) return;
  QPalette palette = control->palette();
  // Edits and views paint Base, forms and panels Window. A form's colour is not its edits'
  // background: the palette a form gets passes to its children, so a form keeps Base as it is.
  const bool paintsBase = qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractScrollArea*>(control) ||
                          qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control);
  if (paintsBase) palette.setColor(QPalette::Base, screen);
  palette.setColor(QPalette::Window, screen);
  control->setPalette(palette);
  // Auto-fill makes Qt paint the Window colour under a widget that does not fill its own
  // background.
  control->setAutoFillBackground(true);
}

void SetGridColours(QAbstractItemView* grid, TColor background, TColor titles, TColor font) {
  if (!grid) return;
  QPalette palette = grid->palette();
  const QColor base = ToQColor(background), text = ToQColor(font), title = ToQColor(titles);
  if (base.isValid()) palette.setColor(QPalette::Base, base);
  if (text.isValid()) palette.setColor(QPalette::Text, text);
  grid->setPalette(palette);
  // The viewport gets the palette too, since it is the widget that paints the cells.
  grid->viewport()->setPalette(palette);
  if (!title.isValid()) return;
  // Styles differ in whether header sections honour the palette; a style sheet always works.
  const QString sheet = QStringLiteral("QHeaderView::section { background-color: %1; }")
                            .arg(title.name());
  // Only table views have their headers coloured; other item views take the base and text colours
  // but no title colour.
  if (auto* table = qobject_cast<QTableView*>(grid)) {
    table->horizontalHeader()->setStyleSheet(sheet);
    table->verticalHeader()->setStyleSheet(sheet);
  }
}

void ApplyAppColours(QWidget* form, const TAppColourSet& colours) {
  if (!form) return;
  const QColor formColour = ToQColor(colours[0]);
  if (formColour.isValid()) {
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, formColour);
    form->setPalette(palette);
    form->setAutoFillBackground(true);
    // Panels may carry a colour of their own from the form description.
    for (QWidget* child : form->findChildren<QWidget*>()) {
      // Only plain QFrame objects and group boxes count as panels, not QFrame subclasses such as
      // labels or scroll areas, so edits and views keep their own backgrounds.
      const bool panel = child->metaObject() == &QFrame::staticMetaObject ||
                         qobject_cast<QGroupBox*>(child) != nullptr;
      if (!panel) continue;
      QPalette own = child->palette();
      own.setColor(QPalette::Window, formColour);
      child->setPalette(own);
      child->setAutoFillBackground(true);
    }
  }
  // Grids are table views (a data grid holds one); list boxes and the drop-down lists of
  // combo boxes keep their own colours.
  for (QTableView* grid : form->findChildren<QTableView*>())
    if (grid->window() == form->window()) SetGridColours(grid, colours[5], colours[6], colours[7]);
  // Memos share index 5 with the grid background, which the loop above sets only for table views
  // in the form's own window.
  const QColor memoColour = ToQColor(colours[5]);
  if (memoColour.isValid()) {
    for (QWidget* memo : form->findChildren<QWidget*>()) {
      // Both plain and rich text edits count as memos; only their Base is set, so their text
      // colour stays.
      if (!qobject_cast<QPlainTextEdit*>(memo) && !qobject_cast<QTextEdit*>(memo)) continue;
      QPalette palette = memo->palette();
      palette.setColor(QPalette::Base, memoColour);
      memo->setPalette(palette);
    }
  }
}

}  // namespace platform
