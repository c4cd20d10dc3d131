#include "tests/app/invoice/invoice_test_support.h"

#include <unistd.h>

#include <cstdlib>

#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"
#include "app/main/app_state.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<QApplication> application;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
  void TearDown() override { application.reset(); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QApplication& App() {
  static int argc = 1;
  static char name[] = "app_invoice_tests";
  static char* argv[] = {name, nullptr};
  if (!application) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = std::make_unique<QApplication>(argc, argv);
  }
  return *application;
}

void InvoiceTest::SetUp() {
  App();
  dir_ = fs::temp_directory_path() / ("kv-invoice-" + std::to_string(::getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const std::string base = dir_.string() + "/";
  dbf::SetBasePathFunction([base] { return base; });
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  previousWorkDir_ = fs::current_path();
  fs::current_path(dir_);

  previousFormats_ = platform::FormatSettings();
  platform::FormatSettings().ShortDateFormat = "yyyy.mm.dd";
  platform::FormatSettings().DateSeparator = ".";
  app::SettingsCache = {};
  app::SettingsCache.AKTEV = "2010";
  app::AppColours = app::DefaultAppColours;
  app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
  scripted_ = std::make_unique<platform::TDialogServiceOverride>(dialogs_);
  dialogs_.OnModal = [this](QDialog& form) {
    auto handler = modalHandlers_.find(form.objectName().toStdString());
    if (handler != modalHandlers_.end())
      handler->second(form);
    else
      form.reject();
  };
}

void InvoiceTest::TearDown() {
  classifications_.reset();
  articles_.reset();
  customers_.reset();
  adat_.reset();
  scripted_.reset();
  platform::FormatSettings() = previousFormats_;
  fs::current_path(previousWorkDir_);
  dbf::SetBasePathFunction([] { return dbf::ExecutableDirectory(); });
  fs::remove_all(dir_);
}

void InvoiceTest::StartForms() {
  adat_ = std::make_unique<app::Tadat>();
  customers_ = std::make_unique<app::Tfugyfelek>();
  articles_ = std::make_unique<app::Tfforaktar>();
  classifications_ = std::make_unique<app::Titjsztj>();
}

void InvoiceTest::AppendRows(const std::string& owner, const std::string& name, const std::vector<TRow>& rows) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.SetMasterSource(nullptr);
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    for (const auto& [field, value] : row) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  table.Close();
}

std::vector<TRow> InvoiceTest::Rows(const std::string& owner, const std::string& name,
                                    const std::vector<std::string>& fields) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.SetMasterSource(nullptr);
  table.SetIndexName("");
  table.Open();
  std::vector<TRow> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TRow row;
    for (const std::string& field : fields) row[field] = table.FieldByName(field)->AsString();
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

void InvoiceTest::OnModal(const std::string& formName, std::function<void(QDialog&)> handler) {
  modalHandlers_[formName] = std::move(handler);
}

std::string InvoiceTest::Today() { return platform::DateToStr(platform::Date()); }

}  // namespace invoice_test
