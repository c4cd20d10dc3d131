#include "app/reports/list_reports.h"

#include <array>
#include <exception>
#include <memory>

#include "app/data/data_module.h"
#include "app/main/fomenu.h"
#include "app/reports/nyomtatasok.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace app {
namespace {

// Closes a table at the end of a handler, also when the handler fails on the way; the
// normal path closes it through Close() so that a failing close is reported.
class TCloseAtEnd {
 public:
  explicit TCloseAtEnd(dbf::TDbfTable& table) : table_(table) {}
  ~TCloseAtEnd() {
    if (closed_) return;
    try {
      table_.Close();
    } catch (...) {
      // The handler's own failure is the one being reported.
    }
  }
  TCloseAtEnd(const TCloseAtEnd&) = delete;
  TCloseAtEnd& operator=(const TCloseAtEnd&) = delete;
  void Close() {
    closed_ = true;
    table_.Close();
  }

 private:
  dbf::TDbfTable& table_;
  bool closed_ = false;
};

Tfomenu& MainWindow() {
  if (!fomenu) throw platform::Exception("A főablak nem létezik.");
  return *fomenu;
}

void RunListReport(bool unpaidOnly, const char* templateFile) {
  Tfomenu& main = MainWindow();
  // A fresh module each time: the stored filter text and filter state are the starting point.
  auto module = std::make_unique<Tnyomtatasok>();
  dbf::TDbfTable& headers = *module->tmszkifej;
  if (!unpaidOnly) headers.SetFilter("");
  headers.SetFiltered(unpaidOnly);

  // The settings table is closed before the module is freed, whatever the report engine did.
  dbf::TDbfTable& settings = *main.table1;
  TCloseAtEnd closeSettings(settings);
  settings.Open();

  module->frreport.AddTable("System", &settings);
  module->frreport.LoadFromFile(templateFile);
  module->frreport.ShowReport();
  closeSettings.Close();
}

std::string FileList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "-" : text;
}

}  // namespace

void IssuedInvoicesReport() { RunListReport(false, "szamlak.lrf"); }

void UnpaidInvoicesReport() { RunListReport(true, "szamlak_fizetetlen.lrf"); }

void ClearInvoices() {
  using namespace platform;
  if (MessageDlg(ClearInvoicesQuestion, mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  if (!adat) throw Exception("A közös adatmodul nem létezik.");

  const std::array<dbf::TDbfTable*, 4> tables = {adat->tmszkifej, adat->tmktet, adat->tmszkifej_deviza,
                                                 adat->tmktet_deviza};
  // Every table ends closed, which also gives up its whole-table lock.
  std::vector<std::unique_ptr<TCloseAtEnd>> closers;
  for (dbf::TDbfTable* table : tables) closers.push_back(std::make_unique<TCloseAtEnd>(*table));

  // All four are opened and locked before anything is removed: a missing table or one that
  // another user is working in stops the clearing while every invoice is still whole.
  try {
    for (dbf::TDbfTable* table : tables) {
      table->Open();
      if (!table->LockWholeTable(false))
        throw Exception(table->TableName() + ": a táblát egy másik felhasználó használja.");
    }
  } catch (const std::exception& error) {
    Dialogs().ShowError("A számlák törlése nem történt meg, a bizonylatok változatlanok.", UserText(error));
    return;
  }

  std::vector<std::string> emptied;
  std::vector<std::string> untouched;
  for (dbf::TDbfTable* table : tables) untouched.push_back(table->TableName());
  try {
    for (size_t i = 0; i < tables.size(); ++i) {
      dbf::TDbfTable& table = *tables[i];
      table.RemoveAllRecords();
      emptied.push_back(untouched.front());
      untouched.erase(untouched.begin());
      table.First();
      while (!table.Eof()) table.Delete();
      closers[i]->Close();
    }
  } catch (const std::exception& error) {
    Dialogs().ShowError("A számlák törlése félbeszakadt.\nKiürített táblák: " + FileList(emptied) +
                            "\nVáltozatlan táblák: " + FileList(untouched),
                        UserText(error));
    return;
  }
  ShowMessage(ClearInvoicesDone);
}

}  // namespace app
