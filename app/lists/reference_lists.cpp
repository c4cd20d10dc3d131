/*
 * Two small code-and-name lists, towns and classification numbers, built on one shared base form.
 * Each derived constructor runs setupUi, then TakeControls to copy its controls into shared_, then
 * Build, which needs those pointers to make table1, the grid, the bindings, the handlers and the
 * pick list. Records are added and changed in place through the code and name fields and the
 * navigator's Post and Cancel rather than through a dialog. The town list also searches on keys
 * the form itself receives; the classification list adds a printable report over table1.
 */
#include "app/lists/reference_lists.h"

#include "app/common/app_state.h"
#include "app/lists/list_support.h"
#include "app/lists/type_ahead.h"
#include "ui_itjsztj.h"
#include "ui_varosok.h"

namespace app {

Tvarosok* varosok = nullptr;
Titjsztj* itjsztj = nullptr;

namespace {

using namespace platform;

}  // namespace

// Sets the pointers to the shared controls from the built description.
template <class TUi>
void TReferenceList::TakeControls(TUi& ui) {
  // Both Ui types must offer controls under these same names for the template to compile.
  shared_.DBGrid1 = ui.DBGrid1;
  shared_.DBMemo1 = ui.DBMemo1;
  shared_.betuk = ui.betuk;
  shared_.BitBtn1 = ui.BitBtn1;
  shared_.BitBtn3 = ui.BitBtn3;
  shared_.BitBtn4 = ui.BitBtn4;
  shared_.sorszam = ui.sorszam;
  shared_.vevonev = ui.vevonev;
  shared_.DBE_kod = ui.DBE_kod;
  shared_.DBE_nev = ui.DBE_nev;
  shared_.DBNavigator2 = ui.DBNavigator2;
  shared_.button3 = ui.button3;
  shared_.button1 = ui.button1;
}

// Builds nothing itself: table1, Datasource1 and picker_ exist only after Build, so Build must run
// before any handler, Pick or SetSearchText.
TReferenceList::TReferenceList(QWidget* parent) : TForm(parent) {}

TReferenceList::~TReferenceList() = default;

bool TReferenceList::Pick(const std::string& pickCaption, const std::string& restoreCaption) {
  return picker_->Pick(pickCaption, restoreCaption);
}

void TReferenceList::SetSearchText(const std::string& text) { shared_.betuk->setText(QString::fromStdString(text)); }

void TReferenceList::Build(const TTexts& texts) {
  deleteQuestion_ = texts.deleteQuestion;
  table1 = &MakeTable(texts.ownerClass, "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  SetupListGrid(*shared_.DBGrid1, *Datasource1, {{"KOD", texts.codeTitle, texts.codeWidth}, {"NEV", texts.nameTitle, texts.nameWidth}});
  BindData(*shared_.DBMemo1, *Datasource1, "INFORMACIO");
  BindData(*shared_.DBE_kod, *Datasource1, "KOD");
  BindData(*shared_.DBE_nev, *Datasource1, "NEV");
  shared_.DBNavigator2->SetDataSource(Datasource1);
  // Only Post and Cancel are shown: new and changed records are entered through BitBtn1 and
  // BitBtn3 and finished with these.
  shared_.DBNavigator2->SetVisibleButtons({nbPost, nbCancel});

  shared_.DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
  OnClick(shared_.sorszam, [this] { sorszamClick(); });
  OnClick(shared_.vevonev, [this] { vevonevClick(); });
  OnClick(shared_.BitBtn1, [this] { BitBtn1Click(); });
  OnClick(shared_.BitBtn3, [this] { BitBtn3Click(); });
  OnClick(shared_.BitBtn4, [this] { BitBtn4Click(); });
  OnClick(shared_.button1, [this] { Button1Click(); });
  OnClick(shared_.button3, [this] { Button3Click(); });
  OnActivate = [this] { FormActivate(); };
  // button1 becomes the pick button and button3 the cancel button of a pick.
  picker_ = std::make_unique<TPickList>(*this, *shared_.button1, *shared_.button3, *shared_.DBGrid1);
  shared_.betuk->setFocus();

  components_.OpenAtCreation();
  FormCreate();
}

void TReferenceList::FormCreate() {
  shared_.betuk->clear();
  // Resets to code order, the sorszam button checked.
  sortMode = 1;
  shared_.vevonev->setChecked(false);
  shared_.sorszam->setChecked(true);
  ApplyAppColours(this, AppColours);
}

void TReferenceList::FormActivate() { shared_.DBGrid1->setFocus(); }

void TReferenceList::DBGrid1KeyPress(char32_t& key) {
  if (picker_->EnterPicks(key)) return;
  // Unlike the customer list, Enter and Escape do not close here; outside a pick they go to the
  // type-ahead search with the rest.
  TypeAheadKey(*table1, *shared_.betuk, key, {"nev", 5, 10, SortIndex(sortMode, "nev")});
}

void TReferenceList::sorszamClick() {
  table1->SetIndexName("kod");
  sortMode = 1;
  table1->Refresh();
}

void TReferenceList::vevonevClick() {
  table1->SetIndexName("nev");
  sortMode = 2;
  table1->Refresh();
}

void TReferenceList::BitBtn1Click() {
  // The new empty record stays in insert state for the edit fields and the navigator.
  table1->Append();
  shared_.DBE_kod->setFocus();
}

void TReferenceList::BitBtn3Click() {
  // A record deleted elsewhere is not taken, and focus stays where it was.
  if (!TakeForChange(*table1, GoneText)) return;
  shared_.DBE_kod->setFocus();
}

void TReferenceList::BitBtn4Click() {
  // The question text comes from Build's texts.
  if (MessageDlg(deleteQuestion_, mtConfirmation, {mbYes, mbNo}) == mrYes) table1->Delete();
}

void TReferenceList::Button1Click() {
  // While picking, button1 is the pick; otherwise it closes.
  if (picker_->Picking())
    picker_->Take();
  else
    Close();
}

void TReferenceList::Button3Click() { Close(); }

// ------------------------------------------------------------------ towns

Tvarosok::Tvarosok(QWidget* parent) : TReferenceList(parent), ui_(std::make_unique<Ui::Tvarosok>()) {
  SetInstance(varosok);
  ui_->setupUi(this);
  TakeControls(*ui_);
  // Bound before Build: Enter in the code field moves on to the name field.
  platform::OnKeyPress(ui_->DBE_kod, [this](char32_t& key) { DBE_kodKeyPress(key); });
  // After setupUi and TakeControls, because Build reads the shared_ pointers they fill.
  Build({"Tvarosok", "Irszám", 60, "Település neve", 250, " Valoban akarja törölni az adatsort ?"});
  // The search is bound to the form's key press too: keys no control takes (on the order
  // buttons, say) search as well.
  OnKeyPress = [this](char32_t& key) {
    if (key != 13 && key != 27) DBGrid1KeyPress(key);  // Enter picks only on a record
  };
}

Tvarosok::~Tvarosok() = default;

void Tvarosok::DBE_kodKeyPress(char32_t& key) {
  if (key == 13) ui_->DBE_nev->setFocus();
}

// ------------------------------------------------------------------ classification numbers

Titjsztj::Titjsztj(QWidget* parent) : TReferenceList(parent), ui_(std::make_unique<Ui::Titjsztj>()) {
  SetInstance(itjsztj);
  ui_->setupUi(this);
  TakeControls(*ui_);
  OnClick(ui_->button22, [this] { button22Click(); });
  Build({"Titjsztj", "Azonosító", 150, "Megnevezése", 350, " Valóban akarja törölni az adatsort ?"});
  // The report's dataset can be bound only after Build has made table1.
  frDBDataSet1.SetDataSet(table1);
  frReport1.AddDataSet(&frDBDataSet1);
}

Titjsztj::~Titjsztj() = default;

void Titjsztj::button22Click() {
  // Reloads the report layout from the file on each click, then shows it over table1's records.
  frReport1.LoadFromFile("vtszlista.lrf");
  frReport1.ShowReport();
}

}  // namespace app
