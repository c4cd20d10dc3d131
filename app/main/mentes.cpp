#include "app/main/mentes.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/common/app_state.h"
#include "app/main/backup_archive.h"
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
  const std::filesystem::path existing = std::filesystem::path(BackupFolder) / (name + ".tar.gz");
  if (std::filesystem::symlink_status(existing, ec).type() != std::filesystem::file_type::not_found &&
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
  // The archive is an open file of the backup folder that only gets the backup's name below.
  TBackupArchive archive(BackupFolder, UnnamedArchive);
  if (!archive.Made()) {
    platform::ShowMessage(archive.Error() == ENOSPC || archive.Error() == EDQUOT
                              ? BackupDiskFullText(BackupFolderPath())
                              : BackupFolderUnwritableText(BackupFolderPath(), archive.Error()));
    return;
  }
  platform::TProcess script;
  // The system's shell, never one that PATH or the working directory would offer.
  script.Executable = platform::SystemProgram("sh");
  script.Parameters = {BackupScript, name};
  script.WaitOnExit = true;
  script.InheritedDescriptor = archive.Descriptor();
  script.Environment = {{ArchiveDescriptorVariable, std::to_string(archive.Descriptor())}};
  script.CaptureErrorOutput = true;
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
  if (!started) {
    platform::ShowMessage(std::string(BackupFailedText) + "\rA mentő program (sh " + BackupScript +
                          ") nem indítható el.");
  } else if (script.TimedOut()) {
    platform::ShowMessage(BackupTimedOutText(TimeLimitMs));
  } else if (script.ExitCode() != 0) {
    platform::ShowMessage(SaysDiskFull(script.ErrorOutput()) || archive.DiskFull()
                              ? BackupDiskFullText(BackupFolderPath())
                              : std::string(BackupFailedText) + "\rA mentő program hibával állt le (" +
                                    std::to_string(script.ExitCode()) + ").");
  } else if (archive.Size() > 0 && !archive.Commit(name + ".tar.gz")) {
    // Nothing written to it: a script of the user's own that names its archive itself.
    platform::ShowMessage(archive.Error() == ENOSPC || archive.Error() == EDQUOT
                              ? BackupDiskFullText(BackupFolderPath())
                              : std::string(BackupFailedText) + "\rA mentés nem kaphatta meg a nevét (" + name +
                                    ".tar.gz) a mentések mappájában: " + BackupFolderPath() +
                                    ". Indítsa újra a mentést.");
  } else {
    platform::ShowMessage(BackupDoneText);
  }
}

void Tmentes::Button1Click() { Close(); }

std::string BackupFolderPath() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(BackupFolder, ec).lexically_normal();
  std::string text = ec ? std::string(BackupFolder) : folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string BackupDiskFullText(const std::string& folder) {
  return std::string(BackupFailedText) + "\rMegtelt a lemez, amelyen a mentések mappája van (" + folder +
         ").\rSzabadítson fel helyet ezen a lemezen (például másolja át a régebbi mentéseket pendrive-ra vagy "
         "másik lemezre, és törölje őket innen), majd indítsa újra a mentést.";
}

std::string BackupFolderUnwritableText(const std::string& folder, int error) {
  const char* why = error == EROFS                        ? "csak olvasható lemezen van"
                    : error == ENOENT || error == ENOTDIR ? "nincs meg"
                                                          : "a felhasználó nem írhat bele";
  return std::string("Az adatmentés nem indult el: a mentések mappája (") + folder + ") " + why +
         ".\rEllenőrizze, hogy a mappa megvan-e, és hogy a program használói írhatják-e, majd indítsa újra a "
         "mentést.";
}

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
