// Tcimlap (instance `cimlap`): the title screen shown while the long-lived forms are made.
// A picture filling the window, the program title and the maker's line. It stays on top of
// the program's windows, and steps aside for every message and question.
#pragma once

#include <memory>

#include "platform/ui/dialogs.h"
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
  platform::TStepsAsideForBoxes stepsAside_{*this};
};

extern Tcimlap* cimlap;

}  // namespace app
