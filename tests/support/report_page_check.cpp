/*
 * Checks prepared report pages in three ways, with all item geometry in millimetres.
 * ExpectTextsFitTheirBoxes measures each text item's lines with fonts on the renderer's measuring
 * device and compares widths and heights with its box. ExpectNoTextCutOnImage draws each text at
 * 72 and 150 dpi twice, once in its own box and once in an enlarged one, and requires identical
 * images with the ink inside the box. ExpectPdfShowsEveryFigure rasterises one PDF page with
 * pdftoppm and compares each digit-bearing text's ink span and glyph-shape count with the
 * renderer's own drawing. Draw, InkBox and InkAreas are the shared pixel tools.
 */
#include "tests/support/report_page_check.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "platform/report/page_renderer.h"
#include "platform/report/report_template.h"

namespace kv_test {
namespace {

using platform::TfrTextItem;

constexpr double kMeasureDpi = platform::kTextDpi;  // the PDF's resolution

// 25.4 mm per inch. MmToPx rounds half up for positive sizes: 10 mm at 72 dpi is 28.35 px, giving
// 28.
double PxToMm(double px, double dpi) { return px * 25.4 / dpi; }
int MmToPx(double mm, double dpi) { return static_cast<int>(mm / 25.4 * dpi + 0.5); }

// Items whose joined lines are blank after trimming are skipped: they leave no ink to check.
std::vector<const TfrTextItem*> TextsOf(const platform::TfrPreparedPage& page) {
  std::vector<const TfrTextItem*> out;
  for (const auto& item : page.items)
    if (const auto* t = std::get_if<TfrTextItem>(&item))
      if (!t->lines.join("").trimmed().isEmpty()) out.push_back(t);
  return out;
}

std::string Shown(const TfrTextItem& t) { return t.lines.join(" | ").toStdString(); }

// The text alone (no frame, no fill), and the same in a box so much wider and taller, on the
// side the alignment leaves free, that the lines stay where they are and nothing is clipped.
TfrTextItem Bare(const TfrTextItem& t) {
  // Frame lines and fill would count as ink, so only the glyphs are kept.
  TfrTextItem bare = t;
  bare.frame = platform::frNone;
  bare.hasFill = false;
  return bare;
}

constexpr double kWider = 120, kTaller = 30;  // mm

TfrTextItem Unclipped(const TfrTextItem& t) {
  TfrTextItem wide = Bare(t);
  QRectF& box = wide.box;
  // The box grows only on the side away from the alignment's anchor (equally both ways for
  // Center), and only downward, so the lines keep their positions and differ only in having room.
  switch (t.align) {
    case platform::TfrHAlign::Left: box.setRight(box.right() + kWider); break;
    case platform::TfrHAlign::Right: box.setLeft(box.left() - kWider); break;
    case platform::TfrHAlign::Center: box.adjust(-kWider, 0, kWider, 0); break;
  }
  box.setBottom(box.bottom() + kTaller);
  return wide;
}

// A white image of the region (mm of the page) with the item drawn by the renderer.
QImage Draw(const TfrTextItem& item, const QRectF& region, double dpi) {
  QImage image(MmToPx(region.width(), dpi), MmToPx(region.height(), dpi), QImage::Format_RGB32);
  // Dots per metre from dpi: 72 dpi gives 2834.6, stored as 2835. The renderer gets the logical
  // dpi derived from this, so its millimetres map to the same pixels as MmToPx.
  const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  image.fill(Qt::white);
  platform::TfrPreparedPage one;
  one.items.emplace_back(item);
  QPainter painter(&image);
  // Moves the region's top-left corner to pixel (0, 0).
  painter.translate(-region.x() / 25.4 * dpi, -region.y() / 25.4 * dpi);
  platform::RenderPage(painter, one, image.logicalDpiX(), image.logicalDpiY());
  return image;
}

// Grey below 128 counts as ink, so pale antialiased edges do not widen boxes or join glyphs.
bool Ink(QRgb pixel) { return qGray(pixel) < 128; }

// The ink's bounding box in pixels of the image; empty when there is none.
QRect InkBox(const QImage& image, const QRect& within) {
  // right stays -1 when no pixel is ink; this is what marks the empty result.
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int y = std::max(0, within.top()); y <= std::min(image.height() - 1, within.bottom()); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = std::max(0, within.left()); x <= std::min(image.width() - 1, within.right()); ++x)
      if (Ink(row[x])) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The glyphs: connected areas of ink (eight neighbours) within a rectangle of the image.
int InkAreas(const QImage& image, const QRect& within) {
  const QRect r = within.intersected(image.rect());
  std::vector<char> seen(static_cast<size_t>(r.width()) * r.height(), 0);
  auto at = [&](int x, int y) -> char& { return seen[static_cast<size_t>(y - r.top()) * r.width() + (x - r.left())]; };
  int areas = 0;
  std::vector<QPoint> stack;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      // Each ink pixel not yet seen starts a new area, which is flood-filled with an explicit
      // stack. Diagonal contact joins pixels, but separate pieces still count apart: an "i" gives
      // two areas (dot and stem).
      if (at(x, y) || !Ink(image.pixel(x, y))) continue;
      ++areas;
      stack.push_back({x, y});
      at(x, y) = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x() + dx, ny = p.y() + dy;
            if (!r.contains(nx, ny) || at(nx, ny) || !Ink(image.pixel(nx, ny))) continue;
            at(nx, ny) = 1;
            stack.push_back({nx, ny});
          }
      }
    }
  return areas;
}

}  // namespace

