/*
 * Defines the process-wide state the header declares, and reads the business year afresh from the
 * shared settings table on a handle of its own, falling back to the cached copy.
 */
#include "app/common/app_state.h"

#include "app/data/table_factory.h"
#include "platform/text/text.h"

namespace app {

TSettingsCache SettingsCache;
platform::TAppColourSet AppColours = DefaultAppColours;
platform::TLocateOptions AppLocateOptions = 0;
std::string PickedArticleCode;
std::string PickedArticleName;
std::string ApplicationHelpFile;

std::string SharedBusinessYear() {
  TComponentOwner owner;
  dbf::TDbfTable& table1 = MakeTable("Tfomenu", "table1", owner);
  table1.Open();
  table1.First();
  const std::string year = table1.Eof() ? std::string() : platform::TrimBlanks(table1.FieldByName("AKTEV")->AsString());
  table1.Close();
  // A missing record, or a blank AKTEV, also falls back to SettingsCache.
  return year.empty() ? SettingsCache.AKTEV : year;
}

}  // namespace app
