// Texts written cut to the length a component declares for its field.
#include <gtest/gtest.h>

#include <string>

#include "app/invoice/invoice_support.h"
#include "tests/support/memory_dataset.h"

namespace {

TEST(InvoiceSupportTest, DeclaredTextIsCutAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    std::string stored;
  } cases[] = {
      {"fits", "k\xC5\x91", "k\xC5\x91"},
      {"exactly the length", "ab\xC5\x91", "ab\xC5\x91"},
      {"cut between characters", "abcdef", "abcd"},
      {"partial character dropped", "abc\xC5\x91", "abc"},
      // Stray continuation bytes are characters of their own: the valid "ő" after them stays.
      {"valid character after stray bytes", "\x80\x80\xC5\x91\x80", "\x80\x80\xC5\x91"},
      {"stray byte right after the cut", "ab\xC5\x91\x80", "ab\xC5\x91"},
  };
  for (const Case& c : cases) {
    platform::TMemoryDataSet table;
    table.FieldDefs().Add("ITJ", platform::ftString, 4);
    table.Open();
    table.Append();
    app::SetDeclaredText(*table.FieldByName("ITJ"), c.text);
    EXPECT_EQ(table.FieldByName("ITJ")->AsString(), c.stored) << c.name;
  }
}

}  // namespace
