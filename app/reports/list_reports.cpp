#include "app/reports/list_reports.h"

#include <array>
#include <exception>
#include <memory>

#include "app/common/invoice_clearing.h"
#include "app/common/invoice_store.h"
#include "app/data/data_module.h"
#include "app/data/main_tables.h"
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

void RunListReport(bool unpaidOnly, const char* templateFile) {
  TMainTables& main = MainTables();
  // A clearing that ended half-way is completed first: a report lists whole invoices or none.
  SettleInvoiceClearingBeforeUse();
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
  // A destructive question: Enter answers "Nem".
  if (MessageDlg(ClearInvoicesQuestion, mtConfirmation, {mbYes, mbNo}, mbNo) != mrYes) return;
  if (!adat) throw Exception("A közös adatmodul nem létezik.");
  // A store that ended half-way is settled first: its journal would outlive the tables it
  // speaks of, and refuse every later store.
  for (const char* kind : InvoiceListClasses) {
    const TStoreSettlement settled = SettleInvoiceStoreLocked(kind, 0);
    ShowSettlement(settled);
    if (settled.Blocks()) return;
  }
  // A clearing that ended half-way is completed first. Its journal, refused, is no reason to
  // stop: this clearing empties every table, and its own journal takes the name.
  const TClearingSettlement earlier = SettleInvoiceClearing();
  if (earlier.Outcome != TClearingSettlement::Refused) ShowClearingSettlement(earlier);
  if (earlier.Blocks() && earlier.Outcome != TClearingSettlement::Refused) return;

  // Lines before headers: a failure on the way leaves headers without lines, never lines
  // that the next invoice of a reused number would take over.
  const std::array<dbf::TDbfTable*, 4> tables = {adat->tmktet, adat->tmktet_deviza, adat->tmszkifej,
                                                 adat->tmszkifej_deviza};
  // Every table ends closed and shared again, as the rest of the program opens it.
  struct TSharedAgain {
    dbf::TDbfTable& table;
    ~TSharedAgain() {
      if (!table.Active()) table.SetExclusive(false);
    }
  };
  std::vector<std::unique_ptr<TSharedAgain>> shared;
  std::vector<std::unique_ptr<TCloseAtEnd>> closers;
  for (dbf::TDbfTable* table : tables) {
    shared.push_back(std::make_unique<TSharedAgain>(TSharedAgain{*table}));
    closers.push_back(std::make_unique<TCloseAtEnd>(*table));
  }

  // All four are opened for this handle alone before anything is removed: while any other
  // handle (another workstation, another window) has one of them open, the clearing stops
  // with every invoice whole.
  try {
    for (dbf::TDbfTable* table : tables) {
      if (table->Active()) table->Close();
      table->SetExclusive(true);
      table->Open();
    }
  } catch (const EFOpenError& error) {
    Dialogs().ShowError(ClearInvoicesInUse, UserText(error));
    return;
  } catch (const std::exception& error) {
    Dialogs().ShowError("A számlák törlése nem történt meg, a bizonylatok változatlanok.", UserText(error));
    return;
  }

  // The intent first: a clearing killed after it is completed by whoever next reads or
  // changes the invoices, one killed before it left them whole.
  try {
    BeginInvoiceClearing({tables.begin(), tables.end()});
  } catch (const EInvoiceClearingInterrupted& error) {
    Dialogs().ShowError(error.what(), "");
    return;
  } catch (const std::exception& error) {
    Dialogs().ShowError("A számlák törlése nem történt meg, a bizonylatok változatlanok.", UserText(error));
    return;
  }

  std::vector<std::string> emptied;
  std::vector<std::string> untouched;
  for (dbf::TDbfTable* table : tables) untouched.push_back(table->TableName());
  try {
    for (size_t i = 0; i < tables.size(); ++i) {
      EmptyInvoiceTable(*tables[i]);
      emptied.push_back(untouched.front());
      untouched.erase(untouched.begin());
      closers[i]->Close();
    }
  } catch (const std::exception& error) {
    Dialogs().ShowError("A számlák törlése félbeszakadt.\nKiürített táblák: " + FileList(emptied) +
                            "\nVáltozatlan táblák: " + FileList(untouched) +
                            "\nA program a törlést befejezi, amikor legközelebb a számlákhoz nyúlnak (a számlák "
                            "listája, az eseménykarton, egy lista, az adatmentés vagy a számlák törlése); addig a "
                            "számlák nem nyithatók meg. Ha a hiba megmarad, töltse vissza a legutóbbi adatmentést (a "
                            "README „Mentés” részében leírt módon). " +
                            platform::RestoreReplacesAllText,
                        UserText(error));
    return;
  }
  // Every table is empty: a journal that cannot be removed now is found by the next settling,
  // which has nothing left to empty.
  try {
    EndInvoiceClearing();
  } catch (...) {
  }
  ShowMessage(ClearInvoicesDone);
}

}  // namespace app
