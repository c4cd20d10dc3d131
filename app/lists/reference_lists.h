// The two small reference lists, alike but for their tables and texts: Tvarosok (instance
// `varosok`, "Települések táblázata") over varosok.dbf and Titjsztj (instance `itjsztj`,
// "VTSZ számok táblázata") over itjsztj.dbf. Each shows its table in a read-only grid with
// the type-ahead search and a choice of code or name order, and edits records in place
// through two data edits and a navigator offering post and cancel. Both are made at
// start-up and kept for the whole run. Callers pick from them through Pick (button1
// "Kiválasztás", button3 "Mégse" shown meanwhile); the town list's type-ahead search also
// takes the keys that reach the form itself.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>

#include "app/data/table_factory.h"
#include "platform/report/report.h"
#include "platform/ui/ui.h"

namespace Ui {
class Tvarosok;
class Titjsztj;
}

namespace app {

class TPickList;

// The behaviour both lists share; the derived form builds its description and names
// its texts.
class TReferenceList : public platform::TForm {
  Q_OBJECT

 public:
  ~TReferenceList() override;

  void FormCreate();
  void FormActivate();
  void DBGrid1KeyPress(char32_t& key);  // type-ahead search
  void sorszamClick();                  // code order
  void vevonevClick();                  // name order
  void BitBtn1Click();                  // "Új": append, focus DBE_kod
  void BitBtn3Click();                  // "Javít" / "Javítja": edit, focus DBE_kod
  void BitBtn4Click();                  // "Töröl" after confirmation
  void Button1Click();                  // close; while picking: the pick
  void Button3Click();                  // "Mégse" of a pick: close, nothing picked
  // Shows the list as a pick list (see TPickList); true when a record was picked.
  bool Pick(const std::string& pickCaption, const std::string& restoreCaption);
  // Puts text into the search box `betuk`, which searches it as if typed ("" empties the box).
  // A caller sets it before a pick and empties it after every pick, taken or cancelled.
  void SetSearchText(const std::string& text);

  dbf::TDbfTable* table1 = nullptr;
  platform::TDataSource* Datasource1 = nullptr;

  int sortMode = 1;  // 1: code order, 2: name order

  // The controls both descriptions share; the derived form's Controls() offers all of its own.
  struct TShared {
    platform::TDBGrid* DBGrid1 = nullptr;
    platform::TDBMemo* DBMemo1 = nullptr;
    QLineEdit* betuk = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QRadioButton* sorszam = nullptr;
    QRadioButton* vevonev = nullptr;
    platform::TDBEdit* DBE_kod = nullptr;
    platform::TDBEdit* DBE_nev = nullptr;
    platform::TDBNavigator* DBNavigator2 = nullptr;
    QPushButton* button3 = nullptr;
    QPushButton* button1 = nullptr;
  };
  TShared& Controls() { return shared_; }
  const TShared& Controls() const { return shared_; }

  static constexpr const char* GoneText =
      "Az adatsort közben egy másik munkahelyen törölték. A lista most a tárolt adatokat mutatja.";

 protected:
  struct TTexts {
    const char* ownerClass;      // of the table component
    const char* codeTitle;
    int codeWidth;
    const char* nameTitle;
    int nameWidth;
    const char* deleteQuestion;
  };
  explicit TReferenceList(QWidget* parent);
  // After the description is built and the control pointers are set: the table, the
  // bindings, the handlers, FormCreate.
  void Build(const TTexts& texts);
  // Before Build: the shared controls from the derived form's description.
  template <class TUi>
  void TakeControls(TUi& ui);

  TComponentOwner components_;

 private:
  TShared shared_;
  std::string deleteQuestion_;
  std::unique_ptr<TPickList> picker_;
};

class Tvarosok : public TReferenceList {
  Q_OBJECT

 public:
  explicit Tvarosok(QWidget* parent = nullptr);
  ~Tvarosok() override;
  void DBE_kodKeyPress(char32_t& key);  // Enter: focus DBE_nev

  // The form's controls, named as in its description.
  Ui::Tvarosok& Controls() { return *ui_; }
  const Ui::Tvarosok& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Tvarosok> ui_;
};

class Titjsztj : public TReferenceList {
  Q_OBJECT

 public:
  explicit Titjsztj(QWidget* parent = nullptr);
  ~Titjsztj() override;
  void button22Click();  // "Listáz": preview of vtszlista.lrf

  platform::TfrDBDataSet frDBDataSet1{"frDBDataSet1"};
  platform::TfrReport frReport1;

  // The form's controls, named as in its description.
  Ui::Titjsztj& Controls() { return *ui_; }
  const Ui::Titjsztj& Controls() const { return *ui_; }

 private:
  std::unique_ptr<Ui::Titjsztj> ui_;
};

extern Tvarosok* varosok;
extern Titjsztj* itjsztj;

}  // namespace app
