// Tabout (instance `about`): the about box, "Impresszum". Three pictures, the program's
// name and version, the maker's lines, and "Bezárás", which closes it.
#pragma once

#include <memory>

#include "platform/ui/forms.h"

namespace Ui { class Tabout; }

namespace app {

class Tabout : public platform::TForm {
  Q_OBJECT

 public:
  explicit Tabout(QWidget* parent = nullptr);
  ~Tabout() override;

  // "Bezárás": closes the box.
  void BitBtn1Click();

  Ui::Tabout& Controls() { return *ui_; }

 private:
  std::unique_ptr<Ui::Tabout> ui_;
};

extern Tabout* about;

}  // namespace app
