// Collation registry: the weight tables of the 48 known language drivers.
//
// Every table is built once, at first use, from one description of characters
// (category, base letter, accent, case) and the driver's code page:
//   - permutation tables (the 'DB'/'db' names): every byte gets its own weight, in
//     the order (category, base letter, accent, case, byte); byte 0 weighs 0;
//   - folding tables (the 'FOX' names and DB932JP1): a letter and its capital weigh
//     the same; controls weigh 1, tab and space 2, symbols 3-71, digits 72-81,
//     letters from 82;
//   - identity tables (DB437US0, DB850US0, db866ru0, dbHebrew) and binary
//     (DBWINUS0, DB932JP0).
// Category order: NUL, space, controls, symbols, digits, letters, everything else.
// National variants move letters (Swedish å ä ö after z, Czech č after c, ...).
// A driver whose code page this system cannot decode registers UnknownCollation().
#include "engine/file/collation_registry.h"

#include "engine/file/case_mapping.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace dbf {
namespace {

// ---- characters -----------------------------------------------------------

enum TCategory : uint8_t { catNul, catSpace, catControl, catSymbol, catDigit, catLetter, catOther };

enum TLanguageRule {
  lrWestern, lrSpanish, lrSwedish, lrFinnish, lrDanish, lrCzech, lrPolish, lrSlovene,
  lrHungarian, lrTurkish
};

struct TCharClass {
  TCategory Category = catOther;
  int32_t Primary = 0;     // base letter / digit / code point
  uint8_t Secondary = 0;   // accent rank
  uint8_t Tertiary = 0;    // 0 lower, 1 upper
};

constexpr int kLetterStep = 16;  // room between base letters for national letters

// Accent marks of the decomposition table, in secondary order.
int AccentRank(char mark) {
  static const char kOrder[] = " '`^~:\"o,;vu-./&*";
  const char* p = std::strchr(kOrder, mark);
  return p ? int(p - kOrder) : 16;
}

// Base letter and accent of U+00C0..U+017F, two characters per code point: the
// base letter (capital for a capital) and the accent mark ('#' marks a symbol).
//   ' acute ` grave ^ circumflex ~ tilde : diaeresis " double acute o ring
//   , cedilla ; ogonek v caron u breve - macron . dot / stroke & ligature * other
constexpr const char kLatinDecomposition[] =
    "A`A'A^A~A:AoA&C,E`E'E^E:I`I'I^I:D/N~O`O'O^O~O:##O/U`U'U^U:Y'T&s&"   // C0-DF
    "a`a'a^a~a:aoa&c,e`e'e^e:i`i'i^i:d/n~o`o'o^o~o:##o/u`u'u^u:y't&y:"   // E0-FF
    "A-a-AuauA;a;C'c'C^c^C.c.CvcvDvdvD/d/E-e-EueuE.e.E;e;EvevG^g^Gugu"   // 100-11F
    "G.g.G,g,H^h^H/h/I~i~I-i-IuiuI;i;I.i*I&i&J^j^K,k,k*L'l'L,l,LvlvL."   // 120-13F
    "l.L/l/N'n'N,n,Nvnvn*N&n&O-o-OuouO\"o\"O&o&R'r'R,r,RvrvS's'S^s^S,s,"  // 140-15F
    "SvsvT,t,TvtvT/t/U~u~U-u-UuuuUouoU\"u\"U;u;W^w^Y^y^Y:Z'z'Z.z.Zvzvs*";  // 160-17F

// Moves a Latin letter (base 0-25, accent rank) to its national place.
int32_t NationalPrimary(TLanguageRule rule, int base, int accent, bool& keepsAccent) {
  keepsAccent = true;
  auto at = [&](int letter, int offset) {
    keepsAccent = false;
    return letter * kLetterStep + offset;
  };
  const int a = 0, c = 2, e = 4, g = 6, i = 8, l = 11, n = 13, o = 14, r = 17, s = 18, u = 20,
            v = 21, w = 22, z = 25;
  const int acute = AccentRank('\''), diaer = AccentRank(':'), ring = AccentRank('o'),
            caron = AccentRank('v'), tilde = AccentRank('~'), ogonek = AccentRank(';'),
            stroke = AccentRank('/'), dbl = AccentRank('"'), cedil = AccentRank(','),
            breve = AccentRank('u'), lig = AccentRank('&'), dot = AccentRank('.'),
            other = AccentRank('*');
  switch (rule) {
    case lrWestern: break;
    case lrSpanish:
      if (base == n && accent == tilde) return at(n, 1);
      break;
    case lrSwedish:
    case lrFinnish:
      if (base == a && accent == ring) return at(z, 1);
      if (base == a && (accent == diaer || accent == lig)) return at(z, 2);
      if (base == o && (accent == diaer || accent == stroke)) return at(z, 3);
      if (rule == lrFinnish && base == w) return v * kLetterStep;  // w weighs as v
      break;
    case lrDanish:
      if (base == a && (accent == lig || accent == diaer)) return at(z, 1);
      if (base == o && (accent == stroke || accent == diaer)) return at(z, 2);
      if (base == a && accent == ring) return at(z, 3);
      break;
    case lrCzech:
      if (base == c && accent == caron) return at(c, 1);
      if (base == r && accent == caron) return at(r, 1);
      if (base == s && accent == caron) return at(s, 1);
      if (base == z && accent == caron) return at(z, 1);
      break;
    case lrPolish:
      if (accent == ogonek && (base == a || base == e)) return at(base, 1);
      if (accent == acute && (base == c || base == n || base == o || base == s || base == z))
        return at(base, 1);
      if (base == l && accent == stroke) return at(l, 1);
      if (base == z && accent == dot) return at(z, 2);
      break;
    case lrSlovene:
      if (accent == caron && (base == c || base == s || base == z)) return at(base, 1);
      if (base == c && accent == acute) return at(c, 2);
      if (base == 3 && accent == stroke) return at(3, 1);
      break;
    case lrHungarian:
      if (base == o && (accent == diaer || accent == dbl)) {
        int32_t p = at(o, 1);
        keepsAccent = true;  // ö < ő
        return p;
      }
      if (base == u && (accent == diaer || accent == dbl)) {
        int32_t p = at(u, 1);
        keepsAccent = true;
        return p;
      }
      break;
    case lrTurkish:
      if (base == c && accent == cedil) return at(c, 1);
      if (base == g && accent == breve) return at(g, 1);
      if (base == i && accent == other) return at(i, -1);  // dotless ı before i
      if (base == o && accent == diaer) return at(o, 1);
      if (base == s && accent == cedil) return at(s, 1);
      if (base == u && accent == diaer) return at(u, 1);
      break;
  }
  return base * kLetterStep;
}

// The collation class of one Unicode code point under a national rule.
TCharClass ClassifyCodePoint(uint32_t cp, TLanguageRule rule) {
  if (cp == 0) return {catNul, 0, 0, 0};
  if (cp == 0x20) return {catSpace, 0, 0, 0};
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return {catControl, int32_t(cp), 0, 0};
  if (cp >= '0' && cp <= '9') return {catDigit, int32_t(cp - '0'), 0, 0};
  switch (cp) {  // digit variants: fractions after 0, superscripts after their digit
    case 0xBC: return {catDigit, 0, 1, 0};
    case 0xBD: return {catDigit, 0, 2, 0};
    case 0xBE: return {catDigit, 0, 3, 0};
    case 0xB9: return {catDigit, 1, 1, 0};
    case 0xB2: return {catDigit, 2, 1, 0};
    case 0xB3: return {catDigit, 3, 1, 0};
    default: break;
  }
  int base = -1;
  int accent = 0;
  bool upper = false;
  if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
    upper = cp <= 'Z';
    base = int((cp | 0x20) - 'a');
  } else if (cp >= 0xC0 && cp <= 0x17F) {
    const char letter = kLatinDecomposition[(cp - 0xC0) * 2];
    const char mark = kLatinDecomposition[(cp - 0xC0) * 2 + 1];
    if (letter == '#') return {catSymbol, int32_t(cp), 0, 0};
    upper = letter >= 'A' && letter <= 'Z';
    base = (letter | 0x20) - 'a';
    accent = AccentRank(mark);
  } else if (cp == 0xAA || cp == 0xBA || cp == 0xB5 || cp == 0x192) {  // ª º µ ƒ
    base = cp == 0xAA ? 0 : cp == 0xBA ? 14 : cp == 0xB5 ? 12 : 5;
    accent = AccentRank('*');
  }
  if (base >= 0) {
    // Thorn sorts after z as in Icelandic, not among the t's.
    if (base == 19 && accent == AccentRank('&')) return {catLetter, 25 * kLetterStep + 8, 0, uint8_t(upper)};
    bool keepsAccent = true;
    const int32_t primary = NationalPrimary(rule, base, accent, keepsAccent);
    return {catLetter, primary, uint8_t(keepsAccent ? accent : 0), uint8_t(upper)};
  }
  // Greek letters after the Latin ones.
  if (cp >= 0x386 && cp <= 0x3CE) {
    static const struct { uint16_t cp; uint16_t lower; char mark; } kGreekAccented[] = {
        {0x386, 0x3B1, '\''}, {0x388, 0x3B5, '\''}, {0x389, 0x3B7, '\''}, {0x38A, 0x3B9, '\''},
        {0x38C, 0x3BF, '\''}, {0x38E, 0x3C5, '\''}, {0x38F, 0x3C9, '\''}, {0x390, 0x3B9, '*'},
        {0x3AA, 0x3B9, ':'}, {0x3AB, 0x3C5, ':'}, {0x3AC, 0x3B1, '\''}, {0x3AD, 0x3B5, '\''},
        {0x3AE, 0x3B7, '\''}, {0x3AF, 0x3B9, '\''}, {0x3B0, 0x3C5, '*'}, {0x3CA, 0x3B9, ':'},
        {0x3CB, 0x3C5, ':'}, {0x3CC, 0x3BF, '\''}, {0x3CD, 0x3C5, '\''}, {0x3CE, 0x3C9, '\''},
        {0x3C2, 0x3C3, '*'}};
    uint32_t lower = 0;
    char mark = ' ';
    for (const auto& g : kGreekAccented)
      if (g.cp == cp) {
        lower = g.lower;
        mark = g.mark;
        upper = cp < 0x3AC;
      }
    if (!lower && cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) {
      lower = cp + 0x20;
      upper = true;
    } else if (!lower && cp >= 0x3B1 && cp <= 0x3C9) {
      lower = cp;
    }
    if (lower) {
      int index = int(lower - 0x3B1);
      if (lower > 0x3C2) --index;
      return {catLetter, (32 + index) * kLetterStep, uint8_t(AccentRank(mark)), uint8_t(upper)};
    }
  }
  if (cp < 0x2000 && cp >= 0x370) return {catOther, int32_t(cp), 0, 0};  // other scripts
  if (cp < 0x370 || (cp >= 0x2000 && cp < 0x2C00)) return {catSymbol, int32_t(cp), 0, 0};
  return {catOther, int32_t(cp), 0, 0};
}

