// Desktop locale files are plain text, one setting a line:
//   [Locale]                      section header; a blank line or the next "[" ends it
//   DecimalSymbol=,               key=value; the value runs to the end of the line
//   DateFormat[hu]=%Y. %B %e.     a key's language form
#include "app/main/desktop_locale.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dataset/format_settings.h"

namespace app {

using platform::TFormatSettings;

namespace {

using platform::UpperAscii;

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

void ReplaceAll(std::string& text, const std::string& token, const std::string& by) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(token, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += by;
    pos = hit + token.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole content of a regular file; false when it is missing, not a regular file, or
// any read fails (it then counts as missing).
bool ReadWholeFile(const std::string& path, std::string& content) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buffer[4096];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  content = std::move(data);
  return true;
}

// The language part of LANG as a path component; empty when it could leave the directory.
std::string LanguageDirectory(const std::string& lang) {
  return lang.find_first_of("/.") == std::string::npos ? lang : std::string();
}

}  // namespace

KdeLocaleEnvironment KdeLocaleEnvironment::FromProcess() {
  KdeLocaleEnvironment env;
  if (const char* home = std::getenv("HOME"); home && *home) {
    env.Home = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    env.Home = pw->pw_dir;
  }
  if (const char* lang = std::getenv("LANG")) env.Lang = lang;
  return env;
}

void LoadKdeSection(const std::string& file, const std::string& header, KdeValueList& list) {
  std::string content;
  if (!ReadWholeFile(file, content)) return;
  bool inSection = false;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? content.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsBlank(line) || line[0] == '[') {
      if (inSection) break;  // the section has ended
    }
    if (platform::SameAsciiText(line, header)) inSection = true;
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      list[std::string()] = line;  // never looked up
      continue;
    }
    list[UpperAscii(platform::TrimBlanks(line.substr(0, eq)))] = line.substr(eq + 1);
  }
}

std::string ConvertKdeFormat(const std::string& format, const KdeKeptFormats& kept) {
  static const std::pair<const char*, const char*> kTokens[] = {
      {"%a", "ddd"},   {"%A", "dddd"},       {"%b", "mmm"},   {"%B", "mmmm"},
      {"%c", "c"},     {"%d", "dd"},         {"%D", "mm/dd/yy"}, {"%e", "d"},
      {"%F", "yyyy-mm-dd"}, {"%g", "yy"},    {"%G", "yyyy"},  {"%h", "mm"},
      {"%H", "hh"},    {"%k", "h"},          {"%l", "h"},     {"%m", "mm"},
      {"%M", "nn"},    {"%p", "ampm"},       {"%R", "hh:nn"}, {"%S", "ss"},
      {"%t", "\t"},    {"%T", "hh:nn:ss"},   {"%y", "yy"},    {"%Y", "YYYY"},
      {"%%", "%"},
  };
  static const char* const kDropped[] = {"%n", "%C", "%E", "%j", "%o", "%s", "%u",
                                         "%U", "%V", "%W", "%w", "%+", "%z", "%Z"};
  std::string result = format;
  ReplaceAll(result, "%x", kept.ShortDateFormat);
  ReplaceAll(result, "%X", kept.ShortTimeFormat);
  ReplaceAll(result, "%r", kept.LongTimeFormat);
  for (const auto& [token, by] : kTokens) ReplaceAll(result, token, by);
  for (const char* token : kDropped) ReplaceAll(result, token, "");
  return IsBlank(result) ? std::string() : result;
}

std::string GetKdeValue(const KdeValueList& list, const std::string& key,
                        const std::string& defaultValue, bool convert, const std::string& lang,
                        const KdeKeptFormats& kept) {
  auto lookup = [&](const std::string& name) {
    auto it = list.find(UpperAscii(name));
    if (it == list.end()) return std::string();
    // A value that is not UTF-8 would corrupt every text built from it.
    return platform::IsValidUtf8(it->second) ? it->second : std::string();
  };
  std::string value = lookup(key);
  if (value.empty()) value = lookup(key + "[" + lang + "]");
  if (!value.empty() && convert) value = ConvertKdeFormat(value, kept);
  return value.empty() ? defaultValue : value;
}

void LoadKdeLocale(const KdeLocaleEnvironment& environment, TFormatSettings& settings) {
  KdeKeptFormats kept{settings.ShortDateFormat, settings.ShortTimeFormat, settings.LongTimeFormat};
  if (environment.Home.empty()) return;
  const std::string configDir = environment.Home + "/.kde/share/config";
  if (!IsDirectory(configDir)) return;

  const std::string lang = environment.Lang.substr(0, 2);
  KdeValueList list;
  std::string langDir = LanguageDirectory(lang);
  if (!langDir.empty())
    LoadKdeSection(environment.SystemRoot + "/usr/share/locale/l10n/" + langDir + "/entry.desktop",
                   "[KCM Locale]", list);
  LoadKdeSection(configDir + "/kdeglobals", "[Locale]", list);

  const std::string oldDecimal = settings.DecimalSeparator;
  const std::string oldThousands = settings.ThousandSeparator;
  const std::string oldShortDate = settings.ShortDateFormat;
  auto value = [&](const char* key, const std::string& current, bool convert) {
    return GetKdeValue(list, key, current, convert, lang, kept);
  };
  settings.DecimalSeparator =
      platform::Utf8FirstChar(value("DecimalSymbol", settings.DecimalSeparator, false));
  settings.CurrencyString = value("CurrencySymbol", settings.CurrencyString, false);
  settings.ThousandSeparator =
      platform::Utf8FirstChar(value("ThousandsSeparator", settings.ThousandSeparator, false));
  settings.LongTimeFormat = value("TimeFormat", settings.LongTimeFormat, true);
  settings.LongDateFormat = value("DateFormat", settings.LongDateFormat, true);
  settings.ShortDateFormat = value("DateFormatShort", settings.ShortDateFormat, true);
  settings.ShortTimeFormat = value("TimeFormatShort", settings.ShortTimeFormat, true);

  // The separator is read from a format the desktop gave; a kept format already holds the
  // "/" place-holder and says nothing about the separator.
  if (settings.ShortDateFormat != oldShortDate) {
    size_t at = settings.ShortDateFormat.find_first_of("-./");
    if (at != std::string::npos) {
      settings.DateSeparator = settings.ShortDateFormat.substr(at, 1);
      ReplaceAll(settings.ShortDateFormat, settings.DateSeparator, "/");
    }
  }

  // Equal separators would make every number text ambiguous: the decimal separator wins,
  // the thousands separator falls back to one that differs from it.
  if (settings.DecimalSeparator == settings.ThousandSeparator) {
    for (const std::string& candidate : {oldDecimal, oldThousands, std::string(","), std::string(".")}) {
      if (!candidate.empty() && candidate != settings.DecimalSeparator) {
        settings.ThousandSeparator = candidate;
        break;
      }
    }
  }
}

void LoadKdeLocale() { LoadKdeLocale(KdeLocaleEnvironment::FromProcess(), platform::FormatSettings()); }

}  // namespace app
