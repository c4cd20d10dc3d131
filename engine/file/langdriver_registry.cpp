/*
 * Maps the language-driver id byte of a table header to a code page, a locale and a name suffix,
 * using a 256-entry table built once from a sparse list. The reverse lookups scan every id and
 * keep the last match in the dBase range and the last in the FoxPro range, as split by
 * IsFoxProLanguageId, then prefer one of the two. Driver names are composed as "DB" + code +
 * suffix or "FOX" + suffix + code, and ParseLanguageName reads them back by trying each possible
 * split.
 */
#include "engine/file/langdriver_registry.h"

#include <array>
#include <cctype>

namespace dbf {

namespace {

struct Driver {
  // A null suffix and an empty suffix differ: only a null suffix makes ComposeLanguageName return
  // an empty name.
  int32_t codePage;
  int32_t locale;
  const char* suffix;  // nullptr: no driver
};

struct Entry {
  uint8_t id;
  Driver driver;
};

constexpr Entry kEntries[] = {
    {0, {0, 65536, nullptr}},  {1, {437, 1033, "US0"}},    {2, {850, 2057, "UK0"}},
    {3, {1252, 2057, "UK0"}},  {4, {10000, 2057, "UK0"}},  {8, {865, 1030, "DA0"}},
    {9, {437, 1043, "NL0"}},   {10, {850, 1043, "NL0"}},   {11, {437, 1035, "FI0"}},
    {12, {850, 1035, "FI0"}},  {13, {437, 1036, "FR0"}},   {14, {850, 1036, "FR0"}},
    {15, {437, 1031, "DE0"}},  {16, {850, 1031, "DE0"}},   {17, {437, 1040, "IT0"}},
    {18, {850, 1040, "IT1"}},  {19, {932, 1041, "JP0"}},   {20, {850, 1034, "ES0"}},
    {21, {437, 1053, "SV0"}},  {22, {850, 1053, "SV1"}},   {23, {865, 1044, "NO0"}},
    {24, {437, 1034, "ES1"}},  {25, {437, 2057, "UK0"}},   {26, {850, 2057, "UK0"}},
    {27, {437, 1033, "US0"}},  {28, {863, 3084, "CF1"}},   {29, {850, 3084, "CF1"}},
    {31, {852, 1029, "CZ0"}},  {32, {867, 1029, "CZ0"}},   {34, {852, 1038, "HDC"}},
    {35, {852, 1045, "PO0"}},  {36, {860, 1046, "PT0"}},   {37, {850, 1046, "PT0"}},
    {38, {866, 1049, "RU0"}},  {55, {850, 1033, "US0"}},   {77, {936, 2052, "CN0"}},
    {78, {949, 1042, "KO0"}},  {79, {950, 1028, "TW0"}},   {80, {874, 1054, "TH0"}},
    {86, {932, 1041, "JP1"}},  {87, {1252, 0, "US0"}},     {88, {1252, 2057, "WE0"}},
    {89, {1252, 1034, "ES0"}}, {94, {437, 1031, "DE"}},    {95, {437, 1044, "NO"}},
    {96, {850, 1044, "NO"}},   {97, {1252, 1031, "DE"}},   {98, {1252, 1044, "NO"}},
    {100, {852, 1029, "CZ0"}}, {101, {866, 1049, "RU0"}},  {102, {865, 1044, "NO"}},
    {103, {861, 1039, "IC0"}}, {104, {895, 1029, "CZ0"}},  {105, {620, 1045, "PO1"}},
    {106, {737, 1032, "GR0"}}, {107, {857, 1055, "TR0"}},  {120, {950, 3076, "CH0"}},
    {121, {949, 1042, "KO0"}}, {122, {936, 135172, "CS0"}}, {123, {932, 1041, "JP0"}},
    {124, {874, 1054, "TH0"}}, {125, {1255, 1037, "REW"}}, {126, {1256, 1025, "AR0"}},
    {133, {862, 1037, "REW"}}, {134, {437, 1032, "GR0"}},  {135, {852, 1051, "SL0"}},
    {136, {857, 1055, "TR0"}}, {142, {868, 1026, ""}},     {150, {10007, 1049, "RU0"}},
    {151, {10029, 1029, "CZ0"}}, {152, {10006, 1032, "GR0"}}, {155, {1250, 1029, ""}},
    {156, {850, 1029, ""}},    {200, {1250, 1029, "CZ0"}}, {201, {1251, 1049, "RU0"}},
    {202, {1254, 1055, "TR0"}}, {203, {1253, 1032, "GR0"}},
};

// Ids without an entry: code page 0, locale 0, empty suffix.
const std::array<Driver, 256>& Drivers() {
  // Built on first use; the language guarantees that a function-local static is initialised once,
  // even with concurrent callers.
  static const std::array<Driver, 256> table = [] {
    std::array<Driver, 256> t{};
    for (auto& d : t) d = {0, 0, ""};
    // Each listed entry overwrites the default of its own id.
    for (const Entry& e : kEntries) t[e.id] = e.driver;
    return t;
  }();
  return table;
}

// Last match of each range; the preferred range first.
int PickPreferred(int dbaseMatch, int foxMatch, bool forFoxPro) {
  // Example: code page 437 with locale 1031 matches id 15 (dBase range) and id 94 (FoxPro range),
  // giving 15 for dBase and 94 for FoxPro.
  if (forFoxPro) return foxMatch >= 0 ? foxMatch : dbaseMatch;
  return dbaseMatch >= 0 ? dbaseMatch : foxMatch;
}

template <typename Match>
int Scan(Match match, bool forFoxPro) {
  int dbaseMatch = -1, foxMatch = -1;
  for (int id = 0; id < 256; ++id) {
    if (!match(id)) continue;
    if (IsFoxProLanguageId(static_cast<uint8_t>(id)))
      foxMatch = id;
    else
      dbaseMatch = id;
  }
  return PickPreferred(dbaseMatch, foxMatch, forFoxPro);
}

// Digits only, 1..6 of them: anything else is not a code page.
int32_t ParseCodeDigits(const std::string& text) {
  // At most six digits, so the value stays well inside int32_t.
  if (text.empty() || text.size() > 6) return -1;
  int32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int32_t LanguageIdCodePage(uint8_t id) { return Drivers()[id].codePage; }
int32_t LanguageIdLocale(uint8_t id) { return Drivers()[id].locale; }
std::string LanguageIdSuffix(uint8_t id) {
  const char* s = Drivers()[id].suffix;
  return s ? s : "";
}
bool IsFoxProLanguageId(uint8_t id) { return (id >= 1 && id <= 4) || id >= 94; }

uint8_t LookupLanguageId(int32_t codePage, int32_t localeId, bool forFoxPro) {
  const auto& drivers = Drivers();
  int found = Scan(
      [&](int id) {
        // A code page of 0 accepts any code page, but the locale must always match.
        return (codePage == 0 || drivers[id].codePage == codePage) && drivers[id].locale == localeId;
      },
      forFoxPro);
  // Falls back to the locale alone, and to id 0 when even that finds nothing.
  if (found < 0) found = Scan([&](int id) { return drivers[id].locale == localeId; }, forFoxPro);
  return found < 0 ? 0 : static_cast<uint8_t>(found);
}

std::string ComposeLanguageName(int32_t codePage, int32_t localeId, bool forFoxPro) {
  uint8_t id = LookupLanguageId(codePage, localeId, forFoxPro);
  if (Drivers()[id].suffix == nullptr) return "";
  // The name carries the caller's code page even when the id was found by locale alone.
  std::string code = codePage == 1252 ? "WIN" : std::to_string(codePage);
  if (forFoxPro) return "FOX" + LanguageIdSuffix(id) + code;
  // This one id gets a fixed whole name instead of the composed one.
  if (id == kWholeNameLanguageId) return "BGDB868";
  return "DB" + code + LanguageIdSuffix(id);
}

uint8_t ParseLanguageName(const std::string& name) {
  if (name.size() < 5) return 0;
  const bool fox = name.compare(0, 3, "FOX") == 0;
  const auto& drivers = Drivers();
  // The id of a (code part, country part) reading of the name; -1 when none fits.
  auto match = [&](const std::string& code, const std::string& country) -> int {
    int32_t codePage;
    // Only "WIN" and "REW" stand for a code page as letters; any other code part must be 3 to 6
    // digits.
    if (code == "WIN")
      codePage = 1252;
    else if (code == "REW")
      codePage = 1255;
    else if (code.size() < 3 || (codePage = ParseCodeDigits(code)) < 0)
      return -1;
    return Scan(
        [&](int id) {
          return drivers[id].suffix != nullptr && drivers[id].codePage == codePage &&
                 country == drivers[id].suffix;
        },
        fox);
  };
  int found = -1;
  if (fox) {
    // FOX, the country part, then the code part: "WIN" or the code page's digits.
    // A code page of four or five digits, a three-letter or an empty suffix
    // ("FOXCZ01250", "FOX850") moves the code part, so every split is tried.
    const std::string rest = name.substr(3);
    // Two-letter country first: "FOXDE437" splits into country "DE" and code "437".
    found = match(rest.substr(2, 3), rest.substr(0, 2));
    for (size_t codeLength : {3, 4, 5}) {
      if (found >= 0 || rest.size() < codeLength) break;
      // Example: "FOX850" leaves rest "850"; the first split gives the two-character code "0" and
      // fails, then a 3-character code "850" with an empty country matches.
      found = match(rest.substr(rest.size() - codeLength), rest.substr(0, rest.size() - codeLength));
    }
  } else {
    // DB, the code part, then the country part. Every digit after "DB" belongs to
    // the code page ("DB1250CZ0", "DB10000UK0"): no country part begins with a digit.
    size_t digits = 2;
    while (digits < name.size() && digits < 7 && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    // The counter stops at index 7, so at most five digits are taken. Example: "DB10000UK0" reads
    // code "10000" and country "UK0", giving id 4.
    if (digits > 5) found = match(name.substr(2, digits - 2), name.substr(digits, 3));
    // Three-digit or "WIN" code: "DB437US0" matches ids 1 and 27, and the dBase preference gives
    // 27.
    if (found < 0) found = match(name.substr(2, 3), name.substr(5, 3));
  }
  return found < 0 ? 0 : static_cast<uint8_t>(found);
}

// Reads the code page from the name's text alone, without the driver table; an unrecognised name
// gives 0.
int32_t CodePageOfLanguageName(const std::string& name) {
  auto digitsAt = [&](size_t pos, size_t count) -> int32_t {
    if (name.size() < pos + count) return -1;
    return ParseCodeDigits(name.substr(pos, count));
  };
  if (name.compare(0, 2, "DB") == 0) {
    if (name.compare(2, 3, "WIN") == 0) return 1252;
    if (name.compare(2, 6, "HEBREW") == 0) return 1255;
    int32_t three = digitsAt(2, 3);
    if (three < 0) return 0;
    // Every further digit belongs to the code page ("DB1250CZ0", "DB10000UK0").
    int32_t longest = three;
    // Example: "DB10000UK0" gives 100, then 1000, then 10000, and stops at five digits.
    for (size_t count = 4; count <= 5; ++count) {
      const int32_t more = digitsAt(2, count);
      if (more < 0) break;
      longest = more;
    }
    return longest;
  }
  if (name.compare(0, 3, "FOX") == 0) {
    // A FOX name holds its code after the two-letter country, at position 5: "FOXDE437" gives 437.
    if (name.size() >= 8 && name.compare(5, 3, "WIN") == 0) return 1252;
    int32_t three = digitsAt(5, 3);
    return three < 0 ? 0 : three;
  }
  return 0;
}

}  // namespace dbf
