// Shared by the report and event-card tests: one offscreen QApplication, a fresh delivered
// set in a temporary directory that ".\" resolves to and that is the working directory (the
// report templates copied into it), the main window and the shared data module, and rows
// written and read through the program's own table components.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/data/data_module.h"
#include "app/main/fomenu.h"
#include "platform/ui/dialogs.h"
#include "tests/support/qt_test_app.h"

namespace reports_test {

using kv_test::App;

// A field value to store: text or number.
using TValue = std::variant<std::string, double>;
using TRow = std::map<std::string, TValue>;

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the main window (its start-up opens System.DBF) and the data module.
  void StartProgram();

  // Appends rows to a table through the component owner.name that declares their fields.
  void AppendRows(const std::string& owner, const std::string& name, const std::vector<TRow>& rows);
  // The stored records of a table, in record order, as field -> text for the given fields.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& owner, const std::string& name,
                                                       const std::vector<std::string>& fields);
  // Number of stored (visible) records of a table, read through a component.
  int RecordCount(const std::string& owner, const std::string& name);

  // A change of the domestic invoice `number` whose store ended half-way: its lines replaced
  // by one of `article` and `quantity`, stored by a child that is killed when it is about to
  // mark the first old line deleted (the new line written, the journal in place).
  void LeaveHalfStoredChange(const std::string& number, const std::string& article, double quantity);
  // What a clearing of the invoices killed after its first `emptied` tables leaves: its
  // journal, those tables empty, the others as they were.
  void LeaveHalfCleared(size_t emptied);

  std::filesystem::path dir_;
  std::filesystem::path previousWorkDir_;
  std::unique_ptr<app::Tfomenu> main_;
  std::unique_ptr<app::Tadat> adat_;
  platform::TScriptedDialogs dialogs_;
  std::unique_ptr<platform::TDialogServiceOverride> scripted_;
};

}  // namespace reports_test
