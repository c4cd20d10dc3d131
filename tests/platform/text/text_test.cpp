// The program's one set of byte-text routines: UTF-8 characters and cuts, ASCII case, trimming.
// Byte escapes stand alone in their literal ("\xC5\x91" "b"): a hex escape would swallow a
// following letter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/text/text.h"

namespace platform {
namespace {

// "ő" (2 bytes), "€" (3), "😀" (4) and bytes that are no UTF-8 character.
#define O2 "\xC5\x91"
#define EURO "\xE2\x82\xAC"
#define SMILE "\xF0\x9F\x98\x80"

// 0 at or past the end. 1 for any byte that does not begin a complete, well-formed sequence (a
// stray continuation, a truncated, overlong or surrogate form, a value above U+10FFFF, lead F5 or
// FF), so a caller stepping by this length always advances.
TEST(TextTest, Utf8CharLengthTable) {
  struct Case {
    const char* name;
    std::string text;
    size_t pos;
    size_t expected;
  } cases[] = {
      {"ascii", "a", 0, 1},
      {"two bytes", O2, 0, 2},
      {"three bytes", EURO, 0, 3},
      {"four bytes", SMILE, 0, 4},
      {"at the end", "a", 1, 0},
      {"past the end", "a", 5, 0},
      {"empty", "", 0, 0},
      {"a NUL byte", std::string(1, '\0'), 0, 1},
      {"stray continuation byte", "\x91", 0, 1},
      {"lead byte followed by ASCII", "\xC5" "b", 0, 1},
      {"sequence cut short by the end", "\xE2\x82", 0, 1},
      {"four-byte lead cut short", "\xF0\x9F\x98", 0, 1},
      {"broken third byte", "\xE2\x82" "x", 0, 1},
      {"overlong two-byte form", "\xC0\xAF", 0, 1},
      {"overlong C1 form", "\xC1\x81", 0, 1},
      {"overlong three-byte form", "\xE0\x80\xAF", 0, 1},
      {"overlong four-byte form", "\xF0\x80\x80\xAF", 0, 1},
      {"surrogate", "\xED\xA0\x80", 0, 1},
      {"last before surrogates", "\xED\x9F\xBF", 0, 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 0, 4},
      {"lead byte F5", "\xF5\x80\x80\x80", 0, 1},
      {"byte FF", "\xFF", 0, 1},
      {"second character", "a" O2, 1, 2},
      {"inside a character", "a" O2, 2, 1},
  };
  // The case name is printed on failure, since the byte texts themselves are unreadable.
  for (const Case& c : cases) EXPECT_EQ(Utf8CharLength(c.text, c.pos), c.expected) << c.name;
}

// The cut is the longest prefix within the limit that ends on a character boundary. "a" EURO with
// limit 3 gives 1, because the euro ends at byte 4. Malformed bytes count as one-byte characters,
// so a cut may fall between them, as in the truncated sequence that fits whole at limit 4.
TEST(TextTest, Utf8CutLengthTable) {
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    size_t expected;
  } cases[] = {
      {"empty text", "", 0, 0},
      {"empty text, room left", "", 5, 0},
      {"limit 0", "abc", 0, 0},
      {"limit 0 before a character", O2, 0, 0},
      {"shorter than the limit", "ab", 5, 2},
      {"exactly the limit", "a" O2, 3, 3},
      {"ends with a cut-short sequence that fits", "ab\xE2\x82", 4, 4},
      {"ascii cut", "abcdef", 3, 3},
      {"cut exactly at a boundary", "a" O2 "b", 3, 3},
      {"cut inside two bytes", "a" O2 "b", 2, 1},
      {"cut inside three bytes, after one", "a" EURO "b", 2, 1},
      {"cut inside three bytes, after two", "a" EURO "b", 3, 1},
      {"cut after three bytes", "a" EURO "b", 4, 4},
      {"cut inside four bytes, after one", "a" SMILE "b", 2, 1},
      {"cut inside four bytes, after three", "a" SMILE "b", 4, 1},
      {"cut after four bytes", "a" SMILE "b", 5, 5},
      {"one character, no room", EURO, 2, 0},
      {"valid character after stray continuation bytes", "\x80\x80" O2 "\x80", 4, 4},
      {"cut inside a character after stray bytes", "a\x80\x80" O2 "b", 4, 3},
      {"character followed by a stray byte", O2 "\x80\x80", 2, 2},
      {"cut between stray continuation bytes", "a\x80\x80\x80" "b", 2, 2},
      {"more continuation bytes than a sequence has", O2 "\x80\x80\x80", 4, 4},
      {"lead byte followed by ASCII", "a\xC5" "bc", 2, 2},
      {"sequence cut short inside the text", "ab\xE2\x82" "cd", 3, 3},
      {"sequence cut short by the end", "ab\xE2\x82", 3, 3},
      {"overlong two-byte form", "a\xC0\xAF" "b", 2, 2},
      {"overlong three-byte form", "\xE0\x80\x80" "x", 2, 2},
      {"overlong four-byte form", "\xF0\x80\x80\x80" "x", 3, 3},
      {"surrogate", "\xED\xA0\x80" "x", 2, 2},
      {"past U+10FFFF", "\xF4\x90\x80\x80" "x", 2, 2},
      {"bytes of another code page", "f\xF5r\xFB" "d", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8CutLength(c.text, c.limit), c.expected) << c.name;
    // Utf8Truncate must return exactly the prefix of the computed cut length.
    EXPECT_EQ(Utf8Truncate(c.text, c.limit), c.text.substr(0, c.expected)) << c.name;
  }
}

// A position already on a boundary is returned unchanged. One inside a well-formed sequence moves
// to its end, e.g. byte 1 of EURO "b" gives 3. Past the end clamps to the text's size, and a
// continuation byte outside any valid sequence is itself a boundary.
TEST(TextTest, Utf8NextBoundaryTable) {
  struct Case {
    const char* name;
    std::string text;
    size_t pos;
    size_t expected;
  } cases[] = {
      {"empty text", "", 0, 0},
      {"start", "ab", 0, 0},
      {"at a boundary", "a" O2, 1, 1},
      {"inside two bytes", "a" O2 "b", 2, 3},
      {"inside three bytes", EURO "b", 1, 3},
      {"inside three bytes, last byte", EURO "b", 2, 3},
      {"inside four bytes", SMILE, 3, 4},
      {"at the end", "ab", 2, 2},
      {"past the end", "ab", 7, 2},
      {"stray continuation byte", "a\x80" "b", 1, 1},
      {"continuation of a cut-short sequence", "\xE2\x82" "x", 1, 1},
      {"continuation after an overlong lead", "\xC0\xAF", 1, 1},
      {"stray byte after a character", O2 "\x80", 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8NextBoundary(c.text, c.pos), c.expected) << c.name;
}

// Empty text is valid. Any malformed form, including a stray continuation after a valid character,
// makes the whole text invalid.
TEST(TextTest, IsValidUtf8Table) {
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {
      {"", true},
      {"\xC3\xA1rv\xC3\xADz", true},
      {"a" O2 EURO SMILE, true},
      {"\xA4", false},
      {"\xC3", false},
      {"ab\xE2\x82", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {O2 "\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.expected) << c.text;
  // The whole first character is returned. A broken sequence yields its lone lead byte, and empty
  // text yields empty text.
  EXPECT_EQ(Utf8FirstChar(O2 "x"), O2);
  EXPECT_EQ(Utf8FirstChar("\xC5" "x"), "\xC5");
  EXPECT_EQ(Utf8FirstChar(""), "");
}

// Only a to z and A to Z change. The punctuation bytes just outside those ranges ('@', '[', '`',
// '{'), every byte from 0x80 up and embedded NULs stay, so the length never changes.
TEST(TextTest, AsciiCaseTable) {
  struct Case {
    std::string text;
    std::string upper;
  } cases[] = {
      {"", ""},
      {"kod.mdx", "KOD.MDX"},
      {"Az_09@[`{~", "AZ_09@[`{~"},
      // Bytes of UTF-8 sequences and of other code pages stay.
      {"\xC3\xA1rv\xC3\xADzt" "\xC5\xB1r" "\xC5\x91", "\xC3\xA1RV\xC3\xADZT" "\xC5\xB1R" "\xC5\x91"},
      {"f\xF5r\xFB", "F\xF5R\xFB"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperAscii(c.text), c.upper) << c.text;
  EXPECT_EQ(UpperAscii('q'), 'Q');
  EXPECT_EQ(UpperAscii('\xE1'), '\xE1');
  EXPECT_EQ(LowerAscii('Q'), 'q');
  EXPECT_EQ(LowerAscii('\xC1'), '\xC1');
  EXPECT_EQ(LowerAscii('@'), '@');
}

// The Latin case mapping that the engine's keys (UPPER, LOWER) and the datasets' case-blind
// searches share: each pair both ways, and the letters without a partner in the range.
TEST(TextTest, LatinCaseTable) {
  struct Case {
    char32_t lower, upper;
  } pairs[] = {
      {U'a', U'A'},           {U'z', U'Z'},           {U'\u00E0', U'\u00C0'}, {U'\u00E1', U'\u00C1'},
      {U'\u00F6', U'\u00D6'}, {U'\u00FE', U'\u00DE'}, {U'\u00FF', U'\u0178'}, {U'\u0101', U'\u0100'},
      {U'\u012F', U'\u012E'}, {U'\u0133', U'\u0132'}, {U'\u0137', U'\u0136'}, {U'\u013A', U'\u0139'},
      {U'\u0148', U'\u0147'}, {U'\u014B', U'\u014A'}, {U'\u0151', U'\u0150'}, {U'\u0171', U'\u0170'},
      {U'\u0177', U'\u0176'}, {U'\u017A', U'\u0179'}, {U'\u017E', U'\u017D'},
  };
  // Four checks per pair: each direction, and each function leaving a letter already in its target
  // case unchanged. U+00FF pairs with U+0178, outside the Latin-1 block.
  for (const Case& c : pairs) {
    EXPECT_EQ(LatinUpperCase(c.lower), c.upper) << std::hex << uint32_t(c.lower);
    EXPECT_EQ(LatinUpperCase(c.upper), c.upper) << std::hex << uint32_t(c.upper);
    EXPECT_EQ(LatinLowerCase(c.upper), c.lower) << std::hex << uint32_t(c.upper);
    EXPECT_EQ(LatinLowerCase(c.lower), c.lower) << std::hex << uint32_t(c.lower);
  }
  // Dotless i up to I, dotted I down to i; neither the other way.
  EXPECT_EQ(LatinUpperCase(U'\u0131'), U'I');
  EXPECT_EQ(LatinLowerCase(U'\u0130'), U'i');
  EXPECT_EQ(LatinLowerCase(U'I'), U'i');
  EXPECT_EQ(LatinUpperCase(U'i'), U'I');
  // No partner: multiplication and division signs, sharp s, kra, n preceded by apostrophe,
  // long s, and everything beyond the range (Greek, the euro sign).
  for (char32_t c :
       {U'@', U'\u00D7', U'\u00F7', U'\u00DF', U'\u0138', U'\u0149', U'\u017F', U'\u03B1', U'\u0391', U'\u20AC'}) {
    EXPECT_EQ(LatinUpperCase(c), c) << std::hex << uint32_t(c);
    EXPECT_EQ(LatinLowerCase(c), c) << std::hex << uint32_t(c);
  }
  // In UTF-8 text a lower case of another length is not taken ("İ" stays); broken bytes stay.
  struct Text {
    std::string text, lower;
  } texts[] = {
      {"\xC3\x81RV\xC3\x8DZT\xC5\xB0R\xC5\x90", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91"},
      {"\xC4\xB0\xC5\xB8\xC3\x97\xE2\x82\xAC", "\xC4\xB0\xC3\xBF\xC3\x97\xE2\x82\xAC"},
      {"\xC3\x41\xC1\x81", "\xC3\x61\xC1\x81"},  // a lone lead byte, "A", an overlong pair
  };
  // In each case shown the lower-cased text keeps the input's byte length.
  for (const Text& t : texts) EXPECT_EQ(Utf8LowerCase(t.text), t.lower) << t.text;
}

TEST(TextTest, CaseBlindComparisonTable) {
  struct Case {
    std::string a, b;
    int order;  // sign of CompareAsciiText; 0 also means SameAsciiText
  } cases[] = {
      {"", "", 0},
      {"Kod", "KOD", 0},
      {"nev_1", "NEV_1", 0},
      {"abc", "ABD", -1},
      {"ab", "ABC", -1},
      {"ABC", "ab", 1},
      {"", "a", -1},
      // Letters compare as capitals, so "_" comes after every letter.
      {"_", "a", 1},
      {"Z", "_", -1},
      // Non-ASCII bytes compare as they are, above every ASCII byte.
      {"\xC3\xA1", "\xC3\x81", 1},
      {"k\xC3\xB3" "d", "K\xC3\xB3" "D", 0},
      {"\xC3\xA9", "z", 1},
  };
  for (const Case& c : cases) {
    const int order = CompareAsciiText(c.a, c.b);
    // Only the sign is compared, normalised to -1, 0 or 1, since CompareAsciiText may return any
    // magnitude.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign, and SameAsciiText must agree with a zero order.
    EXPECT_EQ((CompareAsciiText(c.b, c.a) > 0) - (CompareAsciiText(c.b, c.a) < 0), -c.order) << c.a << " / " << c.b;
    EXPECT_EQ(SameAsciiText(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
  }
}

// TrimBlanks removes spaces and tabs at both ends but keeps CR, LF and NUL. TrimTrailingBlanks
// removes only trailing spaces, so "a\t " keeps its tab. TrimControls also removes the NUL, CR, LF
// and tab bytes shown. None of the three removes the two-byte sequence next to the spaces in the
// last case.
TEST(TextTest, TrimTable) {
  struct Case {
    std::string text;
    std::string blanks;    // TrimBlanks
    std::string trailing;  // TrimTrailingBlanks
    std::string controls;  // TrimControls
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"  a b  ", "a b", "  a b", "a b"},
      {"\t a \t", "a", "\t a \t", "a"},
      {"a\t ", "a", "a\t", "a"},
      {"\r\na\n", "\r\na\n", "\r\na\n", "a"},
      {std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3), "a"},
      {" \xC2\xA0" "a" "\xC2\xA0 ", "\xC2\xA0" "a" "\xC2\xA0", " \xC2\xA0" "a" "\xC2\xA0", "\xC2\xA0" "a" "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.blanks) << "[" << c.text << "]";
    EXPECT_EQ(TrimTrailingBlanks(c.text), c.trailing) << "[" << c.text << "]";
    EXPECT_EQ(TrimControls(c.text), c.controls) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace platform
