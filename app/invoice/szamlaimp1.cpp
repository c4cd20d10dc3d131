#include "app/invoice/szamlaimp1.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <cstdint>

#include "app/data/data_module.h"
#include "app/invoice/amount_edit.h"
#include "app/invoice/eladasok.h"
#include "app/invoice/invoice_support.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/list_support.h"
#include "app/lists/reference_lists.h"
#include "app/main/app_state.h"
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

}  // namespace

Tszamlaimp1::Tszamlaimp1(Teladasok& list, QWidget* parent)
    : TForm(parent), list_(list), ui_(std::make_unique<Ui::Tszamlaimp1>()) {
  SetInstance(*list_.Side().EntryInstance);
  ui_->setupUi(this);
  setObjectName(list_.Side().EntryClass);
  SetCaption(list_.Side().EntryCaption);
  Ui::Tszamlaimp1& ui = *ui_;
  DBGrid1 = ui.DBGrid1;
  Panel1 = ui.Panel1;
  Panel3 = ui.Panel3;
  Panel4 = ui.Panel4;
  L_nev = ui.L_nev;
  L_cim = ui.L_cim;
  L_irszam = ui.L_irszam;
  L_adoszam = ui.L_adoszam;
  ed_vonalkod = ui.ed_vonalkod;
  BitBtn3 = ui.BitBtn3;
  DBEvevokod = ui.DBEvevokod;
  DBEvevonev = ui.DBEvevonev;
  DBEvevoirszam = ui.DBEvevoirszam;
  dbevevovaros = ui.dbevevovaros;
  DBEvevocim = ui.DBEvevocim;
  Dbe_rendmod = ui.Dbe_rendmod;
  DBcfizmod = ui.DBcfizmod;
  dbeteljdat = ui.dbeteljdat;
  dbeszamlakelte = ui.dbeszamlakelte;
  dbefizhat = ui.dbefizhat;
  BitBtn1 = ui.BitBtn1;
  BitBtn2 = ui.BitBtn2;
  BBTmennyi = ui.BBTmennyi;
  edalap = ui.edalap;
  edafa = ui.edafa;
  edmindosszesen = ui.edmindosszesen;
  BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  BBTmennyi->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

  table1 = &MakeTable(list_.Side().EntryClass, "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  table1->OnCalcFields = [this](TDataSet&) { table1CalcFields(); };

  // The header controls edit the list's current header.
  TDataSource& header = *list_.Datasource1;
  const struct {
    TDBEdit* edit;
    const char* field;
    int length;
  } edits[] = {{DBEvevokod, "AVKOD", 5},   {DBEvevonev, "AVNEV1", 50}, {DBEvevoirszam, "AVIRSZAM", 4},
               {dbevevovaros, "AVVAROS", 30}, {DBEvevocim, "AVCIM", 25}, {Dbe_rendmod, "RENDMOD", 10},
               {edalap, "SZAMLFT", 0},     {edafa, "AFA_ERTEK", 0},    {edmindosszesen, "MINDOSSZESEN", 0}};
  for (const auto& e : edits) {
    BindData(*e.edit, header, e.field);
    if (e.length > 0) e.edit->SetMaxLength(e.length);
  }
  BindData(*DBcfizmod, header, "FIZMOD");
  DBcfizmod->SetItems({TransferMode, Teladasok::CashMode, "Bankkártya"});
  for (TDateBox* box : {dbeteljdat, dbeszamlakelte, dbefizhat}) box->CalendarCaption = "";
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
  columns[colSzertek].DisplayFormat = "0.00";
  DBGrid1->SetColumns(columns);
  DBGrid1->SetShowTitles(true);
  DBGrid1->SetShowIndicator(true);
  DBGrid1->SetDataSource(Datasource1);
  DBGrid1->OnCellClick = [this](int column) { RunGuarded([this, column] { DBGrid1CellClick(column); }); };
  DBGrid1->OnColExit = [this](int column) { RunGuarded([this, column] { DBGrid1ColExit(column); }); };

  OnClick(BitBtn3, [this] { BitBtn3Click(); });
  OnClick(BitBtn1, [this] { BitBtn1Click(); });
  OnClick(BitBtn2, [this] { BitBtn2Click(); });
  OnClick(BBTmennyi, [this] { BBTmennyiClick(); });
  platform::OnKeyPress(ed_vonalkod, [this](char32_t& key) {
    RunGuarded([this, &key] { ed_vonalkodKeyPress(key); });
  });
  const struct {
    TDateBox* box;
    void (Tszamlaimp1::*handler)();
  } dates[] = {{dbeteljdat, &Tszamlaimp1::dbeteljdatExit},
               {dbeszamlakelte, &Tszamlaimp1::dbeszamlakelteExit},
               {dbefizhat, &Tszamlaimp1::dbefizhatExit}};
  for (const auto& d : dates) {
    OnExit(d.box->Editor(), [this, handler = d.handler] {
      RunGuarded([this, handler] { (this->*handler)(); });
      return true;
    });
  }
  OnActivate = [this] { RunGuarded([this] { FormActivate(); }); };
  // Closing by the window frame is a cancel: accepting would store the blank rows untotalled.
  OnClose = [this] {
    if (!finished_) list_.editMode = "xxx";
  };

  FormCreate();
  Panel1->setFocus();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

Tszamlaimp1::~Tszamlaimp1() = default;

dbf::TDbfTable& Tszamlaimp1::Header() { return *list_.table1; }

void Tszamlaimp1::AddCurrencyControls() {
  auto* grid = static_cast<QGridLayout*>(Panel4->layout());
  TDataSource& header = *list_.Datasource1;
  ed_nyelv = new TDBComboBox(Panel4);
  ed_nyelv->setObjectName("ed_nyelv");
  ed_arfolyam = new TDBEdit(Panel4);
  ed_arfolyam->setObjectName("ed_arfolyam");
  ed_arfolyam1 = new TDBEdit(Panel4);
  ed_arfolyam1->setObjectName("ed_arfolyam1");
  ed_bank = new TDBComboBox(Panel4);
  ed_bank->setObjectName("ed_bank");
  ed_bank->setMinimumWidth(500);
  const struct {
    QWidget* control;
    const char* label;
  } row[] = {{ed_nyelv, "Nyelv"}, {ed_arfolyam, "Árfolyam"}, {ed_arfolyam1, "Devizakód"}, {ed_bank, "Bankszámlaszám"}};
  int column = 0;
  for (const auto& r : row) {
    grid->addWidget(new QLabel(QString::fromUtf8(r.label), Panel4), 2, column);
    grid->addWidget(r.control, 3, column, 1, r.control == ed_bank ? 2 : 1);
    ++column;
  }
  BindData(*ed_nyelv, header, "NYELV");
  ed_nyelv->SetItems({Teladasok::DefaultLanguage, "Német"});
  BindData(*ed_arfolyam, header, "ARFOLYAM");
  BindData(*ed_arfolyam1, header, "DEVIZAKOD");
  ed_arfolyam1->SetMaxLength(6);
  BindData(*ed_bank, header, "BANK");
  Panel4->setMinimumHeight(115);
}

void Tszamlaimp1::FormCreate() {
  ApplyAppColours(this, AppColours);
  DBGrid1->SetColours(AppColours[5], AppColours[6], AppColours[7]);
  L_nev->setText(QString::fromStdString(SettingsCache.TULAJDONOS));
  L_cim->setText(QString::fromStdString(SettingsCache.CIM));
  L_irszam->setText(QString::fromStdString(SettingsCache.IRSZAM));
  L_adoszam->setText(QString::fromStdString(SettingsCache.ADOSZAM));
  if (ed_bank) {
    ed_bank->SetItems({});
    ed_bank->SetText("");
    ed_bank->SetItems({SettingsCache.EUBANK});
  }
}

void Tszamlaimp1::LoadDateBoxes() {
  dbeszamlakelte->SetText(Text(Header(), "DATUM"));
  dbeteljdat->SetText(Text(Header(), "TELJ_DAT"));
  dbefizhat->SetText(Text(Header(), "FIZ_HAT"));
}

void Tszamlaimp1::FormActivate() {
  if (list_.editMode != "INS" && fugyfelek)
    fugyfelek->table1->Locate("kod", Value(Text(Header(), "AVKOD")), AppLocateOptions);
  LoadDateBoxes();
}

void Tszamlaimp1::dbeteljdatExit() { Header().FieldByName("TELJ_DAT")->SetAsString(dbeteljdat->Text()); }
void Tszamlaimp1::dbeszamlakelteExit() { Header().FieldByName("DATUM")->SetAsString(dbeszamlakelte->Text()); }
void Tszamlaimp1::dbefizhatExit() { Header().FieldByName("FIZ_HAT")->SetAsString(dbefizhat->Text()); }

void Tszamlaimp1::BitBtn3Click() {
  Tfugyfelek& picker = *fugyfelek;
  picker.button2->setText("Kiválaszt");
  picker.button3->setVisible(true);
  struct TRestore {
    Tfugyfelek& picker;
    ~TRestore() {
      picker.button2->setText("Bezárás");
      picker.button3->setVisible(false);
    }
  };
  {
    TRestore restore{picker};
    picker.ShowModal();
  }
  const std::string picked = picker.betuk->text().toStdString();
  picker.betuk->clear();
  if (picked != "xxx") {
    TDataSet& customer = *picker.table1;
    dbf::TDbfTable& header = Header();
    const struct {
      const char* to;
      const char* from;
    } copies[] = {{"AVKOD", "KOD"}, {"AVNEV1", "NEV1"}, {"AVNEV2", "NEV2"}, {"AVCIM", "CIM"},
                  {"AVIRSZAM", "IRSZAM"}, {"AVVAROS", "VAROS"}, {"AVADOSZAM", "ADOSZAM"}};
    for (const auto& c : copies) SetDeclaredText(*header.FieldByName(c.to), Text(customer, c.from));
    const std::string mode = Text(customer, "FIZMOD");
    if (!mode.empty()) {
      header.FieldByName("FIZMOD")->SetAsString(mode);
      DBcfizmod->SetText(mode);
    }
    if (DBcfizmod->Text() == TransferMode) {
      const TDateTime due = StrToDate(dbeszamlakelte->Text()) + customer.FieldByName("ATUT_HAT")->AsInteger();
      header.FieldByName("FIZ_HAT")->SetAsString(DateToStr(due));
      dbefizhat->SetText(DateToStr(due));
    }
  }
  LoadDateBoxes();
  Dbe_rendmod->setFocus();
}

void Tszamlaimp1::BitBtn1Click() {
  BBTmennyiClick();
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
  finished_ = true;
  Close();
}

void Tszamlaimp1::BitBtn2Click() {
  list_.editMode = "xxx";
  finished_ = true;
  Close();
}

void Tszamlaimp1::BBTmennyiClick() {
  const std::string number = Text(Header(), "KOD");
  std::vector<TInvoiceLine> lines;
  {
    const TBookmark place = table1->GetBookmark();
    TControlsDisabled quiet(*table1);
    for (table1->First(); !table1->Eof(); table1->Next()) {
      table1->Edit();
      table1->FieldByName("KOD")->SetAsString(number);
      lines.push_back(LineOf(*table1));
      table1->Post();
    }
    table1->GotoBookmark(place);
  }
  dbf::TDbfTable& header = Header();
  WriteTotals(header, ComputeTotals(lines, HeaderRules(header, list_.Side().Foreign, SettingsCache.LOGIKA4)));
}

void Tszamlaimp1::table1CalcFields() {
  TDataSet& t = *table1;
  t.FieldByName("ssz")->SetAsInteger(table1->RecNo());
  t.FieldByName("szertek")->SetAsFloat(LineOf(t).Value().ToDouble());
  t.FieldByName("itjugrato")->SetAsString(">");
}

void Tszamlaimp1::ArticleFill(TDataSet& article) {
  table1->Edit();
  table1->FieldByName("NEV")->SetAsString(Text(article, "NEV"));
  table1->FieldByName("ITJ")->SetAsString(Text(article, "ITJSZTJ"));
  table1->FieldByName("AFA")->SetAsInteger(StrToIntOrRaise(Text(article, "AFA")));
  table1->FieldByName("KESZLET")->SetAsFloat(1);
  table1->FieldByName("MEGYSEG")->SetAsString(Text(article, "MEGYSEG"));
  table1->FieldByName("CIKKSZAM")->SetAsString(Text(article, "KOD"));
  table1->FieldByName("KOD")->SetAsString(Text(Header(), "KOD"));
  table1->FieldByName("EGYSEGAR")->SetAsFloat(article.FieldByName("ELADAR")->AsFloat());
  table1->Post();
}

void Tszamlaimp1::PickArticle() {
  Tfforaktar& picker = *fforaktar;
  picker.button1->setText("Kiválasztás");
  picker.button3->setVisible(true);
  struct TRestore {
    Tfforaktar& picker;
    ~TRestore() {
      picker.button1->setText("Bezárás");
      picker.button3->setVisible(false);
    }
  } restore{picker};
  picker.ShowModal();
}

void Tszamlaimp1::DBGrid1CellClick(int column) {
  if (column == colItj) {
    Titjsztj& list = *itjsztj;
    table1->Edit();
    const std::string current = Text(*table1, "ITJ");
    if (!current.empty()) list.betuk->setText(QString::fromStdString(current));
    list.ShowModal();
    if (list.betuk->text() != "xxx") table1->FieldByName("ITJ")->SetAsString(Text(*list.table1, "KOD"));
    table1->Post();
    list.betuk->clear();
  }
  if (column == colCikkszam) {
    DBGrid1->SetSelectedIndex(colNev);
    const std::string current = Text(*table1, "CIKKSZAM");
    if (!current.empty()) fforaktar->betuk->setText(QString::fromStdString(current));
    PickArticle();
    if (fforaktar->betuk->text() != "xxx") ArticleFill(*fforaktar->table1);
    fforaktar->betuk->clear();
    DBGrid1->SetSelectedIndex(colKeszlet);
  }
}

void Tszamlaimp1::DBGrid1ColExit(int column) {
  if (column == colEgysegar) BBTmennyiClick();
}

void Tszamlaimp1::ed_vonalkodKeyPress(char32_t& key) {
  if (key != 13) return;
  key = 0;
  // A Hungarian keyboard layout types "ö" where a scanner sends the digit 0.
  std::string code = ed_vonalkod->text().toStdString();
  for (size_t at = code.find("ö"); at != std::string::npos; at = code.find("ö", at + 1))
    code.replace(at, std::string("ö").size(), "0");
  ed_vonalkod->setText(QString::fromStdString(code));
  ed_vonalkod->repaint();

  dbf::TDbfTable& articles = *adat->tcikktorzs;
  articles.Open();
  TCloseTable closeArticles(articles);
  if (articles.Locate("VONALKOD", Value(code), 0)) {
    table1->First();
    while (!table1->Eof() && !Text(*table1, "CIKKSZAM").empty()) table1->Next();
    if (!table1->Eof()) {
      ArticleFill(articles);
      ed_vonalkod->clear();
      DBGrid1->SetSelectedIndex(colKeszlet);
      DBGrid1->setFocus();
    }
  } else {
    ShowMessage(UnknownBarcodeText);
    ed_vonalkod->clear();
  }
}

}  // namespace app
