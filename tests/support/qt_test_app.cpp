#include "tests/support/qt_test_app.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/ui/app_style.h"
#include "platform/ui/translations.h"

namespace kv_test {

namespace {

std::unique_ptr<QApplication> application;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
  void TearDown() override { application.reset(); }
};

// gtest owns the environment object.
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QApplication& App() {
  // Qt keeps argc and argv; argv[0] is the test program's own, so Qt names the application after it.
  static int argc = 1;
  static char* argv[] = {program_invocation_name, nullptr};
  if (!application) {
    if (const char* displayFile = std::getenv("KV_X11_DISPLAY_FILE")) {
      // A test that needs a real window manager: the display the test run started.
      std::ifstream in(displayFile);
      std::string display;
      if (!(in >> display)) {
        ADD_FAILURE() << "no virtual X display: " << displayFile << " is missing";
        std::abort();
      }
      setenv("DISPLAY", display.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = std::make_unique<QApplication>(argc, argv);
    // As the program: Qt's dialogs, buttons and calendar in Hungarian.
    platform::InstallHungarian();
    platform::InstallAppStyle();
  }
  return *application;
}

void ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  window.activateWindow();
  QApplication::processEvents();
}

void Type(QWidget* fallback, const QString& text) {
  for (const QChar c : text) {
    QWidget* widget = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    if (c.unicode() < 128)
      QTest::keyClick(widget, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

void Press(QWidget* fallback, Qt::Key key) {
  QWidget* widget = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
  QTest::keyClick(widget, key);
}

void WhenModalOpens(std::function<void(QWidget& modal)> act) {
  QPointer<QWidget> before = QApplication::activeModalWidget();
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [before, tries, poll, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before && modal->isVisible()) {
      act(*modal);
      *poll = nullptr;  // breaks the cycle of the shared pointers
      return;
    }
    if (++*tries > 500) {
      ADD_FAILURE() << "no modal window opened";
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(10, *poll);
}

void DrainEvents() {
  // Bounded: a zero timer that keeps arming itself would never let the queue run dry.
  for (int round = 0; round < 100; ++round) {
    QCoreApplication::sendPostedEvents();
    if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) return;
  }
}

QString ArtefactDir() {
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath(QStringLiteral("artefacts"));
  return dir.filePath(QStringLiteral("artefacts"));
}

}  // namespace kv_test
