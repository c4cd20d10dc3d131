#include "app/main/program.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/common/index_recovery.h"
#include "app/data/data_module.h"
#include "app/data/table_restore.h"
#include "app/main/cimlap.h"
#include "app/main/desktop_locale.h"
#include "app/main/fomenu.h"
#include "app/main/pictures.h"
#include "app/main/routes.h"
#include "app/main/system_locale.h"
#include "engine/dataset/table_dataset.h"
#include "platform/ui/app_style.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/translations.h"
#include "platform/ui/user_texts.h"

namespace app {
namespace {

using namespace platform;

// Dialogs of a run without anyone at the screen: every text goes to standard error,
// questions get their default answer, no form is shown.
class TConsoleDialogs : public TDialogService {
 public:
  void ShowMessage(const std::string& text) override { Print("message", text); }
  int MessageDlg(const std::string& text, TMsgDlgType, const TMsgDlgButtons&,
                 std::optional<TMsgDlgBtn> = std::nullopt) override {
    Print("question", text);
    return mrCancel;
  }
  void ShowError(const std::string& text, const std::string& detail) override {
    Print("error", text + "\n" + detail);
  }
  bool ExecuteCalendar(TDateTime&, const std::string&) override { return false; }
  bool ExecuteColor(TColor&) override { return false; }
  int ShowPreview(QDialog&, const std::string& title) override {
    Print("preview", title);
    return mrCancel;
  }
  int RunModal(QDialog& form) override {
    Print("form", form.objectName().toStdString());
    return mrCancel;
  }

 private:
  static void Print(const char* kind, std::string text) {
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "kelvaran %s: %s\n", kind, text.c_str());
  }
};

// Makes one long-lived form when its module provides it.
void MakeLongLived(const TFormMaker& maker, std::vector<std::unique_ptr<QObject>>& forms) {
  if (maker) forms.push_back(maker());
}

}  // namespace

void SetApplicationIdentity() {
  // Titled for message boxes only: windows show their forms' captions alone.
  SetApplicationTitle("Velorind számla V 2.00");
  QApplication::setWindowIcon(MainIcon());
}

bool SettleRestoreAtStart() {
  std::string folder = dbf::BasePath();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  try {
    TRestoreResult settled;
    if (SettleInterruptedRestore(folder, &settled)) Dialogs().ShowMessage(RestoreSettledText(settled));
    return true;
  } catch (const ERestoreRefused& refused) {
    Dialogs().ShowError("A program nem indítható el: egy félbemaradt visszatöltést nem tudtam befejezni.",
                        refused.what());
  } catch (const std::exception& error) {
    Dialogs().ShowError("A program nem indítható el: egy félbemaradt visszatöltést nem tudtam befejezni.",
                        UserText(error));
  }
  return false;
}

bool MakeMainWindow(std::unique_ptr<Tfomenu>& mainWindow) {
  // A table that cannot be used for its damaged index is offered a rebuild, and the start
  // goes on with it; declined, the user has been told what to do, and the program ends.
  try {
    return RunWithIndexRecovery([&] { mainWindow = std::make_unique<Tfomenu>(); });
  } catch (const EStartupError& error) {
    Dialogs().ShowError(error.what(), error.Detail);
  } catch (const std::exception& error) {
    Dialogs().ShowError("A program indítása nem sikerült.", UserText(error));
  }
  return false;
}

bool MakeLongLivedForms(std::unique_ptr<Tadat>& dataModule, std::vector<std::unique_ptr<QObject>>& longLived) {
  try {
    const TMainRoutes& routes = MainRoutes();
    return RunWithIndexRecovery([&] {
      // What a failed attempt made goes first, in the order of the end of the run.
      while (!longLived.empty()) longLived.pop_back();
      dataModule.reset();
      MakeLongLived(routes.CreateArticleList, longLived);
      dataModule = std::make_unique<Tadat>();
      MakeLongLived(routes.CreateCustomerList, longLived);
      MakeLongLived(routes.CreateClassificationList, longLived);
      MakeLongLived(routes.CreateTownList, longLived);
    });
  } catch (const std::exception& error) {
    Dialogs().ShowError("A program indítása nem sikerült.", UserText(error));
  }
  return false;
}

bool MakeLongLivedFormsUnderTitleScreen(std::unique_ptr<Tadat>& dataModule,
                                        std::vector<std::unique_ptr<QObject>>& longLived) {
  Tcimlap titleScreen;
  titleScreen.show();
  titleScreen.repaint();
  QApplication::processEvents();
  return MakeLongLivedForms(dataModule, longLived);
}

int RunProgram(int argc, char** argv) {
  // The system locale's number, currency and date formats (Hungarian under C/POSIX), then
  // the desktop's own settings over them, count for everything made from here on.
  LoadSystemLocale();
  LoadKdeLocale();

  // An exception that escapes an event handler is shown, and the program goes on.
  TApplication application(argc, argv);
  // Qt's own dialogs, buttons and calendar speak Hungarian whatever the locale.
  InstallHungarian();
  InstallAppStyle();
  SetApplicationIdentity();
  SetGoodCopiesFolder(KV_TEMPLATE_COPIES);
  // A damaged index met in the middle of work is offered its rebuild where it is met; a
  // missing memo file is said when its table opens.
  InstallDamageHandling();

  const char* screenshot = std::getenv("KV_SCREENSHOT");
  const bool headless = screenshot && *screenshot;
  TConsoleDialogs console;
  std::unique_ptr<TDialogServiceOverride> useConsole;
  if (headless) useConsole = std::make_unique<TDialogServiceOverride>(console);

  std::unique_ptr<Tfomenu> mainWindow;
  std::unique_ptr<Tadat> dataModule;
  std::vector<std::unique_ptr<QObject>> longLived;
  if (!SettleRestoreAtStart() || !MakeMainWindow(mainWindow)) return 1;

  if (!MakeLongLivedFormsUnderTitleScreen(dataModule, longLived)) return 1;

  mainWindow->show();
  int exitCode = 0;
  if (headless) {
    // Long enough for the window to be laid out and painted once.
    QTimer::singleShot(500, mainWindow.get(), [&] {
      if (!mainWindow->grab().save(QString::fromLocal8Bit(screenshot), "PNG")) {
        std::fprintf(stderr, "kelvaran: the picture cannot be saved to %s\n", screenshot);
        exitCode = 2;
      }
      std::printf("Kelvaran: %s\n", mainWindow->windowTitle().toUtf8().constData());
      std::fflush(stdout);
      mainWindow->close();
    });
  }
  const int loopResult = QApplication::exec();
  // Forms go before the application object, the long-lived lists before the main window.
  while (!longLived.empty()) longLived.pop_back();
  dataModule.reset();
  mainWindow.reset();
  return exitCode != 0 ? exitCode : loopResult;
}

}  // namespace app
