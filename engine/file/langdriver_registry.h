// Language drivers: the one-byte language id of a table header (offset 29) and
// the level-7 driver name (offset 32, such as "DBWINWE0") mapped to a code page
// and a locale. Ids 0 and 5..93 form the dBase range, 1..4 and 94..255 FoxPro's.
#pragma once

#include <cstdint>
#include <string>

namespace dbf {

constexpr int kNoLanguageDriverId = 0;      // Id 0: no driver at all
constexpr int kWholeNameLanguageId = 142;   // The one id with a fixed whole name

// Code page, locale id and name suffix of a language id (0/empty when unknown).
int32_t LanguageIdCodePage(uint8_t id);
int32_t LanguageIdLocale(uint8_t id);
std::string LanguageIdSuffix(uint8_t id);
bool IsFoxProLanguageId(uint8_t id);

// The id whose code page (any when 0) and locale match; last match of the
// preferred range wins, then the other range, then a second scan ignoring the
// code page. 0 when nothing matches.
uint8_t LookupLanguageId(int32_t codePage, int32_t localeId, bool forFoxPro);

// The level-7 driver name for a code page and locale ("DBWINWE0" for 1252/2057);
// empty when the id has no driver.
std::string ComposeLanguageName(int32_t codePage, int32_t localeId, bool forFoxPro);

// The language id a driver name stands for; 0 for an empty, unknown or oddly
// shaped name (a table with such a name must still open).
uint8_t ParseLanguageName(const std::string& name);

// The code page a level-7 driver name implies ("DBWIN..." 1252, "DB852..." 852,
// "FOXDEWIN" 1252); 0 when the name says none.
int32_t CodePageOfLanguageName(const std::string& name);

}  // namespace dbf
