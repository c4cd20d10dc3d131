#include "platform/ui/app_style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionComplex>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Qt's raster engine hands a fill of 96 lines or more to a pool of threads; for a narrow
// scroll bar the hand-over costs far more than the fill. A band of this many device
// pixels is filled on the painting thread.
constexpr int kBandPixels = 64;

class TAppStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if ((type == CT_ItemViewItem || type == CT_MenuItem) && widget && widget->window() &&
        widget->window()->inherits("QComboBoxPrivateContainer")) {
      // The text is centred in its row: what rises above the ascent needs as much room
      // above it as below, and a pixel each side.
      const QFontMetrics metrics(widget->font());
      const int accent = -metrics.tightBoundingRect(QStringLiteral("ÁÉŐ")).top();
      const int over = std::max(0, accent - metrics.ascent());
      result.setHeight(std::max(result.height(), metrics.height() + 2 * over + 2));
    }
    return result;
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control != CC_ScrollBar || !DrawInBands(control, option, painter, widget))
      QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

 private:
  // A tall scroll bar (the record bar of a grid, repainted whenever the grid moves) is
  // painted band by band into images and copied over. Only where the style covers every
  // pixel of the control: then what lay beneath does not show, and the copy is exactly
  // what the style paints; otherwise (a translucent style, a turned or faded painter)
  // false, and nothing has been painted.
  bool DrawInBands(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                   const QWidget* widget) const {
    if (!option || !painter || !painter->isActive() || !painter->device()) return false;
    const QRect rect = option->rect;
    const qreal ratio = painter->device()->devicePixelRatio();
    if (ratio < 1 || ratio != std::floor(ratio)) return false;
    const int band = std::max(1, int(kBandPixels / ratio));
    if (rect.height() <= band || rect.width() <= 0) return false;
    if (!painter->worldTransform().isIdentity() || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
      return false;
    std::vector<QImage> bands;
    for (int top = rect.top(); top <= rect.bottom(); top += band) {
      const int height = std::min(band, rect.bottom() + 1 - top);
      QImage image(QSize(rect.width(), height) * int(ratio), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      {
        QPainter inner(&image);
        inner.setRenderHints(painter->renderHints());
        inner.setFont(painter->font());
        inner.setPen(painter->pen());
        inner.setBrush(painter->brush());
        inner.setBackground(painter->background());
        inner.setBackgroundMode(painter->backgroundMode());
        inner.setLayoutDirection(painter->layoutDirection());
        inner.translate(-rect.left(), -top);
        QProxyStyle::drawComplexControl(control, option, &inner, widget);
      }
      for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; })) return false;
      }
      bands.push_back(std::move(image));
    }
    int top = rect.top();
    for (const QImage& image : bands) {
      painter->drawImage(QPoint(rect.left(), top), image);
      top += band;
    }
    return true;
  }
};

}  // namespace

void InstallAppStyle() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<TAppStyle*>(QApplication::style())) return;
  QApplication::setStyle(new TAppStyle);
}

}  // namespace platform
