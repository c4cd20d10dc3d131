// Tforakkarton (instance `forakkarton`, "Eseménykarton"): the event card of one article.
// Its first activation rebuilds forg100.dbf from the stored invoice lines of the article
// named by PickedArticleCode: domestic lines in invoice-number order, then foreign-currency
// lines, each with its invoice's customer and the running total of the quantity. Made by
// the main window's event-card route for one showing and freed afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/data/table_factory.h"
#include "platform/ui/ui.h"

namespace Ui { class Tforakkarton; }

namespace app {

class Tforakkarton : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form, opens table1 (forg100.dbf) and runs FormCreate.
  explicit Tforakkarton(QWidget* parent = nullptr);
  ~Tforakkarton() override;

  // Colours; the next activation builds the card.
  void FormCreate();
  // The first activation builds the card (BuildCard); later ones do nothing.
  void FormActivate();
  // "Kilépés".
  void Button1Click();

  // Shows PickedArticleCode and PickedArticleName and refills table1 from adat's four invoice
  // tables, which it opens and closes again, after settling a store that ended half-way
  // (and saying so): a row for every line. A figure a column cannot hold (a running quantity
  // beyond its field) stays empty in its row, and one message says so once the card stands.
  // REQUIRES: `adat` exists.
  void BuildCard();

  // Components (named as in the form description).
  dbf::TDbfTable* table1;             // forg100.dbf, in the order the rows were appended
  platform::TDataSource* Datasource1;

  bool firstActivation = true;
  __int128 runningQuantity = 0;  // quantity total of the rows written so far, in 1e-8

  // Kinds of document on the card.
  static constexpr const char* DomesticKind = "Belföldi számla";
  static constexpr const char* ForeignKind = "EU számla";

  // The form's controls, named as in its description.
  Ui::Tforakkarton& Controls() { return *ui_; }
  const Ui::Tforakkarton& Controls() const { return *ui_; }

 private:
  // Appends a card row for each line of `lines` that sold the picked article.
  void AddLines(dbf::TDbfTable& lines, dbf::TDbfTable& headers, const char* kind);
  // The line's stored figure into the card's field, digit for digit; empty when it does not fit.
  void CopyFigure(const platform::TField& line, platform::TField& card);
  // The row being written leaves a figure empty: its balance (true), or its quantity or price.
  void NoteBeyond(bool balance);
  // What the card says about the figures it left empty, "" when none.
  std::string BeyondText() const;

  bool runningKnown_ = true;   // every quantity so far was read to its last digit
  int rowsWritten_ = 0;        // rows of the card so far
  int firstBeyondRow_ = 0;     // the first row with a figure left empty, 0 when none
  bool figureBeyond_ = false;  // a quantity or price was left empty (not a balance alone)

  std::unique_ptr<Ui::Tforakkarton> ui_;
  TComponentOwner components_;  // table1 and Datasource1
};

extern Tforakkarton* forakkarton;

// Restricts `lines` (a table of invoice lines) to the lines whose CIKKSZAM is `code` (trailing
// blanks aside), exactly:
// a filter text with the code as a string constant in quotes it does not contain, compared
// whole (a "*" in a code is no wildcard); a code holding both kinds of quote is compared by
// a record filter instead. Switches filtering on.
void FilterLinesOfArticle(dbf::TDbfTable& lines, const std::string& code);

}  // namespace app
