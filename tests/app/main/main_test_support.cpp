/*
 * Implements the TableDirTest fixture and a year helper. SetUp makes the application, a fresh
 * table directory and a reset program state. TearDown undoes these in reverse. The table helpers
 * go through the program's own layouts and components, so tables are written and read as the
 * program does.
 */
#include "tests/app/main/main_test_support.h"

#include <QDate>

#include "app/common/app_state.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "tests/app/program_state.h"
#include "tests/support/table_dir.h"

namespace app_test {

// The year is taken from the Qt clock, for example "2026".
std::string ThisYear() { return std::to_string(QDate::currentDate().year()); }

namespace {

namespace fs = std::filesystem;

// As the program does: tables with their production indexes.

}  // namespace

void TableDirTest::SetUp() {
  // The application object must exist before any widget or table code runs.
  App();
  dir_ = kv_test::UseFreshTableDir("kv-appmain");
  app_test::ResetProgramState();
}

void TableDirTest::TearDown() {
  // Program state is restored before the directory is dropped, the reverse of SetUp.
  app_test::RestoreProgramState();
  kv_test::DropTableDir(dir_);
}

void TableDirTest::CreateTable(const std::string& fileName) {
  app::CreateTableFile(app::TableLayoutOf(fileName), dir_.string() + "/");
}

void TableDirTest::RecreateTable(const std::string& fileName) {
  // The stem "ugyfelek" from "ugyfelek.dbf" matches every companion file, such as its .mdx index.
  // The matches are collected first, so the directory is not changed while it is being iterated.
  const std::string stem = fs::path(fileName).stem().string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().stem().string() == stem) files.push_back(entry.path());
  for (const fs::path& file : files) fs::remove(file);
  CreateTable(fileName);
}

void TableDirTest::AppendRow(const std::string& owner, const std::string& name, const TRow& row) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.Open();
  table.Append();
  for (const auto& [field, value] : row) {
    if (value.isFlag)
      table.FieldByName(field)->SetAsBoolean(value.flag);
    else
      table.FieldByName(field)->SetAsString(value.text);
  }
  table.Post();
  table.Close();
}

std::vector<std::map<std::string, std::string>> TableDirTest::Rows(const std::string& owner,
                                                                    const std::string& name) {
  // The owner keeps the table alive only for this call, and the table is closed before returning.
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  const app::ComponentDecl& decl = app::ComponentOf(owner, name);
  table.Open();
  std::vector<std::map<std::string, std::string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::map<std::string, std::string> row;
    for (const app::DeclaredField& field : decl.fields) {
      platform::TField* f = table.FieldByName(field.name);
      // Only declared fields are read. Boolean fields become "T" or "F"; all others use their text
      // form.
      row[field.name] = field.kind == platform::ftBoolean ? (f->AsBoolean() ? "T" : "F") : f->AsString();
    }
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

}  // namespace app_test
