// Tnaptar (instance `naptar`, "Naptár"): the name-day calendar over naptar1.dbf, one row
// per day with its names and a note the user keeps. Made for each use and freed after it;
// its table opens and closes with it. A note is stored when the current day moves and when
// the calendar closes ("Kilépés" or the window's close button).
#pragma once

#include <memory>

#include "app/data/table_factory.h"
#include "platform/ui/ui.h"

namespace Ui { class Tnaptar; }

namespace app {

class Tnaptar : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form and opens table1 in day-code order.
  explicit Tnaptar(QWidget* parent = nullptr);
  ~Tnaptar() override;

  void FormCreate();
  void FormActivate();
  // Type-ahead search; the index the search selected last stays.
  void DBGrid1KeyPress(char32_t& key);
  // Enter: the day whose code starts with the box's text (case counts), if there is one.
  void betukKeyPress(char32_t& key);
  void Button1Click();  // close
  // However the calendar closes: the note being written is stored.
  void FormClose();

  dbf::TDbfTable* table1;
  platform::TDataSource* Datasource1;

  // The form's controls, named as in its description.
  Ui::Tnaptar& Controls() { return *ui_; }
  const Ui::Tnaptar& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Tnaptar> ui_;
  TComponentOwner components_;  // table1 and Datasource1
};

extern Tnaptar* naptar;

}  // namespace app
