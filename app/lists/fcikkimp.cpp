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
  ui_->ed_vonalkod->setVisible(false);

  // No border, no title-bar buttons, centred on the screen.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  KeyPreview = true;
  OnKeyPress = [](char32_t&) {};

  TDataSource& source = *list_.Datasource1;
  BindData(*ui_->EditKOD, source, "KOD");
  BindData(*ui_->EditNEV, source, "NEV");
  BindData(*ui_->DBCafa, source, "AFA");
  ui_->DBCafa->SetItems({"25", "18", "5"});
  BindData(*ui_->edmegyseg, source, "MEGYSEG");
  BindData(*ui_->Editeladar, source, "ELADAR");
  BindData(*ui_->Edititjsztj, source, "ITJSZTJ");
  BindData(*ui_->cvonalkod, source, "VONALKOD");
  BindData(*ui_->DBMemo1, source, "INFORMACIO");

  EnterMovesTo(ui_->EditKOD, ui_->EditNEV);
  EnterMovesTo(ui_->EditNEV, ui_->DBCafa);
  EnterMovesTo(ui_->DBCafa, ui_->edmegyseg);
  EnterMovesTo(ui_->Edititjsztj, ui_->Editeladar);
  EnterMovesTo(ui_->Bbtitj, ui_->Edititjsztj);
  EnterMovesTo(ui_->Editeladar, ui_->cvonalkod);
  EnterMovesTo(ui_->DBMemo1, ui_->btenter);
  platform::OnKeyPress(ui_->cvonalkod, [this](char32_t& key) { cvonalkodKeyPress(key); });
  OnExit(ui_->EditNEV, [this] { return EditNEVExit(); });
  OnExit(ui_->DBCafa, [this] { return DBCafaExit(); });
  OnExit(ui_->Edititjsztj, [this] { return EdititjsztjExit(); });
  OnClick(ui_->Bbtitj, [this] { BbtitjClick(); });
  OnClick(ui_->btenter, [this] { btenterClick(); });
  OnClick(ui_->btmegszakitas, [this] { btmegszakitasClick(); });
  SetCancelControl(ui_->btmegszakitas);  // leaving an empty VAT box for "Mégsem" asks nothing
  OnActivate = [this] { FormActivate(); };
}

Tfcikkimp::~Tfcikkimp() = default;

void Tfcikkimp::FormActivate() { ui_->EditKOD->setFocus(); }

bool Tfcikkimp::EditNEVExit() {
  if (!ui_->EditNEV->Text().empty()) return true;
  ShowMessage("A megnevezés kitöltése kötelezö.  ");
  return false;
}

bool Tfcikkimp::DBCafaExit() {
  if (!ui_->DBCafa->Text().empty()) return true;
  ShowMessage("Az ÁFA kitöltése kötelezö [5,18,25] ");
  return false;
}

bool Tfcikkimp::EdititjsztjExit() {
  if (ui_->Edititjsztj->Text().empty())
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
  ui_->ed_vonalkod->setText(QString::fromStdString(ui_->cvonalkod->Text()));
  std::string text = ui_->ed_vonalkod->text().toStdString();
  const std::string wrongZero = "ö";
  for (size_t at = text.find(wrongZero); at != std::string::npos; at = text.find(wrongZero))
    text.replace(at, wrongZero.size(), "0");
  ui_->ed_vonalkod->setText(QString::fromStdString(text));
  list_.table1->FieldByName("VONALKOD")->SetAsString(text);
  ui_->DBMemo1->setFocus();
}

void Tfcikkimp::BbtitjClick() {
  Titjsztj* numbers = itjsztj;
  if (numbers) {
    if (!ui_->Edititjsztj->Text().empty()) numbers->SetSearchText(ui_->Edititjsztj->Text());
    if (numbers->Pick("Kiválasztás", "Kilépés")) {
      const std::string code = numbers->table1->FieldByName("KOD")->AsString();
      ui_->Edititjsztj->SetText(code);
      list_.table1->FieldByName("ITJSZTJ")->SetAsString(code);
    }
  }
  ui_->Edititjsztj->setFocus();
}

void Tfcikkimp::btenterClick() { SetModalResult(mrOk); }

void Tfcikkimp::btmegszakitasClick() {
  list_.editMode = "xxx";
  Close();
}

}  // namespace app
