/*
 * Sets up the list form tests: SetUp copies a fresh delivered table set into a temporary
 * directory, resets the app colours and locate options, routes dialogs through the scripted
 * service, and makes the work folder the current directory. TearDown undoes these steps in
 * reverse. The modal hook looks up a handler by the form's object name. The table helpers each use
 * a short-lived component owner, so every table they open is closed before they return. The paint
 * counter and the cell capture show what a grid actually drew.
 */
#include "tests/app/lists/lists_test_support.h"

#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTableView>

#include "app/common/app_state.h"
#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"
#include "platform/ui/db_grid.h"
#include "tests/support/table_dir.h"

namespace lists_test {
namespace {

namespace fs = std::filesystem;


}  // namespace

TPaintCounter::TPaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }

TPaintCounter::~TPaintCounter() { widget_->removeEventFilter(this); }

// Returning false lets the paint event still reach the widget; the filter only counts it.
bool TPaintCounter::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint) ++paints;
  return false;
}

QImage PaintedCells(platform::TDBGrid& grid) {
  QWidget* cells = grid.View()->viewport();
  // grabWindow takes window coordinates, so the viewport's origin is mapped into its top-level
  // window first. This reads back what was last painted rather than forcing a repaint.
  const QPoint at = cells->mapTo(cells->window(), QPoint(0, 0));
  return cells->screen()
      ->grabWindow(cells->window()->winId(), at.x(), at.y(), cells->width(), cells->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

void ListsTest::SetUp() {
  App();
  dir_ = kv_test::UseFreshTableDir("kv-lists");
  app::CreateDeliveredSet(dir_.string(), (dir_ / "work").string());
  app::AppColours = app::DefaultAppColours;
  app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
  useScripted_ = std::make_unique<platform::TDialogServiceOverride>(dialogs_);
  // A form with no registered handler is rejected, so a modal dialog never waits for input during
  // a test.
  dialogs_.OnModal = [this](QDialog& form) {
    ShowActive(form);
    auto handler = modalHandlers_.find(form.objectName().toStdString());
    if (handler != modalHandlers_.end())
      handler->second(form);
    else
      form.reject();
  };
  // Report templates load from the working directory.
  previousCurrent_ = QDir::currentPath();
  // The previous directory was saved above so that TearDown can restore it.
  QDir::setCurrent(QString::fromStdString((dir_ / "work").string()));
}

void ListsTest::TearDown() {
  // The old directory is restored before the temporary one is dropped, so the temporary directory
  // is no longer current when it is removed.
  QDir::setCurrent(previousCurrent_);
  useScripted_.reset();
  kv_test::DropTableDir(dir_);
}

void ListsTest::AppendRows(const std::string& owner, const std::vector<TRow>& rows) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, "table1", components);
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    // Every value is set through its text form. Each key must be a field of the table.
    for (const auto& [field, value] : row) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  table.Close();
}

std::vector<TRow> ListsTest::Rows(const std::string& owner, const std::vector<std::string>& fields) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, "table1", components);
  // An empty index name walks the records in physical order, so the rows come back in the order
  // they were appended.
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

void ListsTest::EmptyTable(const std::string& owner) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, "table1", components);
  table.Open();
  table.EmptyTable();
  table.Close();
}

void ListsTest::OnModal(const std::string& formName, std::function<void(QDialog&)> handler) {
  modalHandlers_[formName] = std::move(handler);
}

}  // namespace lists_test
