#include "app/main/regisztracio1.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/pictures.h"
#include "platform/ui/colours.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_limit.h"
#include "platform/ui/user_texts.h"
#include "ui_regisztracio1.h"

namespace app {

Tregisztracio1* regisztracio1 = nullptr;

namespace {

// An edit bound to a field of the settings record and the longest text it takes
// (0: the field decides).
struct TEditBinding {
  platform::TDBEdit* Ui::Tregisztracio1::*control;
  const char* field;
  int maxLength;
};

// The tax number takes the field's full 13 characters ("12345678-2-13"): a shorter limit
// would cut a stored number when it is shown and store the cut text after any edit.
constexpr TEditBinding kEdits[] = {
    {&Ui::Tregisztracio1::DBEdit2, "TULAJDONOS", 50},
    {&Ui::Tregisztracio1::DBEtulajnev, "TULAJDON1", 50},
    {&Ui::Tregisztracio1::DBEadoszam, "ADOSZAM", 13},
    {&Ui::Tregisztracio1::DBEadoszam1, "EUADOSZAM", 40},
    {&Ui::Tregisztracio1::DBeirszam, "IRSZAM", 6},
    {&Ui::Tregisztracio1::DBEvaros, "VAROS", 20},
    {&Ui::Tregisztracio1::DBcim, "CIM", 40},
    {&Ui::Tregisztracio1::DBEbank4, "TELEFON", 40},
    {&Ui::Tregisztracio1::DBEbank5, "FAX", 40},
    {&Ui::Tregisztracio1::DBEbank6, "EMAIL", 40},
    {&Ui::Tregisztracio1::DBEbank7, "WEB", 40},
    {&Ui::Tregisztracio1::DBEbank, "BANK", 40},
    {&Ui::Tregisztracio1::DBEbank1, "EUBANK", 30},
    {&Ui::Tregisztracio1::DBEbank2, "IBAN_CODE", 40},
    {&Ui::Tregisztracio1::DBEbank3, "SWIFTKOD", 40},
    {&Ui::Tregisztracio1::DBalairo, "ALAIRAS", 40},
    {&Ui::Tregisztracio1::DBEdit3, "PELDANYSZ", 0},
    {&Ui::Tregisztracio1::DBEtelephelykod, "TELEPHELYKOD", 20},
    {&Ui::Tregisztracio1::DBEaktev, "AKTEV", 4},
};

}  // namespace

Tregisztracio1::Tregisztracio1(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::Tregisztracio1>()) {
  SetInstance(regisztracio1);
  ui_->setupUi(this);
  platform::SetBackgroundColor(this, platform::clMoneyGreen);
  ui_->szamlalogo->setPixmap(InvoicePicture(QSize(60, 60)));  // stands for the invoice logo

  table1 = &MakeTable("Tregisztracio1", "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  Datasource1->OnDataChange = [](platform::TDataSource&, platform::TField*) {};
  BindControls();

  OnActivate = [this] { FormActivate(); };
  OnClose = [this] { FormClose(); };
  platform::OnClick(ui_->button2, [this] { Button2Click(); });
  platform::OnClick(ui_->button1, [this] { button1Click(); });
  platform::SetCancelControl(ui_->button1);  // leaving a field for "Mégse" checks nothing

  if (const QScreen* screen = this->screen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen->availableGeometry()));
}

Tregisztracio1::~Tregisztracio1() = default;

void Tregisztracio1::BindControls() {
  Ui::Tregisztracio1& ui = *ui_;
  for (const TEditBinding& binding : kEdits) {
    platform::TDBEdit* edit = ui.*binding.control;
    edit->SetDataSource(Datasource1);
    edit->SetDataField(binding.field);
    // Never longer than the field: the engine would store only its first characters.
    if (binding.maxLength > 0) {
      int length = binding.maxLength;
      if (platform::TField* field = table1->FindField(binding.field); field && field->Size() > 0)
        length = std::min<int>(length, field->Size());
      edit->SetMaxLength(length);
    }
  }
  ui.kesedelemszoveg->SetDataSource(Datasource1);
  ui.kesedelemszoveg->SetDataField("K_SZOVEG");
  ui.Megjegyzesszoveg->SetDataSource(Datasource1);
  ui.Megjegyzesszoveg->SetDataField("SZ_SZOVEG");
  // The invoice print carries each note in a line of the print parameters (ptabla.dbf,
  // 180 bytes): what the user types is what prints.
  constexpr int printedNoteBytes = 180;
  platform::LimitTextBytes(ui.kesedelemszoveg, printedNoteBytes);
  platform::LimitTextBytes(ui.Megjegyzesszoveg, printedNoteBytes);
  ui.DBCheckBox3->SetDataSource(Datasource1);
  ui.DBCheckBox3->SetDataField("LEPORELLO");
  ui.DBCheckBox1->SetDataSource(Datasource1);
  ui.DBCheckBox1->SetDataField("KELLKESES");
  ui.DBCheckBox2->SetDataSource(Datasource1);
  ui.DBCheckBox2->SetDataField("KELLSZOVEG");
}

void Tregisztracio1::FormActivate() {
  if (openFailed_) return;
  if (!table1->Active()) {
    try {
      table1->Open();
    } catch (const std::exception& error) {
      // Said once: the error box itself re-activates the dialog when it closes.
      openFailed_ = true;
      platform::HandleException(error);
      QTimer::singleShot(0, this, [this] { Close(); });
      return;
    }
  }
  // Loaded once: coming back to the dialog (after a message box, say) keeps what the user
  // set in them.
  if (boxesLoaded_) return;
  boxesLoaded_ = true;
  Ui::Tregisztracio1& ui = *ui_;
  ui.kelllogo->setChecked(SettingsCache.KELLLOGO);
  ui.kellhang->setChecked(SettingsCache.KELLSOUND);
  ui.kelljelszo->setChecked(SettingsCache.KELLJELSZO);
  ui.grafikusszamla->setChecked(table1->FieldByName("LOGIKA1")->AsBoolean());
  ui.chkvonalkodolvaso->setChecked(table1->FieldByName("LOGIKA2")->AsBoolean());
  ui.ch_kerekites->setChecked(table1->FieldByName("LOGIKA4")->AsBoolean());
  HoldRecord();
}

void Tregisztracio1::HoldRecord() {
  try {
    table1->Edit();
    return;
  } catch (const std::exception& error) {
    if (!platform::IsEverydayEvent(error)) throw;
  }
  readOnly_ = true;
  Ui::Tregisztracio1& ui = *ui_;
  for (const TEditBinding& binding : kEdits) (ui.*binding.control)->SetReadOnly(true);
  for (platform::TDBControl* control : std::initializer_list<platform::TDBControl*>{
           ui.kesedelemszoveg, ui.Megjegyzesszoveg, ui.DBCheckBox3, ui.DBCheckBox1, ui.DBCheckBox2})
    control->SetReadOnly(true);
  for (QCheckBox* box :
       {ui.kelllogo, ui.kellhang, ui.kelljelszo, ui.grafikusszamla, ui.chkvonalkodolvaso, ui.ch_kerekites})
    box->setEnabled(false);
  ui.button2->setEnabled(false);
  platform::ShowMessage(HeldElsewhereText);
}

void Tregisztracio1::Button2Click() {
  Ui::Tregisztracio1& ui = *ui_;
  table1->Edit();
  // What is still only in a control (the one holding the focus) goes into the record first,
  // so that the cache below sees the user's values.
  table1->UpdateRecord();
  auto field = [this](const char* name) { return table1->FieldByName(name); };
  field("KELLSOUND")->SetAsBoolean(ui.kellhang->isChecked());
  field("KELLJELSZO")->SetAsBoolean(ui.kelljelszo->isChecked());
  field("KELLLOGO")->SetAsBoolean(ui.kelllogo->isChecked());
  field("LOGIKA1")->SetAsBoolean(ui.grafikusszamla->isChecked());
  field("LOGIKA2")->SetAsBoolean(ui.chkvonalkodolvaso->isChecked());
  field("LOGIKA4")->SetAsBoolean(ui.ch_kerekites->isChecked());

  // The cache and the owner line follow only a record that was stored: a post that fails
  // leaves them as they were, and the dialog open.
  TSettingsCache fresh = SettingsCache;
  fresh.KELLSOUND = field("KELLSOUND")->AsBoolean();
  fresh.KELLJELSZO = field("KELLJELSZO")->AsBoolean();
  fresh.KELLSZOVEG = field("KELLSZOVEG")->AsBoolean();
  fresh.SZ_SZOVEG = field("SZ_SZOVEG")->AsString();
  fresh.KELLKESES = field("KELLKESES")->AsBoolean();
  fresh.K_SZOVEG = field("K_SZOVEG")->AsString();
  fresh.TULAJDONOS = field("TULAJDONOS")->AsString();
  fresh.CIM = field("CIM")->AsString();
  fresh.TownLine = field("IRSZAM")->AsString() + " " + field("VAROS")->AsString();
  fresh.KELLLOGO = field("KELLLOGO")->AsBoolean();

  table1->Post();
  SettingsCache = fresh;
  if (fomenu) fomenu->ShowOwner();
  table1->Close();
  Close();
}

void Tregisztracio1::button1Click() { Close(); }

void Tregisztracio1::FormClose() { table1->Close(); }

void ShowSettingsDialog() {
  Tregisztracio1 dialog;
  dialog.ShowModal();
}

}  // namespace app
