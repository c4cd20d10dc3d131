/*
 * Draws prepared pages, which are lists of text, line, rectangle and image items placed in
 * millimetres, onto Qt paint devices. RenderPage is the one drawing path, and RenderPageImage,
 * SavePagesToPdf and PrintPagesOn all call it. It turns millimetres into device pixels through a
 * Scale built from the device's dots per inch. Text alone is drawn under a painter scaled to the
 * resolution it was measured at, so glyph widths match the layout's. The PDF and print routines
 * take the paper from the pages' own width and height.
 */
#include "platform/report/page_renderer.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QStringList>
#include <variant>

#include "platform/report/report_errors.h"

namespace platform {
namespace {

// Millimetres to device pixels per axis: at 300 dpi x is 300 / 25.4, about 11.81, so a 10 mm box
// spans about 118 pixels. A line width averages both axes and is at least one pixel, so a 0.05 mm
// line at 96 dpi (about 0.19 px) still draws 1 px wide.
struct Scale {
  double x, y;  // device pixels per millimetre
  QRectF Rect(const QRectF& mm) const { return QRectF(mm.x() * x, mm.y() * y, mm.width() * x, mm.height() * y); }
  QPointF Point(const QPointF& mm) const { return QPointF(mm.x() * x, mm.y() * y); }
  double Width(double mm) const { return std::max(1.0, mm * (x + y) / 2); }
};

QColor Colour(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xff000000u | rgb)); }

// Fills without smoothing the edges, so that neighbouring filled cells show no seam.
void Fill(QPainter& p, const QRectF& box, uint32_t rgb) {
  const bool smooth = p.testRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(box, Colour(rgb));
  p.setRenderHint(QPainter::Antialiasing, smooth);
}

QPen Pen(const Scale& s, double widthMm) {
  QPen pen(Qt::black, s.Width(widthMm), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  return pen;
}

void DrawText(QPainter& p, const Scale& s, const TfrTextItem& t) {
  const QRectF box = s.Rect(t.box);
  if (t.hasFill) Fill(p, box, t.fill);
  if (t.frame) {
    p.setPen(Pen(s, t.lineWidth));
    if (t.frame & frLeft) p.drawLine(box.topLeft(), box.bottomLeft());
    if (t.frame & frTop) p.drawLine(box.topLeft(), box.topRight());
    if (t.frame & frRight) p.drawLine(box.topRight(), box.bottomRight());
    if (t.frame & frBottom) p.drawLine(box.bottomLeft(), box.bottomRight());
  }
  // Never clipped to the box: the layout made every line fit it, and a line that did not
  // would rather run over than lose a character (a digit of an amount). Drawn in the
  // coordinates of the resolution the layout measured at, so that the glyphs take the
  // widths they were measured with on any device.
  p.save();
  // kx and ky turn pixels at kTextDpi into device pixels, and measured turns millimetres into
  // pixels at kTextDpi. Their product equals s, so each line lands where s.Rect would place it
  // while the font works at kTextDpi.
  const double kx = s.x * 25.4 / kTextDpi, ky = s.y * 25.4 / kTextDpi;
  p.scale(kx, ky);
  const Scale measured{kTextDpi / 25.4, kTextDpi / 25.4};
  QFont font = t.font;
  // Qt turns a point size into pixels by the device's own dpi. Multiplying by kTextDpi over that
  // dpi makes the font as many pixels high as at kTextDpi before the painter's scale; with no
  // device the size is kept.
  font.setPointSizeF(t.font.pointSizeF() * kTextDpi / (p.device() ? p.device()->logicalDpiY() : kTextDpi));
  p.setFont(font);
  p.setPen(Qt::black);
  const int align = (t.align == TfrHAlign::Right ? Qt::AlignRight : t.align == TfrHAlign::Center ? Qt::AlignHCenter : Qt::AlignLeft) |
                    Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
  // Lines stack from firstLineTop at lineHeight steps, inset by padding on both sides: with
  // firstLineTop 1 mm and lineHeight 4 mm, the third line (i = 2) starts 9 mm below the box's top.
  for (qsizetype i = 0; i < t.lines.size(); ++i) {
    const QRectF line(t.box.x() + t.padding, t.box.y() + t.firstLineTop + i * t.lineHeight,
                      t.box.width() - 2 * t.padding, t.lineHeight);
    p.drawText(measured.Rect(line), align, t.lines[i]);
  }
  p.restore();
}

}  // namespace

