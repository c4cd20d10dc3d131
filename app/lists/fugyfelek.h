// Tfugyfelek (instance `fugyfelek`, "Ügyfelek táblázata"): the customer list over
// ugyfelek.dbf with the type-ahead search, code or name order, marking and filtering by a
// text found in a chosen field, new customers with the next code, change and delete.
// Made at start-up and kept for the whole run; the invoice entry forms use it as their
// customer pick list (Pick: button2 "Kiválaszt", button3 "Mégse" visible; a pick leaves
// the picked customer the current record of table1). Shown from the main menu, Enter or
// Escape in the grid closes it. "Szűrés" marks every customer or none: it takes the whole
// table first, and is refused with a message while another workstation edits a customer.
// Tbevelaimp (instance `bevelaimp`, "Vevő ügyfelek táblázata"): the customer dialog, bound
// to the list's Datasource1. Only "Rendben" keeps the customer; "Mégsem" (which writes
// "xxx" into the list's editMode) and the window's close button drop it.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/data/table_factory.h"
#include "platform/ui/ui.h"

namespace Ui {
class Tfugyfelek;
class Tbevelaimp;
}

namespace app {

class TPickList;

class Tfugyfelek : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form, opens table1 in code order and runs FormCreate.
  explicit Tfugyfelek(QWidget* parent = nullptr);
  ~Tfugyfelek() override;

  void FormCreate();
  void FormActivate();
  // Enter or Escape: close (while picking: Enter picks, Escape cancels); other keys:
  // type-ahead search.
  void DBGrid1KeyPress(char32_t& key);
  void sorszamClick();        // code order
  void vevonevClick();        // name order
  bool msturomezonevExit();   // filterField from the combo's text
  // Enter in the filter text: mark every customer whose filterField holds the text
  // (case-sensitive) and show only the marked ones; an empty text shows all.
  void mszuroKeyPress(char32_t& key);
  void MarkAndFilter();
  // "Új": new customer with the code after the last one (up to 99999). The code shown is
  // decided again when the customer is stored, under a TTableMark on the table: taken by
  // another workstation meanwhile, the customer gets the next free one and the user is told.
  void BitBtn1Click();
  void BitBtn3Click();        // "Javítja": change the current customer
  void BitBtn4Click();        // "Töröl" after confirmation
  void Button2Click();        // close; while picking: the pick
  void Button3Click();        // "Mégse" of a pick: close, nothing picked
  // Shows the list as a pick list (see TPickList); true when a customer was picked.
  bool Pick(const std::string& pickCaption, const std::string& restoreCaption);
  // Puts text into the search box `betuk`, which searches it as if typed ("" empties the box).
  // A caller sets it before a pick and empties it after every pick, taken or cancelled.
  void SetSearchText(const std::string& text);

  dbf::TDbfTable* table1;
  platform::TDataSource* Datasource1;

  int sortMode = 1;                   // 1: code order, 2: name order
  std::string editMode;               // "INS", "MOD", or "xxx" when the dialog was cancelled
  std::string filterField = "nev1";   // field the filter text is searched in
  // How long storing a new customer waits for another workstation giving out a code, and
  // the marking for a customer record another workstation is storing at that moment.
  int CodeWaitMs = 5000;
  int MarkingWaitMs = 500;

  static constexpr const char* CustomerEditedElsewhereText =
      "Egy másik munkahelyen éppen ügyféladatot szerkesztenek, ezért a szűrés most nem végezhető el; "
      "a jelölések nem változtak. Próbálja újra később.";
  static constexpr const char* CodeBusyText = "Az új ügyfél kódját egy másik munkahely éppen kiosztja; próbálja újra.";
  static constexpr const char* GoneText =
      "Az ügyfelet közben egy másik munkahelyen törölték. A lista most a tárolt ügyfeleket mutatja.";

  // The form's controls, named as in its description.
  Ui::Tfugyfelek& Controls() { return *ui_; }
  const Ui::Tfugyfelek& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Tfugyfelek> ui_;
  // Stores the appended customer; when its code is still shown and another workstation has
  // given it out meanwhile, with the next free one, saying so in note.
  void StoreNewCustomer(const std::string& shown, std::string& note);

  TComponentOwner components_;  // table1 and Datasource1
  TComponentOwner lookup_;      // codes_
  dbf::TDbfTable* codes_ = nullptr;  // table1's file read apart, as it stands now
  std::unique_ptr<TPickList> picker_;
};

class Tbevelaimp : public platform::TForm {
  Q_OBJECT

 public:
  explicit Tbevelaimp(Tfugyfelek& list, QWidget* parent = nullptr);
  ~Tbevelaimp() override;

  void Button1Click();       // "Rendben": closes with mrOk
  void BitBtn1Click();       // "Mégsem": list's editMode := "xxx", closes
  // ">": the town list as a pick list; the town picked fills postcode and town.
  void SpeedButton1Click();


  // The form's controls, named as in its description.
  Ui::Tbevelaimp& Controls() { return *ui_; }
  const Ui::Tbevelaimp& Controls() const { return *ui_; }

 private:
  Tfugyfelek& list_;
  std::unique_ptr<Ui::Tbevelaimp> ui_;
};

// Said when the last customer holds the code 99999: no new code is left.
inline constexpr const char* CustomerCodesExhaustedText =
    "Elérte a kódszámrendszer felső határát (99999).\rÚj ügyfél nem vehető fel.";

extern Tfugyfelek* fugyfelek;
extern Tbevelaimp* bevelaimp;

}  // namespace app
