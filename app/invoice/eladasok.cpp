#include "app/invoice/eladasok.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "app/common/app_state.h"
#include "app/common/invoice_clearing.h"
#include "app/data/main_tables.h"
#include "app/invoice/invoice_support.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/invoice/szamlaimp1.h"
#include "app/lists/list_support.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/record_dialog.h"
#include "platform/ui/user_texts.h"
#include "ui_eladasok.h"
#include "ui_szamlaimp1.h"

namespace app {

Teladasok* eladasok = nullptr;
Teladasok* eladasok_deviza = nullptr;

namespace {

using namespace platform;

const TInvoiceSide kDomestic{&eladasok,   &szamlaimp1, "Teladasok", "Tszamlaimp1",
                             "Kiállított számlák növekvő sorrendben", "szamla.lrf", "Számla",
                             "Számla tételeit megjelenítő ablak", false};
const TInvoiceSide kForeign{&eladasok_deviza, &szamlaimp1_deviza, "Teladasok_deviza", "Tszamlaimp1_deviza",
                            "Devizás számlák növekvő sorrendben", "szamla_en.lrf", "Számla/Invoice",
                            "Devizás számla tételeit megjelenítő ablak", true};

std::string Text(TDataSet& table, const char* field) { return table.FieldByName(field)->AsString(); }

}  // namespace

const TInvoiceSide& DomesticInvoiceSide() { return kDomestic; }
const TInvoiceSide& ForeignInvoiceSide() { return kForeign; }

Teladasok::Teladasok(const TInvoiceSide& side, QWidget* parent)
    : TForm(parent), datumkeres(EncodeDate(2009, 12, 19)), side_(side), ui_(std::make_unique<Ui::Teladasok>()) {
  SetInstance(*side_.Instance);
  ui_->setupUi(this);
  setObjectName(side_.ListClass);
  SetCaption(side_.ListCaption);
  ui_->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  ui_->BitBtn4->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  ui_->BitBtn6->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  ui_->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  ui_->BitBtn7->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  // Datasource1 before the detail tables: their master link finds it by name.
  table1 = &MakeTable(side_.ListClass, "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  table2 = &MakeTable(side_.ListClass, "table2", components_);
  Datasource2 = &components_.AddDataSource("Datasource2", table2);
  table3 = &MakeTable(side_.ListClass, "table3", components_);
  Datasource3 = &components_.AddDataSource("Datasource3", table3);
  table1->OnCalcFields = [this](TDataSet&) { table1CalcFields(); };
  table1->AfterEdit = [this](TDataSet& header) { taken_ = StateOf(header); };
  table2->OnCalcFields = [this](TDataSet&) { table2CalcFields(); };
  // Putting an empty list into edit state appends a blank header (the note's navigator,
  // typing into the payment box): such a header is never stored.
  table1->BeforePost = [](TDataSet& header) {
    if (TrimBlanks(header.FieldByName("KOD")->AsString()).empty()) throw Exception(NoNumberText);
  };
  numbers_ = &MakeTable(side_.ListClass, "table1", lookup_);
  numbers_->SetIndexName("kod");
  // The stored lines of every header in "kod" order, for the list's figures (table2 holds the
  // current invoice's only); open before the headers, whose figures come from it.
  lines_ = &MakeTable(side_.ListClass, "table2", lookup_);

  // The gross and the VAT as the paper shows them, in the invoice's unit.
  const std::string amount = side_.Foreign ? "0.00" : "0";
  SetupListGrid(*ui_->DBGrid2, *Datasource1,
                {{"KOD", "Számlaszám", 90},
                 {"AVKOD", "Vevő", 50},
                 {"AVNEV1", "Neve", 200},
                 {"brutto_ertek", "Bruttó érték", 100, amount},
                 {"afa_osszesen", "ÁFA értéke", 90, amount},
                 {"LEZARVA", "L", 20},
                 {"POTL_FT", "P", 30},
                 {"cteljesitve", "F", 20},
                 {"FIZMOD", "Fiz.módja", 80},
                 {"DATUM", "Kelt", 80},
                 {"TELJ_DAT", "Telj.dat.", 80}});
  // The buyer's name gives way before the dates run off the grid.
  std::vector<TColumn> listColumns = ui_->DBGrid2->Columns();
  listColumns[2].GivesWay = true;
  ui_->DBGrid2->SetColumns(listColumns);
  SetupListGrid(*ui_->DBGrid3, *Datasource1,
                {{"KOD", "Számlaszám", 90},
                 {"brutto_ertek", "Bruttó érték", 100, amount},
                 {"afa_osszesen", "ÁFA értéke", 90, amount},
                 {"ALAP0", "ALAP0", 90},
                 {"ALAP5", "ALAP5", 90},
                 {"ALAP18", "ALAP18", 90},
                 {"ALAP25", "ALAP25", 90}});
  SetupListGrid(*ui_->DBGrid1, *Datasource2,
                {{"CIKKSZAM", "Cikksz.", 60}, {"NEV", "Megnevezése", 300}, {"KESZLET", "Elad. me.", 70},
                 {"MEGYSEG", "m.e.", 40}, {"AFA", "ÁFA%", 40}, {"EGYSEGAR", "Egységár", 90}, {"ertek", "Értéke", 100}});
  {
    // Each figure column as wide as its widest figure, the value with its currency; the name
    // gives way first.
    std::vector<TColumn> lineColumns = ui_->DBGrid1->Columns();
    lineColumns[1].GivesWay = true;
    lineColumns[2].WidestText = WidestFigure(8);
    lineColumns[3].WidestText = WidestUnit;
    lineColumns[5].WidestText = WidestFigure(8);
    lineColumns[6].WidestText =
        WidestFigure(2, side_.Foreign ? std::string(WidestCurrencyCode) : FormatSettings().CurrencyString);
    ui_->DBGrid1->SetColumns(lineColumns);
  }
  BindData(*ui_->DBMemo1, *Datasource1, "MEGJEGYZES");
  ui_->DBNavigator2->SetDataSource(Datasource1);
  ui_->DBNavigator2->SetVisibleButtons({nbEdit, nbPost, nbCancel, nbRefresh});
  BindData(*ui_->DBE_teljesitve, *Datasource1, "STELJESITVE");
  ui_->DBE_teljesitve->SetMaxLength(12);

  OnClick(ui_->BitBtn2, [this] { BitBtn2Click(); });
  OnClick(ui_->BitBtn4, [this] { BitBtn4Click(); });
  OnClick(ui_->BitBtn7, [this] { BitBtn7Click(); });
  OnClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
  OnClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
  OnClick(ui_->BitBtn6, [this] { BitBtn6Click(); });
  frDBDataSet1.SetDataSet(table1);
  frDBDataSet2.SetDataSet(table2);
  OnEnter(ui_->DBE_teljesitve, [this] { DBE_teljesitveEnter(); });
  OnExit(ui_->DBE_teljesitve, [this] {
    bool leave = true;
    RunGuarded([this, &leave] { leave = DBE_teljesitveExit(); });
    return leave;
  });

  // A clearing that ended half-way is completed before the list reads the tables, and said;
  // while it cannot be, the list does not open: it would show half-emptied tables as whole.
  SettleInvoiceClearingBeforeUse();
  // A store that ended half-way is settled before the list reads the tables, and said.
  ShowSettlement(SettleInvoiceStoreLocked(side_.ListClass, 0));
  // A list open all day meets a store that ended half-way elsewhere when it next takes an
  // invoice: settled before the invoice is read under its lock. The invoice as the list
  // showed it is kept first, for the decisions taken on it as read under the lock.
  table1->BeforeEdit = [this](TDataSet& header) {
    shown_ = StateOf(header);
    SettleInterruptedStore();
  };
  lines_->Open();
  components_.OpenAtCreation();
  FormCreate();
  ui_->betuk->setFocus();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

Teladasok::~Teladasok() = default;

void Teladasok::FormCreate() {
  ApplyAppColours(this, AppColours);
  for (TDBGrid* grid : {ui_->DBGrid1, ui_->DBGrid2}) grid->SetColours(AppColours[5], AppColours[6], AppColours[7]);
  // The finance grid and the note keep the colours of the form description.
  ui_->DBGrid3->SetColours(0xD8D8D8, AppColours[6], AppColours[7]);
  SetBackgroundColor(ui_->DBMemo1, 0xCFCFCF);
}

void Teladasok::table1CalcFields() {
  TDataSet& t = *table1;
  // The list's figures are the paper's: the invoice's stored lines totalled by the rules it
  // was issued by, each rate converted to forints on its own. The header's own totals cannot
  // serve: an older foreign-currency table keeps net and VAT in whole units, and a rate
  // without a base field (27, or 20 of old invoices) is in no field of its own. An invoice
  // being entered shows its stored lines until it is stored.
  const TTotalsRules rules = HeaderRules(t, side_.Foreign, SettingsCache.LOGIKA4);
  const TInvoiceTotals totals =
      lines_->Active() ? ComputeTotals(LinesOf(*lines_, Text(t, "KOD")), rules) : TInvoiceTotals{};
  t.FieldByName("brutto_ertek")->SetAsFloat(totals.gross.ToDouble());
  t.FieldByName("afa_osszesen")->SetAsFloat(totals.vat.ToDouble());
  for (const TVatRate& r : VatRates()) {
    const std::string rate = std::to_string(r.rate);
    const TDecimal base = totals.BaseOf(r.rate);
    const TDecimal vat = VatOf(base, r.rate, rules.places);
    if (TField* f = t.FindField("afa" + rate)) f->SetAsFloat(vat.ToDouble());
    if (TField* f = t.FindField("ossz" + rate)) f->SetAsFloat((base + vat).ToDouble());
  }
  // An empty date reads as day 0 (1899.12.30): only a real payment date begins with "2".
  const std::string paid = DateToStr(t.FieldByName("TELJESITVE")->AsDateTime());
  const bool marked = (!paid.empty() && paid[0] == '2') || IsCashPayment(Text(t, "FIZMOD"));
  t.FieldByName("cteljesitve")->SetAsString(marked ? "F" : "");
  if (side_.Foreign) {
    t.FieldByName("szamlft_ft")->SetAsFloat(totals.netHuf.ToDouble());
    t.FieldByName("afa_ertek_ft")->SetAsFloat(totals.vatHuf.ToDouble());
    t.FieldByName("brutto_ertek_ft")->SetAsFloat(totals.grossHuf.ToDouble());
    // mindosszesen_ft is never computed: the template finds it empty.
  }
}

void Teladasok::table2CalcFields() {
  TDataSet& t = *table2;
  const TInvoiceLine line = LineOf(t);
  t.FieldByName("ertek")->SetAsFloat(line.Value().ToDouble());
  t.FieldByName("brutto_ertek")->SetAsFloat(line.Gross().ToDouble());
  t.FieldByName("cafa")->SetAsString(VatRateLabel(line.rate));
  if (side_.Foreign) {
    // The lines' money is the invoice's own currency, not the forint.
    const std::string code = TrimBlanks(Text(*table1, "DEVIZAKOD"));
    for (const char* name : {"ertek", "brutto_ertek"})
      if (auto* money = dynamic_cast<TFloatField*>(t.FieldByName(name))) money->SetOwnCurrency(code);
  }
}

std::string Teladasok::NextInvoiceNumber() {
  const std::string year = SharedBusinessYear();
  table1->Last();
  const bool none = table1->Bof() && table1->Eof();
  return app::NextInvoiceNumber(year, none ? "" : Text(*table1, "KOD"));
}

bool Teladasok::HasInvoice() {
  return table1->Active() && !table1->IsEmpty() && table1->State() != dsInsert &&
         !TrimBlanks(Text(*table1, "KOD")).empty();
}

std::unique_ptr<TTableMark> Teladasok::OwnWorkTable() {
  if (!table3->Active()) table3->Open();
  auto mark = std::make_unique<TTableMark>(*table3, 0);
  if (mark->Held()) return mark;
  ShowMessage(EntryElsewhereText);
  return nullptr;
}

void Teladasok::BitBtn2Click() {
  // The work table is this entry's from before it is emptied until the entry ends.
  const auto owned = OwnWorkTable();
  if (!owned) return;
  table3->RemoveAllRecords();
  for (int i = 0; i < WorkRows; ++i) {
    table3->Append();
    table3->Post();
  }
  editMode = "INS";
  auto form = std::make_unique<Tszamlaimp1>(*this);
  // The number shown while the invoice is entered; the one it is stored under is decided
  // again when it is stored.
  const std::string number = NextInvoiceNumber();
  // The sequence follows the highest number in text order; a business year set back, or a
  // sequence past 99999, would hand out a number that exists or does not fit: the lines of
  // another invoice would be replaced under it.
  if (number.size() > InvoiceNumberLength || table1->Locate("KOD", Value(number), 0)) {
    ShowMessage("A következő számlaszám (" + number + ") már foglalt vagy túl hosszú; ellenőrizze az üzleti évet.");
    return;
  }
  table1->Append();
  table1->FieldByName("KOD")->SetAsString(number);
  table1->FieldByName("EGYEDIVEVO")->SetAsBoolean(true);
  form->Controls().DBcfizmod->SetText(CashMode);
  table1->FieldByName("FIZMOD")->SetAsString(CashMode);
  const std::string today = DateToStr(Date());
  table1->FieldByName("DATUM")->SetAsString(today);
  table1->FieldByName("FIZ_HAT")->SetAsString(today);
  table1->FieldByName("TELJ_DAT")->SetAsString(today);
  if (side_.Foreign) {
    table1->FieldByName("NYELV")->SetAsString(DefaultLanguage);
    table1->FieldByName("ARFOLYAM")->SetAsFloat(1);
    SetDeclaredText(*table1->FieldByName("BANK"), SettingsCache.EUBANK);
  }
  RunEntry(std::move(form));
}

void Teladasok::BitBtn4Click() {
  if (!HasInvoice()) {
    ShowMessage(NoInvoiceText);
    return;
  }
  if (Text(*table1, "LEZARVA") == "L") {
    ShowMessage(LockedText);
    return;
  }
  const auto owned = OwnWorkTable();
  if (!owned) return;
  if (!TakeInvoice(ChangeHeldElsewhereText)) return;
  TCancelUnlessPosted cancelOnError(*table1);
  // The list may have read the invoice before another workstation printed it.
  if (Text(*table1, "LEZARVA") == "L") {
    GiveUpInvoice(LockedText);
    return;
  }
  editMode = "MOD";
  tetelbeolv();
  RunEntry(std::make_unique<Tszamlaimp1>(*this));
}

void Teladasok::RunEntry(std::unique_ptr<Tszamlaimp1> form) {
  TCancelUnlessPosted cancelOnError(*table1);
  entry = form.get();
  struct TForget {
    Tszamlaimp1*& entry;
    ~TForget() { entry = nullptr; }
  } forget{entry};

  form->table1->Open();
  for (;;) {
    form->ShowModal();
    if (editMode == "xxx") {
      table1->Cancel();
      return;
    }
    try {
      StoreEntry();
      return;
    } catch (const std::exception& error) {
      // A header that was stored is reported as it stands (its old lines kept). Otherwise
      // nothing of the entry is given up: the header is still in insert or edit state and
      // the work rows are as "Kész" left them, so the form opens again on them.
      if (table1->State() != dsInsert && table1->State() != dsEdit) throw;
      Dialogs().ShowError(NotStoredText, UserText(error));
      // "Kész" dropped the rows without a quantity: the form opens again as it was, with
      // its empty rows to type into.
      RecallDroppedRows(*form->table1);
    }
  }
}

void Teladasok::StoreEntry() {
  // A clearing that ended half-way after this list opened is not completed under it.
  RefuseWhileInvoiceClearingLies();
  // Workstations that store an invoice at the same moment store one after the other: a new
  // number is checked and the header appended while the lock is held, and a backup, which
  // holds it too, never archives a header without its lines.
  const auto numbering = std::make_unique<TTableMark>(*table1, NumberingWaitMs);
  if (!numbering->Held())
    throw Exception(
        "Egy másik munkahelyen éppen számlát tárolnak vagy adatmentést készítenek; próbálja újra, ha ott "
        "befejezték.");
  // A store that ended half-way elsewhere is settled first: its journal speaks of the tables
  // as they stood when it began.
  SaySettled(SettleInvoiceStore(side_.ListClass));
  if (table1->State() == dsInsert) AssignFreeNumber();
  if (IsCashPayment(Text(*table1, "FIZMOD"))) {
    // A cash invoice is paid on its invoice date.
    const TDateTime paid = StrToDate(Text(*table1, "DATUM"));
    table1->FieldByName("TELJESITVE")->SetAsDateTime(paid);
    table1->FieldByName("STELJESITVE")->SetAsString(DateToStr(paid));
  }
  // Its payable is rounded to cash as the setting says now, on the original and every copy.
  KeepCashRounding(*table1, IssueRules(*table1, side_.Foreign, SettingsCache.LOGIKA4));
  // The header as its post writes it, with what the controls bound to it hold: the journal
  // must hold the very record.
  table1->UpdateRecord();
  TInvoiceStore store(side_.ListClass);
  store.Begin(Text(*table1, "KOD"), table1->State() == dsEdit ? table1->PhysicalRecordNumber() : 0,
              RecordImageOf(*table1));
  tetelki(store);
  try {
    store.Run([this] { table1->Post(); });
  } catch (const EInvoiceStoreInterrupted&) {
    // Neither stored nor undone: the entry cannot go on, and the header's lock goes, so that
    // the next settling can end the store.
    table1->Cancel();
    throw;
  }
  entry->table1->Close();
  table2->First();
  // The list's figures come from the stored lines, which are new now.
  table1->Refresh();
}

void Teladasok::SaySettled(const TStoreSettlement& settled) {
  if (settled.Blocks()) throw Exception(settled.Message() + "\n" + settled.Detail);
  const std::string text = settled.Message();
  if (!text.empty()) ShowMessage(text);
}

void Teladasok::SettleInterruptedStore() {
  RefuseWhileInvoiceClearingLies();
  const TStoreSettlement settled = SettleInvoiceStoreLocked(side_.ListClass, 0);
  // A journal that stays (said when the list opened) keeps back only its own invoice: the
  // others are whole.
  if (settled.Blocks() && settled.Number != TrimBlanks(Text(*table1, "KOD"))) return;
  SaySettled(settled);
}

void Teladasok::AssignFreeNumber() {
  const std::string shown = Text(*table1, "KOD");
  numbers_->Open();
  struct TCloseNumbers {
    dbf::TDbfTable& table;
    ~TCloseNumbers() {
      try {
        table.Close();
      } catch (...) {
      }
    }
  } closeNumbers{*numbers_};
  const std::string year = SharedBusinessYear();
  numbers_->Last();
  const bool none = numbers_->Bof() && numbers_->Eof();
  const std::string number = app::NextInvoiceNumber(year, none ? "" : Text(*numbers_, "KOD"));
  if (number.size() > InvoiceNumberLength || numbers_->Locate("KOD", Value(number), 0))
    throw Exception("A következő számlaszám (" + number + ") már foglalt vagy túl hosszú; ellenőrizze az üzleti évet.");
  if (number == shown) return;
  table1->FieldByName("KOD")->SetAsString(number);
  if (shown.rfind(year + "-", 0) != 0)
    ShowMessage("A számla a(z) " + number + " számot kapta, mert az aktuális év közben " + year + " lett.");
  else
    ShowMessage("A számla a(z) " + number + " számot kapta, mert a(z) " + shown +
                " számot közben egy másik munkahelyen kiadták.");
}

void Teladasok::tetelki(TInvoiceStore& store) {
  // Each line under the header's number (the work rows carry the number that was shown
  // while they were entered).
  const std::string number = Text(*table1, "KOD");
  const std::string date = Text(*table1, "DATUM");
  dbf::TDbfTable& work = *entry->table1;
  for (work.First(); !work.Eof(); work.Next()) {
    store.AddLine([&](TDataSet& line) {
      line.FieldByName("KOD")->SetAsString(number);
      for (const char* field : {"NEV", "ITJ", "AVKOD", "CIKKSZAM", "MEGYSEG"})
        SetDeclaredText(*line.FieldByName(field), Text(work, field));
      line.FieldByName("AFA")->SetAsInteger(work.FieldByName("AFA")->AsInteger());
      // As text: every stored digit goes over, as it is.
      line.FieldByName("EGYSEGAR")->SetAsString(Text(work, "EGYSEGAR"));
      line.FieldByName("KESZLET")->SetAsString(Text(work, "KESZLET"));
      line.FieldByName("DATUM")->SetAsString(date);
    });
  }
}

void Teladasok::tetelbeolv() {
  if (!table3->Active()) table3->Open();
  table3->RemoveAllRecords();
  const std::string number = Text(*table1, "KOD");
  // The lines are counted as they are copied: the record count of a key range is an estimate.
  int rows = 0;
  for (table2->First(); !table2->Eof() && Text(*table2, "KOD") == number; table2->Next(), ++rows) {
    table3->Append();
    for (const char* field : {"KOD", "NEV", "ITJ", "AVKOD", "SORSZAM", "CIKKSZAM", "MEGYSEG"})
      table3->FieldByName(field)->SetAsString(Text(*table2, field));
    table3->FieldByName("AFA")->SetAsInteger(table2->FieldByName("AFA")->AsInteger());
    table3->FieldByName("EGYSEGAR")->SetAsFloat(table2->FieldByName("EGYSEGAR")->AsFloat());
    table3->FieldByName("KESZLET")->SetAsFloat(table2->FieldByName("KESZLET")->AsFloat());
    table3->Post();
  }
  for (; rows < WorkRows; ++rows) {
    table3->Append();
    table3->FieldByName("KOD")->SetAsString(number);
    table3->Post();
  }
  table3->First();
}

Teladasok::THeaderState Teladasok::StateOf(TDataSet& header) {
  return {Text(header, "KOD"), Text(header, "STELJESITVE"), header.FieldByName("TELJESITVE")->AsDateTime()};
}

bool Teladasok::TakeInvoice(const char* heldText) {
  try {
    table1->Edit();
  } catch (const std::exception& error) {
    if (!IsEverydayEvent(error)) throw;
    table1->Refresh();
    ShowMessage(heldText);
    return false;
  }
  return TakenAsShown();
}

bool Teladasok::TakenAsShown() {
  if (!table1->IsRecordDeleted() && taken_.number == shown_.number) return true;
  GiveUpInvoice(InvoiceGoneText);
  return false;
}

void Teladasok::GiveUpInvoice(const std::string& why) {
  // The lock goes before the user reads why.
  table1->Cancel();
  table1->Refresh();
  ShowMessage(why);
}

namespace {

// A payment as the user reads it: its text, and its date unless it is none (an unpaid
// invoice holds no date or the fallback 1900.01.01).
std::string PaymentOf(const std::string& text, double date) {
  return TrimBlanks(text) + "|" + (date > EncodeDate(1900, 1, 1) ? DateToStr(date) : "");
}

}  // namespace

bool Teladasok::PaymentAsShown() {
  if (PaymentOf(taken_.paymentText, taken_.paymentDate) == PaymentOf(shown_.paymentText, shown_.paymentDate))
    return true;
  const std::string stored = TrimBlanks(taken_.paymentText);
  GiveUpInvoice(std::string(PaymentChangedText) +
                (stored.empty() ? "\rA számla most kifizetetlen." : "\rA tárolt fizetési dátum: " + stored + ".") +
                "\rHa mégis módosítani kell, adja meg újra.");
  return false;
}

void Teladasok::RecallDroppedRows(dbf::TDbfTable& work) {
  // The work table was emptied when this entry began: every deleted row in it is one that
  // "Kész" dropped.
  work.SetShowDeleted(true);
  struct THideDeleted {
    dbf::TDbfTable& work;
    ~THideDeleted() {
      try {
        work.SetShowDeleted(false);
      } catch (...) {
      }
    }
  } hideDeleted{work};
  for (work.First(); !work.Eof(); work.Next()) {
    if (!work.IsRecordDeleted()) continue;
    work.RecallRecord();
    work.Post();
  }
  work.SetShowDeleted(false);
  work.First();
}

void Teladasok::BitBtn7Click() {
  if (!HasInvoice()) {
    ShowMessage(NoInvoiceText);
    return;
  }
  datumkeres = Date();
  if (!Dialogs().ExecuteCalendar(datumkeres, "")) return;
  if (!TakeInvoice(PaymentHeldElsewhereText)) return;
  TCancelUnlessPosted cancelOnError(*table1);
  if (!PaymentAsShown()) return;
  table1->FieldByName("TELJESITVE")->SetAsDateTime(datumkeres);
  table1->FieldByName("STELJESITVE")->SetAsString(DateToStr(datumkeres));
  table1->Post();
}

void Teladasok::DBE_teljesitveEnter() {
  if (!table1->Active()) return;
  paymentAtEnter_.browsing = table1->State() == dsBrowse;
  paymentAtEnter_.text = Text(*table1, "STELJESITVE");
  paymentAtEnter_.date = table1->FieldByName("TELJESITVE")->AsDateTime();
}

bool Teladasok::DBE_teljesitveExit() {
  // Read before the edit state reloads the control from its field.
  const std::string typed = ui_->DBE_teljesitve->Text();
  if (!HasInvoice()) {
    // Typing into the box of an empty list started a blank header: it goes.
    if (table1->State() == dsInsert) {
      table1->Cancel();
      ShowMessage(NoInvoiceText);
    }
    return true;
  }
  if (paymentAtEnter_.browsing) {
    // Decided on the invoice as read under its lock: typing took it at the first key, or
    // it is taken now. The box showed what the list had read, maybe before another
    // workstation recorded a payment.
    if (table1->State() == dsBrowse) {
      if (!TakeInvoice(PaymentHeldElsewhereText)) return true;
    } else if (!TakenAsShown()) {
      return true;
    }
    if (!PaymentAsShown()) return true;
  }
  TDateTime paid = 0;
  const bool cleared = TrimBlanks(typed).empty();
  if (!cleared && !TryStrToDate(typed, paid)) {
    // What was stored stays: the edit goes back to it.
    if (paymentAtEnter_.browsing) {
      table1->Cancel();
      ui_->DBE_teljesitve->SetText(Text(*table1, "STELJESITVE"));
    } else {
      table1->FieldByName("STELJESITVE")->SetAsString(paymentAtEnter_.text);
      table1->FieldByName("TELJESITVE")->SetAsDateTime(paymentAtEnter_.date);
    }
    ShowMessage("Hibás fizetési dátum: " + typed + ". A dátumot éééé.hh.nn alakban adja meg; a számla fizetési adatai nem változtak.");
    return false;
  }
  table1->Edit();
  if (cleared) {
    table1->FieldByName("TELJESITVE")->SetAsDateTime(EncodeDate(1900, 1, 1));
    table1->FieldByName("STELJESITVE")->SetAsString("");
  } else {
    table1->FieldByName("TELJESITVE")->SetAsDateTime(paid);
    table1->FieldByName("STELJESITVE")->SetAsString(typed);
  }
  table1->Post();
  return true;
}

void Teladasok::BitBtn1Click() { Close(); }

void Teladasok::WritePrintParameters(const std::string& title) {
  dbf::TDbfTable& settings = *MainTables().table1;
  dbf::TDbfTable& parameters = *MainTables().tptabla;
  if (!settings.Active()) settings.Open();
  if (!parameters.Active()) parameters.Open();
  parameters.RemoveAllRecords();
  parameters.Append();

  const double printed = table1->FieldByName("POTL_FT")->AsFloat();
  const int32_t copies = SettingsCache.PELDANYSZ;
  const std::string copiesLine = "Készült " + std::to_string(copies) + " példányban.";
  std::string caption;
  std::string copiesRow;
  if (SettingsCache.LEPORELLO) {
    caption = printed == 0 ? " Eredeti példány." : FloatToStr(printed) + ". példány.";
    if (printed >= copies) caption = FloatToStr(printed + 1 - copies) + ". hiteles másolat.";
    copiesRow = copiesLine;
  } else {
    caption = copiesLine;
  }
  SetDeclaredText(*parameters.FieldByName("SOR1"), caption);
  SetDeclaredText(*parameters.FieldByName("SOR6"), copiesRow);
  SetDeclaredText(*parameters.FieldByName("SOR2"), SettingsCache.KELLKESES ? SettingsCache.K_SZOVEG : "");
  SetDeclaredText(*parameters.FieldByName("SOR4"), SettingsCache.KELLSZOVEG ? SettingsCache.SZ_SZOVEG : "");
  SetDeclaredText(*parameters.FieldByName("SOR5"), title);
  parameters.Post();
}

std::unique_ptr<TfrReport> Teladasok::MakeInvoiceReport() {
  auto report = std::make_unique<TfrReport>();
  report->AddDataSet(&frDBDataSet1);
  report->AddDataSet(&frDBDataSet2);
  report->AddTable("System", MainTables().table1);
  report->AddTable("ptabla", MainTables().tptabla);
  report->AddDataSet(&invoiceSummary.Rows());
  report->AddDataSet(&invoiceSummary.Totals());
  report->AddDataSet(&invoiceSummary.Rounding());
  report->LoadFromFile(side_.Template);
  invoiceSummary.Compute(*table2, HeaderRules(*table1, side_.Foreign, SettingsCache.LOGIKA4));
  return report;
}

namespace {

// The settings and print-parameter tables of the main window are closed and the report is
// freed when a print or preview ends, however it ends.
class TPrintCleanup {
 public:
  explicit TPrintCleanup(std::unique_ptr<TfrReport>& report) : report_(report) {}
  ~TPrintCleanup() {
    report_.reset();
    if (!mainTables) return;
    for (dbf::TDbfTable* table : {mainTables->table1, mainTables->tptabla}) {
      try {
        table->Close();
      } catch (...) {
        // The failure that ended the print is the one reported.
      }
    }
  }
  TPrintCleanup(const TPrintCleanup&) = delete;
  TPrintCleanup& operator=(const TPrintCleanup&) = delete;

 private:
  std::unique_ptr<TfrReport>& report_;
};

}  // namespace

void Teladasok::BitBtn3Click() {
  if (!HasInvoice()) {
    ShowMessage(NoInvoiceText);
    return;
  }
  // The invoice is taken before the paper comes out: a copy is never printed without being
  // counted, and the counter read under the lock is the one the caption shows.
  if (!TakeInvoice(PrintHeldElsewhereText)) return;
  TCancelUnlessPosted releaseUnlessCounted(*table1);
  TPrintCleanup cleanup(frReport1);
  WritePrintParameters(side_.PrintTitle);
  frReport1 = MakeInvoiceReport();
  frReport1->PrepareReport();
  PrintPrepared(*frReport1);
  table1->FieldByName("POTL_FT")->SetAsFloat(table1->FieldByName("POTL_FT")->AsFloat() + 1);
  table1->FieldByName("LEZARVA")->SetAsString("L");
  table1->Post();
}

void Teladasok::BitBtn6Click() {
  if (!HasInvoice()) {
    ShowMessage(NoInvoiceText);
    return;
  }
  SettleInterruptedStore();
  // The page and its copy caption as they stand now, not as the list read them.
  const std::string number = Text(*table1, "KOD");
  table1->Refresh();
  if (!HasInvoice() || Text(*table1, "KOD") != number) {
    ShowMessage(InvoiceGoneText);
    return;
  }
  TPrintCleanup cleanup(frReport1);
  WritePrintParameters(PreviewTitle);
  frReport1 = MakeInvoiceReport();
  frReport1->ShowReport();
}

void ShowDomesticInvoices() {
  Teladasok form;
  form.table1->Last();
  form.ShowModal();
}

void ShowForeignInvoices() {
  Teladasok form(ForeignInvoiceSide());
  form.table1->Last();
  form.ShowModal();
}

}  // namespace app