// Items draw in list order, so a later item paints over an earlier one. Save and restore keep the
// hints and pens set here from reaching the caller's painter.
void RenderPage(QPainter& painter, const TfrPreparedPage& page, double dpiX, double dpiY) {
  const Scale s{dpiX / 25.4, dpiY / 25.4};
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const auto& item : page.items) {
    if (const auto* t = std::get_if<TfrTextItem>(&item)) {
      DrawText(painter, s, *t);
    } else if (const auto* l = std::get_if<TfrLineItem>(&item)) {
      painter.setPen(Pen(s, l->lineWidth));
      painter.drawLine(s.Point(l->from), s.Point(l->to));
    } else if (const auto* r = std::get_if<TfrRectItem>(&item)) {
      const QRectF box = s.Rect(r->box);
      if (r->hasFill) Fill(painter, box, r->fill);
      // A zero line width means fill only; NoBrush keeps drawRect from filling with any brush left
      // on the painter.
      if (r->lineWidth > 0) {
        painter.setPen(Pen(s, r->lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
      }
    } else if (const auto* im = std::get_if<TfrImageItem>(&item)) {
      painter.drawImage(s.Rect(im->box), im->image);
    }
  }
  painter.restore();
}

QImage RenderPageImage(const TfrPreparedPage& page, double dpi) {
  // Pixel size rounds millimetres at the given dpi: a page 210 mm wide at 96 dpi is 793.7 pixels,
  // so 794.
  const QSize size(static_cast<int>(page.width / 25.4 * dpi + 0.5), static_cast<int>(page.height / 25.4 * dpi + 0.5));
  QImage image(size, QImage::Format_RGB32);
  const int dpm = static_cast<int>(dpi / 0.0254 + 0.5);
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  image.fill(Qt::white);
  QPainter painter(&image);
  RenderPage(painter, page, image.logicalDpiX(), image.logicalDpiY());
  return image;
}

namespace {

// QPageSize takes the paper in portrait form and the orientation turns it, so a 297 x 210 mm page
// becomes a 210 x 297 mm size in landscape. Zero margins put page coordinates at the paper's
// corner.
QPageLayout LayoutOf(const TfrPreparedPage& page) {
  const bool landscape = page.width > page.height;
  const QSizeF portrait = landscape ? QSizeF(page.height, page.width) : QSizeF(page.width, page.height);
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

}  // namespace

void SavePagesToPdf(const TfrPreparedPages& pages, const std::string& fileName, const std::string& title) {
  const QString path = QString::fromStdString(fileName);
  QPdfWriter writer(path);
  writer.setResolution(1200);
  writer.setCreator(QStringLiteral("Kelvaran"));
  writer.setTitle(QString::fromStdString(title));
  // The first page's layout is set before the painter begins, as begin opens that page. Each later
  // page sets its own before newPage, so pages of mixed orientation each get their paper.
  if (!pages.empty()) writer.setPageLayout(LayoutOf(pages.front()));
  QPainter painter;
  if (!painter.begin(&writer)) throw EReportError("Cannot write the PDF file \"" + fileName + "\"");
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      writer.setPageLayout(LayoutOf(pages[i]));
      writer.newPage();
    }
    RenderPage(painter, pages[i], writer.logicalDpiX(), writer.logicalDpiY());
  }
  if (!painter.end() || QFileInfo(path).size() == 0)
    throw EReportError("Cannot write the PDF file \"" + fileName + "\"");
}

// Parts split at commas, each a page or a from-to range. Pages past pageCount are dropped, and
// order and repeats are kept: "1,3-5" with 4 pages gives 0, 2, 3, and "2,2" gives 1, 1. A list
// naming only pages past the end raises after the loop.
std::vector<int> ParsePageList(const std::string& list, int pageCount) {
  std::vector<int> out;
  const QString text = QString::fromStdString(list).trimmed();
  if (text.isEmpty()) {
    for (int i = 0; i < pageCount; ++i) out.push_back(i);
    return out;
  }
  for (const QString& part : text.split(',')) {
    const QStringList ends = part.trimmed().split('-');
    bool ok1 = false, ok2 = false;
    const int from = ends.value(0).trimmed().toInt(&ok1);
    const int to = ends.size() == 2 ? ends.value(1).trimmed().toInt(&ok2) : from;
    if (!ok1 || (ends.size() == 2 && !ok2) || ends.size() > 2 || from < 1 || to < from)
      throw EReportError("Cannot read the page list \"" + list + "\"");
    for (int p = from; p <= to && p <= pageCount; ++p) out.push_back(p - 1);
  }
  if (out.empty()) throw EReportError("The page list \"" + list + "\" names no page of the report");
  return out;
}

void PrintPagesOn(QPrinter& printer, const TfrPreparedPages& pages, const std::vector<int>& indexes) {
  if (indexes.empty()) return;
  // Full page puts the painter's origin at the paper's corner rather than the printable area's, as
  // page coordinates expect. The paper comes from the first chosen page alone.
  printer.setFullPage(true);
  printer.setPageLayout(LayoutOf(pages[indexes.front()]));
  QPainter painter;
  if (!painter.begin(&printer))
    throw EReportError("The printer \"" + printer.printerName().toStdString() + "\" cannot start printing");
  bool first = true;
  for (int index : indexes) {
    if (!first && !printer.newPage()) {
      painter.end();
      throw EReportError("The printer \"" + printer.printerName().toStdString() + "\" refused a new page");
    }
    first = false;
    RenderPage(painter, pages[static_cast<size_t>(index)], printer.logicalDpiX(), printer.logicalDpiY());
  }
  if (!painter.end() || printer.printerState() == QPrinter::Error)
    throw EReportError("The printer \"" + printer.printerName().toStdString() + "\" reported an error");
}

}  // namespace platform
