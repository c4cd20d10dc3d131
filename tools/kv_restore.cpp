// kv-restore NAME FOLDER: restores the backup FOLDER/mentes/NAME.tar.gz over the tables of
// FOLDER, all or nothing, setting the replaced files aside (tools/restore.sh runs it). Exit
// code 0 when the tables are those of a backup (this one, or an interrupted earlier one that
// it completed), 1 when it was refused (nothing changed unless it says so), 2 for a wrong
// call.
#include <cstdio>
#include <exception>
#include <string>

#include "app/data/table_restore.h"

namespace {

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Használat: kv-restore MENTÉS MAPPA\n");
    return 2;
  }
  app::TRestoreRequest request;
  request.backupName = argv[1];
  request.folder = argv[2];
  request.say = Say;
  try {
    const app::TRestoreResult result = app::RestoreBackup(request);
    if (result.settledEarlier)
      Say(app::RestoreSettledText(result) + "\nA most kért visszatöltést (" + request.backupName +
          ") nem indítottam el; ha még szükség van rá, indítsa el újra.");
    else
      Say(app::RestoreDoneText(request.folder, result));
    return 0;
  } catch (const app::ERestoreRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A visszatöltés nem sikerült: %s\n", error.what());
  }
  return 1;
}
