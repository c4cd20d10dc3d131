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
#include "app/common/invoice_store.h"
#include "app/data/data_module.h"
#include "platform/text/text.h"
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

// A stored figure in hundred-millionths, the card's unit: summed so, every stored digit
// counts (a double holds no more than 15 of them for sure). From the double only where the
// stored text is no plain decimal number.
int64_t Hundredmillionths(const TField& field) {
  std::string digits;
  if (field.StoredDigits(digits)) {
    std::string_view text = digits;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string fraction(point == std::string_view::npos ? std::string_view() : text.substr(point + 1));
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (whole.size() <= 10 && std::all_of(whole.begin(), whole.end(), isDigit) &&
        std::all_of(fraction.begin(), fraction.end(), isDigit)) {
      const bool up = fraction.size() > 8 && fraction[8] >= '5';
      fraction.resize(8, '0');
      int64_t units = 0;
      for (char c : whole) units = units * 10 + (c - '0');
      for (char c : fraction) units = units * 10 + (c - '0');
      if (up) ++units;
      return negative ? -units : units;
    }
  }
  return std::llround(field.AsFloat() * 1e8);
}

// Hundred-millionths as decimal digits ("-12.50000000").
std::string DigitsOf(int64_t units) {
  const bool negative = units < 0;
  std::string text = std::to_string(negative ? -units : units);
  if (text.size() < 9) text.insert(0, 9 - text.size(), '0');
  text.insert(text.size() - 8, ".");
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
    AddLines(*adat->tmktet, *adat->tmszkifej, DomesticKind);
    AddLines(*adat->tmktet_deviza, *adat->tmszkifej_deviza, ForeignKind);
  }

  adat->tmszkifej->Close();
  adat->tmktet->Close();
  adat->tmszkifej_deviza->Close();
  adat->tmktet_deviza->Close();
  table1->First();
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
    table1->FieldByName("KOD")->SetAsString(invoice);
    table1->FieldByName("MOZGASNEV")->SetAsString(kind);
    table1->FieldByName("IDOKOD")->SetAsString(date + "0");
    table1->FieldByName("DATUM")->SetAsString(date);
    table1->FieldByName("VEVOKOD")->SetAsString(found ? headers.FieldByName("AVKOD")->AsString() : "");
    // The card's name field may be shorter than the invoice's (so in existing data folders).
    TField& name = *table1->FieldByName("VEVONEV");
    name.SetAsString(found ? NameFitting(name, headers.FieldByName("AVNEV1")->AsString()) : "");
    // As text: every stored digit goes over, as it is.
    table1->FieldByName("BE_KESZLET")->SetAsString(lines.FieldByName("KESZLET")->AsString());
    table1->FieldByName("BE_EGYSEGAR")->SetAsString(lines.FieldByName("EGYSEGAR")->AsString());
    runningQuantity += Hundredmillionths(*lines.FieldByName("KESZLET"));
    table1->FieldByName("EGYENLEG_KESZLET")->SetAsString(DigitsOf(runningQuantity));
    table1->Post();
  }
}

}  // namespace app