// ---- code pages -----------------------------------------------------------

// Upper half of Kamenický (code page 895), which iconv does not know; the rest is 437's.
constexpr uint16_t kKamenickyHigh[48] = {
    0x10C, 0xFC, 0xE9, 0x10F, 0xE4, 0x10E, 0x164, 0x10D, 0x11B, 0x11A, 0x139, 0xCD,
    0x13E, 0x13A, 0xC4, 0xC1, 0xC9, 0x17E, 0x17D, 0xF4, 0xF6, 0xD3, 0x16F, 0xDA,
    0xFD, 0xD6, 0xDC, 0x160, 0x13D, 0xDD, 0x158, 0x165, 0xE1, 0xED, 0xF3, 0xFA,
    0x148, 0x147, 0x16E, 0xD4, 0x161, 0x159, 0x155, 0x154, 0xBC, 0xA7, 0xAB, 0xBB};

constexpr uint32_t kUndefined = 0xFFFFFFFF;

// Unicode of every byte of a single-byte code page (kUndefined where there is none);
// false when the code page cannot be decoded here.
bool DecodeCodePage(const char* name, std::array<uint32_t, 256>& map) {
  const bool kamenicky = std::strcmp(name, "CP895") == 0;
  const char* source = kamenicky ? "CP437" : name;
  iconv_t cd = iconv_open("UTF-32LE", source);
  if (cd == iconv_t(-1)) return false;
  for (int b = 0; b < 256; ++b) {
    char in[1] = {char(b)};
    uint32_t out = 0;
    char* inp = in;
    char* outp = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    map[b] = (r == size_t(-1) || outLeft != 0) ? kUndefined : out;
  }
  iconv_close(cd);
  if (kamenicky)
    for (int b = 0; b < 48; ++b) map[0x80 + b] = kKamenickyHigh[b];
  // The control bytes are controls whatever glyphs a DOS code page shows for them.
  for (int b = 0; b < 32; ++b) map[b] = uint32_t(b);
  return true;
}