void ExpectTextsFitTheirBoxes(const platform::TfrPreparedPages& pages, const std::string& where) {
  // One metrics object per distinct font, built on first use.
  std::map<QString, std::unique_ptr<QFontMetricsF>> metrics;  // by the font's key
  for (size_t p = 0; p < pages.size(); ++p)
    for (const TfrTextItem* t : TextsOf(pages[p])) {
      auto& known = metrics[t->font.key()];
      if (!known) known = std::make_unique<QFontMetricsF>(t->font, &platform::TextMeasureDevice());
      const QFontMetricsF& fm = *known;
      // Padding is taken off both sides.
      const double room = t->box.width() - 2 * t->padding;
      for (const QString& line : t->lines) {
        const double width = PxToMm(fm.horizontalAdvance(line), kMeasureDpi);
        EXPECT_LE(width, room + 1e-3) << where << ", page " << p + 1 << ": \"" << line.toStdString() << "\" takes "
                                      << width << " mm of " << room << " mm";
      }
      // Each line must have at least the font's height.
      EXPECT_GE(t->lineHeight + 1e-6, PxToMm(fm.height(), kMeasureDpi)) << where << ": " << Shown(*t);
      EXPECT_GE(t->firstLineTop, -1e-6) << where << ": " << Shown(*t);
      // First-line offset plus every line's height must fit the box height.
      EXPECT_LE(t->firstLineTop + t->lines.size() * t->lineHeight, t->box.height() + 1e-3)
          << where << ", page " << p + 1 << ": the lines of \"" << Shown(*t) << "\" are taller than their box";
      EXPECT_GE(t->font.pointSizeF(), platform::kMinFontSize - 1e-6) << where << ": " << Shown(*t);
    }
}

void ExpectNoTextCutOnImage(const platform::TfrPreparedPage& page, const std::string& where) {
  // A preview at a small zoom, and one at a large zoom or a printer's resolution.
  for (const double dpi : {72.0, 150.0})
    for (const TfrTextItem* t : TextsOf(page)) {
      const TfrTextItem wide = Unclipped(*t);
      // A 2 mm margin keeps ink at the enlarged box's edges inside the image.
      const QRectF region = wide.box.adjusted(-2, -2, 2, 2);
      const QImage drawn = Draw(Bare(*t), region, dpi);
      const QImage whole = Draw(wide, region, dpi);
      // The images are equal only when enlarging the box changes no pixel, i.e. the page's own box
      // hides no part of the text.
      EXPECT_TRUE(drawn == whole) << where << ": the page cuts \"" << Shown(*t) << "\"";
      const QRect ink = InkBox(whole, whole.rect());
      if (ink.isNull()) continue;
      // The box in the image's pixels, and the ink within it (a pixel of antialiasing aside).
      const QRectF box = t->box.translated(-region.topLeft());
      auto px = [&](double mm) { return mm / 25.4 * dpi; };
      // Pixel edges of the box, with one pixel of slack on each side.
      EXPECT_TRUE(ink.left() >= px(box.left()) - 1 && ink.right() <= px(box.right()) + 1 &&
                  ink.top() >= px(box.top()) - 1 && ink.bottom() <= px(box.bottom()) + 1)
          << where << ": the ink of \"" << Shown(*t) << "\" reaches out of its box (" << PxToMm(ink.left(), dpi) << ".."
          << PxToMm(ink.right() + 1, dpi) << " mm across a box of " << box.left() << ".." << box.right() << " mm at "
          << dpi << " dpi)";
    }
}

