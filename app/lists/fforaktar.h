// Tfforaktar (instance `fforaktar`, "Számlatétel szótár"): the article list over
// cikktorzs.dbf with the type-ahead search, new articles with a generated code, change
// and delete through the article dialog, the article list report. Made at start-up and
// kept for the whole run; also the article pick list of the event card and the invoice
// entry forms (Pick: button1 "Kiválasztás", button3 "Mégse" visible; a pick leaves the
// picked article the current record of table1).
#pragma once

#include <QPushButton>
#include <memory>
#include <string>

#include "app/data/table_factory.h"
#include "platform/report/report.h"
#include "platform/ui/ui.h"

class QLineEdit;
namespace Ui { class Tfforaktar; }

namespace app {

class TPickList;

class Tfforaktar : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form, opens table1 (creating a missing cikktorzs.dbf) and runs FormCreate.
  explicit Tfforaktar(QWidget* parent = nullptr);
  ~Tfforaktar() override;

  void FormCreate();
  void FormActivate();
  // Type-ahead search of a key typed into the grid.
  void formKeyPress(char32_t& key);
  // Enter in the search box: searches its text as it stands.
  void betukKeyPress(char32_t& key);
  // "Új": new article with the next free code. The code shown is decided again when the
  // article is stored, under a TTableMark on the table: taken by another workstation
  // meanwhile, the article gets the next free one and the user is told.
  void BitBtn1Click();
  void BitBtn2Click();  // "Javít": change the current article
  void BitBtn4Click();  // "Töröl": delete after confirmation
  void BitBtn3Click();  // "Nyomtat": preview of raklistakod.lrf
  void Button1Click();  // close; while picking: the pick
  void Button3Click();  // "Mégse" of a pick: close, nothing picked
  // Shows the list as a pick list (see TPickList); true when an article was picked.
  bool Pick(const std::string& pickCaption, const std::string& restoreCaption);
  // Puts text into the search box `betuk`, which searches it as if typed ("" empties the box).
  // A caller sets it before a pick and empties it after every pick, taken or cancelled.
  void SetSearchText(const std::string& text);
  // Gross unit price of the current record.
  void table1CalcFields();

  // The code a new article gets: the one after the highest code in code order, else the
  // first free one from 00001. Empty when no code is free (messages shown). Moves table1.
  std::string NextArticleCode() { return NextArticleCode(*table1); }
  // The same over the records of table (a handle on cikktorzs.dbf); moves table.
  std::string NextArticleCode(dbf::TDbfTable& table);

  // Components (named as in the form description).
  dbf::TDbfTable* table1;
  platform::TDataSource* Datasource1;
  platform::TfrDBDataSet frDBDataSet1{"frDBDataSet1"};
  platform::TfrReport frreport;

  int sortMode = 1;         // 1: code order
  std::string editMode;    // "INS", "MOD", or "xxx" when the dialog was cancelled
  // How long storing a new article waits for another workstation giving out a code.
  int CodeWaitMs = 5000;
  static constexpr const char* CodeBusyText = "Az új cikk kódját egy másik munkahely éppen kiosztja; próbálja újra.";
  static constexpr const char* NoFreeCodeText =
      "Nincs lehetőség uj tétel felvitelére.\rKérjen tanácsot a program szerzőjétől.";
  static constexpr const char* GoneText =
      "A cikket közben egy másik munkahelyen törölték. A lista most a tárolt cikkeket mutatja.";
  // The VAT rate a new article starts with.
  static constexpr const char* StartingVat = "25";

  // The form's controls, named as in its description.
  Ui::Tfforaktar& Controls() { return *ui_; }
  const Ui::Tfforaktar& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Tfforaktar> ui_;
  // Stores the appended article; when its code is still shown and another workstation has
  // given it out meanwhile, with the next free one, saying so in note.
  void StoreNewArticle(const std::string& shown, std::string& note);

  TComponentOwner components_;  // table1 and Datasource1
  TComponentOwner lookup_;      // codes_
  dbf::TDbfTable* codes_ = nullptr;  // table1's file read apart, as it stands now
  std::unique_ptr<TPickList> picker_;
};

extern Tfforaktar* fforaktar;

// The event card's pick: fforaktar as a pick list ("Kiválasztás", "Mégse"), its search box
// emptied afterwards, taken or cancelled; true when an article was picked.
bool PickEventCardArticle();

}  // namespace app