// The class of one byte of a code page: undefined bytes and double-byte lead
// bytes sort last, by byte.
TCharClass ClassifyByte(const std::array<uint32_t, 256>& map, int b, TLanguageRule rule) {
  if (map[b] == kUndefined) return {catOther, 0x110000 + b, 0, 0};
  return ClassifyCodePoint(map[b], rule);
}

enum TTableKind { tkPermutation, tkFolding, tkIdentity };

struct TTableSpec {
  const char* CodePage;
  TLanguageRule Rule;
  TTableKind Kind;
};

std::unique_ptr<TCollationTable> BuildPermutation(const std::array<uint32_t, 256>& map,
                                                  TLanguageRule rule, bool windowsWestern) {
  std::array<std::tuple<int, int32_t, int, int, int>, 255> order;
  for (int b = 1; b < 256; ++b) {
    TCharClass k = ClassifyByte(map, b, rule);
    // The first undefined byte of code page 1252 closes the symbol block: this keeps
    // the established weights of that table (digits from 111, letters from 127).
    if (windowsWestern && b == 0x81) k = {catSymbol, 0x10FFFF, 0, 0};
    order[b - 1] = {int(k.Category), k.Primary, k.Secondary, k.Tertiary, b};
  }
  std::sort(order.begin(), order.end());
  auto table = std::make_unique<TCollationTable>();
  (*table)[0] = 0;
  for (int rank = 0; rank < 255; ++rank) (*table)[std::get<4>(order[rank])] = uint8_t(rank + 1);
  return table;
}