std::string ExpectPdfShowsEveryFigure(const std::string& pdf, int pageIndex, const platform::TfrPreparedPage& page,
                                      const std::string& where) {
  const double dpi = 300;
  QTemporaryDir dir;
  const QString prefix = dir.filePath("page");
  QProcess pdftoppm;
  // -f and -l name the same 1-based page; -singlefile writes prefix.png without a page suffix.
  pdftoppm.start("pdftoppm",
                 {"-r", QString::number(dpi), "-f", QString::number(pageIndex + 1), "-l",
                  QString::number(pageIndex + 1), "-png", "-singlefile", QString::fromStdString(pdf), prefix});
  // False on a 60-second timeout, a crash or a non-zero exit.
  const bool ran =
      pdftoppm.waitForFinished(60000) && pdftoppm.exitStatus() == QProcess::NormalExit && pdftoppm.exitCode() == 0;
  QImage printed(prefix + ".png");
  EXPECT_TRUE(ran && !printed.isNull()) << where << ": pdftoppm could not rasterise " << pdf;
  // With no image the failure is already recorded, and no PNG path is returned.
  if (printed.isNull()) return {};
  printed = printed.convertToFormat(QImage::Format_RGB32);
  auto px = [&](double mm) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); };
  for (const TfrTextItem* t : TextsOf(page)) {
    // Only texts holding a digit are compared.
    if (!t->lines.join("").contains(QRegularExpression("\\d"))) continue;
    // Inside the box, clear of its frame lines.
    const QRectF inner = t->box.adjusted(0.45, 0.45, -0.45, -0.45);
    // One pixel is taken off the right and bottom so the rectangle ends on the last pixel inside:
    // 10..20 mm at 300 dpi becomes 118..235.
    const QRect onPage(QPoint(px(inner.left()), px(inner.top())),
                       QPoint(px(inner.right()) - 1, px(inner.bottom()) - 1));
    const TfrTextItem wide = Unclipped(*t);
    const QRectF region = wide.box.adjusted(-2, -2, 2, 2);
    // All of the unclipped drawing's ink, which must lie in the box, against the printed ink
    // in the box: the same glyphs over the same span (a third of a millimetre aside).
    const QImage expected = Draw(wide, region, dpi);
    // The drawing's ink box is relative to the region, so it is shifted by the region's origin
    // into page pixels, where the printed box lies.
    const QRect want = InkBox(expected, expected.rect()).translated(px(region.left()), px(region.top()));
    const QRect got = InkBox(printed, onPage);
    // A missing, extra or merged glyph changes the count of ink areas.
    const int wantAreas = InkAreas(expected, expected.rect()), gotAreas = InkAreas(printed, onPage);
    EXPECT_TRUE(onPage.contains(want)) << where << ": \"" << Shown(*t) << "\" does not fit its box";
    EXPECT_EQ(gotAreas, wantAreas) << where << ": the printed page shows " << gotAreas << " glyph shapes of \""
                                   << Shown(*t) << "\" where " << wantAreas << " belong";
    // Only the horizontal span is compared, with up to 4 px of difference at 300 dpi.
    EXPECT_TRUE(!got.isNull() && std::abs(got.left() - want.left()) <= 4 && std::abs(got.right() - want.right()) <= 4)
        << where << ": the printed \"" << Shown(*t) << "\" spans " << got.left() << ".." << got.right()
        << " px, the unclipped drawing " << want.left() << ".." << want.right() << " px";
  }
  // The rasterised page is kept beside the PDF, its name followed by ".png", and that path is
  // returned.
  const std::string png = (QString::fromStdString(pdf) + ".png").toStdString();
  printed.save(QString::fromStdString(png));
  return png;
}

}  // namespace kv_test
