/*
 * Sets up and tears down the shared fixture of the report tests and gives them helpers for reading
 * and writing tables. SetUp builds a fresh delivered set in a temporary directory, copies both
 * list templates into it, makes it the working directory, resets the program state and scripts the
 * dialogs; TearDown undoes these steps in reverse. StartProgram must follow SetUp. AppendRows,
 * Rows and RecordCount each open their table through their own component owner and close it before
 * returning. LeaveHalfStoredChange and LeaveHalfCleared leave behind what an interrupted store or
 * clearing would leave.
 */
#include "tests/app/reports/reports_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/common/app_state.h"
#include "app/common/invoice_clearing.h"
#include "app/common/invoice_store.h"
#include "app/common/table_mark.h"
#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"
#include "app/main/routes.h"
#include "engine/file/engine_common.h"
#include "platform/report/report.h"
#include "tests/app/program_state.h"
#include "tests/support/table_dir.h"

namespace reports_test {
namespace {

namespace fs = std::filesystem;


fs::path SourceDir() {
  // KV_SOURCE_DIR wins when it is set and non-empty. Otherwise the root is four parents up from
  // this file: reports, app, tests, then the source root.
  if (const char* dir = std::getenv("KV_SOURCE_DIR"); dir && *dir) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

}  // namespace

void ReportsTest::SetUp() {
  App();
  dir_ = kv_test::UseFreshTableDir("kv-reports");
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  for (const char* name : {"szamlak.lrf", "szamlak_fizetetlen.lrf"})
    fs::copy_file(SourceDir() / "templates" / name, dir_ / name);
  // Saved before the change so that TearDown can return to it.
  previousWorkDir_ = fs::current_path();
  fs::current_path(dir_);

  app_test::ResetProgramState();
  scripted_ = std::make_unique<platform::TDialogServiceOverride>(dialogs_);
}

void ReportsTest::LeaveHalfStoredChange(const std::string& number, const std::string& article, double quantity) {
  // The store runs in a child process, so killing it leaves the journal and the half-written files
  // on disk while the test process goes on.
  const pid_t child = fork();
  if (child == 0) {
    try {
      app::TComponentOwner owner;
      dbf::TDbfTable& headers = app::MakeTable("Teladasok", "table1", owner);
      headers.SetMasterSource(nullptr);
      headers.Open();
      const app::TTableMark numbering(headers, 0);
      // Exit code 5 means no numbering mark or no such invoice. The parent accepts only a SIGKILL,
      // so this fails the test.
      if (!numbering.Held() || !headers.Locate("KOD", platform::Value(number), 0)) _exit(5);
      headers.Edit();
      app::TInvoiceStore store("Teladasok");
      store.Begin(number, headers.PhysicalRecordNumber(), app::RecordImageOf(headers));
      store.AddLine([&](platform::TDataSet& line) {
        line.FieldByName("KOD")->SetAsString(number);
        line.FieldByName("CIKKSZAM")->SetAsString(article);
        line.FieldByName("KESZLET")->SetAsFloat(quantity);
      });
      bool storing = false;
      // The kill comes at the first "edit-keys" step after the journal is committed, so the
      // journal is already in place when the child dies.
      dbf::SetRewriteStepHook([&](const char* step) {
        if (std::strcmp(step, "store-journal-committed") == 0) storing = true;
        if (storing && std::strcmp(step, "edit-keys") == 0) raise(SIGKILL);
      });
      store.Run([&] { headers.Post(); });
    } catch (...) {
    }
    // Any end other than the kill, whether success or an exception, exits with 3, which the parent
    // reports as "not killed". _exit skips the exit handlers the child inherited.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the store was not killed";
}

void ReportsTest::LeaveHalfCleared(size_t emptied) {
  app::TComponentOwner owner;
  std::vector<dbf::TDbfTable*> tables;
  for (const char* component : app::InvoiceClearingComponents) {
    tables.push_back(&app::MakeTable("Tadat", component, owner));
    // The tables are opened exclusively before the journal begins. Only the first `emptied`
    // tables, in InvoiceClearingComponents order, are then emptied.
    tables.back()->SetExclusive(true);
    tables.back()->Open();
  }
  app::BeginInvoiceClearing(tables);
  for (size_t i = 0; i < emptied; ++i) app::EmptyInvoiceTable(*tables[i]);
}

void ReportsTest::TearDown() {
  // The windows and the data module are released while the dialog override and the program state
  // still stand.
  adat_.reset();
  main_.reset();
  scripted_.reset();
  platform::TfrReport::SetPreviewHook(nullptr);
  app_test::RestoreProgramState();
  fs::current_path(previousWorkDir_);
  kv_test::DropTableDir(dir_);
}

void ReportsTest::StartProgram() {
  main_ = std::make_unique<app::Tfomenu>();
  adat_ = std::make_unique<app::Tadat>();
}

void ReportsTest::AppendRows(const std::string& owner, const std::string& name, const std::vector<TRow>& rows) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    for (const auto& [field, value] : row) {
      // A text value is stored with SetAsString. Any other value is the variant's only other kind,
      // a double.
      if (const auto* text = std::get_if<std::string>(&value))
        table.FieldByName(field)->SetAsString(*text);
      else
        table.FieldByName(field)->SetAsFloat(std::get<double>(value));
    }
    table.Post();
  }
  table.Close();
}

std::vector<std::map<std::string, std::string>> ReportsTest::Rows(const std::string& owner, const std::string& name,
                                                                  const std::vector<std::string>& fields) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.Open();
  std::vector<std::map<std::string, std::string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::map<std::string, std::string> row;
    for (const std::string& field : fields) row[field] = table.FieldByName(field)->AsString();
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

int ReportsTest::RecordCount(const std::string& owner, const std::string& name) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.Open();
  int count = 0;
  // Counts by walking the cursor, so only the records it visits are counted.
  for (table.First(); !table.Eof(); table.Next()) ++count;
  table.Close();
  return count;
}

}  // namespace reports_test
