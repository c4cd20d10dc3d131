// platform/text: the program's one set of small byte-text routines (no Qt, no dependencies),
// below the dataset framework and the engine: UTF-8 characters and cuts that never split
// one, ASCII upper- and lower-casing, case-blind comparison of ASCII names, the Latin case
// mapping, and trimming.
//
// Characters. A character is a well-formed UTF-8 sequence (shortest form, no surrogate,
// at most U+10FFFF). Every other byte counts as one character of its own: a stray
// continuation byte, a lead byte whose sequence is cut short or broken, an overlong form's
// bytes, a byte of another code page. So no malformed byte ever swallows a valid character
// after it, and a valid character is never split.
//
// Case. The ASCII routines change and compare only the letters a-z and A-Z; the Latin case
// mapping reaches the letters of Latin-1 and Latin Extended-A too. None of them reads the
// process locale. Text in a table's own order is compared with that table's collation, not
// with these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// ---- UTF-8 characters

// Bytes of the character at pos: 1 to 4 for a well-formed sequence, 1 for any other
// byte, 0 at or past the end.
size_t Utf8CharLength(std::string_view text, size_t pos);

// The first character of text, "" for an empty text.
std::string Utf8FirstChar(std::string_view text);

// Is every byte of text part of a well-formed UTF-8 sequence?
bool IsValidUtf8(std::string_view text);

// ---- Cuts at character boundaries

// The length of the longest start of text that has at most limit bytes and ends at a
// character boundary: a character that would be cut is dropped whole. Text of at most
// limit bytes is kept whole.
size_t Utf8CutLength(std::string_view text, size_t limit);

// Text cut to at most maxBytes bytes by Utf8CutLength.
std::string Utf8Truncate(std::string_view text, size_t maxBytes);

// The first character boundary at or after pos (text.size() at most): a position inside
// a character moves past that character's end.
size_t Utf8NextBoundary(std::string_view text, size_t pos);

// ---- ASCII case

char UpperAscii(char c);
char LowerAscii(char c);
std::string UpperAscii(std::string_view text);

// Equal when ASCII letters are taken case-blind ("Kod" and "KOD").
bool SameAsciiText(std::string_view a, std::string_view b);

// Orders as the upper-cased texts' unsigned bytes would: < 0, 0 or > 0.
int CompareAsciiText(std::string_view a, std::string_view b);

// ---- Latin case (fixed, whatever the locale)

// The simple case mapping of the letters U+0000..U+017F (ASCII, Latin-1 and Latin
// Extended-A: "ő" and "Ő", "ÿ" and "Ÿ"; the dotless "ı" upper-cases to "I", the dotted "İ"
// lower-cases to "i"); every other code point is returned unchanged.
char32_t LatinUpperCase(char32_t c);
char32_t LatinLowerCase(char32_t c);

// Text with its Latin letters in lower case, as far as the lower case takes the same bytes:
// ASCII letters and the two-byte letters U+00C0..U+017F ("İ" stays). Every other byte stays,
// so the length never changes.
std::string Utf8LowerCase(std::string_view text);

// ---- Trimming

// Without blanks and tabs at both ends.
std::string TrimBlanks(std::string_view text);

// Without blanks at the end (the padding of a character field).
std::string TrimTrailingBlanks(std::string_view text);

// Without blanks and control bytes (0x00 to 0x20: tabs, line ends) at both ends.
std::string TrimControls(std::string_view text);

}  // namespace platform
