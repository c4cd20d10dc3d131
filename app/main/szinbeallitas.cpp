#include "app/main/szinbeallitas.h"

#include <QColorDialog>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"
#include "ui_szinbeallitas.h"

namespace app {

Tszinbeallitas* szinbeallitas = nullptr;

namespace {

using platform::TColor;

// The colour dialog's custom colours, $BBGGRR as the form description keeps them
// (Qt's dialog has room for the first sixteen).
constexpr const char* kCustomColours[] = {
    "000000", "000080", "008000", "008080", "800000", "800080", "808000", "808080", "C0C0C0", "0000FF",
    "00FF00", "00FFFF", "FF0000", "FF00FF", "FFFF00", "FFFFFF", "C0DCC0", "F0CAA6", "F0FBFF", "A4A0A0"};

// The named colours the list shows, in the order of the colour names.
constexpr TColor kNamedColours[] = {
    platform::clBlack,  platform::clMaroon,     platform::clGreen,   platform::clOlive,
    platform::clNavy,   platform::clPurple,     platform::clTeal,    platform::clGray,
    platform::clSilver, platform::clRed,        platform::clLime,    platform::clYellow,
    platform::clBlue,   platform::clFuchsia,    platform::clAqua,    platform::clWhite,
    platform::clMoneyGreen, platform::clSkyBlue, platform::clCream,  platform::clMedGray};

std::string FieldName(int n) { return "SZIN0" + std::to_string(n); }

// What colour n is for, as the form's headings and labels name it.
constexpr const char* kColourPlaces[9] = {
    "Főoldal: Alapszin",          "Főoldal: Üzenet panel",
    "Adatbeviteli panel: Alapszin", "Adatbeviteli panel: Adatmező", "Adatbeviteli panel: Betű",
    "Adatmegjelenítő ablak: Alapszin", "Adatmegjelenítő ablak: Fejsor", "Adatmegjelenítő ablak: Betű",
    "Adatmegjelenítő ablak: Jelölő sáv"};

}  // namespace

Tszinbeallitas::Tszinbeallitas(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::Tszinbeallitas>()) {
  SetInstance(szinbeallitas);
  ui_->setupUi(this);
  table1 = &MakeTable("Tszinbeallitas", "table1", components_);
  components_.OpenAtCreation();

  for (int i = 0; i < QColorDialog::customCount() && i < int(std::size(kCustomColours)); ++i)
    QColorDialog::setCustomColor(
        i, platform::ToQColor(platform::StringToColor(std::string("$") + kCustomColours[i])));
  for (TColor colour : kNamedColours) {
    QPixmap swatch(16, 16);
    swatch.fill(platform::ToQColor(colour));
    ui_->ColorListBox1->addItem(
        new QListWidgetItem(QIcon(swatch), QString::fromStdString(platform::ColorToString(colour))));
  }

  Ui::Tszinbeallitas& ui = *ui_;
  void (Tszinbeallitas::*const pickers[9])() = {
      &Tszinbeallitas::Button41Click, &Tszinbeallitas::Button42Click, &Tszinbeallitas::Button43Click,
      &Tszinbeallitas::Button44Click, &Tszinbeallitas::Button45Click, &Tszinbeallitas::Button46Click,
      &Tszinbeallitas::Button47Click, &Tszinbeallitas::Button48Click, &Tszinbeallitas::Button49Click};
  QPushButton* const buttons[9] = {ui.Button41, ui.Button42, ui.Button43, ui.Button44, ui.Button45,
                                   ui.Button46, ui.Button47, ui.Button48, ui.Button49};
  for (int i = 0; i < 9; ++i) {
    auto handler = pickers[i];
    platform::OnClick(buttons[i], [this, handler] { (this->*handler)(); });
  }
  platform::OnClick(ui.button1, [this] { Button1Click(); });
  platform::OnClick(ui.button2, [this] { Button2Click(); });
  platform::OnClick(ui.button3, [this] { Button3Click(); });

  FormCreate();
}

Tszinbeallitas::~Tszinbeallitas() = default;

QLineEdit* Tszinbeallitas::ColourEdit(int n) const {
  Ui::Tszinbeallitas& ui = *ui_;
  QLineEdit* const edits[9] = {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4, ui.Edit5,
                               ui.Edit6, ui.Edit7, ui.Edit8, ui.Edit9};
  return edits[n - 1];
}

void Tszinbeallitas::ShowColour(int n, TColor colour) {
  shown_[n - 1] = colour;
  QLineEdit* edit = ColourEdit(n);
  platform::SetBackgroundColor(edit, colour);
  // The colour's name stays readable on its own colour.
  QPalette palette = edit->palette();
  const QColor shown = platform::ToQColor(colour);
  const bool dark = shown.isValid() && shown.lightness() < 128;
  palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
  edit->setPalette(palette);
  edit->setText(QString::fromStdString(platform::ColorToString(colour)));
}

void Tszinbeallitas::FormCreate() {
  for (int n = 1; n <= 9; ++n) ShowColour(n, AppColours[n - 1]);
}

void Tszinbeallitas::PickColour(int n) {
  // The dialog opens at the colour the edit holds: the one typed into it, or, when its
  // text is no colour, the one it shows.
  TColor colour = shown_[n - 1];
  try {
    colour = platform::StringToColor(ColourEdit(n)->text().toStdString());
  } catch (const platform::EConvertError&) {
  }
  // A cancelled dialog leaves the colour as it was.
  if (!platform::Dialogs().ExecuteColor(colour)) return;
  ShowColour(n, colour);
}

std::string ColourName(int n) {
  // "az" before the numbers read with a vowel first (egy, öt).
  return std::string(n == 1 || n == 5 ? "Az " : "A ") + std::to_string(n) + ". szín (" + kColourPlaces[n - 1] + ")";
}

void Tszinbeallitas::Button41Click() { PickColour(1); }
void Tszinbeallitas::Button42Click() { PickColour(2); }
void Tszinbeallitas::Button43Click() { PickColour(3); }
void Tszinbeallitas::Button44Click() { PickColour(4); }
void Tszinbeallitas::Button45Click() { PickColour(5); }
void Tszinbeallitas::Button46Click() { PickColour(6); }
void Tszinbeallitas::Button47Click() { PickColour(7); }
void Tszinbeallitas::Button48Click() { PickColour(8); }
void Tszinbeallitas::Button49Click() { PickColour(9); }

bool Tszinbeallitas::StoreColours(const platform::TAppColourSet& colours) {
  // The one record is written under the table's lock, found as the table stands under it: two
  // workstations saving at once on a fresh folder still leave one record.
  TWholeTableLock hold(*table1, StoreWaitMs);
  if (!hold.Held()) {
    platform::ShowMessage(ColoursHeldText);
    return false;
  }
  table1->First();
  if (table1->Bof() && table1->Eof())
    table1->Append();
  else
    table1->Edit();
  for (int n = 1; n <= 9; ++n)
    table1->FieldByName(FieldName(n))->SetAsString(platform::ColorToString(colours[n - 1]));
  table1->Post();
  return true;
}

void Tszinbeallitas::Button1Click() {
  // Every text is converted before anything changes: one that is no colour leaves
  // AppColours and the table as they were, and the form open.
  platform::TAppColourSet colours;
  for (int n = 1; n <= 9; ++n) {
    try {
      colours[n - 1] = platform::StringToColor(ColourEdit(n)->text().toStdString());
    } catch (const platform::EConvertError& error) {
      // Which of the nine is wrong, and the edit ready for the correction.
      platform::Dialogs().ShowError(ColourName(n) + " szövege nem szín; a színek nem változtak.",
                                    platform::UserText(error));
      ColourEdit(n)->setFocus();
      ColourEdit(n)->selectAll();
      return;
    }
  }
  if (!StoreColours(colours)) return;
  AppColours = colours;
  Close();
}

void Tszinbeallitas::Button2Click() { Close(); }

void Tszinbeallitas::Button3Click() {
  table1->RemoveAllRecords();
  if (!StoreColours(DefaultAppColours)) return;
  AppColours = DefaultAppColours;
  Close();
}

void ShowColourSettings() {
  Tszinbeallitas form;
  form.ShowModal();
}

}  // namespace app
