// The restore of a backup ("mentes/NAME.tar.gz") over the program's tables, all or nothing.
//
// Only while no program uses the tables: every table file of the folder is held with the
// engine's open-mode marker as an exclusive opener holds it, so a program that has any of
// them open refuses the restore, and one that starts meanwhile cannot open them. The
// archive's table files are unpacked beside the tables (a folder of the restore's own,
// reached only through its descriptor) and flushed; then a journal in the table folder,
// "visszatoltes.naplo", names what comes in and what goes aside (bare names of the folder's
// own files); then each replaced file goes into a dated folder in "mentes" (kept, never
// deleted) and the new one takes its name. A restore killed after the journal is completed
// by the next restore or the next start of the program, whichever comes first; one killed
// before it left the tables as they were.
//
// What goes aside with a table brought back: the files of the folder that bear its name
// (its memo and index file, also when the backup has none: they belong to the replaced
// data) and the journals of its unfinished changes. Tables the backup does not hold, and
// their journals, stay as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A journal of an unfinished change belongs to the file whose name it continues with one of
// these suffixes (compared without case): "ugyfelek.dbf.rwj" is ugyfelek.dbf's. Goes aside
// with that file when a restore brings it back. A new kind of journal named after its table
// file is added here.
inline constexpr const char* kTableJournalSuffixes[] = {".rwj", ".rwj.tmp", ".rwp"};
// The journal of an invoice's store is named after its header table without the extension
// ("mszkifej.szamla.rwj" is mszkifej.dbf's), and goes aside with that table the same way.
inline constexpr const char* kStoreJournalSuffix = ".szamla.rwj";
inline constexpr const char* kStoreJournalSuffixes[] = {".szamla.rwj", ".szamla.rwj.tmp"};
// The journal of the clearing of the invoices is named after the domestic header table the
// same way ("mszkifej.torles.rwj"), and goes aside with it: the tables a restore brings back
// are not the ones it was to empty.
inline constexpr const char* kClearingJournalSuffix = ".torles.rwj";
inline constexpr const char* kClearingJournalSuffixes[] = {".torles.rwj", ".torles.rwj.tmp"};

// A table, memo or index file name a restore takes from a backup: a plain name (no folder)
// of letters, digits, "_", "." and "-", ending in .dbf, .dbt or .mdx in either case.
bool IsRestorableTableName(std::string_view name);

// The journal of a committed restore and the folder name prefix of its unpacked files.
inline constexpr const char* kRestoreJournalName = "visszatoltes.naplo";
inline constexpr const char* kRestoreStagePrefix = ".visszatoltes-";

// A restore that could not be made, or a journal that could not be settled: what happened
// and what to do, in the owner's words. Nothing was changed unless the text says so.
class ERestoreRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TRestoreRequest {
  std::string folder;      // the table folder, with the backup folder "mentes" in it
  std::string backupName;  // NAME of mentes/NAME.tar.gz
  // Tells the owner what is about to happen, before anything is replaced.
  std::function<void(const std::string&)> say;
  // Free bytes of the disk taken as at most this much (tests); negative: as the system says.
  int64_t freeBytesAtMost = -1;
};

struct TRestoreResult {
  bool settledEarlier = false;     // an interrupted restore was completed instead
  std::string backupName;          // the backup brought back
  std::string asideFolder;         // where the replaced files are now
  std::vector<std::string> in;     // the files brought back
  std::vector<std::string> aside;  // the files set aside (their names in the folder)
};

// Restores request.backupName over request.folder's tables. An interrupted restore found
// there is completed first, and then this one is not started (the result says so). Raises
// ERestoreRefused with the reason, and with nothing changed, when a program holds a table,
// the backup is missing, damaged or without tables, a table of it is not a plain file, or
// the unpacked tables would not fit on the disk.
TRestoreResult RestoreBackup(const TRestoreRequest& request);

// Completes a restore that a kill interrupted after its journal was written, under the same
// holds; false when there is none (nothing is touched then). Raises ERestoreRefused when
// the tables are held or the journal names anything but the folder's own files.
bool SettleInterruptedRestore(const std::string& folder, TRestoreResult* settled = nullptr);

// Said when the restore has been made / an interrupted one was completed.
std::string RestoreDoneText(const std::string& folder, const TRestoreResult& result);
std::string RestoreSettledText(const TRestoreResult& result);
// Said before anything is replaced: where the present tables go.
std::string RestoreNoticeText(const std::string& backupName, const std::string& asideFolder);

// Called at every change a restore makes to the disk, with its name (tests stop there).
void SetRestoreStepHook(std::function<void(const char* step)> hook);

}  // namespace app
