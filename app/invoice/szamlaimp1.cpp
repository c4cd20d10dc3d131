#include "app/invoice/szamlaimp1.h"

#include <QFrame>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <cstdint>

#include "app/common/app_state.h"
#include "app/data/data_module.h"
#include "app/invoice/amount_edit.h"
#include "app/invoice/eladasok.h"
#include "app/invoice/invoice_support.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/list_support.h"
#include "app/lists/reference_lists.h"
#include "platform/dataset/format_settings.h"
#include "ui_szamlaimp1.h"

namespace app {

Tszamlaimp1* szamlaimp1 = nullptr;
Tszamlaimp1* szamlaimp1_deviza = nullptr;

namespace {

using namespace platform;

std::string Text(TDataSet& table, const char* field) { return table.FieldByName(field)->AsString(); }

// Closes a borrowed table however the caller ends.
class TCloseTable {
 public:
  explicit TCloseTable(TDataSet& table) : table_(table) {}
  ~TCloseTable() {
    try {
      table_.Close();
    } catch (...) {
      // Only read: nothing is pending.
    }
  }
  TCloseTable(const TCloseTable&) = delete;
  TCloseTable& operator=(const TCloseTable&) = delete;

 private:
  TDataSet& table_;
};

// Why a typed number cannot stand in a line's field of 18 places with 8 decimals (its
// refusal above or below), or "" when it can, or is no number at all (the field's own
// parse says so). Decided on the typed digits, as the field will store them.
std::string BeyondLineField(const std::string& text, const char* const* limits) {
  TDecimalDigits typed;
  std::string stored;
  if (!ParseTypedFigure(text, typed) || NumberFieldText(typed, 18, 8, stored)) return "";
  return typed.negative ? limits[1] : limits[0];
}

// An article look-up that found nothing: the code looked for, and the table and index it was
// looked for in (an index that shows no record of a table that has some is damaged).
std::string ArticleNotFoundText(const std::string& code, TDataSet& articles) {
  std::string where = "a cikklistában";
  if (auto* table = dynamic_cast<dbf::TDbfTable*>(&articles)) {
    std::vector<std::string> indexes;
    table->ListFileNames(indexes, dbf::dfIndex);
    const std::string index = UpperAscii(table->IndexName());
    where =
        "a cikklistában (" + table->TableName() +
        (index.empty() || indexes.empty() ? ")"
                                          : ", a(z) „" + index + "” index szerint, " +
                                                indexes.front().substr(indexes.front().find_last_of('/') + 1) + ")");
  }
  return (code.empty() ? std::string("A cikk") : "A(z) „" + code + "” cikk") + " nem található " + where +
         ", a tétel nem került fel. Ha a Számlatétel szótárban megvan a cikk, a cikkek indexfájlja sérült lehet: " +
         "zárja be, majd indítsa újra a programot, és ha a program felajánlja az index újraépítését, feleljen " +
         "„Igen”-nel.";
}

}  // namespace

Tszamlaimp1::Tszamlaimp1(Teladasok& list, QWidget* parent)
    : TForm(parent), list_(list), ui_(std::make_unique<Ui::Tszamlaimp1>()) {
  SetInstance(*list_.Side().EntryInstance);
  ui_->setupUi(this);
  setObjectName(list_.Side().EntryClass);
  SetCaption(list_.Side().EntryCaption);
  ui_->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  ui_->BBTmennyi->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

  table1 = &MakeTable(list_.Side().EntryClass, "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  table1->OnCalcFields = [this](TDataSet&) { table1CalcFields(); };
  // A quantity or price the line cannot store is refused with its limit, not the engine's
  // words about field widths.
  for (const auto& [field, limits] : {std::pair{"KESZLET", QuantityLimitTexts}, std::pair{"EGYSEGAR", PriceLimitTexts}})
    table1->FieldByName(field)->OnSetText = [limits](TField& f, const std::string& text) {
      if (const std::string beyond = BeyondLineField(text, limits); !beyond.empty()) throw Exception(beyond);
      f.SetAsString(text);
    };

  // The header controls edit the list's current header.
  TDataSource& header = *list_.Datasource1;
  const struct {
    TDBEdit* edit;
    const char* field;
  } edits[] = {{ui_->DBEvevokod, "AVKOD"},   {ui_->DBEvevonev, "AVNEV1"}, {ui_->DBEvevoirszam, "AVIRSZAM"},
               {ui_->dbevevovaros, "AVVAROS"}, {ui_->DBEvevocim, "AVCIM"}, {ui_->Dbe_rendmod, "RENDMOD"},
               {ui_->edalap, "SZAMLFT"},     {ui_->edafa, "AFA_ERTEK"},  {ui_->edmindosszesen, "MINDOSSZESEN"}};
  // The edits take their lengths from the header's fields, which are the stored lengths.
  for (const auto& e : edits) {
    BindData(*e.edit, header, e.field);
    headerControls_.push_back(e.edit);
  }
  BindData(*ui_->DBcfizmod, header, "FIZMOD");
  headerControls_.push_back(ui_->DBcfizmod);
  ui_->DBcfizmod->SetItems({TransferMode, Teladasok::CashMode, "Bankkártya"});
  for (TDateBox* box : {ui_->dbeteljdat, ui_->dbeszamlakelte, ui_->dbefizhat}) box->CalendarCaption = "";
  if (list_.Side().Foreign) AddCurrencyControls();

  std::vector<TColumn> columns(10);
  const struct {
    const char* field;
    const char* title;
    int width;
  } layout[] = {{"ssz", "ssz", 30},          {"CIKKSZAM", "Cikksz.", 60},   {"NEV", "Megnevezése", 350},
                {"AFA", "AFA", 30},          {"itjugrato", ">", 30},        {"ITJ", "ITJ", 60},
                {"KESZLET", "Eladott.me.", 60}, {"MEGYSEG", "M.e.", 60},     {"EGYSEGAR", "Eladási ár", 100},
                {"szertek", "Nettó értéke", 100}};
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i].FieldName = layout[i].field;
    columns[i].Title = layout[i].title;
    columns[i].Width = layout[i].width;
  }
  columns[colSsz].ReadOnly = true;
  columns[colAfa].PickList = VatRateChoices();
  columns[colMarker].ReadOnly = true;
  columns[colMarker].Color = clGray;
  columns[colSzertek].ReadOnly = true;
  // Money as the paper prints it, each figure column as wide as its widest figure.
  columns[colSzertek].DisplayFormat = "#,##0.00";
  columns[colKeszlet].WidestText = WidestFigure(8);
  columns[colEgysegar].WidestText = WidestFigure(8);
  columns[colSzertek].WidestText = WidestFigure(2);
  columns[colNev].GivesWay = true;
  ui_->DBGrid1->SetColumns(columns);
  ui_->DBGrid1->SetShowTitles(true);
  ui_->DBGrid1->SetShowIndicator(true);
  ui_->DBGrid1->SetDataSource(Datasource1);
  ui_->DBGrid1->OnCellClick = [this](int column) { RunGuarded([this, column] { DBGrid1CellClick(column); }); };
  ui_->DBGrid1->OnColExit = [this](int column) { RunGuarded([this, column] { DBGrid1ColExit(column); }); };
  // Escape in the lines asks as everywhere else in the form; a cell being typed into gets
  // its old text back first (the grid's own Escape).
  ui_->DBGrid1->OnKeyPress = [this](char32_t& key) {
    if (key != 27 || ui_->DBGrid1->Editor()) return;
    key = 0;
    Close();
  };

  OnClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
  OnClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
  OnClick(ui_->BitBtn2, [this] { BitBtn2Click(); });
  OnClick(ui_->BBTmennyi, [this] { BBTmennyiClick(); });
  platform::OnKeyPress(ui_->ed_vonalkod, [this](char32_t& key) {
    RunGuarded([this, &key] { ed_vonalkodKeyPress(key); });
  });
  const struct {
    TDateBox* box;
    bool (Tszamlaimp1::*handler)();
  } dates[] = {{ui_->dbeteljdat, &Tszamlaimp1::dbeteljdatExit},
               {ui_->dbeszamlakelte, &Tszamlaimp1::dbeszamlakelteExit},
               {ui_->dbefizhat, &Tszamlaimp1::dbefizhatExit}};
  for (const auto& d : dates) {
    OnExit(d.box->Editor(), [this, handler = d.handler] {
      bool leave = true;
      RunGuarded([this, handler, &leave] { leave = (this->*handler)(); });
      return leave;
    });
    // A picked date goes into the header at once: the activation that follows the calendar
    // reloads the boxes from the header.
    d.box->OnAcceptDate = [this, handler = d.handler] { (this->*handler)(); };
  }
  OnActivate = [this] { RunGuarded([this] { FormActivate(); }); };
  // The window's close button, Escape and "Mégsem" alike: a question when something was
  // entered, and a cancel.
  OnCloseQuery = [this] { return FormCloseQuery(); };
  OnClose = [this] {
    if (!accepted_) list_.editMode = "xxx";
  };

