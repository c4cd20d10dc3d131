// The engine's fixed case mapping of UTF-8 text and the dataset framework's case-blind
// searches lower-case every letter alike: a key the engine finds case-blind is the one a
// dataset's Locate finds.
#include "engine/file/case_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"

namespace dbf {
namespace {

TEST(CaseMapping, Utf8LowerCaseIsTheDatasetFrameworksForEveryShortCharacter) {
  const TCaseMapping& mapping = TCaseMapping::ForCodePage(1252);
  // Every one- and two-byte character, and the bytes that are none (a lone lead or
  // continuation byte).
  std::string text;
  for (char32_t c = 1; c < 0x800; ++c) {
    if (c < 0x80) {
      text += char(c);
    } else {
      text += char(0xC0 | (c >> 6));
      text += char(0x80 | (c & 0x3F));
    }
  }
  for (int b = 0x80; b < 0x100; ++b) text += char(b);
  std::string lower = text;
  mapping.ToLower(lower.data(), lower.size());
  EXPECT_EQ(lower, platform::Utf8LowerCase(text));
}

}  // namespace
}  // namespace dbf
