// TAmountEdit: the data edit of an invoice's gross total. Without the focus it shows the
// amount with two decimals and thousands separators, right-aligned in at least nine
// characters; with the focus it shows the field's edit text like any data edit.
#pragma once

#include <string>

#include "platform/ui/db_controls.h"

namespace app {

// The amount as "%9.2N" shows it with the process's separators: 1234.5 -> " 1,234.50".
std::string FormatAmount(double value);

class TAmountEdit : public platform::TDBEdit {
 public:
  explicit TAmountEdit(QWidget* parent = nullptr) : TDBEdit(parent) {}

 protected:
  void LoadFromField() override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace app
