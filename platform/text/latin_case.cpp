// The Latin case mapping (text.h): the one set of its rules, below the dataset framework
// and the engine, which both map with it.
#include <string>

#include "platform/text/text.h"

namespace platform {

namespace {

// Pairs of Latin Extended-A where the upper case is the even code point.
bool EvenUpperPair(char32_t c) {
  return (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
}
// Pairs where the upper case is the odd code point.
bool OddUpperPair(char32_t c) { return (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E); }

}  // namespace

char32_t LatinUpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0x00E0 && c <= 0x00FE) && c != 0x00F7) return c - 32;
  if (c == 0x00FF) return 0x0178;
  if (EvenUpperPair(c)) return (c % 2 == 1) ? c - 1 : c;
  if (OddUpperPair(c)) return (c % 2 == 0) ? c - 1 : c;
  if (c == 0x0131) return 'I';  // dotless i
  return c;
}

char32_t LatinLowerCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0x00C0 && c <= 0x00DE) && c != 0x00D7) return c + 32;
  if (c == 0x0178) return 0x00FF;
  if (EvenUpperPair(c)) return (c % 2 == 0) ? c + 1 : c;
  if (OddUpperPair(c)) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x0130) return 'i';  // capital I with dot
  return c;
}

std::string Utf8LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = Utf8CharLength(text, pos);
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (n == 1) {
      out += LowerAscii(static_cast<char>(c));
    } else if (n == 2) {
      char32_t code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
      // Only a letter whose lower case is two bytes as well: the length stays.
      const char32_t lower = LatinLowerCase(code);
      if (lower >= 0xC0 && lower <= 0x17F) code = lower;
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out.append(text, pos, n);
    }
    pos += n;
  }
  return out;
}

}  // namespace platform
