#include "engine/file/dbf_globals.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/file/langdriver_registry.h"

namespace dbf {

namespace {
constexpr int32_t kDefaultLocaleId = 2057;
constexpr size_t kMaxOwnerName = 64;
}  // namespace

TDbfGlobals::TDbfGlobals() {
  ApplyNewTableCodePage(1252);
  // Other programs show the owner of a locked record: the host name tells
  // users which machine holds it (the hardware name would say only "x86_64").
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = 0;
  LockOwnerName.assign(host, std::min(std::char_traits<char>::length(host), kMaxOwnerName));
  LockOwnerNameLength = static_cast<int32_t>(LockOwnerName.size());
}

void TDbfGlobals::ApplyNewTableCodePage(int32_t codePage) {
  NewTableLanguageId = LookupLanguageId(codePage, kDefaultLocaleId, false);
}

bool TDbfGlobals::HasCodePage(int32_t codePage) const {
  return std::find(InstalledCodePages.begin(), InstalledCodePages.end(), codePage) !=
         InstalledCodePages.end();
}

TDbfGlobals& GlobalSettings() {
  static TDbfGlobals settings;
  return settings;
}

}  // namespace dbf
