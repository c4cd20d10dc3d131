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
  void BitBtn1Click();  // "Új": new article with the next free code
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
  std::string NextArticleCode();

  // Components (named as in the form description).
  dbf::TDbfTable* table1;
  platform::TDataSource* Datasource1;
  platform::TfrDBDataSet frDBDataSet1{"frDBDataSet1"};
  platform::TfrReport frreport;

  int sortMode = 1;         // 1: code order
  std::string editMode;    // "INS", "MOD", or "xxx" when the dialog was cancelled
  // The VAT rate a new article starts with.
  static constexpr const char* StartingVat = "25";

  // The form's controls, named as in its description.
  Ui::Tfforaktar& Controls() { return *ui_; }
  const Ui::Tfforaktar& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Tfforaktar> ui_;
  TComponentOwner components_;  // table1 and Datasource1
  std::unique_ptr<TPickList> picker_;
};

extern Tfforaktar* fforaktar;

// The event card's pick: fforaktar as a pick list ("Kiválasztás", "Mégse"), its search box
// emptied afterwards, taken or cancelled; true when an article was picked.
bool PickEventCardArticle();

}  // namespace app
