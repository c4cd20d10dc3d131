// Shared by the invoice tests: the test program's QApplication (offscreen, or the virtual X
// display for the "OnDisplay" tests), a fresh delivered set in a temporary directory that
// ".\" resolves to (and the working directory), the short date
// "yyyy.mm.dd", the data module and the three pick lists the entry form uses, the scripted
// message service with modal forms driven by handlers named after the form, and rows
// written and read through the program's own table components.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/invoice/invoice.h"
#include "app/lists/lists.h"
#include "app/main/fomenu.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/dialogs.h"
#include "tests/support/qt_test_app.h"

namespace invoice_test {

using kv_test::App;

using TRow = std::map<std::string, std::string>;

class InvoiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the data module and the customer, article and classification lists (after the
  // test has stored its master data).
  void StartForms();

  // Two invoices of each kind, domestic and foreign-currency (EUR at 1), whose header totals
  // are those of their lines: 2010-00001 (Csavar 2 x 10 at 25 %, Anya 4 x 5 at 5 %, a note)
  // and 2010-00002 (Más 1 x 100 at 18 %); their lines stored interleaved.
  void StoreTwoInvoices();

  // Appends rows (field -> text) through a declared component ("Teladasok", "table1").
  void AppendRows(const std::string& owner, const std::string& name, const std::vector<TRow>& rows);
  // The stored records of a table in record order, the named fields as text.
  std::vector<TRow> Rows(const std::string& owner, const std::string& name, const std::vector<std::string>& fields);

  // Runs handler for each form shown modally whose object name is formName; forms
  // without a handler are closed at once.
  void OnModal(const std::string& formName, std::function<void(QDialog&)> handler);

  // Today as the forms write it.
  static std::string Today();

  // "Mégsem" on an entry form, answering "Igen" if it asks whether to discard the invoice.
  void Discard(app::Tszamlaimp1& entry);
  // "Kész" on an entry form, answering "Igen" if it asks whether to store an invoice without
  // a buyer's name.
  void Done(app::Tszamlaimp1& entry);

  std::filesystem::path dir_;
  // Where dir_ is made (the system's temporary folder when empty); set before SetUp.
  std::filesystem::path tempRoot_;
  platform::TScriptedDialogs dialogs_;
  std::unique_ptr<app::Tadat> adat_;
  std::unique_ptr<app::Tfugyfelek> customers_;
  std::unique_ptr<app::Tfforaktar> articles_;
  std::unique_ptr<app::Titjsztj> classifications_;

 private:
  std::unique_ptr<platform::TDialogServiceOverride> scripted_;
  std::map<std::string, std::function<void(QDialog&)>> modalHandlers_;
  std::filesystem::path previousWorkDir_;
  platform::TFormatSettings previousFormats_;
};

// An invoice test that prints: both invoice templates in the data folder, no process
// started, the main window made and Hungarian separators ("1 234,5").
class PrintingInvoiceTest : public InvoiceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<app::Tfomenu> main_;
};

// The repository folder (KV_SOURCE_DIR, or found from this file's place).
std::filesystem::path SourceDir();
// A field of the current record as text.
std::string Field(platform::TDataSet& table, const char* name);
// A form shown modally during an entry is the entry form itself.
app::Tszamlaimp1& Entry(QDialog& form);
// Writes values (field -> text) into the entry's work row number row (from 1).
void SetRow(app::Tszamlaimp1& entry, int row, const TRow& values);
// Fills the first empty work row with one line: the name, 1 piece at 100.
void AddLine(app::Tszamlaimp1& entry, const std::string& name);

// The pages of one tag of an .mdx file: its root, and the pages under the root's entries
// that carry a key (none when the root is itself the only leaf).
struct TTagPages {
  uint32_t root = 0;
  std::vector<uint32_t> keyed;
};
TTagPages TagPagesOf(const std::filesystem::path& mdx, const std::string& tag);
// Zeroes one 1024-byte page of an index file in place, as a crash or a disk may leave it,
// and answers the damaged file's bytes. The engine trusts pages read before only while the
// file's status shows no change settled long enough: it waits, so that a walk judges the
// damaged tree as a whole.
std::string ZeroIndexPage(const std::filesystem::path& mdx, uint32_t page);
// A whole file's bytes.
std::string FileBytes(const std::filesystem::path& file);

}  // namespace invoice_test