std::unique_ptr<TCollationTable> BuildFolding(const std::array<uint32_t, 256>& map, TLanguageRule rule) {
  auto table = std::make_unique<TCollationTable>();
  std::vector<std::pair<int32_t, int>> symbols;                 // (code point, byte)
  std::vector<std::tuple<int, int32_t, int, int>> letters;      // (category, primary, accent, byte)
  for (int b = 1; b < 256; ++b) {
    TCharClass k = ClassifyByte(map, b, rule);
    if (k.Category == catControl) (*table)[b] = b == 9 ? 2 : 1;
    else if (k.Category == catSpace) (*table)[b] = 2;
    else if (k.Category == catSymbol) symbols.push_back({k.Primary, b});
    else if (k.Category == catDigit) (*table)[b] = uint8_t(72 + k.Primary);
    else {
      // Ligatures and special forms (æ, œ, ª, º, µ, ƒ) fold into their base letter;
      // ß stays a letter of its own after the s's.
      int accent = k.Secondary;
      const bool sharpS = map[b] == 0xDF;
      if (!sharpS && accent >= AccentRank('&')) accent = 0;
      letters.push_back({int(k.Category), k.Primary, accent, b});
    }
  }
  std::sort(symbols.begin(), symbols.end());
  for (size_t i = 0; i < symbols.size(); ++i)  // symbols share the weights 3-71 evenly
    (*table)[symbols[i].second] = uint8_t(3 + i * 69 / symbols.size());
  std::sort(letters.begin(), letters.end());
  int weight = 81;
  for (size_t i = 0; i < letters.size(); ++i) {
    const auto& [cat, primary, accent, b] = letters[i];
    if (i == 0 || std::make_tuple(cat, primary, accent) !=
                      std::make_tuple(std::get<0>(letters[i - 1]), std::get<1>(letters[i - 1]),
                                      std::get<2>(letters[i - 1])))
      weight = std::min(weight + 1, 255);
    (*table)[b] = uint8_t(weight);
  }
  (*table)[0] = 0;
  return table;
}

// ---- the registry ----------------------------------------------------------

// The weights of one character in the UTF-8 aware order of the Western table.
struct TWeights {
  int32_t Primary;
  uint16_t Secondary;
  uint8_t Tertiary;
};

// Characters of one and two bytes (every letter of the Latin alphabets) take their
// weights from a table: keys are compared a character at a time.
constexpr uint32_t kTwoByteEnd = 0x800;

struct TRegistry {
  std::array<TCollationDefinition, 256> Slots;
  std::vector<std::unique_ptr<TCollationTable>> Owned;
  TCollationTable BinaryTable{};
  TCollationTable UnknownTable{};
  PCollationTable WesternUtf8 = nullptr;
  std::array<TCharClass, 256> Western1252{};  // classes of the 1252 bytes for the UTF-8 compare
  std::array<TWeights, 256> ByteWeights{};    // a byte read alone (ASCII, or no UTF-8 sequence)
  std::vector<TWeights> TwoByteWeights;       // code points 0x80 to 0x7FF, from 0x80

  TRegistry() {
    for (int b = 0; b < 256; ++b) BinaryTable[b] = UnknownTable[b] = uint8_t(b);
    for (auto& slot : Slots) slot = {"", &BinaryTable};
  }
};

TRegistry& RawRegistry() {
  static TRegistry instance;
  return instance;
}

