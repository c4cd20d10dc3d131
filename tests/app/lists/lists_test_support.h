// Shared by the list form tests: one QApplication (offscreen), a fresh delivered table set
// in a temporary directory that ".\" resolves to, the scripted message service, and
// helpers that fill tables and drive the widgets like a keyboard does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "tests/support/qt_test_app.h"

namespace platform {
class TDBGrid;
}

namespace lists_test {

using kv_test::App;
using kv_test::ArtefactDir;
using kv_test::Press;
using kv_test::ShowActive;
using kv_test::Type;

using TRow = std::map<std::string, std::string>;

// Counts the paint events of one widget while it lives.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* widget);
  ~TPaintCounter() override;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
};

// What the window last painted of a grid's cells, read back from its backing store; a
// fresh paint of them is `grid.View()->viewport()->grab()`.
QImage PaintedCells(platform::TDBGrid& grid);

class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends rows to a table through a component that declares it ("Tfforaktar", "table1").
  void AppendRows(const std::string& owner, const std::vector<TRow>& rows);
  // The stored records of a table in record order, the named fields as text.
  std::vector<TRow> Rows(const std::string& owner, const std::vector<std::string>& fields);
  // Empties a table (the delivered towns, say).
  void EmptyTable(const std::string& owner);

  // Runs the handler for each form shown modally, by its object name; forms with no
  // handler are closed at once.
  void OnModal(const std::string& formName, std::function<void(QDialog&)> handler);

  std::filesystem::path dir_;
  platform::TScriptedDialogs dialogs_;

 private:
  std::unique_ptr<platform::TDialogServiceOverride> useScripted_;
  std::map<std::string, std::function<void(QDialog&)>> modalHandlers_;
  QString previousCurrent_;
};

}  // namespace lists_test
