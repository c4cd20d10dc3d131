// Waiting for a lock another workstation holds: the window shows the wait and stays painted.
#include "app/common/table_mark.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/table_dir.h"

namespace {

// Counts its paints and notes the cursor each one saw.
class TPaintedWindow : public QWidget {
 public:
  int paints = 0;
  Qt::CursorShape cursorAtPaint = Qt::ArrowCursor;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    cursorAtPaint = cursor ? cursor->shape() : Qt::ArrowCursor;
  }
};

class LockWaitingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_test::App();
    dir_ = kv_test::UseFreshTableDir("kv-lockwait");
    app::CreateTableFile(app::TableLayoutOf("szinek.dbf"), dir_.string() + "/");
    for (dbf::TDbfTable* table : {&holder_, &waiter_}) {
      table->SetFilePath(dir_.string() + "/");
      table->SetTableName("szinek.dbf");
      table->Open();
    }
  }
  void TearDown() override {
    holder_.Close();
    waiter_.Close();
    kv_test::DropTableDir(dir_);
  }

  std::filesystem::path dir_;
  dbf::TDbfTable holder_;  // another workstation's handle
  dbf::TDbfTable waiter_;  // this workstation's
};

// While the mark or the whole-table lock is awaited, the window is painted under a wait cursor;
// afterwards the cursor is as it was. A lock free at once is taken without a wait.
TEST_F(LockWaitingTest, TheWindowShowsTheWaitAndStaysPaintedWhileALockIsAwaited) {
  TPaintedWindow window;
  window.resize(200, 100);
  window.show();
  QApplication::processEvents();
  const struct {
    const char* what;
    std::function<bool()> take;  // true when taken
  } locks[] = {
      {"mark", [&] { return app::TTableMark(waiter_, 150).Held(); }},
      {"whole table", [&] { return app::TWholeTableLock(waiter_, 150).Held(); }},
  };
  for (const auto& lock : locks) {
    SCOPED_TRACE(lock.what);
    {
      app::TTableMark held(holder_, 0);
      ASSERT_TRUE(held.Held());
      window.paints = 0;
      window.update();
      const auto begun = std::chrono::steady_clock::now();
      EXPECT_FALSE(lock.take());
      EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(150));
      EXPECT_GE(window.paints, 1) << "not painted while waiting";
      EXPECT_EQ(window.cursorAtPaint, Qt::WaitCursor);
      EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // Free: taken at once, the window not painted by the lock.
    window.paints = 0;
    window.update();
    EXPECT_TRUE(lock.take());
    EXPECT_EQ(window.paints, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

}  // namespace
