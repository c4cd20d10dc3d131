// A dBase number field keeps its value as decimal text: the dataset writes typed digits as
// they are and hands them over as stored, and a float field shows them (plain, or in a display format of the plain kind)
// without passing through a double, whose 15 sure digits cannot hold 99999999.99999999.
#include <gtest/gtest.h>

#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf::testing {
namespace {

using namespace platform;

TEST(StoredDigits, NumberFieldsShowTheDigitsTheyAreStoredAs) {
  const struct {
    const char* typed;
    const char* digits;  // as stored, 18 places with 8 decimals
    const char* text;    // edit text and plain display
    const char* price;   // "#,##0.00######"
    const char* money;   // "#,##0.00"
  } cases[] = {
      {"67108864.1", "67108864.10000000", "67108864.1", "67,108,864.10", "67,108,864.10"},
      {"99999999.99999999", "99999999.99999999", "99999999.99999999", "99,999,999.99999999", "100,000,000.00"},
      {"-99999999.99999999", "-99999999.99999999", "-99999999.99999999", "-99,999,999.99999999", "-100,000,000.00"},
      {"0.125", "0.12500000", "0.125", "0.125", "0.13"},
      {"-0.001", "-0.00100000", "-0.001", "-0.001", "0.00"},
      {"1234", "1234.00000000", "1234", "1,234.00", "1,234.00"},
      {"0", "0.00000000", "0", "0.00", "0.00"},
      // Beyond a double's digits, and a half at the ninth decimal: written as typed.
      {"500000000.00000001", "500000000.00000001", "500000000.00000001", "500,000,000.00000001", "500,000,000.00"},
      {"0.123456785", "0.12345679", "0.12345679", "0.12345679", "0.12"},
  };
  TTempDir dir;
  auto table = TableOn(dir, "szamok.dbf");
  table->SetOpenMode(omAutoCreate);
  table->SetTableLevel(7);
  table->FieldDefs().Add("KOD", ftString, 8);
  table->FieldDefs().Add("AR", ftFloat);
  table->Open();
  TField& price = *table->FieldByName("AR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    table->Append();
    price.SetAsString(c.typed);
    table->Post();
    std::string digits;
    ASSERT_TRUE(price.StoredDigits(digits));
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(price.Text(), c.text);
    price.SetDisplayFormat("");
    EXPECT_EQ(price.DisplayText(), c.text);
    price.SetDisplayFormat("#,##0.00######");
    EXPECT_EQ(price.DisplayText(), c.price);
    price.SetDisplayFormat("#,##0.00");
    EXPECT_EQ(price.DisplayText(), c.money);
    price.SetDisplayFormat("");
  }
  // A blank number reads no digits and shows nothing; a text field keeps no digits.
  table->Append();
  table->FieldByName("KOD")->SetAsString("x");
  table->Post();
  std::string digits = "?";
  ASSERT_TRUE(price.StoredDigits(digits));
  EXPECT_EQ(digits, "");
  EXPECT_EQ(price.Text(), "");
  EXPECT_FALSE(table->FieldByName("KOD")->StoredDigits(digits));
  table->Close();
}

}  // namespace
}  // namespace dbf::testing
