/*
 * Builds the about box: the constructor sets up the description, paints the background grey, draws
 * the three pictures at 96 by 96 pixels and connects "Bezárás" to BitBtn1Click, which closes the
 * box.
 */
#include "app/main/about.h"

#include <QPushButton>

#include "app/main/pictures.h"
#include "platform/ui/colours.h"
#include "ui_about.h"

namespace app {

Tabout* about = nullptr;

Tabout::Tabout(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tabout>()) {
  SetInstance(about);
  ui_->setupUi(this);
  platform::SetBackgroundColor(this, 0xB9B9B9);
  ui_->Image1->setPixmap(AboutPicture(1, QSize(96, 96)));
  ui_->Image2->setPixmap(AboutPicture(2, QSize(96, 96)));
  ui_->Image3->setPixmap(AboutPicture(3, QSize(96, 96)));
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

Tabout::~Tabout() = default;

void Tabout::BitBtn1Click() { Close(); }

}  // namespace app
