#include "app/lists/naptar.h"

#include "app/common/app_state.h"
#include "app/lists/list_support.h"
#include "app/lists/type_ahead.h"
#include "ui_naptar.h"

namespace app {

Tnaptar* naptar = nullptr;

namespace {
using namespace platform;
}  // namespace

Tnaptar::Tnaptar(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tnaptar>()) {
  SetInstance(naptar);
  ui_->setupUi(this);

  table1 = &MakeTable("Tnaptar", "table1", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  SetupListGrid(*ui_->DBGrid1, *Datasource1, {{"KOD", "Nap"}, {"NEV", "Névnap", 350}});
  BindData(*ui_->DBMemo1, *Datasource1, "INFORMACIO");

  ui_->DBGrid1->OnKeyPress = [this](char32_t& key) { DBGrid1KeyPress(key); };
  platform::OnKeyPress(ui_->betuk, [this](char32_t& key) { betukKeyPress(key); });
  OnClick(ui_->button1, [this] { Button1Click(); });
  OnActivate = [this] { FormActivate(); };
  OnClose = [this] { FormClose(); };
  ui_->betuk->setFocus();

  components_.OpenAtCreation();
  FormCreate();
}

Tnaptar::~Tnaptar() = default;

void Tnaptar::FormCreate() {
  table1->Open();
  ApplyAppColours(this, AppColours);
}

void Tnaptar::FormActivate() { ui_->DBGrid1->setFocus(); }

void Tnaptar::DBGrid1KeyPress(char32_t& key) {
  // The limits are the lengths of the current day's code and names; no order is restored.
  TypeAheadKey(*table1, *ui_->betuk, key, {"nev", 0, 0, ""});
}

void Tnaptar::betukKeyPress(char32_t& key) {
  if (key != 13) return;
  table1->Locate("kod", platform::Value(ui_->betuk->text().toStdString()), loPartialKey);
}

void Tnaptar::Button1Click() { Close(); }

void Tnaptar::FormClose() {
  // A note typed and not yet stored goes in; an untouched day is left as it was.
  if (table1->Active()) table1->CheckBrowseMode();
}

}  // namespace app
