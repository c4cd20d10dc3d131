#include "app/common/index_recovery.h"

#include <filesystem>
#include <set>

#include "app/data/index_rebuild.h"
#include "app/data/table_factory.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string NameOnly(const std::string& path) { return fs::path(path).filename().string(); }

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.lexically_normal().string();
}

// Indexes whose rebuild the user declined in this run where the damage was met in the
// middle of work, and memo files said missing in this run (InstallDamageHandling).
std::set<std::string> declinedIndexes;
std::set<std::string> toldMemoFiles;

}  // namespace

std::string RebuildQuestion(const std::string& indexFile, const std::string& setAside) {
  return "Az indexfájl sérült: „" + NameOnly(indexFile) + "”. Újraépítsem a tábla adataiból? A sérült fájlt " +
         NameOnly(setAside) + " néven megőrzöm.";
}

std::string NotRebuiltAdvice(const std::string& indexFile) {
  const std::string name = NameOnly(indexFile);
  return "A(z) „" + name + "” indexfájl sérült, ezért a táblája nem használható. A tábla adatai nem változtak.\r" +
         "Ezt teheti:\r" + "– Indítsa újra a programot, illetve nyissa meg újra az ablakot, és a kérdésre, hogy " +
         "újraépítsem-e az indexet, feleljen „Igen”-nel.\r" +
         "– Vagy zárja be a programot, és helyezze át vagy törölje a(z) „" + name +
         "” fájlt ebből a mappából: " + FolderOf(indexFile) +
         "; a program a tábla következő megnyitásakor a tábla adataiból újra elkészíti.\r" +
         "– Vagy zárja be a programot, és töltse vissza a legutóbbi adatmentést (a README „Mentés” részében " +
         "leírt módon). " + platform::RestoreReplacesAllText;
}

std::string RebuiltNote(const std::string& indexFile, const std::string& setAside) {
  return "Az indexfájlt („" + NameOnly(indexFile) + "”) a program újraépítette a tábla adataiból, a sérült fájlt " +
         NameOnly(setAside) + " néven megőrizte. A félbemaradt műveletet most megismételheti.";
}

std::string MissingMemoText(const std::string& memoFile) {
  const std::string name = NameOnly(memoFile);
  const std::string table = fs::path(name).replace_extension(".dbf").string();
  return "A(z) „" + name + "” megjegyzésfájl hiányzik a program mappájából (" + FolderOf(memoFile) +
         "). Amíg nincs a helyén, a(z) " + table +
         " tábla megjegyzései üresnek látszanak, és megjegyzés nem tárolható hozzájuk; a tábla többi adata " +
         "rendben van.\rZárja be a programot, és tegye vissza a fájlt a mappába, például a legutóbbi adatmentésből " +
         "(a README „Mentés” részében leírt módon). " + platform::RestoreReplacesAllText;
}

TIndexRecovery OfferIndexRebuild(const std::exception& error) {
  const std::string indexFile = DamagedIndexFile(error);
  if (indexFile.empty()) return TIndexRecovery::NotDamaged;
  const TableLayout* layout = LayoutOfIndexFile(indexFile);
  if (!layout) return TIndexRecovery::NotDamaged;
  const std::string setAside = SetAsideName(indexFile);
  using namespace platform;
  if (Dialogs().MessageDlg(RebuildQuestion(indexFile, setAside), mtConfirmation, {mbYes, mbNo}) != mrYes) {
    // Not made anew: every later open asks again, here and on the other workstations.
    MarkIndexDamaged(indexFile);
    Dialogs().ShowMessage(NotRebuiltAdvice(indexFile));
    return TIndexRecovery::NotRebuilt;
  }
  // The table is held alone for the rebuild: the program's own components over it close
  // first and open again afterwards, as they were.
  TTableUseSuspended suspended(TableFileOfIndex(indexFile, *layout));
  try {
    RebuildProductionIndex(indexFile, setAside, *layout);
  } catch (const std::exception& failure) {
    MarkIndexDamaged(indexFile);
    try {
      suspended.Resume();
    } catch (...) {
      // The failure to say is the rebuild's.
    }
    Dialogs().ShowError("Az indexfájl újraépítése nem sikerült. Ha a programot más munkahelyen is használják, ott " +
                            std::string("előbb be kell zárni.\r") + NotRebuiltAdvice(indexFile),
                        UserText(failure));
    return TIndexRecovery::NotRebuilt;
  }
  try {
    suspended.Resume();
  } catch (const std::exception& failure) {
    Dialogs().ShowError("Az indexfájl újraépült, de egy ablak táblája nem nyílt meg újra. Zárja be az ablakot, és " +
                            std::string("nyissa meg újra."),
                        UserText(failure));
  }
  return TIndexRecovery::Rebuilt;
}

bool RunWithIndexRecovery(const std::function<void()>& action) {
  std::set<std::string> offered;
  for (;;) {
    try {
      action();
      return true;
    } catch (const std::exception& error) {
      const std::string indexFile = DamagedIndexFile(error);
      // A file made anew that fails again is not offered a second time.
      if (indexFile.empty() || !offered.insert(indexFile).second) throw;
      switch (OfferIndexRebuild(error)) {
        case TIndexRecovery::NotDamaged: throw;
        case TIndexRecovery::NotRebuilt: return false;
        case TIndexRecovery::Rebuilt: break;
      }
    }
  }
}

void InstallDamageHandling() {
  declinedIndexes.clear();
  toldMemoFiles.clear();
  platform::SetErrorHandler([](const std::exception& error) {
    // Asked once in a run where it is met in the middle of work: declined, the damage is
    // shown as an error, with its advice (the next start and the lists shown again ask).
    const std::string indexFile = DamagedIndexFile(error);
    if (indexFile.empty() || declinedIndexes.count(indexFile)) return false;
    const std::string setAside = SetAsideName(indexFile);
    switch (OfferIndexRebuild(error)) {
      case TIndexRecovery::NotDamaged: return false;
      case TIndexRecovery::NotRebuilt: declinedIndexes.insert(indexFile); return true;
      case TIndexRecovery::Rebuilt: platform::Dialogs().ShowMessage(RebuiltNote(indexFile, setAside)); return true;
    }
    return false;
  });
  SetMissingMemoNotice([](const std::string& memoFile) {
    if (toldMemoFiles.insert(memoFile).second) platform::Dialogs().ShowMessage(MissingMemoText(memoFile));
  });
}

}  // namespace app
