/*
 * Runs the article list over table1 and its pick-list mode, and creates and stores new articles.
 * The constructor makes table1, its data source and a second table handle, codes_, which storing
 * uses to re-check a code without moving table1. "Új" builds a code with NextArticleCode on table1
 * and shows it in the article dialog. StoreNewArticle then posts the article through
 * PostWithFreshCode, which draws a fresh code from codes_ if another workstation has taken the
 * shown one. editMode is "INS" or "MOD" while the dialog runs and becomes "xxx" when the dialog is
 * left without keeping.
 */
#include "app/lists/fforaktar.h"

#include <QLineEdit>

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "app/common/utils.h"
#include "app/lists/fcikkimp.h"
#include "app/lists/list_support.h"
#include "app/lists/type_ahead.h"
#include "platform/ui/record_dialog.h"
#include "ui_fforaktar.h"

namespace app {

Tfforaktar* fforaktar = nullptr;

namespace {

using namespace platform;

const TTypeAheadRule ArticleSearch{"nev", 5, 10, ""};

// Highest numbers of the two code searches.
constexpr const char* LastNumberText = "9990";
constexpr const char* LastGapCode = "65000";

}  // namespace

Tfforaktar::Tfforaktar(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tfforaktar>()) {
  SetInstance(fforaktar);
  ui_->setupUi(this);
  ui_->button3->setVisible(false);

  table1 = &MakeTable("Tfforaktar", "table1", components_);
  // Same file and component names as table1, but owned by lookup_, so code searches on it leave
  // table1's current record and filters alone.
  codes_ = &MakeTable("Tfforaktar", "table1", lookup_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  table1->OnCalcFields = [this](TDataSet&) { table1CalcFields(); };
  frDBDataSet1.SetDataSet(table1);
  frreport.AddDataSet(&frDBDataSet1);

  SetupListGrid(*ui_->DBGrid1, *Datasource1,
                {{"KOD", "Sorsz.", 50},
                 {"NEV", "Megnevezés", 480},
                 {"MEGYSEG", "M.e.", 50},
                 {"AFA", "AFA", 0},
                 {"ELADAR", "Nettó ár", 120, "0.00"},
                 {"brutto_egysegar", "Bruttó ár", 120, "0.00"}});
  BindData(*ui_->DBMemo1, *Datasource1, "INFORMACIO");

  ui_->DBGrid1->OnKeyPress = [this](char32_t& key) { formKeyPress(key); };
  platform::OnKeyPress(ui_->betuk, [this](char32_t& key) { betukKeyPress(key); });
  OnClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
  OnClick(ui_->button2, [this] { BitBtn2Click(); });
  OnClick(ui_->BitBtn4, [this] { BitBtn4Click(); });
  OnClick(ui_->BitBtn3, [this] { BitBtn3Click(); });
  OnClick(ui_->button1, [this] { Button1Click(); });
  OnClick(ui_->button3, [this] { Button3Click(); });
  OnActivate = [this] { FormActivate(); };
  picker_ = std::make_unique<TPickList>(*this, *ui_->button1, *ui_->button3, *ui_->DBGrid1);
  ui_->betuk->setFocus();

  // FormCreate opens table1 again and resets sortMode, so it has to follow OpenAtCreation.
  components_.OpenAtCreation();
  FormCreate();
}

Tfforaktar::~Tfforaktar() = default;

bool Tfforaktar::Pick(const std::string& pickCaption, const std::string& restoreCaption) {
  return picker_->Pick(pickCaption, restoreCaption);
}

void Tfforaktar::FormCreate() {
  ui_->betuk->clear();
  sortMode = 1;
  table1->Open();
  ApplyAppColours(this, AppColours);
}

void Tfforaktar::FormActivate() { ui_->DBGrid1->setFocus(); }

void Tfforaktar::formKeyPress(char32_t& key) {
  if (picker_->EnterPicks(key)) return;
  // The rule is copied on every key so that restoreIndex follows the current sortMode.
  TTypeAheadRule rule = ArticleSearch;
  rule.restoreIndex = SortIndex(sortMode, "nev");
  TypeAheadKey(*table1, *ui_->betuk, key, rule);
}

void Tfforaktar::betukKeyPress(char32_t& key) {
  if (key != 13) return;
  key = 0;
  ui_->DBGrid1->setFocus();
  TTypeAheadRule rule = ArticleSearch;
  rule.restoreIndex = SortIndex(sortMode, "nev");
  TypeAheadFind(*table1, *ui_->betuk, ui_->betuk->text().toStdString(), rule);
}

std::string Tfforaktar::NextArticleCode(dbf::TDbfTable& t) {
  t.SetFiltered(false);
  t.SetIndexName("kod");
  t.Last();
  std::string prefix = "0";
  std::string number = "0001";
  if (!(t.Bof() && t.Eof())) {
    const std::string last = t.FieldByName("KOD")->AsString();
    prefix = last.substr(0, 1);
    number = last.size() > 1 ? last.substr(1, 4) : std::string();
  }
  // Example: last code "01234" gives prefix "0", k 1235 and candidate "01235"; last code "09999"
  // gives "10000", whose five digits go straight to the gap search.
  int32_t k = StrToIntOrRaise(number) + 1;
  number = ZeroPadInt(k, 4);
  std::string candidate = prefix + number;
  auto taken = [&t](const std::string& code) {
    return t.Locate("KOD", platform::Value(code), AppLocateOptions);
  };
  // A number part of five digits does not fit the five-character code: the end of the
  // numbering is reached as it is at 9990.
  bool found = number.size() > 4 || taken(candidate);
  // The numbers are zero-padded to four digits, so comparing them as strings matches numeric
  // order; counting stops at "9990".
  while (found && number.size() <= 4 && number < LastNumberText) {
    number = ZeroPadInt(++k, 4);
    candidate = prefix + number;
    found = taken(candidate);
  }
  if (found) {
    ShowMessage("Elérte a kódszámrendszer felső határát.\rLassú müködésű kódhézag keresés következik.");
    // The gap search ignores the prefix and tries "00001", "00002" and so on up to "65000", one
    // Locate per code.
    candidate = "00001";
    t.First();
    found = taken(candidate);
    while (found && candidate < LastGapCode) {
      candidate = ZeroPadInt(StrToIntOrRaise(candidate) + 1, 5);
      found = taken(candidate);
    }
  }
  if (found) {
    ShowMessage(NoFreeCodeText);
    return {};
  }
  return candidate;
}

void Tfforaktar::BitBtn1Click() {
  editMode = "INS";
  {
    // While NextArticleCode moves table1, the controls do not follow it. Enable comes before Last
    // and the dialog, so the appended record shows in the grid.
    TControlsDisabled quiet(*table1);
    const std::string code = NextArticleCode();
    if (code.empty()) {
      // With no free code, the whole list form closes; the messages were already shown.
      Close();
    } else {
      quiet.Enable();
      table1->Last();
      Tfcikkimp dialog(*this, this);
      // Only "Kész" keeps the article; any other way out is "Mégsem".
      std::string note;
      // The first lambda fills the appended record before the dialog shows it; the second runs
      // only on "Kész". The note is shown only after the dialog has closed.
      const bool kept = RunRecordDialog(
          *table1, dialog, TRecordOpen::Append,
          [&] {
            table1->FieldByName("KOD")->SetAsString(code);
            table1->FieldByName("AFA")->SetAsString(StartingVat);
            table1->FieldByName("NEV")->SetAsString("ures");
          },
          [&] { StoreNewArticle(code, note); });
      if (!kept) editMode = "xxx";
      if (!note.empty()) ShowMessage(note);
    }
  }
  ui_->DBGrid1->setFocus();
}

void Tfforaktar::StoreNewArticle(const std::string& shown, std::string& note) {
  PostWithFreshCode(
      *table1, *codes_, shown, CodeWaitMs, CodeBusyText,
      [&] {
        const std::string code = NextArticleCode(*codes_);
        // The exception carries the no-free-code message out through PostWithFreshCode.
        if (code.empty()) throw Exception(NoFreeCodeText);
        return code;
      },
      "A cikk", note);
}

void Tfforaktar::BitBtn2Click() {
  editMode = "MOD";
  Tfcikkimp dialog(*this, this);
  // If TakeForChange fails, the dialog is never opened; either failure marks the change as
  // cancelled.
  if (!TakeForChange(*table1, GoneText) || !RunRecordDialog(*table1, dialog, TRecordOpen::Edit)) editMode = "xxx";
  ui_->DBGrid1->setFocus();
}

void Tfforaktar::BitBtn4Click() {
  if (MessageDlg(" Valoban akarja törölni az adatsort ?", mtConfirmation, {mbYes, mbNo}) == mrYes)
    table1->Delete();
}

void Tfforaktar::BitBtn3Click() {
  frreport.AddVariable("soka");
  frreport.LoadFromFile("raklistakod.lrf");
  frreport.ShowReport();
}

void Tfforaktar::Button1Click() {
  // button1 does two jobs: it takes the pick while picking and closes the list otherwise.
  if (picker_->Picking())
    picker_->Take();
  else
    Close();
}

void Tfforaktar::Button3Click() { Close(); }

void Tfforaktar::SetSearchText(const std::string& text) { ui_->betuk->setText(QString::fromStdString(text)); }

bool PickEventCardArticle() {
  struct TClearSearch {
    // The destructor empties the search box on every return, whether the pick was taken or
    // cancelled, and also when an exception is thrown.
    ~TClearSearch() { fforaktar->SetSearchText(""); }
  } clearSearch;
  return fforaktar->Pick("Kiválasztás", "Kilépés");
}

void Tfforaktar::table1CalcFields() {
  TField* vat = table1->FieldByName("AFA");
  TField* gross = table1->FieldByName("brutto_egysegar");
  const std::string text = vat->AsString();
  if (text.empty()) return;
  int32_t rate = 0;
  // An AFA that is not an integer shows a gross price of 0; an empty AFA leaves the field
  // untouched.
  if (!TryStrToInt(text, rate)) {
    gross->SetAsFloat(0);
    return;
  }
  // Example: ELADAR 1000 at rate 25 gives 1000 / 100 × 125 = 1250.
  gross->SetAsFloat(table1->FieldByName("ELADAR")->AsFloat() / 100 * (rate + 100));
}

}  // namespace app
