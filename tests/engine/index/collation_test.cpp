// Weight tables of the language drivers and the comparison of character keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/file/case_mapping.h"
#include "engine/file/collation_registry.h"

namespace dbf {
namespace {

int Compare(PCollationTable table, const std::string& a, const std::string& b) {
  return CompareByWeights(table, reinterpret_cast<const uint8_t*>(a.data()), int(a.size()), int(b.size()),
                          reinterpret_cast<const uint8_t*>(b.data()));
}

struct Driver {
  int id;
  const char* name;
};

const Driver kDrivers[] = {
    {89, "DBWINES0"}, {87, "DBWINUS0"}, {88, "DBWINWE0"}, {15, "DB437DE0"}, {24, "DB437ES1"},
    {11, "DB437FI0"}, {13, "DB437FR0"}, {134, "db437gr0"}, {17, "DB437IT0"}, {9, "DB437NL0"},
    {21, "DB437SV0"}, {25, "DB437UK0"}, {27, "DB437US0"}, {29, "DB850CF0"}, {16, "DB850DE0"},
    {20, "DB850ES0"}, {14, "DB850FR0"}, {18, "DB850IT1"}, {10, "DB850NL0"}, {37, "DB850PT0"},
    {22, "DB850SV1"}, {26, "DB850UK0"}, {55, "DB850US0"}, {31, "DB852CZ0"}, {34, "db852hdc"},
    {35, "db852po0"}, {135, "db852sl0"}, {136, "DB857TR0"}, {36, "DB860PT0"}, {28, "DB863CF1"},
    {8, "DB865DA0"}, {23, "DB865NO0"}, {38, "db866ru0"}, {32, "DB867CZ0"}, {80, "db874th0"},
    {19, "DB932JP0"}, {86, "DB932JP1"}, {77, "DB936CN0"}, {78, "DB949KO0"}, {79, "DB950TW0"},
    {133, "dbHebrew"}, {104, "FOXCZ895"}, {155, "FOXCZWIN"}, {94, "FOXDE437"}, {97, "FOXDEWIN"},
    {95, "FOXNO437"}, {96, "FOXNO850"}, {98, "FOXNOWIN"}};

TEST(CollationRegistry, EveryDriverHasItsNameAndATableOfTheRightKind) {
  std::set<PCollationTable> distinct;
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(CollationNameOf(d.id), d.name);
    const PCollationTable t = CollationForLanguage(d.id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, UnknownCollation()) << "every listed driver's code page is decoded here";
    const std::string name = d.name;
    if (name == "DBWINUS0" || name == "DB932JP0") {
      EXPECT_EQ(t, BinaryCollation());
      continue;
    }
    distinct.insert(t);
    EXPECT_EQ((*t)[0], 0);
    const bool folding = name.rfind("FOX", 0) == 0 || name == "DB932JP1";
    if (!folding) {
      std::vector<uint8_t> weights(t->begin(), t->end());
      std::sort(weights.begin(), weights.end());
      for (int b = 0; b < 256; ++b) ASSERT_EQ(weights[size_t(b)], b) << "not a permutation";
    }
    if (name == "DB437US0" || name == "DB850US0" || name == "db866ru0" || name == "dbHebrew") {
      for (int b = 0; b < 256; ++b) ASSERT_EQ((*t)[size_t(b)], b);
    }
  }
  EXPECT_EQ(distinct.size(), 35u);
  EXPECT_EQ(CollationForLanguage(88), CollationForLanguage(89));
  EXPECT_EQ(CollationForLanguage(13), CollationForLanguage(25));
  EXPECT_EQ(CollationForLanguage(20), CollationForLanguage(10));
  EXPECT_EQ(CollationForLanguage(8), CollationForLanguage(23));
  EXPECT_EQ(CollationForLanguage(77), CollationForLanguage(79));
  EXPECT_EQ(CollationForLanguage(-1), nullptr);
  EXPECT_EQ(CollationForLanguage(256), nullptr);
  EXPECT_EQ(CollationForLanguage(200), BinaryCollation());  // an unregistered id
}

TEST(CollationRegistry, WindowsWesternTableHasTheEstablishedWeights) {
  const TCollationTable& t = *CollationForLanguage(88);
  EXPECT_EQ(t[' '], 1);
  for (int b = 1; b <= 31; ++b) EXPECT_EQ(t[size_t(b)], b + 1);
  const int digits[] = {111, 115, 117, 119, 121, 122, 123, 124, 125, 126};
  for (int d = 0; d < 10; ++d) EXPECT_EQ(t[size_t('0' + d)], digits[d]);
  EXPECT_EQ(t['a'], 127);
  EXPECT_EQ(t['A'], 128);
  EXPECT_EQ(t['b'], 144);
  EXPECT_EQ(t['B'], 145);
  EXPECT_EQ(t['z'], 246);
  EXPECT_EQ(t['Z'], 247);
  // Accented 1252 letters lie between the plain letters.
  EXPECT_GT(t[0xE1], t['A']);  // á
  EXPECT_LT(t[0xE1], t['b']);
}

TEST(CollationRegistry, FoxProGermanFoldsCase) {
  const TCollationTable& t = *CollationForLanguage(97);
  EXPECT_EQ(t['a'], 82);
  EXPECT_EQ(t['A'], 82);
  EXPECT_EQ(t['b'], 89);
  EXPECT_EQ(t['B'], 89);
  EXPECT_EQ(t['z'], 138);
  EXPECT_EQ(t['Z'], 138);
  EXPECT_EQ(t['0'], 72);
  EXPECT_EQ(t['9'], 81);
  EXPECT_EQ(t[' '], 2);
  EXPECT_EQ(t[9], 2);
  EXPECT_EQ(t[1], 1);
  EXPECT_EQ(Compare(&t, "ab", "AB"), 2);
}

TEST(CollationRegistry, CompareByWeightsOrders) {
  const PCollationTable binary = BinaryCollation();
  const PCollationTable we = CollationForLanguage(88);
  struct Case {
    PCollationTable table;
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {binary, "ab", "b", 1},   {binary, "B", "a", 1},   {binary, "ab", "ab", 2},
      {binary, "ab", "a", 3},   {we, "a", "A", 1},       {we, "A", "b", 1},
      {we, "b", "B", 1},        {we, "a", "a", 2},       {we, "", "a", 1},
      // Case only breaks ties: the letters decide first.
      {we, "Ab", "ac", 1},      {we, "ab", "Ab", 1},
      // 9 before a digit-led text's letters; space first.
      {we, "a b", "ab", 1},     {we, "9", "a", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Compare(c.table, c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// UTF-8 Hungarian letters sort with their base letters; the accent only breaks ties.
TEST(CollationRegistry, WesternOrdersUtf8HungarianWithBaseLetters) {
  const PCollationTable we = CollationForLanguage(88);
  EXPECT_TRUE(IsUtf8Collation(we));
  const std::vector<std::string> sorted = {
      "alma", "Alma", "álmos", "Álmos", "alszik", "b", "eper", "érett", "érték", "ez", "íj", "ima", "izom",
      "o", "ó", "ö", "ő", "ok", "ököl", "ólom", "öröm", "őz", "pók", "u", "ú", "ü", "ű", "ügy", "új", "űz",
      "v", "zsák"};
  for (size_t i = 0; i + 1 < sorted.size(); ++i)
    EXPECT_EQ(Compare(we, sorted[i], sorted[i + 1]), 1) << sorted[i] << " before " << sorted[i + 1];
  // Old 1252 bytes of á sort as the UTF-8 á does, and different texts never compare equal.
  EXPECT_EQ(Compare(we, "\xE1gy", "\xC3\xA1gy") != 2, true);
  EXPECT_EQ(Compare(we, "\xE1gy", "ab"), 3);
  EXPECT_EQ(Compare(we, "\xE1gy", "b"), 1);
  // Padded keys: a shorter word comes first, and padding does not count against
  // a word whose letters take more bytes.
  EXPECT_EQ(Compare(we, "Kov   ", "Kovács"), 1);
  EXPECT_EQ(Compare(we, "abel  ", "ábel "), 1);
  EXPECT_EQ(Compare(we, "ábel ", "abem  "), 1);
}

// Equal leading characters never decide, whether plain ASCII or not, and the
// order is antisymmetric: texts of mixed UTF-8, 1252 bytes, broken sequences and
// blanks, compared alone and behind common prefixes.
TEST(CollationRegistry, WesternOrderIgnoresCommonPrefixes) {
  const PCollationTable we = CollationForLanguage(88);
  const std::vector<std::string> pieces = {"a", "A", "\xC3\xA1", "\xE1", "b", "1", " ", "\x81",
                                           "\xC3\xA9", "\xC3", "\xA1", "z", "\xC5\x91", "\xE2\x82\xAC"};
  const std::vector<std::string> prefixes = {"Kunde ", "\xC3\xA1rv ", "\xE1 ", "M\x81 "};
  std::mt19937 random(12);
  auto text = [&] {
    std::string t;
    while (t.size() < 10) t += pieces[random() % pieces.size()];
    t.resize(10);  // keys are cut to their length, in a sequence or not
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string a = text(), b = round % 7 == 0 ? a : text();
    const int alone = Compare(we, a, b);
    ASSERT_EQ(Compare(we, b, a), 4 - alone) << a << " / " << b;
    if (a == b) {
      ASSERT_EQ(alone, 2);
    }
    for (const std::string& prefix : prefixes) {
      const std::string pad(prefix.size(), ' ');
      ASSERT_EQ(Compare(we, a + pad, b + pad), alone);
      ASSERT_EQ(Compare(we, prefix + a, prefix + b), alone) << prefix << a << " / " << prefix << b;
    }
  }
}

// A case-blind prefix search reads only a run of the Western order: every key that begins
// with the prefix ignoring case lies in the run ComparePrefixRun gives, and not before the
// lowered prefix itself; the run is one block of the sorted keys.
TEST(CollationRegistry, CaseBlindPrefixesStayInOneRunOfTheWesternOrder) {
  const PCollationTable we = CollationForLanguage(88);
  const TCaseMapping mapping;
  auto lowered = [&](std::string t) {
    mapping.ToLower(t.data(), t.size());
    return t;
  };
  const std::vector<std::string> pieces = {"o", "O", "ó", "Ó", "ö", "Ö", "ő", "Ő", "r", "R", "i", "ű", "Ű",
                                           "u", "ü", "1", " ", "-", "ß", "ÿ", "Ÿ", "α", "\xE1"};
  std::mt19937 random(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    const int letters = 1 + int(random() % 5);
    for (int k = 0; k < letters; ++k) t += pieces[random() % pieces.size()];
    t.resize(12, ' ');  // a key: cut and padded to its length
    keys.push_back(t);
  }
  std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return Compare(we, a, b) == 1; });
  auto bytes = [](const std::string& t) { return reinterpret_cast<const uint8_t*>(t.data()); };
  const std::vector<std::string> prefixes = {"o", "ő", "őr", "ŐR", "Öü", "ű", "u ", "r1", "ÿ", "α", "1-", "ó Ő"};
  // Each key against every prefix in turn, so that no comparison finds the prefix of the
  // one before it.
  std::vector<std::vector<int>> places(prefixes.size());
  for (const std::string& key : keys)
    for (size_t p = 0; p < prefixes.size(); ++p) {
      const std::string low = lowered(prefixes[p]);
      places[p].push_back(ComparePrefixRun(we, bytes(key), int(key.size()), bytes(low), int(low.size())));
    }
  for (size_t p = 0; p < prefixes.size(); ++p) {
    const std::string& prefix = prefixes[p];
    SCOPED_TRACE(prefix);
    const std::string low = lowered(prefix);
    ASSERT_TRUE(CaseBlindPrefixRun(we, bytes(low), int(low.size())));
    std::string start = low;
    start.resize(12, ' ');
    int last = -1;
    for (size_t k = 0; k < keys.size(); ++k) {
      const std::string& key = keys[k];
      const int where = ComparePrefixRun(we, bytes(key), int(key.size()), bytes(low), int(low.size()));
      ASSERT_EQ(where, places[p][k]) << key;
      ASSERT_GE(where, last) << key;  // before the run, in it, after it: in that order
      last = where;
      if (lowered(key.substr(0, low.size())) == low) {
        EXPECT_EQ(where, 0) << key;
        EXPECT_NE(Compare(we, start, key), 3) << key;
      }
    }
  }
  // Only the Western UTF-8 order keeps such runs, and an empty prefix has none.
  EXPECT_FALSE(CaseBlindPrefixRun(CollationForLanguage(87), bytes(std::string("o")), 1));
  EXPECT_FALSE(CaseBlindPrefixRun(CollationForLanguage(34), bytes(std::string("o")), 1));
  EXPECT_FALSE(CaseBlindPrefixRun(we, bytes(std::string("  ")), 2));
}

TEST(CollationRegistry, NationalTablesPlaceTheirLetters) {
  // Swedish 437: å ä ö after z. Czech 852: č after c but before d. Hungarian 852: ö after o-letters.
  auto w = [](int id, int byte) { return (*CollationForLanguage(id))[size_t(byte)]; };
  EXPECT_GT(w(21, 0x86), w(21, 'Z'));   // å in 437
  EXPECT_GT(w(21, 0x94), w(21, 0x84));  // ö after ä
  EXPECT_LT(w(15, 0x84), w(15, 'b'));   // German: ä with a
  EXPECT_GT(w(31, 0x9F), w(31, 'C'));   // č (852: 0x9F)
  EXPECT_LT(w(31, 0x9F), w(31, 'd'));
  EXPECT_GT(w(34, 0x94), w(34, 'O'));   // ö (852: 0x94) after every o in Hungarian
  EXPECT_LT(w(34, 0x94), w(34, 'p'));
}

TEST(CollationRegistry, RegisterWeightsStoresOnlyValidIds) {
  static TCollationTable custom{};
  EXPECT_FALSE(RegisterWeights(256, &custom, "X"));
  EXPECT_FALSE(RegisterWeights(-1, &custom, "X"));
  EXPECT_TRUE(RegisterWeights(250, &custom, "LONGNAME123"));
  EXPECT_EQ(CollationForLanguage(250), &custom);
  EXPECT_EQ(CollationNameOf(250), "LONGNAME");
  RegisterWeights(250, BinaryCollation(), "");
}

}  // namespace
}  // namespace dbf
