/*
 * Implements the byte-text routines: UTF-8 character lengths and cuts on character boundaries,
 * ASCII case change and comparison, and trimming. Utf8CharLength is the one validator;
 * IsValidUtf8, Utf8FirstChar and the cut routines measure characters through it. CharacterStart
 * also uses it to decide whether a continuation byte belongs to a lead before it or stands alone.
 * The ASCII routines touch only a-z and A-Z, so the bytes of UTF-8 characters pass through
 * unchanged.
 */
#include "platform/text/text.h"

namespace platform {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where the character that covers pos starts, when it starts before pos; pos otherwise.
size_t CharacterStart(std::string_view text, size_t pos) {
  // Only a continuation byte can lie inside a character; any other byte, and a position at or past
  // the end, is already a boundary.
  if (pos >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos]))) return pos;
  // A sequence has at most three continuation bytes, so its lead is at most three back.
  for (size_t back = 1; back <= 3 && back <= pos; ++back) {
    const size_t start = pos - back;
    if (IsContinuation(static_cast<unsigned char>(text[start]))) continue;
    // A continuation that the lead's valid sequence does not reach is a character of its own; in
    // "aé" (61 C3 A9), pos 2 finds the lead at 1 with length 2, and 1 + 2 > 2 returns 1.
    return start + Utf8CharLength(text, start) > pos ? start : pos;
  }
  return pos;
}

}  // namespace

size_t Utf8CharLength(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return 1;
  // The length and the range of the second byte; the later bytes are any continuation.
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;        // shorter forms are overlong
  else if (lead == 0xED) length = 3, high = 0x9F;       // above are surrogates
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;        // shorter forms are overlong
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;       // above is past U+10FFFF
  else return 1;
  // A sequence cut short by the end of the text counts its lead as one byte, which also keeps the
  // reads below inside the text.
  if (length > text.size() - pos) return 1;
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  // E0 80 80 fails here as an overlong form, and ED A0 80 as a surrogate; each of their bytes then
  // stands alone.
  if (second < low || second > high) return 1;
  for (size_t i = 2; i < length; ++i)
    if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  return length;
}

std::string Utf8FirstChar(std::string_view text) { return std::string(text.substr(0, Utf8CharLength(text, 0))); }

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = Utf8CharLength(text, pos);
    // Utf8CharLength returns 1 both for ASCII and for a malformed byte, so only a high byte with
    // length 1 marks bad text; an empty text is valid.
    if (n == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    pos += n;
  }
  return true;
}

size_t Utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // A limit inside a character drops that character: "aé" with limit 2 gives 1, while a limit on a
  // boundary is returned as it is.
  return CharacterStart(text, limit);
}

std::string Utf8Truncate(std::string_view text, size_t maxBytes) {
  return std::string(text.substr(0, Utf8CutLength(text, maxBytes)));
}

size_t Utf8NextBoundary(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  const size_t start = CharacterStart(text, pos);
  // In "aé", pos 2 moves to 3, past the end of é; a pos already on a boundary stays.
  return start == pos ? pos : start + Utf8CharLength(text, start);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

int CompareAsciiText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Bytes are compared unsigned after upper-casing, so bytes of 0x80 and up sort after all
    // ASCII; when one text is a prefix of the other, the shorter sorts first.
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string TrimBlanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] == ' ') --e;
  return std::string(text.substr(0, e));
}

std::string TrimControls(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace platform
