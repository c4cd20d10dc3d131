// The process-wide state of app/main, put back between the program tests: no settings read,
// the default colours, plain Locate options, no picked article, no routes, and processes
// that are recorded as started instead of run.
#pragma once

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"

namespace app_test {

// Before a test: the state a fresh program has, with no process really started.
inline void ResetProgramState() {
  app::SettingsCache = {};
  app::AppColours = app::DefaultAppColours;
  app::AppLocateOptions = 0;
  app::PickedArticleCode.clear();
  app::PickedArticleName.clear();
  app::MainRoutes() = {};
  app::ProcessStarter() = [](platform::TProcess&) { return true; };
}

// After a test: no routes, and processes run for real again.
inline void RestoreProgramState() {
  app::MainRoutes() = {};
  app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
}

}  // namespace app_test
