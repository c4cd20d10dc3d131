// Utf8LowerCase (format_settings.h): Latin lower case beyond ASCII, for the case-blind
// searches of the datasets.
#include <string>

#include "platform/dataset/format_settings.h"

namespace platform {

std::string Utf8LowerCase(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = Utf8CharLength(text, pos);
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (n == 1) {
      out += LowerAscii(static_cast<char>(c));
    } else if (n == 2) {
      unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu);
      if (code >= 0xC0 && code <= 0xDE && code != 0xD7) {
        code += 0x20;
      } else if (code >= 0x100 && code <= 0x17F) {
        // Pairs: even upper, odd lower, except U+0139..U+0148 and U+0179..U+017E (odd upper).
        bool oddUpper = (code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E);
        if (code == 0x178) code = 0xFF;
        else if (code != 0x130 && code != 0x131 && code != 0x138 && code != 0x149 && code != 0x17F) {
          if (oddUpper ? (code % 2 == 1) : (code % 2 == 0)) ++code;
        }
      }
      if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out.append(text, pos, n);
    }
    pos += n;
  }
  return out;
}

}  // namespace platform