PCollationTable MakeTable(TRegistry& reg, const TTableSpec& entry) {
  if (entry.Kind == tkIdentity) {
    auto table = std::make_unique<TCollationTable>();
    for (int b = 0; b < 256; ++b) (*table)[b] = uint8_t(b);
    reg.Owned.push_back(std::move(table));
    return reg.Owned.back().get();
  }
  std::array<uint32_t, 256> map{};
  if (!DecodeCodePage(entry.CodePage, map)) return &reg.UnknownTable;
  const bool western = std::strcmp(entry.CodePage, "CP1252") == 0 && entry.Kind == tkPermutation;
  reg.Owned.push_back(entry.Kind == tkFolding ? BuildFolding(map, entry.Rule)
                                             : BuildPermutation(map, entry.Rule, western));
  return reg.Owned.back().get();
}

void FillWeightTables(TRegistry& reg);

void RegisterStandardDrivers(TRegistry& reg) {
  auto reg1 = [&](int id, const char* name, PCollationTable t) {
    reg.Slots[size_t(id)] = {name, t};
  };
  auto make = [&](const char* cp, TLanguageRule rule, TTableKind kind) {
    return MakeTable(reg, {cp, rule, kind});
  };
  const PCollationTable binary = &reg.BinaryTable;

  const PCollationTable winWestern = make("CP1252", lrWestern, tkPermutation);
  reg.WesternUtf8 = winWestern;
  {
    std::array<uint32_t, 256> map{};
    if (DecodeCodePage("CP1252", map))
      for (int b = 0; b < 256; ++b) reg.Western1252[b] = ClassifyByte(map, b, lrWestern);
  }
  FillWeightTables(reg);
  reg1(89, "DBWINES0", winWestern);
  reg1(87, "DBWINUS0", binary);
  reg1(88, "DBWINWE0", winWestern);
  reg1(15, "DB437DE0", make("CP437", lrWestern, tkPermutation));
  reg1(24, "DB437ES1", make("CP437", lrSpanish, tkPermutation));
  reg1(11, "DB437FI0", make("CP437", lrFinnish, tkPermutation));
  const PCollationTable dos437 = make("CP437", lrWestern, tkPermutation);
  reg1(13, "DB437FR0", dos437);
  reg1(134, "db437gr0", make("CP737", lrWestern, tkPermutation));
  reg1(17, "DB437IT0", dos437);
  reg1(9, "DB437NL0", dos437);
  reg1(21, "DB437SV0", make("CP437", lrSwedish, tkPermutation));
  reg1(25, "DB437UK0", dos437);
  reg1(27, "DB437US0", make(nullptr, lrWestern, tkIdentity));
  reg1(29, "DB850CF0", make("CP850", lrWestern, tkPermutation));
  reg1(16, "DB850DE0", make("CP850", lrWestern, tkPermutation));
  const PCollationTable dos850 = make("CP850", lrWestern, tkPermutation);
  reg1(20, "DB850ES0", dos850);
  reg1(14, "DB850FR0", dos850);
  reg1(18, "DB850IT1", dos850);
  reg1(10, "DB850NL0", dos850);
  reg1(37, "DB850PT0", make("CP850", lrWestern, tkPermutation));
  reg1(22, "DB850SV1", make("CP850", lrSwedish, tkPermutation));
  reg1(26, "DB850UK0", dos850);
  reg1(55, "DB850US0", make(nullptr, lrWestern, tkIdentity));
  reg1(31, "DB852CZ0", make("CP852", lrCzech, tkPermutation));
  reg1(34, "db852hdc", make("CP852", lrHungarian, tkPermutation));
  reg1(35, "db852po0", make("CP852", lrPolish, tkPermutation));
  reg1(135, "db852sl0", make("CP852", lrSlovene, tkPermutation));
  reg1(136, "DB857TR0", make("CP857", lrTurkish, tkPermutation));
  reg1(36, "DB860PT0", make("CP860", lrWestern, tkPermutation));
  reg1(28, "DB863CF1", make("CP863", lrWestern, tkPermutation));
  const PCollationTable nordic865 = make("CP865", lrDanish, tkPermutation);
  reg1(8, "DB865DA0", nordic865);
  reg1(23, "DB865NO0", nordic865);
  reg1(38, "db866ru0", make(nullptr, lrWestern, tkIdentity));
  reg1(32, "DB867CZ0", make("CP895", lrCzech, tkPermutation));
  reg1(80, "db874th0", make("CP874", lrWestern, tkPermutation));
  reg1(19, "DB932JP0", binary);
  // Double-byte code pages: single bytes that are not ASCII decode to nothing and
  // keep their byte order after the ASCII letters.
  reg1(86, "DB932JP1", make("ASCII", lrWestern, tkFolding));
  const PCollationTable eastAsian = make("ASCII", lrWestern, tkPermutation);
  reg1(77, "DB936CN0", eastAsian);
  reg1(78, "DB949KO0", eastAsian);
  reg1(79, "DB950TW0", eastAsian);
  reg1(133, "dbHebrew", make(nullptr, lrWestern, tkIdentity));
  reg1(104, "FOXCZ895", make("CP895", lrCzech, tkFolding));
  reg1(155, "FOXCZWIN", make("CP1250", lrCzech, tkFolding));
  reg1(94, "FOXDE437", make("CP437", lrWestern, tkFolding));
  reg1(97, "FOXDEWIN", make("CP1252", lrWestern, tkFolding));
  reg1(95, "FOXNO437", make("CP437", lrDanish, tkFolding));
  reg1(96, "FOXNO850", make("CP850", lrDanish, tkFolding));
  reg1(98, "FOXNOWIN", make("CP1252", lrDanish, tkFolding));
}

