#include "app/reports/forakkarton.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/common/app_state.h"
#include "app/common/invoice_clearing.h"
#include "app/common/invoice_store.h"
#include "app/data/data_module.h"
#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"
#include "platform/ui/dialogs.h"
#include "ui_forakkarton.h"

namespace app {

Tforakkarton* forakkarton = nullptr;

namespace {

using namespace platform;

// Closes the borrowed tables of adat however the build ends.
class TCloseTables {
 public:
  explicit TCloseTables(std::array<dbf::TDbfTable*, 4> tables) : tables_(tables) {}
  ~TCloseTables() {
    for (dbf::TDbfTable* table : tables_) {
      try {
        table->Close();
      } catch (...) {
        // Nothing is pending on these tables: they were only read.
      }
    }
  }
  TCloseTables(const TCloseTables&) = delete;
  TCloseTables& operator=(const TCloseTables&) = delete;

 private:
  std::array<dbf::TDbfTable*, 4> tables_;
};

// Keeps the grid quiet while the card is written.
class TQuietControls {
 public:
  explicit TQuietControls(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~TQuietControls() { dataSet_.EnableControls(); }
  TQuietControls(const TQuietControls&) = delete;
  TQuietControls& operator=(const TQuietControls&) = delete;

 private:
  TDataSet& dataSet_;
};

// Stored figures have eight decimals: the card adds them up in hundred-millionths.
constexpr size_t kPlaces = 8;
// Whole digits a figure may have to be added up: a sum of twenty-digit figures in
// hundred-millionths stays far inside 128 bits.
constexpr size_t kWholeDigits = 20;

// A stored figure in hundred-millionths: summed so, every stored digit counts (a double holds
// no more than 15 of them for sure). From the double only where the stored text is no plain
// decimal number; false for a figure beyond kWholeDigits whole digits.
bool Hundredmillionths(const TField& field, __int128& units) {
  if (std::string digits; field.StoredDigits(digits)) {
    TDecimalDigits number;
    if (digits.empty()) {
      units = 0;
      return true;
    }
    if (ParseDecimalDigits(digits, number)) {
      RoundDecimalDigits(number, kPlaces);
      if (number.whole.size() > kWholeDigits) return false;
      units = 0;
      for (char c : number.whole + number.fraction) units = units * 10 + (c - '0');
      if (number.negative) units = -units;
      return true;
    }
  }
  const long double value = field.AsFloat();
  if (!std::isfinite(value) || std::fabs(value) >= 1e20L) return false;
  units = static_cast<__int128>(std::llroundl(value * 1e8L));
  return true;
}

// Hundred-millionths as decimal digits ("-12.50000000").
std::string DigitsOf(__int128 units) {
  const bool negative = units < 0;
  __int128 magnitude = negative ? -units : units;
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  if (text.size() <= kPlaces) text.insert(0, kPlaces + 1 - text.size(), '0');
  text.insert(text.size() - kPlaces, ".");
  return negative ? "-" + text : text;
}

// A name as a shorter field can hold it: cut where it does not fit, with a "…" that shows so.
std::string NameFitting(const TField& field, const std::string& name) {
  const std::string whole = TrimTrailingBlanks(name);
  const size_t size = field.Size() > 0 ? static_cast<size_t>(field.Size()) : whole.size();
  if (whole.size() <= size) return whole;
  const std::string ellipsis = "…";
  if (size < ellipsis.size()) return Utf8Truncate(whole, size);
  return TrimTrailingBlanks(Utf8Truncate(whole, size - ellipsis.size())) + ellipsis;
}

}  // namespace

void FilterLinesOfArticle(dbf::TDbfTable& lines, const std::string& articleCode) {
  // Stored texts are compared without their trailing blanks.
  const std::string code = TrimTrailingBlanks(articleCode);
  // A code is a value, never part of the expression: it is quoted with a quote it does not
  // hold, and "=" compares whole values so that a "*" in it matches only itself.
  const char quote = code.find('"') == std::string::npos    ? '"'
                     : code.find('\'') == std::string::npos ? '\''
                                                            : '\0';
  lines.SetFilterOptions(platform::foNoPartialCompare);
  if (quote != '\0') {
    lines.OnFilterRecord = nullptr;
    lines.SetFilter(std::string("cikkszam = ") + quote + code + quote);
  } else {
    lines.SetFilter("");
    lines.OnFilterRecord = [code](platform::TDataSet& dataSet, bool& accept) {
      accept = TrimTrailingBlanks(dataSet.FieldByName("CIKKSZAM")->AsString()) == code;
    };
  }
  lines.SetFiltered(true);
}

Tforakkarton::Tforakkarton(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tforakkarton>()) {
  SetInstance(forakkarton);
  ui_->setupUi(this);
  ui_->button1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  table1 = &MakeTable("Tforakkarton", "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);

  ui_->DBGrid1->SetDataSource(Datasource1);
  ui_->DBGrid1->SetReadOnly(true);
  ui_->DBGrid1->SetRowSelect(true);
  auto column = [](const char* field, const char* title, int width) {
    TColumn c;
    c.FieldName = field;
    c.Title = title;
    c.Width = width;
    return c;
  };
  ui_->DBGrid1->SetColumns({
      column("KOD", "Biz.szám", 90),
      column("DATUM", "Dátum", 85),
      column("MOZGASNEV", "Bizonylat tipus", 120),
      column("VEVOKOD", "Vevő", 55),
      column("VEVONEV", "vevőnév", 200),
      column("BE_KESZLET", "Elad.me", 80),
      column("BE_EGYSEGAR", "Egységár", 90),
      column("EGYENLEG_KESZLET", "Egyenleg ", 90),
  });

  OnClick(ui_->button1, [this] { Button1Click(); });
  OnActivate = [this] { FormActivate(); };
  ui_->button1->setFocus();

  components_.OpenAtCreation();
  FormCreate();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

Tforakkarton::~Tforakkarton() = default;

void Tforakkarton::FormCreate() {
  ApplyAppColours(this, AppColours);
  firstActivation = true;
}

void Tforakkarton::FormActivate() {
  if (!firstActivation) return;
  firstActivation = false;
  BuildCard();
}

void Tforakkarton::Button1Click() { Close(); }

void Tforakkarton::BuildCard() {
  ui_->Ed_cikkszam->setText(QString::fromStdString(PickedArticleCode));
  ui_->Ed_cikknev->setText(QString::fromStdString(PickedArticleName));
  if (!adat) throw platform::Exception("A közös adatmodul nem létezik.");
  // A clearing that ended half-way would show lines without their invoices, or invoices
  // without their lines: it is completed first, and while it cannot be, no card is built.
  SettleInvoiceClearingBeforeUse();
  // A store that ended half-way would show an invoice's old and new lines at once: it is
  // settled first (a store under way elsewhere is its workstation's to finish).
  for (const char* kind : InvoiceListClasses) ShowSettlement(SettleInvoiceStoreLocked(kind, 0));

  TCloseTables closeOnExit({adat->tmszkifej, adat->tmktet, adat->tmszkifej_deviza, adat->tmktet_deviza});
  adat->tmszkifej->Open();
  adat->tmktet->Open();
  adat->tmktet->SetIndexName("kod");
  adat->tmszkifej_deviza->Open();
  adat->tmktet_deviza->Open();
  adat->tmktet_deviza->SetIndexName("kod");

  {
    TQuietControls quiet(*table1);
    table1->Open();
    table1->First();
    table1->RemoveAllRecords();
    runningQuantity = 0;
    runningKnown_ = true;
    rowsWritten_ = 0;
    firstBeyondRow_ = 0;
    figureBeyond_ = false;
    AddLines(*adat->tmktet, *adat->tmszkifej, DomesticKind);
    AddLines(*adat->tmktet_deviza, *adat->tmszkifej_deviza, ForeignKind);
  }

  adat->tmszkifej->Close();
  adat->tmktet->Close();
  adat->tmszkifej_deviza->Close();
  adat->tmktet_deviza->Close();
  table1->First();
  // Said once, after the whole card stands.
  if (const std::string beyond = BeyondText(); !beyond.empty()) platform::ShowMessage(beyond);
}

void Tforakkarton::AddLines(dbf::TDbfTable& lines, dbf::TDbfTable& headers, const char* kind) {
  FilterLinesOfArticle(lines, PickedArticleCode);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string invoice = TrimTrailingBlanks(lines.FieldByName("KOD")->AsString());
    const std::string date = TrimTrailingBlanks(lines.FieldByName("DATUM")->AsString());
    // The look-up finds the first number that begins with the line's (partial key): only
    // the invoice's own header may lend its customer, else the row names none.
    const bool found = headers.Locate("kod", platform::Value(invoice), AppLocateOptions) &&
                       SameAsciiText(TrimTrailingBlanks(headers.FieldByName("KOD")->AsString()), invoice);

    table1->Append();
    ++rowsWritten_;
    table1->FieldByName("KOD")->SetAsString(invoice);
    table1->FieldByName("MOZGASNEV")->SetAsString(kind);
    table1->FieldByName("IDOKOD")->SetAsString(date + "0");
    table1->FieldByName("DATUM")->SetAsString(date);
    table1->FieldByName("VEVOKOD")->SetAsString(found ? headers.FieldByName("AVKOD")->AsString() : "");
    // The card's name field may be shorter than the invoice's (so in existing data folders).
    TField& name = *table1->FieldByName("VEVONEV");
    name.SetAsString(found ? NameFitting(name, headers.FieldByName("AVNEV1")->AsString()) : "");
    // Every stored digit goes over, as it is; a figure the card's field cannot hold leaves it
    // empty, and the row stands all the same.
    CopyFigure(*lines.FieldByName("KESZLET"), *table1->FieldByName("BE_KESZLET"));
    CopyFigure(*lines.FieldByName("EGYSEGAR"), *table1->FieldByName("BE_EGYSEGAR"));
    __int128 quantity = 0;
    if (runningKnown_ && Hundredmillionths(*lines.FieldByName("KESZLET"), quantity))
      runningQuantity += quantity;
    else
      runningKnown_ = false;
    if (!runningKnown_ || !table1->FieldByName("EGYENLEG_KESZLET")->SetAsDigits(DigitsOf(runningQuantity)))
      NoteBeyond(true);
    table1->Post();
  }
}

void Tforakkarton::CopyFigure(const TField& line, TField& card) {
  std::string digits;
  if (!line.StoredDigits(digits)) {
    card.SetAsString(line.AsString());
    return;
  }
  if (digits.empty()) return;  // blank: the card's field stays blank too
  if (TDecimalDigits number; ParseDecimalDigits(digits, number)) {
    if (!card.SetAsDigits(number.Text())) NoteBeyond(false);
    return;
  }
  // Digits of another program's own form ("1e5"): as the table engine reads them.
  try {
    card.SetAsFloat(line.AsFloat());
  } catch (const platform::Exception&) {
    NoteBeyond(false);
  }
}

void Tforakkarton::NoteBeyond(bool balance) {
  if (firstBeyondRow_ == 0) firstBeyondRow_ = rowsWritten_;
  if (!balance) figureBeyond_ = true;
}

std::string Tforakkarton::BeyondText() const {
  if (firstBeyondRow_ == 0) return {};
  const std::string row = std::to_string(firstBeyondRow_);
  if (figureBeyond_)
    return "A karton " + row +
           ". sorától kezdve van olyan szám, amely nem fér el az oszlopában: az „Elad.me”, az "
           "„Egységár” és az „Egyenleg” oszlopban -99 999 999,99999999 és 999 999 999,99999999 közötti szám fér el. "
           "Ott az oszlop üres; a karton minden tételt mutat, és a többi szám pontos.";
  return "A karton " + row +
         ". sorától kezdve van olyan sor, amelynek egyenlege nem fér el az „Egyenleg” oszlopban: "
         "ott -99 999 999,99999999 és 999 999 999,99999999 közötti szám fér el. Ezekben a sorokban az egyenleg "
         "üres; a karton minden tételt mutat, a mennyiségek és az egységárak pontosak.";
}

}  // namespace app
