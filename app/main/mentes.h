// Tmentes (instance `mentes`): the backup form, "Adatmentés készítése". Opening it prepares
// the folder "./mentes" in the working directory and offers the backup id "m" + yymmdd;
// "Mentés indítása" asks before replacing a backup of the same id, holds what storing an
// invoice needs (so no invoice is archived half-stored), runs `/usr/bin/sh ./mentes.sh ID`
// (the system's shell; the id as one argument, never through a command line) and waits for
// it with the window alive (a progress bar; neither button nor the close button works
// meanwhile), stops it at a generous time limit, then says whether the backup was made. The
// script writes the archive into an open file the form hands it (its descriptor number in
// KELVARAN_ARCHIVE_FD); the form names it "./mentes/ID.tar.gz" only after the script has
// ended well with the hold kept throughout, so a program killed meanwhile leaves no archive
// under that name. The window says when another workstation is entering an invoice.
#pragma once

#include <memory>
#include <string>

#include "platform/dataset/field_types.h"
#include "platform/ui/forms.h"

namespace Ui { class Tmentes; }

namespace app {

class Tmentes : public platform::TForm {
  Q_OBJECT

 public:
  explicit Tmentes(QWidget* parent = nullptr);
  ~Tmentes() override;
  Tmentes(const Tmentes&) = delete;
  Tmentes& operator=(const Tmentes&) = delete;

  // Colour 1 as background, today's id in `mentesnev`, the folder "./mentes" made when it
  // is missing (nothing is said when it cannot be made).
  void FormCreate();
  // "Mentés indítása": checks the id, runs the backup script through ProcessStarter() and
  // waits for it (serving the window's events; at most TimeLimitMs), then reports
  // "Az adatmentés befejeződött." or the failure.
  void Button2Click();
  // "Kilépés": closes the form.
  void Button1Click();

  // Whether the backup script is running.
  bool Running() const { return running_; }
  // How long the backup waits for another workstation that is storing an invoice.
  int StoreWaitMs = 5000;
  // How long the script may run before it is stopped.
  int TimeLimitMs = DefaultBackupTimeLimitMs;
  static constexpr int DefaultBackupTimeLimitMs = 60 * 60 * 1000;

  // false: the archive is made under a temporary name even where the file system offers
  // unnamed files (as on file systems without them).
  bool UnnamedArchive = true;

  // Today's date as yymmdd, taken when the form was made.
  const std::string& BackupStamp() const { return backupStamp; }

  Ui::Tmentes& Controls() { return *ui_; }

 private:
  // Shows or hides the note that another workstation is entering an invoice.
  void ShowEntryElsewhere();

  std::unique_ptr<Ui::Tmentes> ui_;
  std::string backupStamp;
  bool running_ = false;
};

extern Tmentes* mentes;

// The date as six digits yymmdd (5 January 2011: "110105").
std::string BackupStampOf(platform::TDateTime date);

// A backup id the script may take as a file name: not empty or blank, no "/", no control
// characters.
bool IsValidBackupName(const std::string& name);

// The backup folder and script, relative to the working directory.
inline constexpr const char* BackupFolder = "./mentes";
inline constexpr const char* BackupScript = "./mentes.sh";

// Texts of the form.
inline constexpr const char* BackupDoneText = "Az adatmentés befejeződött.";
inline constexpr const char* BackupFailedText = "Az adatmentés nem sikerült.";
inline constexpr const char* BackupNameRefusedText =
    "A mentési azonosító nem lehet üres, és nem tartalmazhat \"/\" jelet vagy vezérlőkaraktert.";

inline constexpr const char* BackupStoreElsewhereText =
    "Az adatmentés nem indult el: egy másik munkahelyen éppen számlát tárolnak. Próbálja újra néhány "
    "másodperc múlva.";
inline constexpr const char* EntryElsewhereNote =
    "Egy másik munkahelyen éppen számlát rögzítenek: az a számla csak akkor kerül a mentésbe, ha a mentés "
    "indítása előtt tárolják.";

// The environment variable that tells the backup script the descriptor of its archive.
inline constexpr const char* ArchiveDescriptorVariable = "KELVARAN_ARCHIVE_FD";

// The backup folder as a full path, as messages name it.
std::string BackupFolderPath();
// Said when the backup failed for a full disk (`folder`: the backup folder as a full path).
std::string BackupDiskFullText(const std::string& folder);
// Said when no archive can be made in the backup folder (a read-only folder, say).
std::string BackupFolderUnwritableText(const std::string& folder, int error);

// Asked before a backup of the same id is replaced: "Már van mai mentés: m261213.
// Felülírjam?" for today's id, "Már van ilyen nevű mentés: NAME. Felülírjam?" for another.
std::string BackupExistsText(const std::string& name, bool today);

// Said when the script was stopped at the limit: "Az adatmentés nem sikerült.\rA mentő
// program 60 perc alatt sem fejeződött be, ezért a számlázó leállította." (whole minutes,
// else seconds).
std::string BackupTimedOutText(int limitMs);

// The main menu's backup route: creates the form, shows it modally, frees it.
void ShowBackupForm();

}  // namespace app