TRegistry& Registry() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterStandardDrivers(RawRegistry()); });
  return RawRegistry();
}

// ---- the UTF-8 aware comparison of the Western table -----------------------

// The weights of a byte of code page 1252: non-letters weigh as the byte does in the
// 1252 table, letters by base letter.
TWeights WeightsOf1252Byte(const TRegistry& reg, int byte) {
  const TCharClass& k = reg.Western1252[byte];
  const uint8_t byteWeight = (*reg.WesternUtf8)[byte];
  if (k.Category == catLetter) return {200 + k.Primary, k.Secondary, k.Tertiary};
  if (k.Category == catDigit) return {byteWeight, 0, 0};
  if (k.Category == catOther) return {0x100000 + k.Primary, 0, 0};
  return {byteWeight, 0, 0};
}

// The weights of a character read from a valid UTF-8 sequence.
TWeights WeightsOfCodePoint(const TRegistry& reg, uint32_t cp) {
  // A character that code page 1252 holds weighs exactly as that byte does.
  static const uint16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                         0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0,      0x17D,  0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0,      0x17E,  0x178};
  int byte = -1;
  if (cp >= 0xA0 && cp <= 0xFF)
    byte = int(cp);
  else
    for (int k = 0; k < 32; ++k)
      if (k1252High[k] == cp) byte = 0x80 + k;
  if (byte >= 0) return WeightsOf1252Byte(reg, byte);
  const TCharClass k = ClassifyCodePoint(cp, lrWestern);
  if (k.Category == catLetter) return {200 + k.Primary, k.Secondary, k.Tertiary};
  return {0x100000 + int32_t(cp), 0, 0};  // after every letter, by code point
}

void FillWeightTables(TRegistry& reg) {
  if (!reg.WesternUtf8) return;
  for (int b = 0; b < 256; ++b) reg.ByteWeights[size_t(b)] = WeightsOf1252Byte(reg, b);
  reg.TwoByteWeights.resize(kTwoByteEnd - 0x80);
  for (uint32_t cp = 0x80; cp < kTwoByteEnd; ++cp) reg.TwoByteWeights[cp - 0x80] = WeightsOfCodePoint(reg, cp);
}

