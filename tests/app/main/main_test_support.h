// Shared by the main window tests: one QApplication for the test program (offscreen), a
// fresh table directory that ".\" resolves to, and the settings and colour tables written
// through the main window's own table components.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/qt_test_app.h"

namespace app_test {

// The application object, made before the first test and destroyed after the last.
using kv_test::App;

// The current year as the business year of a fresh folder is written ("2026"), read from the
// clock apart from the program's own date routines.
std::string ThisYear();

// A field value to store: text or flag.
struct TValue {
  TValue(const char* text) : text(text) {}
  TValue(std::string text) : text(std::move(text)) {}
  TValue(bool flag) : isFlag(true), flag(flag) {}
  std::string text;
  bool isFlag = false;
  bool flag = false;
};
using TRow = std::map<std::string, TValue>;

// Fixture: a fresh directory holding the tables; the process-wide state of app/main and
// the routes reset before each test.
class TableDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the empty table `fileName` (its delivered layout) in the directory.
  void CreateTable(const std::string& fileName);
  // Removes the table with its memo and index files and creates it empty again.
  void RecreateTable(const std::string& fileName);
  // Appends one record to a table, through the component `owner`.`name` that declares it.
  void AppendRow(const std::string& owner, const std::string& name, const TRow& row);
  // The stored records of a table as field -> text (flags as "T"/"F"), through the component.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& owner, const std::string& name);

  std::filesystem::path dir_;
};

}  // namespace app_test
