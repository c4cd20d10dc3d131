/*
 * Draws every picture at run time with QPainter, so nothing is loaded from files. InvoicePicture
 * centres the largest square that fits the requested size and has DrawInvoice paint the sheet and
 * coin into it. MainIcon gathers that picture at five sizes, TitlePicture sets it over a vertical
 * gradient, and AboutPicture chooses a picture by number. Blank supplies the transparent canvas,
 * so only the drawn shapes show.
 */
#include "app/main/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

// Draws the invoice sheet into the square `box`.
void DrawInvoice(QPainter& p, const QRectF& box) {
  // Every size is a fraction of the box, so the picture scales; pen widths never drop below 1,
  // e.g. at 16 px w/64 = 0.25 becomes 1.
  const qreal w = box.width(), h = box.height();
  const QRectF sheet(box.left() + w * 0.18, box.top() + h * 0.08, w * 0.56, h * 0.80);
  p.setPen(QPen(QColor(0x2B, 0x3A, 0x4F), qMax<qreal>(1.0, w / 64)));
  p.setBrush(QColor(0xFA, 0xFA, 0xF5));
  p.drawRect(sheet);
  p.setPen(QPen(QColor(0x6E, 0x86, 0xA3), qMax<qreal>(1.0, w / 80)));
  // Six lines from 18% to 78% of the sheet height, 12% apart; the first ends further from the
  // right edge, like a heading.
  for (int line = 0; line < 6; ++line) {
    const qreal y = sheet.top() + sheet.height() * (0.18 + 0.12 * line);
    const qreal right = sheet.right() - sheet.width() * (line == 0 ? 0.35 : 0.12);
    p.drawLine(QPointF(sheet.left() + sheet.width() * 0.12, y), QPointF(right, y));
  }
  // The coin is drawn after the sheet, so it lies over the sheet's lower right corner.
  const QRectF coin(box.left() + w * 0.52, box.top() + h * 0.56, w * 0.40, h * 0.40);
  p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), qMax<qreal>(1.0, w / 64)));
  p.setBrush(QColor(0xE8, 0xC3, 0x3C));
  p.drawEllipse(coin);
  QFont font = p.font();
  font.setBold(true);
  // At 16 px the coin is 6.4 high, 42% of that is 2.7, so the floor of 6 applies.
  font.setPixelSize(qMax(6, static_cast<int>(coin.height() * 0.42)));
  p.setFont(font);
  p.setPen(QColor(0x5A, 0x45, 0x08));
  p.drawText(coin, Qt::AlignCenter, QStringLiteral("Ft"));
}

QPixmap Blank(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QPixmap InvoicePicture(QSize size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // For 100x60 the side is 60 and the box starts at x 20, y 0.
  const qreal side = qMin(size.width(), size.height());
  DrawInvoice(p, QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side));
  return pixmap;
}

QIcon MainIcon() {
  QIcon icon;
  for (int side : {16, 32, 48, 64, 128}) icon.addPixmap(InvoicePicture(QSize(side, side)));
  return icon;
}

QPixmap TitlePicture(QSize size) {
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(0x1E, 0x33, 0x4F));
  sky.setColorAt(1, QColor(0x3D, 0x5E, 0x81));
  p.fillRect(pixmap.rect(), sky);
  // The invoice fills 4% to 64% of the height, centred across.
  const qreal side = size.height() * 0.6;
  DrawInvoice(p, QRectF((size.width() - side) / 2, size.height() * 0.04, side, side));
  return pixmap;
}

QPixmap AboutPicture(int number, QSize size) {
  // Any number other than 1 or 2 gives the calculator.
  if (number == 1) return InvoicePicture(size);
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  if (number == 2) {  // a pen lying across
    // Moved to the centre and turned 40 degrees, so the pen's coordinates are relative to the
    // middle.
    p.translate(w / 2, h / 2);
    p.rotate(-40);
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1.5));
    p.setBrush(QColor(0x2F, 0x5C, 0x9E));
    p.drawRoundedRect(QRectF(-w * 0.38, -h * 0.06, w * 0.62, h * 0.12), 3, 3);
    QPainterPath tip;
    tip.moveTo(w * 0.24, -h * 0.06);
    tip.lineTo(w * 0.40, 0);
    tip.lineTo(w * 0.24, h * 0.06);
    tip.closeSubpath();
    p.setBrush(QColor(0xD9, 0xB4, 0x6A));
    p.drawPath(tip);
  } else {  // a calculator
    const QRectF body(w * 0.22, h * 0.08, w * 0.56, h * 0.84);
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1.5));
    p.setBrush(QColor(0x55, 0x5B, 0x66));
    p.drawRoundedRect(body, 4, 4);
    p.setBrush(QColor(0xB8, 0xD8, 0xB0));
    p.drawRect(QRectF(body.left() + body.width() * 0.1, body.top() + body.height() * 0.07,
                      body.width() * 0.8, body.height() * 0.2));
    p.setBrush(QColor(0xEE, 0xEE, 0xEE));
    // Each key slot is a third of the display's width; rows step by 0.9 of it.
    const qreal key = body.width() * 0.8 / 3;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 3; ++col)
        p.drawRect(QRectF(body.left() + body.width() * 0.1 + col * key + key * 0.12,
                          body.top() + body.height() * 0.33 + row * key * 0.9,
                          key * 0.76, key * 0.66));
  }
  return pixmap;
}

}  // namespace app
