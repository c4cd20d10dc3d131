#include "app/main/mentes.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "platform/dataset/format_settings.h"
#include "platform/process/process.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialogs.h"
#include "ui_mentes.h"

namespace app {

Tmentes* mentes = nullptr;

std::string BackupStampOf(platform::TDateTime date) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(date, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", year % 100, month, day);
  return text;
}

bool IsValidBackupName(const std::string& name) {
  if (name.find_first_not_of(" \t") == std::string::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

Tmentes::Tmentes(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::Tmentes>()) {
  SetInstance(mentes);
  ui_->setupUi(this);
  platform::OnClick(ui_->button2, [this] { Button2Click(); });
  platform::OnClick(ui_->button1, [this] { Button1Click(); });
  // The close button waits for a running backup too.
  OnCloseQuery = [this] { return !running_; };
  FormCreate();
}

Tmentes::~Tmentes() = default;

void Tmentes::FormCreate() {
  platform::SetBackgroundColor(this, AppColours[0]);
  // Taken from the date itself, not from its text, so that any date format gives yymmdd.
  backupStamp = BackupStampOf(platform::Date());
  ui_->mentesnev->setText(QString::fromStdString("m" + backupStamp));
  std::error_code ignored;  // an existing folder is the usual case
  std::filesystem::create_directory(BackupFolder, ignored);
  ShowEntryElsewhere();
}

void Tmentes::ShowEntryElsewhere() {
  const auto& entered = MainRoutes().InvoiceEnteredElsewhere;
  ui_->masikhely->setVisible(entered && entered());
}

void Tmentes::Button2Click() {
  const std::string name = ui_->mentesnev->text().toStdString();
  // The id becomes a file name in the backup folder: it must stay inside it.
  if (!IsValidBackupName(name)) {
    platform::ShowMessage(BackupNameRefusedText);
    return;
  }
  // A backup of that name exists already (the day's first one, usually): replaced only when
  // the user says so.
  std::error_code ec;
  const std::filesystem::path archive = std::filesystem::path(BackupFolder) / (name + ".tar.gz");
  if (std::filesystem::symlink_status(archive, ec).type() != std::filesystem::file_type::not_found &&
      platform::MessageDlg(BackupExistsText(name, name == "m" + backupStamp), platform::mtConfirmation,
                           {platform::mbYes, platform::mbNo}, platform::mbNo) != platform::mrYes)
    return;
  // While the tables are archived no invoice is stored, so none is caught half-stored; an
  // invoice still being entered elsewhere is not in the backup, and the window says so.
  ShowEntryElsewhere();
  std::shared_ptr<void> invoices;
  if (const auto& hold = MainRoutes().HoldInvoiceStores) {
    invoices = hold(StoreWaitMs);
    if (!invoices) {
      platform::ShowMessage(BackupStoreElsewhereText);
      return;
    }
  }
  platform::TProcess script;
  // The system's shell, never one that PATH or the working directory would offer.
  script.Executable = platform::SystemProgram("sh");
  script.Parameters = {BackupScript, name};
  script.WaitOnExit = true;
  // The window stays alive while the script runs: it shows the progress and lets nothing
  // start or close until the script has ended.
  script.ServeEventsWhileWaiting = true;
  script.TimeLimitMs = TimeLimitMs;
  const auto busy = [this](bool on) {
    running_ = on;
    ui_->button1->setEnabled(!on);
    ui_->button2->setEnabled(!on);
    ui_->mentesnev->setReadOnly(on);
    ui_->allapot->setVisible(on);
    ui_->folyamat->setVisible(on);
  };
  busy(true);
  bool started = false;
  try {
    started = ProcessStarter()(script);
  } catch (...) {
    busy(false);
    throw;
  }
  busy(false);
  // A script that did not run, was stopped or ended with an error has made no backup.
  if (!started)
    platform::ShowMessage(std::string(BackupFailedText) + "\rA mentő program (sh " + BackupScript +
                          ") nem indítható el.");
  else if (script.TimedOut())
    platform::ShowMessage(BackupTimedOutText(TimeLimitMs));
  else if (script.ExitCode() != 0)
    platform::ShowMessage(std::string(BackupFailedText) + "\rA mentő program hibával állt le (" +
                          std::to_string(script.ExitCode()) + ").");
  else
    platform::ShowMessage(BackupDoneText);
}

void Tmentes::Button1Click() { Close(); }

std::string BackupExistsText(const std::string& name, bool today) {
  return std::string(today ? "Már van mai mentés: " : "Már van ilyen nevű mentés: ") + name + ". Felülírjam?";
}

std::string BackupTimedOutText(int limitMs) {
  const std::string limit = limitMs % 60000 == 0 ? std::to_string(limitMs / 60000) + " perc"
                                                 : std::to_string((limitMs + 999) / 1000) + " másodperc";
  return std::string(BackupFailedText) + "\rA mentő program " + limit +
         " alatt sem fejeződött be, ezért a számlázó leállította.";
}

void ShowBackupForm() {
  Tmentes form;
  form.ShowModal();
}

}  // namespace app
