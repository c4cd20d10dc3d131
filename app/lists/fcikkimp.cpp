#include "app/lists/fcikkimp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "app/lists/fforaktar.h"
#include "app/lists/list_support.h"
#include "app/lists/reference_lists.h"
#include "ui_fcikkimp.h"

namespace app {

Tfcikkimp* fcikkimp = nullptr;

namespace {

using namespace platform;

// Enter in a control moves the focus on and leaves the key to the control.
void EnterMovesTo(QWidget* control, QWidget* next) {
  platform::OnKeyPress(control, [next](char32_t& key) {
    if (key == 13) next->setFocus();
  });
}

}  // namespace

Tfcikkimp::Tfcikkimp(Tfforaktar& list, QWidget* parent)
    : TForm(parent), list_(list), ui_(std::make_unique<Ui::Tfcikkimp>()) {
  SetInstance(fcikkimp);
  ui_->setupUi(this);
  Ui::Tfcikkimp& ui = *ui_;
  EditKOD = ui.EditKOD;
  EditNEV = ui.EditNEV;
  DBCafa = ui.DBCafa;
  edmegyseg = ui.edmegyseg;
  Editeladar = ui.Editeladar;
  Edititjsztj = ui.Edititjsztj;
  Bbtitj = ui.Bbtitj;
  cvonalkod = ui.cvonalkod;
  DBMemo1 = ui.DBMemo1;
  btenter = ui.btenter;
  btmegszakitas = ui.btmegszakitas;
  ed_vonalkod = ui.ed_vonalkod;
  ed_vonalkod->setVisible(false);

  // No border, no title-bar buttons, centred on the screen.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  KeyPreview = true;
  OnKeyPress = [](char32_t&) {};

  TDataSource& source = *list_.Datasource1;
  BindData(*EditKOD, source, "KOD");
  BindData(*EditNEV, source, "NEV");
  BindData(*DBCafa, source, "AFA");
  DBCafa->SetItems({"25", "18", "5"});
  BindData(*edmegyseg, source, "MEGYSEG");
  BindData(*Editeladar, source, "ELADAR");
  BindData(*Edititjsztj, source, "ITJSZTJ");
  BindData(*cvonalkod, source, "VONALKOD");
  BindData(*DBMemo1, source, "INFORMACIO");

  EnterMovesTo(EditKOD, EditNEV);
  EnterMovesTo(EditNEV, DBCafa);
  EnterMovesTo(DBCafa, edmegyseg);
  EnterMovesTo(Edititjsztj, Editeladar);
  EnterMovesTo(Bbtitj, Edititjsztj);
  EnterMovesTo(Editeladar, cvonalkod);
  EnterMovesTo(DBMemo1, btenter);
  platform::OnKeyPress(cvonalkod, [this](char32_t& key) { cvonalkodKeyPress(key); });
  OnExit(EditNEV, [this] { return EditNEVExit(); });
  OnExit(DBCafa, [this] { return DBCafaExit(); });
  OnExit(Edititjsztj, [this] { return EdititjsztjExit(); });
  OnClick(Bbtitj, [this] { BbtitjClick(); });
  OnClick(btenter, [this] { btenterClick(); });
  OnClick(btmegszakitas, [this] { btmegszakitasClick(); });
  SetCancelControl(btmegszakitas);  // leaving an empty VAT box for "Mégsem" asks nothing
  OnActivate = [this] { FormActivate(); };
}

Tfcikkimp::~Tfcikkimp() = default;

void Tfcikkimp::FormActivate() { EditKOD->setFocus(); }

bool Tfcikkimp::EditNEVExit() {
  if (!EditNEV->Text().empty()) return true;
  ShowMessage("A megnevezés kitöltése kötelezö.  ");
  return false;
}

bool Tfcikkimp::DBCafaExit() {
  if (!DBCafa->Text().empty()) return true;
  ShowMessage("Az ÁFA kitöltése kötelezö [5,18,25] ");
  return false;
}

bool Tfcikkimp::EdititjsztjExit() {
  if (Edititjsztj->Text().empty())
    ShowMessage("A VTSZ-t ( termékazonositó számot ) kötelező a számlán megadni.  ");
  return true;
}

void Tfcikkimp::cvonalkodKeyPress(char32_t& key) {
  // A reader on a Hungarian keyboard types "ö" where the digit 0 belongs: the box holds the
  // digit at once, so the barcode keeps within the bytes of its field as it is typed.
  if (key == U'ö') key = U'0';
  if (key != 13) return;
  // The barcode as typed or scanned, also before the box has handed it to the field; a
  // reader on a Hungarian keyboard types "ö" where the digit 0 belongs.
  ed_vonalkod->setText(QString::fromStdString(cvonalkod->Text()));
  std::string text = ed_vonalkod->text().toStdString();
  const std::string wrongZero = "ö";
  for (size_t at = text.find(wrongZero); at != std::string::npos; at = text.find(wrongZero))
    text.replace(at, wrongZero.size(), "0");
  ed_vonalkod->setText(QString::fromStdString(text));
  list_.table1->FieldByName("VONALKOD")->SetAsString(text);
  DBMemo1->setFocus();
}

void Tfcikkimp::BbtitjClick() {
  Titjsztj* numbers = itjsztj;
  if (numbers) {
    if (!Edititjsztj->Text().empty()) numbers->betuk->setText(QString::fromStdString(Edititjsztj->Text()));
    if (numbers->Pick("Kiválasztás", "Kilépés")) {
      const std::string code = numbers->table1->FieldByName("KOD")->AsString();
      Edititjsztj->SetText(code);
      list_.table1->FieldByName("ITJSZTJ")->SetAsString(code);
    }
  }
  Edititjsztj->setFocus();
}

void Tfcikkimp::btenterClick() { SetModalResult(mrOk); }

void Tfcikkimp::btmegszakitasClick() {
  list_.editMode = "xxx";
  Close();
}

}  // namespace app
