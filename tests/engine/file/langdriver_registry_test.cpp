// Language ids, driver names and code pages.
#include "engine/file/langdriver_registry.h"

#include <gtest/gtest.h>

namespace dbf {
namespace {

TEST(LanguageDrivers, DefaultNewTableIsWesternEurope) {
  EXPECT_EQ(LookupLanguageId(1252, 2057, false), 88);
  EXPECT_EQ(ComposeLanguageName(1252, 2057, false), "DBWINWE0");
  EXPECT_EQ(ParseLanguageName("DBWINWE0"), 88);
  EXPECT_EQ(ComposeLanguageName(868, 1026, false), "BGDB868");
  EXPECT_EQ(ComposeLanguageName(1252, 1031, true), "FOXDEWIN");
  EXPECT_EQ(ParseLanguageName("FOXDEWIN"), 97);
  EXPECT_EQ(ComposeLanguageName(0, 65536, false), "");
}

TEST(LanguageDrivers, RangePreferenceAndFallback) {
  // 850/2057: dBase 26, FoxPro 2.
  EXPECT_EQ(LookupLanguageId(850, 2057, false), 26);
  EXPECT_EQ(LookupLanguageId(850, 2057, true), 2);
  // No id has 1252 with locale 1029: the second scan ignores the code page.
  EXPECT_EQ(LookupLanguageId(1252, 1029, true), 200);
  EXPECT_EQ(LookupLanguageId(1252, 99999, false), 0);
}

TEST(LanguageDrivers, CodePageOfDriverNames) {
  struct Case { const char* name; int32_t codePage; } cases[] = {
      {"DBWINUS0", 1252}, {"DB852HDC", 852}, {"FOXDEWIN", 1252}, {"DB1250CZ0", 1250},
      {"DBHEBREW", 1255}, {"DBxyzAB0", 0},   {"", 0},            {"FOX", 0}, {"XYZ", 0},
      {"DB10000UK0", 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageOfLanguageName(c.name), c.codePage) << c.name;
}

TEST(LanguageDrivers, OddNamesGiveIdZeroInsteadOfFailing) {
  for (const char* name : {"", "DB", "DBabcXY0", "FOXDE", "GARBAGE!", "DB852ZZZ"})
    EXPECT_EQ(ParseLanguageName(name), 0) << name;
  EXPECT_EQ(ParseLanguageName("DB852HDC"), 34);
}

// Every name the registry composes reads back as the id it was composed from, four-digit
// code pages ("DB1250CZ0") and three-letter FoxPro suffixes included.
TEST(LanguageDrivers, ComposedNamesParseBackToTheirId) {
  EXPECT_EQ(ComposeLanguageName(1250, 1029, false), "DB1250CZ0");
  EXPECT_EQ(ParseLanguageName("DB1250CZ0"), 200);
  int checked = 0;
  for (int id = 1; id < 256; ++id) {
    const int32_t codePage = LanguageIdCodePage(uint8_t(id));
    const int32_t locale = LanguageIdLocale(uint8_t(id));
    if (codePage == 0) continue;
    for (bool fox : {false, true}) {
      const std::string name = ComposeLanguageName(codePage, locale, fox);
      if (name.empty() || name == "BGDB868") continue;
      EXPECT_EQ(ParseLanguageName(name), LookupLanguageId(codePage, locale, fox)) << name;
      if (!fox) {
        EXPECT_EQ(CodePageOfLanguageName(name), codePage) << name;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace dbf
