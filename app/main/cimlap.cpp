/*
 * Builds the title screen: the window is fixed at its designed size, the picture is drawn to the
 * image control's size, both labels turn silver, and the window stays above the program's others.
 */
#include "app/main/cimlap.h"

#include "app/main/pictures.h"
#include "ui_cimlap.h"

namespace app {

Tcimlap* cimlap = nullptr;

Tcimlap::Tcimlap(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tcimlap>()) {
  SetInstance(cimlap);
  ui_->setupUi(this);
  setFixedSize(size());
  ui_->Image1->setPixmap(TitlePicture(ui_->Image1->size()));
  for (QLabel* label : {ui_->Label1, ui_->Label2}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));  // silver
    label->setPalette(palette);
  }
  setWindowFlag(Qt::WindowStaysOnTopHint);
}

Tcimlap::~Tcimlap() = default;

}  // namespace app
