// Fixed upper/lower case mapping of the text an expression works on. Keys built
// with UPPER/LOWER must not change with the user's locale, so nothing here reads it:
//   UTF-8 text (tables in the Western code page hold the application's UTF-8 text):
//     ASCII letters and the two-byte Latin letters U+00C0..U+017F (á é í ó ö ő ú ü ű
//     and the rest of Latin-1 and Latin Extended-A) whose other case is also two
//     bytes; the byte length never changes, other bytes stay as they are.
//   A single-byte code page: that code page's letters (Latin, Greek, Cyrillic),
//     each byte mapped to the byte of its other case in the same code page.
//   Text converted from such a code page into UTF-8: its letters as two-byte UTF-8
//     (Latin, Greek, Cyrillic), again keeping the byte length.
//   A double-byte code page (932, 936, 949, 950): ASCII letters outside
//     double-byte characters only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dbf {

class TCaseMapping {
 public:
  // UTF-8 mapping (the default: the application's own text).
  TCaseMapping();

  // The mapping for text in `codePage`: 1252 (the Western/ANSI code page, whose
  // tables hold UTF-8 here), 65001 and 0 give the UTF-8 mapping.
  static const TCaseMapping& ForCodePage(int32_t codePage);
  // The mapping for text converted from `codePage` into the program's UTF-8:
  // the UTF-8 mapping, widened to Greek and Cyrillic for other code pages.
  static const TCaseMapping& ForConvertedText(int32_t codePage);

  void ToUpper(char* text, size_t length) const { Map(text, length, true); }
  void ToLower(char* text, size_t length) const { Map(text, length, false); }
  bool IsUtf8() const { return kind_ == kUtf8; }

 private:
  enum Kind { kUtf8, kSingleByte, kDoubleByte };
  void Map(char* text, size_t length, bool upper) const;
  static TCaseMapping Build(int32_t codePage);

  Kind kind_ = kUtf8;
  bool allScripts_ = false;           // UTF-8: Greek and Cyrillic too
  std::array<uint8_t, 256> upper_{};  // Byte -> byte tables (single-byte kinds)
  std::array<uint8_t, 256> lower_{};
  std::array<bool, 256> lead_{};      // Double-byte lead bytes
};

// The Unicode simple case mapping of the Latin (platform/text's, which the dataset
// framework's case-blind searches use too), Greek and Cyrillic letters this engine maps;
// any other code point is returned unchanged.
char32_t FixedUpperCase(char32_t c);
char32_t FixedLowerCase(char32_t c);

}  // namespace dbf
