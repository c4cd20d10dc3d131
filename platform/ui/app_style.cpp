#include "platform/ui/app_style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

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
};

}  // namespace

void InstallAppStyle() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<TAppStyle*>(QApplication::style())) return;
  QApplication::setStyle(new TAppStyle);
}

}  // namespace platform
