// Tszinbeallitas (instance `szinbeallitas`): the colour settings form, "Színek beállítása".
// Shows the nine interface colours (AppColours) as text on their own colour, lets the user
// pick them in the colour dialog or type them, and stores them as text in szinek.dbf
// ("clWhite", "$00815E3D"); or resets them to the defaults. Forms made afterwards use them.
#pragma once

#include <memory>
#include <string>

#include "app/data/table_factory.h"
#include "platform/ui/colours.h"
#include "platform/ui/forms.h"

class QLineEdit;
namespace Ui { class Tszinbeallitas; }

namespace app {

class Tszinbeallitas : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form and opens szinek.dbf (raises the engine's error when it cannot).
  explicit Tszinbeallitas(QWidget* parent = nullptr);
  ~Tszinbeallitas() override;
  Tszinbeallitas(const Tszinbeallitas&) = delete;
  Tszinbeallitas& operator=(const Tszinbeallitas&) = delete;

  // Fills Edit1..Edit9 from AppColours: the colour as background, its text as text.
  void FormCreate();
  // ">" of colour n: the colour dialog, opened at the colour the edit holds; a confirmed
  // colour goes into the colour's edit.
  void Button41Click();
  void Button42Click();
  void Button43Click();
  void Button44Click();
  void Button45Click();
  void Button46Click();
  void Button47Click();
  void Button48Click();
  void Button49Click();
  // "Mentés és kilépés": converts the nine texts (a text that is no colour is reported,
  // naming which colour it is, and changes nothing), stores them in the first record
  // (appended on an empty table, under the table's lock), takes them into AppColours, closes
  // the form.
  void Button1Click();
  // "Kilépés érvényesités nélkül": closes the form, nothing changes.
  void Button2Click();
  // "Alapértelmezés beállítása": szinek.dbf emptied and given one record of the default
  // texts; AppColours := the defaults; closes the form.
  void Button3Click();

  // The edit of colour n (1..9).
  QLineEdit* ColourEdit(int n) const;

  Ui::Tszinbeallitas& Controls() { return *ui_; }

  dbf::TDbfTable* table1;  // szinek.dbf, open from creation on

  // How long a save waits for another workstation's save.
  static constexpr int StoreWaitMs = 5000;
  static constexpr const char* ColoursHeldText =
      "A színeket most nem lehet menteni, mert egy másik munkahelyen éppen a színeket mentik. Próbálja újra "
      "egy kis idő múlva.";

 private:
  void PickColour(int n);
  void ShowColour(int n, platform::TColor colour);
  // Writes the colours into the table's one record (appended when there is none), under the
  // table's lock; false, said in a message, when another workstation keeps the table too long.
  bool StoreColours(const platform::TAppColourSet& colours);

  TComponentOwner components_;
  std::unique_ptr<Ui::Tszinbeallitas> ui_;
  platform::TAppColourSet shown_{};  // the colour each edit shows
};

extern Tszinbeallitas* szinbeallitas;

// "Az 5. szín (Adatbeviteli panel: Betű)": colour n (1..9) as the form names it.
std::string ColourName(int n);

// The main window's colour route: creates the form, shows it modally, frees it.
void ShowColourSettings();

}  // namespace app