// The bytes of the character at text[i] as NextWeights reads it: a valid UTF-8 sequence
// within length, else one byte.
int CharacterSize(const uint8_t* text, int length, int i) {
  const uint8_t b = text[i];
  int size = 1;
  if (b >= 0xC2 && b <= 0xDF)
    size = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    size = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    size = 4;
  if (size == 1 || i + size > length) return 1;
  uint32_t cp = b & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
  for (int k = 1; k < size; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  if ((size == 3 && cp < 0x800) || (size == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 1;
  return size;
}

// The bytes of the characters both texts begin with (each text read within its own length,
// no further than `common`): equal characters weigh alike on every level, so they cannot
// decide an order.
int CommonCharacters(const uint8_t* key1, int length1, const uint8_t* key2, int length2, int common) {
  int i = 0;
  while (i < common && key1[i] == key2[i]) {
    if (key1[i] < 0x80) {
      ++i;
      continue;
    }
    const int size = CharacterSize(key1, length1, i);
    if (size != CharacterSize(key2, length2, i) || i + size > common ||
        std::memcmp(key1 + i, key2 + i, size_t(size)) != 0)
      break;
    i += size;
  }
  return i;
}

// Decodes one character at text[i] (UTF-8, else code page 1252) and advances i.
TWeights NextWeights(const TRegistry& reg, const uint8_t* text, int length, int& i) {
  const uint8_t b = text[i];
  if (b < 0x80) {
    ++i;
    return reg.ByteWeights[b];
  }
  if (b >= 0xC2 && b <= 0xDF && i + 1 < length && (text[i + 1] & 0xC0) == 0x80) {
    const uint32_t cp = (uint32_t(b & 0x1F) << 6) | (text[i + 1] & 0x3F);
    i += 2;
    return reg.TwoByteWeights[cp - 0x80];
  }
  uint32_t cp = 0;
  int size = 0;
  if (b >= 0xE0 && b <= 0xEF) {
    cp = b & 0x0F;
    size = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    cp = b & 0x07;
    size = 4;
  }
  bool valid = size > 0 && i + size <= length;
  for (int k = 1; valid && k < size; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) valid = false;
    else cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  if (valid && ((size == 3 && cp < 0x800) || (size == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) valid = false;
  if (!valid) {
    ++i;
    return reg.ByteWeights[b];
  }
  i += size;
  return WeightsOfCodePoint(reg, cp);
}

int CompareUtf8Western(const TRegistry& reg, const uint8_t* key1, int length1, int length2,
                       const uint8_t* key2) {
  // Most keys differ first in a plain ASCII character after equal characters: it is a
  // character of its own there, before any trailing blank (it is not one), and the
  // first differing primary weight decides.
  const int raw = std::min(length1, length2);
  const int first = CommonCharacters(key1, length1, key2, length2, raw);
  // Equal bytes are the same text by every weight (a tag with many equal keys compares
  // them often).
  if (length1 == length2 && std::memcmp(key1 + first, key2 + first, size_t(raw - first)) == 0) return 2;
  if (first < raw) {
    const uint8_t a = key1[first], b = key2[first];
    if (a < 0x80 && b < 0x80 && a != ' ' && b != ' ') {
      int i1 = first, i2 = first;
      const int32_t p1 = NextWeights(reg, key1, length1, i1).Primary;
      const int32_t p2 = NextWeights(reg, key2, length2, i2).Primary;
      if (p1 != p2) return p1 < p2 ? 1 : 3;
    }
  }
  // Keys are blank-padded to a byte length, and a UTF-8 letter takes two bytes: the
  // trailing blanks are left out, or "ábel" would pad one blank less than "abel".
  int used1 = length1, used2 = length2;
  while (used1 > 0 && key1[used1 - 1] == ' ') --used1;
  while (used2 > 0 && key2[used2 - 1] == ' ') --used2;
  // The characters both begin with cannot decide: the weights start after them.
  const int start = CommonCharacters(key1, used1, key2, used2, std::min(used1, used2));
  TWeights w1[256], w2[256];
  int n1 = 0, n2 = 0;
  int i1 = start, i2 = start;
  // The first differing primary weight decides: decode both texts only up to there.
  while (i1 < used1 && i2 < used2 && n1 < 256) {
    w1[n1] = NextWeights(reg, key1, used1, i1);
    w2[n2] = NextWeights(reg, key2, used2, i2);
    if (w1[n1].Primary != w2[n2].Primary) return w1[n1].Primary < w2[n2].Primary ? 1 : 3;
    ++n1;
    ++n2;
  }
  while (i1 < used1 && n1 < 256) w1[n1++] = NextWeights(reg, key1, used1, i1);
  while (i2 < used2 && n2 < 256) w2[n2++] = NextWeights(reg, key2, used2, i2);
  const int m = std::min(n1, n2);
  for (int level = 0; level < 3; ++level) {
    for (int i = 0; i < m; ++i) {
      int32_t a, b;
      if (level == 0) { a = w1[i].Primary; b = w2[i].Primary; }
      else if (level == 1) { a = w1[i].Secondary; b = w2[i].Secondary; }
      else { a = w1[i].Tertiary; b = w2[i].Tertiary; }
      if (a != b) return a < b ? 1 : 3;
    }
    if (level == 0 && n1 != n2) return n1 < n2 ? 1 : 3;
  }
  // Same text by every weight (1252 and UTF-8 spellings of one text): raw bytes decide.
  const int mb = std::min(length1, length2);
  const int c = std::memcmp(key1, key2, size_t(mb));
  if (c != 0) return c < 0 ? 1 : 3;
  return length1 == length2 ? 2 : (length1 < length2 ? 1 : 3);
}

int TrimmedLength(const uint8_t* text, int length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

}  // namespace

PCollationTable BinaryCollation() { return &Registry().BinaryTable; }
PCollationTable UnknownCollation() { return &Registry().UnknownTable; }

PCollationTable CollationForLanguage(int id) {
  if (id < 0 || id > 255) return nullptr;
  return Registry().Slots[size_t(id)].Table;
}

std::string CollationNameOf(int id) {
  if (id < 0 || id > 255) return {};
  return Registry().Slots[size_t(id)].Name;
}

bool RegisterWeights(int id, PCollationTable table, std::string_view name) {
  if (id < 0 || id > 255) return false;
  auto& slot = Registry().Slots[size_t(id)];
  slot.Name = std::string(name.substr(0, 8));
  slot.Table = table;
  return true;
}

bool IsUtf8Collation(PCollationTable table) {
  return table != nullptr && table == Registry().WesternUtf8;
}

bool CaseBlindPrefixRun(PCollationTable table, const uint8_t* lowered, int length) {
  const TRegistry& reg = Registry();
  if (!IsUtf8Collation(table) || TrimmedLength(lowered, length) == 0) return false;
  static const TCaseMapping mapping;
  for (int i = 0; i < length;) {
    const int start = i;
    const TWeights lower = NextWeights(reg, lowered, length, i);
    std::string capital(reinterpret_cast<const char*>(lowered + start), size_t(i - start));
    const std::string own = capital;
    mapping.ToUpper(capital.data(), capital.size());
    const auto* upper = reinterpret_cast<const uint8_t*>(capital.data());
    int j = 0;
    const TWeights up = NextWeights(reg, upper, int(capital.size()), j);
    if (j != int(capital.size()) || up.Primary != lower.Primary || up.Secondary != lower.Secondary)
      return false;
    if (capital != own && up.Tertiary <= lower.Tertiary) return false;
  }
  return true;
}

int ComparePrefixRun(PCollationTable table, const uint8_t* key, int keyLength, const uint8_t* prefix,
                     int prefixLength) {
  const TRegistry& reg = Registry();
  if (!IsUtf8Collation(table)) {
    const int m = std::min(keyLength, prefixLength);
    return CompareByWeights(table, key, m, prefixLength, prefix) - 2;
  }
  // A walk compares every key of a run with one prefix: its weights are decoded once.
  thread_local std::string lastPrefix;
  thread_local std::vector<int32_t> prefixWeights;
  if (lastPrefix.size() != size_t(prefixLength) || std::memcmp(lastPrefix.data(), prefix, size_t(prefixLength)) != 0) {
    lastPrefix.assign(reinterpret_cast<const char*>(prefix), size_t(prefixLength));
    prefixWeights.clear();
    const int wanted = TrimmedLength(prefix, prefixLength);
    for (int k = 0; k < wanted;) prefixWeights.push_back(NextWeights(reg, prefix, wanted, k).Primary);
  }
  // The key's trailing blanks are looked for only at a blank: its first characters
  // usually decide. (A UTF-8 sequence never runs into blanks, so decoding up to the
  // key's end reads each character as decoding up to its last non-blank does.)
  int used = -1;
  int i = 0;
  for (const int32_t b : prefixWeights) {
    if (i >= keyLength) return -1;  // a shorter key sorts before every longer one
    if (key[i] == ' ') {
      if (used < 0) used = TrimmedLength(key, keyLength);
      if (i >= used) return -1;
    }
    const int32_t a = NextWeights(reg, key, keyLength, i).Primary;
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

int CompareByWeights(PCollationTable table, const uint8_t* key1, int length1, int length2,
                     const uint8_t* key2) {
  const TRegistry& reg = Registry();
  if (table != nullptr && table == reg.WesternUtf8)
    return CompareUtf8Western(reg, key1, length1, length2, key2);
  const int m = std::min(length1, length2);
  const bool raw = table == nullptr || table == &reg.BinaryTable || table == &reg.UnknownTable;
  for (int i = 0; i < m; ++i) {
    const uint8_t a = raw ? key1[i] : (*table)[key1[i]];
    const uint8_t b = raw ? key2[i] : (*table)[key2[i]];
    if (a != b) return a < b ? 1 : 3;
  }
  if (length1 == length2) return 2;
  return length1 < length2 ? 1 : 3;
}

TLCIDList& TLCIDList::Instance() {
  static TLCIDList list;  // filled from the installed locales: none on this platform
  return list;
}

bool TLCIDList::Contains(uint32_t lcid) const {
  return std::find(Ids_.begin(), Ids_.end(), lcid) != Ids_.end();
}

}  // namespace dbf
