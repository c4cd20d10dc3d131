#include "app/main/mentes.h"

#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/main/app_state.h"
#include "app/main/fomenu.h"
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
}

void Tmentes::Button2Click() {
  const std::string name = ui_->mentesnev->text().toStdString();
  // The id becomes a file name in the backup folder: it must stay inside it.
  if (!IsValidBackupName(name)) {
    platform::ShowMessage(BackupNameRefusedText);
    return;
  }
  platform::TProcess script;
  script.Executable = "sh";
  script.Parameters = {BackupScript, name};
  script.WaitOnExit = true;
  const bool started = ProcessStarter()(script);
  // A script that did not run, or ended with an error, has made no backup.
  if (!started)
    platform::ShowMessage(std::string(BackupFailedText) + "\rA mentő program (sh " + BackupScript +
                          ") nem indítható el.");
  else if (script.ExitCode() != 0)
    platform::ShowMessage(std::string(BackupFailedText) + "\rA mentő program hibával állt le (" +
                          std::to_string(script.ExitCode()) + ").");
  else
    platform::ShowMessage(BackupDoneText);
}

void Tmentes::Button1Click() { Close(); }

void ShowBackupForm() {
  Tmentes form;
  form.ShowModal();
}

}  // namespace app
