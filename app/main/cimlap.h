// Tcimlap (instance `cimlap`): the title screen shown while the long-lived forms are made.
// A picture filling the window, the program title and the maker's line; no behaviour.
#pragma once

#include <memory>

#include "platform/ui/forms.h"

namespace Ui { class Tcimlap; }

namespace app {

class Tcimlap : public platform::TForm {
  Q_OBJECT

 public:
  explicit Tcimlap(QWidget* parent = nullptr);
  ~Tcimlap() override;

 private:
  std::unique_ptr<Ui::Tcimlap> ui_;
};

extern Tcimlap* cimlap;

}  // namespace app
