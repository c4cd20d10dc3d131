// Tregisztracio1 (instance `regisztracio1`): the settings dialog, "Program beállítása".
// Edits the single settings record of System.DBF through its own table component: the
// issuer's data, bank accounts, invoice options and notes, business year and copies.
// "Rendben" stores the record and refreshes part of SettingsCache and the main window's
// owner line; closing the dialog any other way stores nothing.
#pragma once

#include <memory>

#include "app/data/table_factory.h"
#include "platform/ui/forms.h"

namespace Ui { class Tregisztracio1; }

namespace app {

class Tregisztracio1 : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the dialog; its table stays closed until the dialog is activated.
  explicit Tregisztracio1(QWidget* parent = nullptr);
  ~Tregisztracio1() override;
  Tregisztracio1(const Tregisztracio1&) = delete;
  Tregisztracio1& operator=(const Tregisztracio1&) = delete;

  // Activation: opens table1 and, the first time, loads the six unbound check boxes (three
  // from SettingsCache, three from the record); later activations keep what the user set
  // in them. A table that cannot be opened is reported once and the dialog closes. The
  // first activation also puts the record into edit, so the dialog holds it until it
  // closes; when another workstation holds it, that is said once, before any typing, and
  // the dialog only shows the settings (ReadOnly).
  void FormActivate();
  // Another workstation held the settings record when the dialog opened.
  bool ReadOnly() const { return readOnly_; }
  static constexpr const char* HeldElsewhereText =
      "A program beállításait egy másik munkahelyen szerkesztik, ezért most csak megtekinthetők, "
      "nem módosíthatók. Próbálja újra később.";
  // "Rendben": stores the check boxes and the typed fields, refreshes SettingsCache and the
  // owner line, posts, closes the table and the dialog.
  void Button2Click();
  // "Mégse" (also the window's close button): closes the dialog without storing; leaving a
  // field for it checks nothing.
  void button1Click();
  // Whenever the dialog closes: closes table1, which drops what was not posted.
  void FormClose();

  Ui::Tregisztracio1& Controls() { return *ui_; }

  dbf::TDbfTable* table1;  // System.DBF, the first record in physical order
  platform::TDataSource* Datasource1;

 private:
  void BindControls();
  // Takes the record for the dialog; held elsewhere, says so and leaves every control read-only.
  void HoldRecord();

  TComponentOwner components_;
  std::unique_ptr<Ui::Tregisztracio1> ui_;
  bool openFailed_ = false;  // System.DBF could not be opened: nothing more to show
  bool boxesLoaded_ = false; // the unbound check boxes hold the stored values or the user's
  bool readOnly_ = false;
};

extern Tregisztracio1* regisztracio1;

// The main window's settings route: creates the dialog, shows it modally, frees it.
void ShowSettingsDialog();

}  // namespace app
