// Prepared pages: what a prepared report consists of, independent of the datasets. Each page is
// a display list of positioned items in millimetres from the page's top left corner; the same
// list is drawn on the screen, on a printer and into a PDF.
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/report/report_template.h"

namespace platform {

// The resolution (dots per inch) texts are measured at when laid out and drawn at on every
// device: glyph advances are whole pixels of the device they are measured on, so a text
// measured on one resolution and drawn on another would change its width (by several per
// cent on a screen) and no longer fit its box.
inline constexpr double kTextDpi = 1200;
// A device of kTextDpi to measure texts on (font metrics are taken against it).
const QImage& TextMeasureDevice();

// A text object's runs: its box (frame and fill) and its lines, each one line high.
struct TfrTextItem {
  // Moves never throw (QFont's only swaps its shared data, though Qt does not say so), so
  // that a page's list of items grows by moving them rather than copying them.
  TfrTextItem() = default;
  TfrTextItem(const TfrTextItem&) = default;
  TfrTextItem(TfrTextItem&&) noexcept = default;
  TfrTextItem& operator=(const TfrTextItem&) = default;
  TfrTextItem& operator=(TfrTextItem&&) noexcept = default;

  QRectF box;                 // mm
  QStringList lines;
  double lineHeight = 0;      // mm
  double firstLineTop = 0;    // mm, top of the first line (vertical alignment applied)
  double padding = 0;         // mm, left and right inset of the lines
  QFont font;                 // point size; rendering maps it to the device's resolution
  TfrHAlign align = TfrHAlign::Left;
  int frame = frNone;
  double lineWidth = 0.2;     // mm
  uint32_t fill = 0;
  bool hasFill = false;
};

struct TfrLineItem {
  QPointF from, to;           // mm
  double lineWidth = 0.2;
};

struct TfrRectItem {
  QRectF box;                 // mm
  double lineWidth = 0.2;     // 0: no frame
  uint32_t fill = 0;
  bool hasFill = false;
};

struct TfrImageItem {
  QRectF box;                 // mm
  QImage image;
};

using TfrDisplayItem = std::variant<TfrTextItem, TfrLineItem, TfrRectItem, TfrImageItem>;
static_assert(std::is_nothrow_move_constructible_v<TfrDisplayItem>);

struct TfrPreparedPage {
  double width = 210, height = 297;   // mm
  std::vector<TfrDisplayItem> items;

  // The page's texts, one line of text per line, in the order they were placed.
  QString Text() const;
};

using TfrPreparedPages = std::vector<TfrPreparedPage>;

}  // namespace platform
