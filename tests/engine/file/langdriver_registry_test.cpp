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
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageOfLanguageName(c.name), c.codePage) << c.name;
}

TEST(LanguageDrivers, OddNamesGiveIdZeroInsteadOfFailing) {
  for (const char* name : {"", "DB", "DBabcXY0", "FOXDE", "GARBAGE!", "DB852ZZZ"})
    EXPECT_EQ(ParseLanguageName(name), 0) << name;
  EXPECT_EQ(ParseLanguageName("DB852HDC"), 34);
}

}  // namespace
}  // namespace dbf
