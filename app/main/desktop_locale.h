// Desktop locale settings: before the program starts, the process-wide number, currency,
// date and time formats are adjusted to the user's KDE-style desktop locale files.
//
// Files, each read as "key=value" lines of one section, the user's values last:
//   <root>/usr/share/locale/l10n/<two letters of LANG>/entry.desktop   section [KCM Locale]
//   ~/.kde/share/config/kdeglobals                                     section [Locale]
// Keys: DecimalSymbol, CurrencySymbol, ThousandsSeparator (taken as is), TimeFormat,
// DateFormat, DateFormatShort, TimeFormatShort (strftime-style, converted), each also in its
// language form ("DateFormat[hu]"). Nothing changes without ~/.kde/share/config.
//
// Texts stay UTF-8 ("€" stays "€"; a separator is the first character, e.g. a no-break
// space); a file that cannot be read counts as missing; a value that is not UTF-8 counts as
// not given; the decimal and thousands separators never end up equal.
#pragma once

#include <map>
#include <string>

#include "platform/dataset/format_settings.h"

namespace app {

// Where the loader looks.
struct KdeLocaleEnvironment {
  std::string Home;        // the user's home directory ("~")
  std::string Lang;        // the LANG variable; empty when unset
  std::string SystemRoot;  // prefix of /usr/share/locale (tests point it at a fixture)
  // HOME (or the password entry's home) and LANG of this process, root "".
  static KdeLocaleEnvironment FromProcess();
};

// Upper-case key -> value as read.
using KdeValueList = std::map<std::string, std::string>;

// The formats as they stood before the loader (the C library's): "%x", "%X", "%r".
struct KdeKeptFormats {
  std::string ShortDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
};

// The whole loader over the process's environment and the process-wide settings. The
// start-up calls it once, after the settings were filled from the C library's locale and
// before any form exists.
void LoadKdeLocale();
void LoadKdeLocale(const KdeLocaleEnvironment& environment, platform::TFormatSettings& settings);

// Adds the lines of one section (header such as "[Locale]", compared without case) of one
// file to the list; a missing or unreadable file adds nothing.
void LoadKdeSection(const std::string& file, const std::string& header, KdeValueList& list);

// The value of key, else of its language form "key[lang]", converted when asked; the
// default when both are empty, not UTF-8, or convert to nothing.
std::string GetKdeValue(const KdeValueList& list, const std::string& key,
                        const std::string& defaultValue, bool convert, const std::string& lang,
                        const KdeKeptFormats& kept);

// A KDE (strftime-style) format as a format of the date-time formatter; "" when the result
// is empty or all blanks.
std::string ConvertKdeFormat(const std::string& format, const KdeKeptFormats& kept);

}  // namespace app
