/*
 * Customer list form with its customer dialog. Tfugyfelek opens two handles on one file: table1,
 * which the grid, search, marking and editing use, and codes_, which is read apart when a new code
 * is checked. Grid keys reach the pick list first, then close the form, then feed the type-ahead
 * search. Marking writes SZURO into every record under a whole-table lock; the filter then shows
 * the records marked true. Tbevelaimp binds its edits to the list's Datasource1, so it edits
 * table1's current record in place, whether appended or taken for change.
 */
#include "app/lists/fugyfelek.h"

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "app/common/utils.h"
#include "app/lists/list_support.h"
#include "app/lists/reference_lists.h"
#include "app/lists/type_ahead.h"
#include "platform/ui/record_dialog.h"
#include "ui_bevelaimp.h"
#include "ui_fugyfelek.h"

namespace app {

// Global instance pointers handed to SetInstance by the two constructors below.
Tfugyfelek* fugyfelek = nullptr;
Tbevelaimp* bevelaimp = nullptr;

namespace {

using namespace platform;

// Choices of the filter field combo and the fields they name.
struct TFilterChoice {
  const char* text;
  const char* field;
};
// The combo shows these texts in this order, and msturomezonevExit maps a text back to its field
// by exact match, so a text that matches none leaves filterField unchanged.
constexpr TFilterChoice FilterChoices[] = {
    {"Cégh neve", "nev1"}, {"Sorszám", "kod"}, {"Település", "varos"}, {"Információ", "informacio"}};

// The last code of five digits.
constexpr int32_t LastCustomerCode = 99999;

// The number of the highest code in code order; 0 for an empty table.
int32_t LastCustomerNumber(dbf::TDbfTable& table) {
  // Switches table1 itself to code order so that Last lands on the highest code; callers put their
  // own order back afterwards.
  table.SetIndexName("kod");
  table.Last();
  // Bof and Eof both true after Last means there are no records. A blank KOD also counts as 0; a
  // non-numeric one raises EConvertError, e.g. "00042" gives 42 but "4a" raises.
  if (table.Bof() && table.Eof()) return 0;
  const std::string last = table.FieldByName("KOD")->AsString();
  return last.empty() ? 0 : StrToIntOrRaise(last);
}

}  // namespace

Tfugyfelek::Tfugyfelek(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tfugyfelek>()) {
  SetInstance(fugyfelek);
  ui_->setupUi(this);
  ui_->button3->setVisible(false);
  for (const TFilterChoice& choice : FilterChoices) ui_->msturomezonev->addItem(QString::fromUtf8(choice.text));
  ui_->msturomezonev->setEditText(QStringLiteral("nev"));

  table1 = &MakeTable("Tfugyfelek", "table1", components_);
  // Same owner class and name as table1 but a separate owner, giving a second handle on the same
  // file that PostWithFreshCode opens only for its fresh look.
  codes_ = &MakeTable("Tfugyfelek", "table1", lookup_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  // The filter shows the customers the last marking marked.
  table1->OnFilterRecord = [this](TDataSet&, bool& accept) {
    // Consulted only while filtered, and MarkAndFilter turns the filter on only for a non-empty
    // text.
    accept = table1->FieldByName("SZURO")->AsBoolean();
  };
  SetupListGrid(*ui_->DBGrid1, *Datasource1,
                {{"KOD", "Sorsz."},
                 {"NEV1", "Neve", 250},
                 {"IRSZAM", "Irsz.", 45},
                 {"VAROS", "Település", 120},
                 {"CIM", "Cím", 200}});
  BindData(*ui_->DBMemo1, *Datasource1, "INFORMACIO");

  ui_->DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
  platform::OnKeyPress(ui_->mszuro, [this](char32_t& key) { mszuroKeyPress(key); });
  OnExit(ui_->msturomezonev, [this] { return msturomezonevExit(); });
  OnClick(ui_->sorszam, [this] { sorszamClick(); });
  OnClick(ui_->vevonev, [this] { vevonevClick(); });
  OnClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
  OnClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
  OnClick(ui_->BitBtn4, [this] { BitBtn4Click(); });
  OnClick(ui_->button2, [this] { Button2Click(); });
  OnClick(ui_->button3, [this] { Button3Click(); });
  OnActivate = [this] { FormActivate(); };
  // button2 becomes the pick button and button3, hidden above, the cancel button that Pick shows
  // for the pick.
  picker_ = std::make_unique<TPickList>(*this, *ui_->button2, *ui_->button3, *ui_->DBGrid1);
  ui_->betuk->setFocus();

  components_.OpenAtCreation();
  FormCreate();
}

Tfugyfelek::~Tfugyfelek() = default;

bool Tfugyfelek::Pick(const std::string& pickCaption, const std::string& restoreCaption) {
  return picker_->Pick(pickCaption, restoreCaption);
}

void Tfugyfelek::SetSearchText(const std::string& text) { ui_->betuk->setText(QString::fromStdString(text)); }

void Tfugyfelek::FormCreate() {
  ui_->betuk->clear();
  // sortMode 1 goes with the sorszam button checked, matching the code order table1 opens in.
  sortMode = 1;
  ui_->vevonev->setChecked(false);
  ui_->sorszam->setChecked(true);
  filterField = "nev1";
  ApplyAppColours(this, AppColours);
}

void Tfugyfelek::FormActivate() { ui_->DBGrid1->setFocus(); }

void Tfugyfelek::DBGrid1KeyPress(char32_t& key) {
  // While picking, Enter is taken as the pick here before the branch below could close the form
  // with nothing picked.
  if (picker_->EnterPicks(key)) return;
  // Enter (13) or Escape (27) closes; zeroing key keeps the grid from handling it too.
  if (key == 13 || key == 27) {
    key = 0;
    Close();
    return;
  }
  // The index passed is the one for the current sortMode: "nev1" for 2, "kod" otherwise.
  TypeAheadKey(*table1, *ui_->betuk, key, {"nev1", 5, 10, SortIndex(sortMode, "nev1")});
}

void Tfugyfelek::sorszamClick() {
  table1->SetIndexName("kod");
  sortMode = 1;
  // Refresh re-reads the records in the newly selected index order.
  table1->Refresh();
}

void Tfugyfelek::vevonevClick() {
  table1->SetIndexName("nev1");
  sortMode = 2;
  table1->Refresh();
}

bool Tfugyfelek::msturomezonevExit() {
  const std::string text = ui_->msturomezonev->currentText().toStdString();
  for (const TFilterChoice& choice : FilterChoices)
    if (text == choice.text) filterField = choice.field;
  return true;
}

void Tfugyfelek::mszuroKeyPress(char32_t& key) {
  if (key == 13) MarkAndFilter();
}

void Tfugyfelek::MarkAndFilter() {
  const std::string text = ui_->mszuro->text().toStdString();
  {
    // Every mark or none: the whole table is taken before the first mark is written, so no
    // customer being edited at another workstation can refuse the marking half-way.
    TWholeTableLock marking(*table1, MarkingWaitMs);
    if (!marking.Held()) {
      ShowMessage(CustomerEditedElsewhereText);
      return;
    }
    TControlsDisabled quiet(*table1);
    // The filter goes off first so that every record is visited; with it on, only the previously
    // marked ones would be rewritten.
    table1->SetFiltered(false);
    table1->First();
    TField* mark = table1->FieldByName("SZURO");
    TField* searched = table1->FieldByName(filterField);
    while (!table1->Eof()) {
      table1->Edit();
      // An empty text clears every mark. The search is a case-sensitive substring match, e.g. text
      // "Kft" marks "Alfa Kft" but not "alfa kft".
      mark->SetAsBoolean(!text.empty() && searched->AsString().find(text) != std::string::npos);
      table1->Post();
      table1->Next();
    }
  }
  // Runs after the lock scope has ended and the controls are enabled again.
  table1->SetFiltered(!text.empty());
  ui_->DBGrid1->setFocus();
}

void Tfugyfelek::BitBtn1Click() {
  editMode = "INS";
  Tbevelaimp dialog(*this, this);
  // This call leaves table1 in code order; the early return below restores the list's order
  // itself, and restoreOrder does it on every later path.
  const int32_t k = LastCustomerNumber(*table1);
  // Five digits: a sixth would be cut off and repeat a code already given.
  if (k >= LastCustomerCode) {
    table1->SetIndexName(SortIndex(sortMode, "nev1"));
    ShowMessage(CustomerCodesExhaustedText);
    return;
  }
  // Example: a highest code of 41 offers "00042".
  const std::string shown = ZeroPadInt(k + 1, 5);
  std::string note;
  struct TRestoreOrder {
    Tfugyfelek& list;
    ~TRestoreOrder() { list.table1->SetIndexName(SortIndex(list.sortMode, "nev1")); }
  } restoreOrder{*this};
  const bool kept = RunRecordDialog(
      *table1, dialog, TRecordOpen::Append, [&] { table1->FieldByName("KOD")->SetAsString(shown); },
      [&] { StoreNewCustomer(shown, note); });
  // A dialog that was not kept marks editMode "xxx", just as "Mégsem" does.
  if (!kept) editMode = "xxx";
  // note is filled only when StoreNewCustomer had to replace the offered code.
  if (!note.empty()) ShowMessage(note);
}

void Tfugyfelek::StoreNewCustomer(const std::string& shown, std::string& note) {
  PostWithFreshCode(
      *table1, *codes_, shown, CodeWaitMs, CodeBusyText,
      [&] {
        // Reads codes_, which holds the records as stored at this moment; at 99999 the throw
        // aborts the store with the exhausted-codes text.
        const int32_t k = LastCustomerNumber(*codes_);
        if (k >= LastCustomerCode) throw Exception(CustomerCodesExhaustedText);
        return ZeroPadInt(k + 1, 5);
      },
      "Az ügyfél", note);
}

void Tfugyfelek::BitBtn3Click() {
  editMode = "MOD";
  Tbevelaimp dialog(*this, this);
  // The dialog runs only when TakeForChange put the record into edit state; either failure marks
  // editMode "xxx".
  if (!TakeForChange(*table1, GoneText) || !RunRecordDialog(*table1, dialog, TRecordOpen::Edit)) editMode = "xxx";
  table1->SetIndexName(SortIndex(sortMode, "nev1"));
}

void Tfugyfelek::BitBtn4Click() {
  // Delete removes table1's current record; answering No leaves it.
  if (MessageDlg(" Valóban akarja törölni az adatsort ?", mtConfirmation, {mbYes, mbNo}) == mrYes)
    table1->Delete();
}

void Tfugyfelek::Button2Click() {
  if (picker_->Picking())
    picker_->Take();
  else
    Close();
}

void Tfugyfelek::Button3Click() { Close(); }

// ------------------------------------------------------------------ customer dialog

Tbevelaimp::Tbevelaimp(Tfugyfelek& list, QWidget* parent)
    : TForm(parent), list_(list), ui_(std::make_unique<Ui::Tbevelaimp>()) {
  SetInstance(bevelaimp);
  ui_->setupUi(this);

  // Every control binds to the list's data source, so typing changes table1's current record
  // directly.
  TDataSource& source = *list_.Datasource1;
  const std::pair<TDBControl*, const char*> bindings[] = {
      {ui_->DBEdit1, "KOD"},      {ui_->DBEdit2, "NEV1"},     {ui_->DBEdit3, "NEV2"},       {ui_->DBEdit4, "IRSZAM"},
      {ui_->DBEdit5, "VAROS"},    {ui_->DBEdit6, "CIM"},      {ui_->DBEdit7, "TELEFON"},    {ui_->DBEdit8, "TELEFAX"},
      {ui_->DBEdit9, "ADOSZAM"},  {ui_->DBComboBox1, "FIZMOD"}, {ui_->DBEdit10, "BANK"},   {ui_->DBEdit12, "ATUT_HAT"},
      {ui_->DBEdit13, "KEDVEZMENY"}, {ui_->DBMemo1, "INFORMACIO"}};
  for (const auto& [control, field] : bindings) BindData(*control, source, field);
  ui_->DBComboBox1->SetItems({"Készpénz", "Átutalás", "Csekk", "Bankkártya"});

  OnClick(ui_->button1, [this] { Button1Click(); });
  OnClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
  OnClick(ui_->SpeedButton1, [this] { SpeedButton1Click(); });
  SetCancelControl(ui_->BitBtn1);  // leaving a field for "Mégsem" checks nothing
  ui_->DBEdit1->setFocus();
}

Tbevelaimp::~Tbevelaimp() = default;

void Tbevelaimp::Button1Click() { SetModalResult(mrOk); }

void Tbevelaimp::BitBtn1Click() {
  // Writes the list's editMode from the dialog; the list sets "xxx" again itself when the dialog
  // is not kept.
  list_.editMode = "xxx";
  Close();
}

void Tbevelaimp::SpeedButton1Click() {
  Tvarosok* towns = varosok;
  // Nothing happens when the town list has not been made or the user picked no town.
  if (!towns || !towns->Pick("Kiválasztás", "Kilépés")) return;
  // Pick leaves the picked town as the town list's current record, so its KOD and NEV are read
  // straight from table1 there.
  list_.table1->FieldByName("IRSZAM")->SetAsString(towns->table1->FieldByName("KOD")->AsString());
  list_.table1->FieldByName("VAROS")->SetAsString(towns->table1->FieldByName("NEV")->AsString());
}

}  // namespace app
