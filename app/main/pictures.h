// The program's pictures, drawn at run time: the icon, the main window's picture, the
// title screen and the three pictures of the about box. No picture carries an action.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace app {

// The program icon (an invoice sheet with a coin), in the usual icon sizes.
QIcon MainIcon();
// An invoice sheet with lines and a coin, scaled to size.
QPixmap InvoicePicture(QSize size);
// The title screen's background: a blue gradient with the invoice picture.
QPixmap TitlePicture(QSize size);
// The about box's pictures: 1 the invoice, 2 a pen, 3 a calculator.
QPixmap AboutPicture(int number, QSize size);

}  // namespace app
