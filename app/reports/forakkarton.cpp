#include "app/reports/forakkarton.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <array>

#include "app/common/app_state.h"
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
    const double quantity = lines.FieldByName("KESZLET")->AsFloat();

    table1->Append();
    table1->FieldByName("KOD")->SetAsString(invoice);
    table1->FieldByName("MOZGASNEV")->SetAsString(kind);
    table1->FieldByName("IDOKOD")->SetAsString(date + "0");
    table1->FieldByName("DATUM")->SetAsString(date);
    table1->FieldByName("VEVOKOD")->SetAsString(found ? headers.FieldByName("AVKOD")->AsString() : "");
    table1->FieldByName("VEVONEV")->SetAsString(found ? headers.FieldByName("AVNEV1")->AsString() : "");
    // As text: every stored digit goes over, as it is.
    table1->FieldByName("BE_KESZLET")->SetAsString(lines.FieldByName("KESZLET")->AsString());
    table1->FieldByName("BE_EGYSEGAR")->SetAsString(lines.FieldByName("EGYSEGAR")->AsString());
    runningQuantity += quantity;
    table1->FieldByName("EGYENLEG_KESZLET")->SetAsFloat(runningQuantity);
    table1->Post();
  }
}

}  // namespace app
