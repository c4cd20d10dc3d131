#include "app/common/index_recovery.h"

#include <filesystem>
#include <set>

#include "app/data/index_rebuild.h"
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
         "leírt módon).";
}

TIndexRecovery OfferIndexRebuild(const std::exception& error) {
  const std::string indexFile = DamagedIndexFile(error);
  if (indexFile.empty()) return TIndexRecovery::NotDamaged;
  const TableLayout* layout = LayoutOfIndexFile(indexFile);
  if (!layout) return TIndexRecovery::NotDamaged;
  const std::string setAside = SetAsideName(indexFile);
  using namespace platform;
  if (Dialogs().MessageDlg(RebuildQuestion(indexFile, setAside), mtConfirmation, {mbYes, mbNo}) != mrYes) {
    Dialogs().ShowMessage(NotRebuiltAdvice(indexFile));
    return TIndexRecovery::NotRebuilt;
  }
  try {
    RebuildProductionIndex(indexFile, setAside, *layout);
  } catch (const std::exception& failure) {
    Dialogs().ShowError("Az indexfájl újraépítése nem sikerült.\r" + NotRebuiltAdvice(indexFile), UserText(failure));
    return TIndexRecovery::NotRebuilt;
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

}  // namespace app
