/*
 * Holds the test program's single QApplication: App() makes it on its first call, and the gtest
 * environment makes it before the first test and resets it after the last.
 */
#include "tests/platform/ui/qt_test_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ui_test {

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
  // Static, since QApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "platform_ui_tests";
  static char* argv[] = {name, nullptr};
  if (!application) {
    // Offscreen only when the variable is unset; a platform the caller already chose is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = std::make_unique<QApplication>(argc, argv);
  }
  return *application;
}

}  // namespace ui_test
