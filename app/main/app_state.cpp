/*
 * Defines the program-wide state shared across forms; colours start from the defaults and locate
 * options start at zero.
 */
#include "app/main/app_state.h"

namespace app {

TSettingsCache SettingsCache;
platform::TAppColourSet AppColours = DefaultAppColours;
platform::TLocateOptions AppLocateOptions = 0;
std::string PickedArticleCode;
std::string PickedArticleName;
std::string ApplicationHelpFile;

}  // namespace app