  FormCreate();
  ui_->Panel1->setFocus();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

Tszamlaimp1::~Tszamlaimp1() = default;

dbf::TDbfTable& Tszamlaimp1::Header() { return *list_.table1; }

void Tszamlaimp1::AddCurrencyControls() {
  auto* grid = static_cast<QGridLayout*>(ui_->Panel4->layout());
  TDataSource& header = *list_.Datasource1;
  ed_nyelv = new TDBComboBox(ui_->Panel4);
  ed_nyelv->setObjectName("ed_nyelv");
  ed_arfolyam = new TDBEdit(ui_->Panel4);
  ed_arfolyam->setObjectName("ed_arfolyam");
  ed_arfolyam1 = new TDBEdit(ui_->Panel4);
  ed_arfolyam1->setObjectName("ed_arfolyam1");
  ed_bank = new TDBComboBox(ui_->Panel4);
  ed_bank->setObjectName("ed_bank");
  ed_bank->setMinimumWidth(500);
  const struct {
    QWidget* control;
    const char* label;
  } row[] = {{ed_nyelv, "Nyelv"}, {ed_arfolyam, "Árfolyam"}, {ed_arfolyam1, "Devizakód"}, {ed_bank, "Bankszámlaszám"}};
  int column = 0;
  for (const auto& r : row) {
    grid->addWidget(new QLabel(QString::fromUtf8(r.label), ui_->Panel4), 2, column);
    grid->addWidget(r.control, 3, column, 1, r.control == ed_bank ? 2 : 1);
    ++column;
  }
  BindData(*ed_nyelv, header, "NYELV");
  ed_nyelv->SetItems({Teladasok::DefaultLanguage, "Német"});
  BindData(*ed_arfolyam, header, "ARFOLYAM");
  BindData(*ed_arfolyam1, header, "DEVIZAKOD");
  ed_arfolyam1->SetMaxLength(6);
  BindData(*ed_bank, header, "BANK");
  for (TDBControl* control : std::initializer_list<TDBControl*>{ed_nyelv, ed_arfolyam, ed_arfolyam1, ed_bank})
    headerControls_.push_back(control);
  ui_->Panel4->setMinimumHeight(115);
}

void Tszamlaimp1::FormCreate() {
  ApplyAppColours(this, AppColours);
  ui_->DBGrid1->SetColours(AppColours[5], AppColours[6], AppColours[7]);
  ui_->L_nev->setText(QString::fromStdString(SettingsCache.TULAJDONOS));
  ui_->L_cim->setText(QString::fromStdString(SettingsCache.CIM));
  ui_->L_irszam->setText(QString::fromStdString(SettingsCache.IRSZAM));
  ui_->L_adoszam->setText(QString::fromStdString(SettingsCache.ADOSZAM));
  if (ed_bank) {
    ed_bank->SetItems({});
    ed_bank->SetText("");
    ed_bank->SetItems({SettingsCache.EUBANK});
  }
}

void Tszamlaimp1::LoadDateBoxes() {
  // A text being typed is not the header's yet: the window may only have been away.
  const struct {
    TDateBox* box;
    const char* field;
  } boxes[] = {{ui_->dbeszamlakelte, "DATUM"}, {ui_->dbeteljdat, "TELJ_DAT"}, {ui_->dbefizhat, "FIZ_HAT"}};
  for (const auto& b : boxes)
    if (!b.box->Editor()->isModified()) b.box->SetText(Text(Header(), b.field));
}

void Tszamlaimp1::FormActivate() {
  if (list_.editMode != "INS" && fugyfelek)
    fugyfelek->table1->Locate("kod", Value(Text(Header(), "AVKOD")), AppLocateOptions);
  LoadDateBoxes();
}

bool Tszamlaimp1::TakeDate(TDateBox& box, const char* field, bool leaving) {
  const std::string text = box.Text();
  if (!IsInvoiceDate(text)) {
    // Pressing "Kész" leaves the box first: one message for the two.
    const bool toldJustNow = !leaving && refused_.box == &box && refused_.text == text;
    refused_ = {};
    if (leaving) refused_ = {&box, text};
    if (!toldJustNow)
      ShowMessage(TrimBlanks(text).empty() ? "Hiányzik a dátum. A dátumot éééé.hh.nn alakban adja meg."
                                           : "Hibás dátum: " + text + ". A dátumot éééé.hh.nn alakban adja meg.");
    return false;
  }
  if (refused_.box == &box) refused_ = {};
  Header().FieldByName(field)->SetAsString(text);
  box.Editor()->setModified(false);
  return true;
}

bool Tszamlaimp1::dbeteljdatExit() { return TakeDate(*ui_->dbeteljdat, "TELJ_DAT", true); }
bool Tszamlaimp1::dbeszamlakelteExit() { return TakeDate(*ui_->dbeszamlakelte, "DATUM", true); }
bool Tszamlaimp1::dbefizhatExit() { return TakeDate(*ui_->dbefizhat, "FIZ_HAT", true); }

void Tszamlaimp1::BitBtn3Click() {
  QWidget* mendBox = nullptr;  // the first box whose text was shortened
  Tfugyfelek& picker = *fugyfelek;
  const bool picked = picker.Pick("Kiválaszt", "Bezárás");
  picker.SetSearchText("");
  if (picked) {
    TDataSet& customer = *picker.table1;
    dbf::TDbfTable& header = Header();
    const struct {
      const char* to;
      const char* from;
      const char* label;  // as the user knows the datum
      QWidget* box;       // where it can be mended, if the form shows it
    } copies[] = {{"AVKOD", "KOD", "Kód", ui_->DBEvevokod},
                  {"AVNEV1", "NEV1", "Név", ui_->DBEvevonev},
                  {"AVNEV2", "NEV2", "Név második sora", nullptr},
                  {"AVCIM", "CIM", "Cím", ui_->DBEvevocim},
                  {"AVIRSZAM", "IRSZAM", "Irányítószám", ui_->DBEvevoirszam},
                  {"AVVAROS", "VAROS", "Város", ui_->dbevevovaros},
                  {"AVADOSZAM", "ADOSZAM", "Adószám", nullptr}};
    // A customer's data may be longer than the invoice keeps: nothing goes on the invoice
    // cut without the user seeing how it will stand.
    std::string shortened;
    for (const auto& c : copies) {
      TField& field = *header.FieldByName(c.to);
      if (!SetDeclaredText(field, Text(customer, c.from))) continue;
      shortened += std::string("\n") + c.label + ": " + TrimTrailingBlanks(field.AsString());
      if (!mendBox) mendBox = c.box;
    }
    if (!shortened.empty()) ShowMessage(ShortenedBuyerText + shortened);
    const std::string mode = Text(customer, "FIZMOD");
    if (!mode.empty()) {
      header.FieldByName("FIZMOD")->SetAsString(mode);
      ui_->DBcfizmod->SetText(mode);
    }
    if (ui_->DBcfizmod->Text() == TransferMode) {
      const TDateTime due = StrToDate(ui_->dbeszamlakelte->Text()) + customer.FieldByName("ATUT_HAT")->AsInteger();
      header.FieldByName("FIZ_HAT")->SetAsString(DateToStr(due));
      ui_->dbefizhat->SetText(DateToStr(due));
    }
  }
  LoadDateBoxes();
  (mendBox ? mendBox : ui_->Dbe_rendmod)->setFocus();
}

void Tszamlaimp1::BitBtn1Click() {
  // A box that holds no date keeps the form open: nothing is stored or dropped for it.
  const struct {
    TDateBox* box;
    const char* field;
  } boxes[] = {{ui_->dbeteljdat, "TELJ_DAT"}, {ui_->dbeszamlakelte, "DATUM"}, {ui_->dbefizhat, "FIZ_HAT"}};
  for (const auto& b : boxes) {
    if (!TakeDate(*b.box, b.field, false)) {
      b.box->setFocus();
      return;
    }
  }
  if (!CurrencyGiven()) return;
  // Nothing to invoice is no invoice: a number is never spent on an empty one.
  if (!HasLine()) {
    ShowMessage(NoLinesText);
    ui_->DBGrid1->setFocus();
    return;
  }
  if (!BBTmennyiClick()) return;
  if (TrimBlanks(ui_->DBEvevonev->Text()).empty() &&
      MessageDlg(NoBuyerQuestion, mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes) {
    ui_->DBEvevonev->setFocus();
    return;
  }
  {
    TControlsDisabled quiet(*table1);
    table1->First();
    while (!table1->Eof()) {
      if (table1->FieldByName("KESZLET")->AsFloat() == 0)
        table1->Delete();
      else
        table1->Next();
    }
    table1->First();
  }
  accepted_ = true;
  Close();
}

bool Tszamlaimp1::HasLine() {
  const TBookmark place = table1->GetBookmark();
  TControlsDisabled quiet(*table1);
  bool found = false;
  // A row being typed is posted by the first move.
  for (table1->First(); !table1->Eof() && !found; table1->Next())
    found = table1->FieldByName("KESZLET")->AsFloat() != 0;
  if (!place.IsEmpty()) table1->GotoBookmark(place);
  return found;
}

bool Tszamlaimp1::CurrencyGiven() {
  if (!list_.Side().Foreign) return true;
  dbf::TDbfTable& header = Header();
  if (TrimBlanks(Text(header, "DEVIZAKOD")).empty()) {
    ShowMessage(NoCurrencyText);
    ed_arfolyam1->setFocus();
    return false;
  }
  if (!(header.FieldByName("ARFOLYAM")->AsFloat() > 0)) {
    ShowMessage(NoExchangeRateText);
    ed_arfolyam->setFocus();
    return false;
  }
  return true;
}

void Tszamlaimp1::BitBtn2Click() { Close(); }

bool Tszamlaimp1::FormCloseQuery() {
  if (accepted_) return true;
  bool entered = true;  // when it cannot be told, ask
  RunGuarded([this, &entered] { entered = Entered(); });
  return !entered || MessageDlg(DiscardQuestion, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

std::vector<std::string> Tszamlaimp1::EntryState() {
  std::vector<std::string> state;
  for (TField* field : Header().Fields())
    if (!field->IsCalculated()) state.push_back(field->AsString());
  if (!table1->Active()) return state;
  const TBookmark place = table1->GetBookmark();
  TControlsDisabled quiet(*table1);
  for (table1->First(); !table1->Eof(); table1->Next())
    for (TField* field : table1->Fields())
      if (!field->IsCalculated()) state.push_back(field->AsString());
  if (!place.IsEmpty()) table1->GotoBookmark(place);
  return state;
}

bool Tszamlaimp1::Entered() {
  for (TDBControl* control : headerControls_)
    if (control->Modified()) return true;
  for (TDateBox* box : {ui_->dbeteljdat, ui_->dbeszamlakelte, ui_->dbefizhat})
    if (box->Editor()->isModified()) return true;
  if ((table1->State() == dsEdit || table1->State() == dsInsert) && table1->Modified()) return true;
  return EntryState() != shownState_;
}

void Tszamlaimp1::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  accepted_ = false;
  // The boxes show the header's dates from the start, not only from the first activation.
  RunGuarded([this] { LoadDateBoxes(); });
  // Once: a form shown again after a failed store compares with the invoice as it came.
  if (!shownStateTaken_) {
    shownStateTaken_ = true;
    RunGuarded([this] { shownState_ = EntryState(); });
  }
}

void Tszamlaimp1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    Close();
    return;
  }
  TForm::keyPressEvent(event);
}

bool Tszamlaimp1::BBTmennyiClick() {
  dbf::TDbfTable& header = Header();
  const std::string number = Text(header, "KOD");
  const TBookmark place = table1->GetBookmark();
  std::vector<TInvoiceLine> lines;
  {
    TControlsDisabled quiet(*table1);
    // A row being typed is posted by the first move.
    for (table1->First(); !table1->Eof(); table1->Next()) lines.push_back(LineOf(*table1));
    table1->GotoBookmark(place);
  }
  const TInvoiceTotals totals = ComputeTotals(lines, IssueRules(header, list_.Side().Foreign, SettingsCache.LOGIKA4));
  // Totals the header cannot hold change nothing: neither the header nor the rows.
  if (const std::string beyond = TotalsBeyondHeader(totals); !beyond.empty()) {
    ShowMessage(beyond);
    return false;
  }
  {
    TControlsDisabled quiet(*table1);
    for (table1->First(); !table1->Eof(); table1->Next()) {
      table1->Edit();
      table1->FieldByName("KOD")->SetAsString(number);
      table1->Post();
    }
    table1->GotoBookmark(place);
  }
  WriteTotals(header, totals);
  return true;
}

void Tszamlaimp1::table1CalcFields() {
  TDataSet& t = *table1;
  t.FieldByName("ssz")->SetAsInteger(table1->RecNo());
  t.FieldByName("szertek")->SetAsFloat(LineOf(t).Value().ToDouble());
  t.FieldByName("itjugrato")->SetAsString(">");
}

bool Tszamlaimp1::ArticleFill(TDataSet& article) {
  // Checked before the row is touched: a half-filled row would stay behind.
  if (article.IsEmpty()) {
    ShowMessage(ArticleNotFoundText(TrimBlanks(Text(*table1, "CIKKSZAM")), article));
    return false;
  }
  int32_t rate = 0;
  if (!TryStrToInt(TrimBlanks(Text(article, "AFA")), rate)) {
    ShowMessage("A(z) " + Text(article, "KOD") + " cikk ÁFA-kulcsa (" + Text(article, "AFA") +
                ") nem szám, a tétel nem került fel.");
    return false;
  }
  table1->Edit();
  table1->FieldByName("NEV")->SetAsString(Text(article, "NEV"));
  table1->FieldByName("ITJ")->SetAsString(Text(article, "ITJSZTJ"));
  table1->FieldByName("AFA")->SetAsInteger(rate);
  table1->FieldByName("KESZLET")->SetAsFloat(1);
  table1->FieldByName("MEGYSEG")->SetAsString(Text(article, "MEGYSEG"));
  table1->FieldByName("CIKKSZAM")->SetAsString(Text(article, "KOD"));
  table1->FieldByName("KOD")->SetAsString(Text(Header(), "KOD"));
  table1->FieldByName("EGYSEGAR")->SetAsFloat(article.FieldByName("ELADAR")->AsFloat());
  table1->Post();
  return true;
}

bool Tszamlaimp1::PickArticle() { return fforaktar->Pick("Kiválasztás", "Bezárás"); }

void Tszamlaimp1::DBGrid1CellClick(int column) {
  if (column == colItj) {
    Titjsztj& list = *itjsztj;
    table1->Edit();
    const std::string current = Text(*table1, "ITJ");
    if (!current.empty()) list.SetSearchText(current);
    if (list.Pick("Kiválasztás", "Kilépés")) table1->FieldByName("ITJ")->SetAsString(Text(*list.table1, "KOD"));
    table1->Post();
    list.SetSearchText("");
  }
  if (column == colCikkszam) {
    ui_->DBGrid1->SetSelectedIndex(colNev);
    const std::string current = Text(*table1, "CIKKSZAM");
    if (!current.empty()) fforaktar->SetSearchText(current);
    if (PickArticle()) ArticleFill(*fforaktar->table1);
    fforaktar->SetSearchText("");
    ui_->DBGrid1->SetSelectedIndex(colKeszlet);
  }
}

void Tszamlaimp1::DBGrid1ColExit(int column) {
  if (column == colEgysegar) BBTmennyiClick();
}

void Tszamlaimp1::ed_vonalkodKeyPress(char32_t& key) {
  if (key != 13) return;
  key = 0;
  // A Hungarian keyboard layout types "ö" where a scanner sends the digit 0.
  std::string code = ui_->ed_vonalkod->text().toStdString();
  for (size_t at = code.find("ö"); at != std::string::npos; at = code.find("ö", at + 1))
    code.replace(at, std::string("ö").size(), "0");
  ui_->ed_vonalkod->setText(QString::fromStdString(code));
  ui_->ed_vonalkod->repaint();
  // An empty box is no barcode: it would find the first article that has none.
  if (TrimBlanks(code).empty()) return;

  dbf::TDbfTable& articles = *adat->tcikktorzs;
  articles.Open();
  TCloseTable closeArticles(articles);
  if (articles.Locate("VONALKOD", Value(code), 0)) {
    table1->First();
    while (!table1->Eof() && !Text(*table1, "CIKKSZAM").empty()) table1->Next();
    if (table1->Eof()) {
      ShowMessage(NoFreeRowText);
    } else if (ArticleFill(articles)) {
      ui_->ed_vonalkod->clear();
      ui_->DBGrid1->SetSelectedIndex(colKeszlet);
      ui_->DBGrid1->setFocus();
    }
  } else {
    ShowMessage(UnknownBarcodeText);
    ui_->ed_vonalkod->clear();
  }
}

}  // namespace app
