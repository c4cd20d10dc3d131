// Tfcikkimp (instance `fcikkimp`, "Anyagok - tevékenységek adatainak karbantartása"): the
// article dialog. It has no table of its own: its data controls show and change the
// article list's current record (fforaktar.Datasource1), which the list has appended or
// put into edit state; the list posts it after "Kész" (the dialog's result mrOk) and
// cancels it after any other way out, "Mégsem" (which also writes "xxx" into the list's
// editMode) or the window's close button. Made and freed by the list for each article.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "platform/ui/ui.h"

namespace Ui { class Tfcikkimp; }

namespace app {

class Tfforaktar;

class Tfcikkimp : public platform::TForm {
  Q_OBJECT

 public:
  // Binds the controls to list's Datasource1.
  explicit Tfcikkimp(Tfforaktar& list, QWidget* parent = nullptr);
  ~Tfcikkimp() override;

  void FormActivate();
  // Required checks when the control loses the focus: false puts the focus back.
  bool EditNEVExit();
  bool DBCafaExit();
  bool EdititjsztjExit();
  // Keys in the barcode box: "ö" is typed as "0"; Enter stores the barcode ("ö" read as
  // "0") and moves the focus to the memo.
  void cvonalkodKeyPress(char32_t& key);
  // ">": the classification list, pre-filled with the number typed; its pick is stored.
  void BbtitjClick();
  void btenterClick();        // "Kész": closes with mrOk
  void btmegszakitasClick();  // "Mégsem": list's editMode := "xxx", closes


  // The form's controls, named as in its description.
  Ui::Tfcikkimp& Controls() { return *ui_; }
  const Ui::Tfcikkimp& Controls() const { return *ui_; }

 private:
  Tfforaktar& list_;
  std::unique_ptr<Ui::Tfcikkimp> ui_;
};

extern Tfcikkimp* fcikkimp;

}  // namespace app
