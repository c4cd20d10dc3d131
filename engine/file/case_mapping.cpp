/*
 * Maps letters to their other case in place, using fixed rules that never read the locale.
 * FixedUpperCase and FixedLowerCase hold the code-point rules. A TCaseMapping applies them
 * directly to two-byte UTF-8 sequences or, for a single-byte code page, through byte tables that
 * Build derives by decoding each high byte with iconv. ForCodePage caches one mapping per code
 * page under a mutex, and ForConvertedText returns one of two shared UTF-8 mappings.
 */
#include "engine/file/case_mapping.h"

#include <iconv.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/text/text.h"

namespace dbf {

char32_t FixedUpperCase(char32_t c) {
  if (c < 0x0180) return platform::LatinUpperCase(c);
  // Greek
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return c - 32;
  if (c == 0x03C2) return 0x03A3;
  if (c == 0x03AC) return 0x0386;
  // Accented epsilon, eta and iota: 0x03AD minus 37 gives 0x0388.
  if (c >= 0x03AD && c <= 0x03AF) return c - 37;
  if (c == 0x03CA || c == 0x03CB) return c - 32;
  if (c == 0x03CC) return 0x038C;
  if (c == 0x03CD || c == 0x03CE) return c - 63;
  // Cyrillic
  if (c >= 0x0430 && c <= 0x044F) return c - 32;
  // 0x0450 to 0x045F map 80 below, onto 0x0400 to 0x040F.
  if (c >= 0x0450 && c <= 0x045F) return c - 80;
  if (c == 0x0491) return 0x0490;
  return c;
}

char32_t FixedLowerCase(char32_t c) {
  if (c < 0x0180) return platform::LatinLowerCase(c);
  // Greek
  if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return c + 32;
  if (c == 0x0386) return 0x03AC;
  if (c >= 0x0388 && c <= 0x038A) return c + 37;
  if (c == 0x03AA || c == 0x03AB) return c + 32;
  if (c == 0x038C) return 0x03CC;
  if (c == 0x038E || c == 0x038F) return c + 63;
  // Cyrillic
  if (c >= 0x0410 && c <= 0x042F) return c + 32;
  if (c >= 0x0400 && c <= 0x040F) return c + 80;
  if (c == 0x0490) return 0x0491;
  return c;
}

TCaseMapping::TCaseMapping() {
  for (int b = 0; b < 256; ++b) {
    // Only ASCII letters change here; every byte from 0x80 up maps to itself unless Build
    // overwrites it.
    upper_[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
    lower_[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
}

void TCaseMapping::Map(char* text, size_t length, bool upper) const {
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  const auto& table = upper ? upper_ : lower_;
  size_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (kind_ == kUtf8) {
      // Two-byte sequences whose code point is Latin-1 or Latin Extended-A (Greek
      // and Cyrillic too when widened); the other case must be two bytes as well.
      const uint8_t lastLead = allScripts_ ? 0xD3 : 0xC5;
      // Leads 0xC3 to 0xC5 cover U+00C0 to U+017F, and leads up to 0xD3 reach U+04FF. For example,
      // C3 A9 decodes to 0xE9, whose upper case 0xC9 is written back as C3 89.
      if (b >= 0xC3 && b <= lastLead && i + 1 < length && (bytes[i + 1] & 0xC0) == 0x80) {
        const char32_t c = (static_cast<char32_t>(b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
        const char32_t m = upper ? FixedUpperCase(c) : FixedLowerCase(c);
        // A result outside the two-byte range would change the byte length, so the sequence stays
        // unchanged.
        if (m >= 0x00C0 && m <= (allScripts_ ? 0x04FF : 0x017F)) {
          bytes[i] = static_cast<uint8_t>(0xC0 | (m >> 6));
          bytes[i + 1] = static_cast<uint8_t>(0x80 | (m & 0x3F));
        }
        i += 2;
        continue;
      }
      // For UTF-8 this table changes only ASCII letters, so a stray continuation byte passes
      // through unchanged.
      bytes[i] = table[b];
      ++i;
      continue;
    }
    if (kind_ == kDoubleByte && lead_[b]) {
      // If a lead byte is the last byte, i steps past length and the loop ends.
      i += 2;  // The trail byte may look like an ASCII letter.
      continue;
    }
    bytes[i] = table[b];
    ++i;
  }
}

TCaseMapping TCaseMapping::Build(int32_t codePage) {
  TCaseMapping mapping;
  if (codePage == 0 || codePage == 1252 || codePage == 65001 || codePage == -1) return mapping;
  if (codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950) {
    mapping.kind_ = kDoubleByte;
    for (int b = 0x81; b <= 0xFE; ++b)
      mapping.lead_[b] = codePage != 932 || b <= 0x9F || (b >= 0xE0 && b <= 0xFC);
    return mapping;
  }
  mapping.kind_ = kSingleByte;
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return mapping;  // Unknown: ASCII letters only
  std::array<char32_t, 256> points{};
  for (int b = 0x80; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // Resets the conversion state so that each byte decodes on its own.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Only a byte that yields exactly one four-byte code point is recorded; a zero means the byte
    // did not decode.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
        outLeft == sizeof out - 4) {
      const auto* u = reinterpret_cast<const uint8_t*>(out);
      points[b] = static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24));
    }
  }
  iconv_close(cd);
  std::map<char32_t, uint8_t> byteOf;
  for (int b = 0x80; b < 256; ++b)
    if (points[b] != 0 && !byteOf.count(points[b])) byteOf[points[b]] = static_cast<uint8_t>(b);
  for (int b = 0x80; b < 256; ++b) {
    if (points[b] == 0) continue;
    // If the other case is not in the code page, the byte keeps its identity entry.
    const auto up = byteOf.find(FixedUpperCase(points[b]));
    const auto low = byteOf.find(FixedLowerCase(points[b]));
    if (up != byteOf.end()) mapping.upper_[b] = up->second;
    if (low != byteOf.end()) mapping.lower_[b] = low->second;
  }
  return mapping;
}

const TCaseMapping& TCaseMapping::ForConvertedText(int32_t codePage) {
  static const TCaseMapping latin;
  static const TCaseMapping wide = [] {
    TCaseMapping mapping;
    mapping.allScripts_ = true;
    return mapping;
  }();
  // Uses the same code pages that Build treats as UTF-8.
  return codePage == 0 || codePage == 1252 || codePage == 65001 || codePage == -1 ? latin : wide;
}

const TCaseMapping& TCaseMapping::ForCodePage(int32_t codePage) {
  static std::mutex guard;
  static std::map<int32_t, std::unique_ptr<TCaseMapping>> cache;
  std::lock_guard<std::mutex> lock(guard);
  auto& slot = cache[codePage];
  // Map nodes do not move, so the returned reference stays valid after later insertions.
  if (!slot) slot = std::make_unique<TCaseMapping>(Build(codePage));
  return *slot;
}

}  // namespace dbf
