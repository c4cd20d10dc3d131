// Reading code and rate texts as integers, as the new-article and new-customer codes and
// the gross price do.
#include <gtest/gtest.h>

#include "app/lists/list_support.h"
#include "platform/dataset/errors.h"

namespace lists_test {
namespace {

TEST(ListSupportTest, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // These cases show that surrounding spaces, a leading sign and leading zeros are accepted. Empty
  // or blank text, trailing or inner junk, a lone sign, and 2147483648 (one past the int32
  // maximum) are rejected.
  const Case cases[] = {{"25", true, 25},   {"5 ", true, 5},     {" 18", true, 18},  {"+7", true, 7},
                        {"-3", true, -3},   {"0150", true, 150}, {"", false, 0},     {"  ", false, 0},
                        {"x", false, 0},    {"1x", false, 0},    {"1 2", false, 0},  {"+", false, 0},
                        {"2147483648", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The value is checked only when parsing succeeds, so the failing cases put no rule on what
    // TryStrToInt leaves in it.
    int32_t value = -99;
    EXPECT_EQ(app::TryStrToInt(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(app::StrToIntOrRaise(c.text), c.value);
    } else {
      EXPECT_THROW(app::StrToIntOrRaise(c.text), platform::EConvertError);
    }
  }
}

TEST(ListSupportTest, SortIndex) {
  // Mode 1 gives the code index "kod", and mode 2 gives back the name passed in.
  EXPECT_EQ(app::SortIndex(1, "nev1"), "kod");
  EXPECT_EQ(app::SortIndex(2, "nev1"), "nev1");
}

}  // namespace
}  // namespace lists_test
