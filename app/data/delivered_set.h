// The delivered set: the sixteen tables that lie beside the program file (with their memo
// and production index files), and the backup script and the two sounds of the working
// directory. Made with our own engine from the layouts; nothing that exists is replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct DeliveredSetResult {
  std::vector<std::string> created;  // files made (tables by their .dbf name)
  std::vector<std::string> kept;     // files that existed and were left alone
};

// Creates every missing table of the set in `tableDir` (the settings table empty, the
// name-day calendar with its 366 days, a starter set of towns, the rest empty) and the
// missing work files mentes.sh, start.wav and vege.wav in `workDir` (and replaces a mentes.sh
// left as an earlier version delivered it). Both directories
// are created when missing. Raises the engine's errors.
DeliveredSetResult CreateDeliveredSet(const std::string& tableDir, const std::string& workDir);

// The backup script: `sh ./mentes.sh NAME` archives the tables found in `tableDir` (as
// written into the script, relative to the working directory where possible), with the
// system's programs only (PATH set to /usr/bin:/bin). Started by the program, it writes the
// archive into the open file whose descriptor number KELVARAN_ARCHIVE_FD holds, and the
// program names it; started by hand, it makes "./mentes/NAME.tar.gz" itself: written in a
// private folder of its own and renamed into place.
std::string BackupScriptText(const std::string& tableDir);

// The backup script as the first version delivered it (its programs through PATH, the archive
// written in place, through a link planted at its name).
std::string EarlierBackupScriptText(const std::string& tableDir);
// The script texts of earlier versions, the first one first. A script found unchanged as one
// of them is replaced by the current one; a script the user changed is kept.
std::vector<std::string> EarlierBackupScriptTexts(const std::string& tableDir);

// A mono 16-bit PCM WAV file of a tone gliding from `fromHz` to `toHz`, with soft ends.
std::vector<uint8_t> ToneWave(double fromHz, double toHz, double seconds);

}  // namespace app
