// Field kinds: conversions, text parsing, display, binding and the blob path.
#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/dataset.h"
#include "tests/support/memory_dataset.h"

namespace platform {
namespace {

// Hungarian-style settings for the duration of a test.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = ",";
    fs.ThousandSeparator = "\xC2\xA0";  // no-break space
    fs.DateSeparator = ".";
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ":";
    fs.CurrencyString = "Ft";
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
  }
  // TearDown copies the whole saved struct back, so edits a test makes to the global settings,
  // such as the month name set in DisplayTextUsesFormatsAndSettings, do not reach later tests.
  void TearDown() override { FormatSettings() = saved_; }

  // One row of every stored kind the framework knows.
  void Build(TMemoryDataSet& ds) {
    // S is 6 bytes long, the limit StringWritesAreCutAtACharacterBoundary relies on.
    ds.FieldDefs().Add("S", ftString, 6);
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("SI", ftSmallint);
    ds.FieldDefs().Add("L", ftLargeint);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("DT", ftDateTime);
    ds.FieldDefs().Add("M", ftMemo);
    ds.FieldDefs().Add("C", ftBCD);
    // Values follow the FieldDefs order; L holds 1 << 40 = 1099511627776, the same number later
    // written as text to L.
    ds.AddRow({Variant("abc"), Variant(42), Variant(7), Variant(int64_t{1} << 40), Variant(1234.5),
               Variant(true), Variant::FromDateTime(EncodeDate(2010, 3, 20)),
               Variant::FromDateTime(EncodeDate(2010, 3, 20) + EncodeTime(8, 5, 0, 0)),
               Variant("memo text"), Variant(12.3456)});
    // The second row gives no values, so every field in it is null; DefaultFieldsReadEveryKind
    // moves onto it with Next.
    ds.AddRow({});
  }

 private:
  // A copy of the settings taken before SetUp changes them.
  TFormatSettings saved_;
};

TEST_F(FieldTest, DefaultFieldsReadEveryKind) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("S")->AsString(), "abc");
  EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 42);
  EXPECT_EQ(ds.FieldByName("SI")->AsString(), "7");
  EXPECT_EQ(ds.FieldByName("L")->AsLargeInt(), int64_t{1} << 40);
  EXPECT_DOUBLE_EQ(ds.FieldByName("F")->AsFloat(), 1234.5);
  // A float's AsString uses the comma DecimalSeparator from SetUp.
  EXPECT_EQ(ds.FieldByName("F")->AsString(), "1234,5");
  EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds.FieldByName("B")->AsString(), "True");
  // ShortDateFormat "yyyy/mm/dd" with DateSeparator "." gives "2010.03.20".
  EXPECT_EQ(ds.FieldByName("D")->AsString(), "2010.03.20");
  // A date field's date-time has no time part, so its value is a whole day number.
  EXPECT_DOUBLE_EQ(ds.FieldByName("D")->AsDateTime(), 40257.0);
  EXPECT_EQ(ds.FieldByName("DT")->AsString(), "2010.03.20 08:05:00");
  EXPECT_EQ(ds.FieldByName("M")->AsString(), "memo text");
  EXPECT_DOUBLE_EQ(ds.FieldByName("C")->AsFloat(), 12.3456);
  EXPECT_EQ(ds.FieldByName("I")->Alignment(), taRightJustify);
  EXPECT_EQ(ds.FieldByName("S")->Alignment(), taLeftJustify);

  // The date field's native buffer is the day number; the non-native one a date-time.
  int32_t day = 0;
  // GetData fills the caller's buffer in the field's native form and returns whether there was
  // data.
  ASSERT_TRUE(ds.FieldByName("D")->GetData(&day));
  // The native day number is the date-time value shifted by DateDelta: 40257 + DateDelta.
  EXPECT_EQ(day, 40257 + DateDelta);

  // Null fields give empty text, and the typed getters below give zero or false.
  ds.Next();  // all null: "", 0, false, 0
  for (TField* f : ds.Fields()) {
    EXPECT_TRUE(f->IsNull()) << f->FieldName();
    EXPECT_EQ(f->AsString(), "") << f->FieldName();
    EXPECT_EQ(f->DisplayText(), "") << f->FieldName();
    EXPECT_TRUE(f->Value().IsNull()) << f->FieldName();
  }
  EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 0);
  EXPECT_FALSE(ds.FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds.FieldByName("DT")->AsDateTime(), 0.0);
}

TEST_F(FieldTest, WritesConvertAndClear) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  ds.Edit();
  // Blanks around the digits are trimmed before parsing, so " 17 " becomes 17.
  ds.FieldByName("I")->SetAsString(" 17 ");
  EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 17);
  // SetText reads the comma as the decimal separator.
  ds.FieldByName("F")->SetText("2,5");
  EXPECT_DOUBLE_EQ(ds.FieldByName("F")->AsFloat(), 2.5);
  // Text formats the parsed date again, so the trailing separator is gone from the result.
  ds.FieldByName("D")->SetText("2011.12.31.");  // a trailing separator is fine
  EXPECT_EQ(ds.FieldByName("D")->Text(), "2011.12.31");
  ds.FieldByName("DT")->SetAsString("2011.01.02 13:14:15");
  EXPECT_EQ(ds.FieldByName("DT")->AsString(), "2011.01.02 13:14:15");
  ds.FieldByName("B")->SetAsString("false");
  EXPECT_FALSE(ds.FieldByName("B")->AsBoolean());
  ds.FieldByName("B")->SetValue(Variant(true));
  EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
  // An integer variant written to a string field is stored as its text.
  ds.FieldByName("S")->SetValue(Variant(12));
  EXPECT_EQ(ds.FieldByName("S")->AsString(), "12");
  // Blank text sets a number field to null, not to zero.
  ds.FieldByName("I")->SetText("");  // blank clears a number
  EXPECT_TRUE(ds.FieldByName("I")->IsNull());
  ds.FieldByName("F")->Clear();
  EXPECT_TRUE(ds.FieldByName("F")->IsNull());
  ds.FieldByName("M")->SetAsString("new memo");
  EXPECT_EQ(ds.FieldByName("M")->AsString(), "new memo");
  // Post writes the edit buffer back to row 0; RowValue reads the stored row, not the field.
  ds.Post();
  EXPECT_EQ(ds.RowValue(0, "M").AsString(), "new memo");
  EXPECT_TRUE(ds.RowValue(0, "I").IsNull());
  EXPECT_EQ(ds.RowValue(0, "S").AsString(), "12");
}

// Each bad text must raise EConvertError with the text quoted in the message and leave the field's
// value unchanged.
TEST_F(FieldTest, BadTextRaisesAndKeepsTheValue) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  ds.Edit();
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"I", "12a", "'12a' is not a valid integer value"},
      {"F", "1,5.2", "'1,5.2' is not a valid floating point value"},  // one separator, "," or "."
      {"D", "2010.13.01", "'2010.13.01' is not a valid date"},
      {"B", "maybe", "'maybe' is not a valid boolean value"},
  };
  for (const Case& c : cases) {
    TField* f = ds.FieldByName(c.field);
    // Captured before the write so the unchanged value can be checked after the exception.
    std::string before = f->AsString();
    try {
      f->SetText(c.text);
      // Reached only when SetText did not throw.
      ADD_FAILURE() << c.field << " accepted " << c.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(f->AsString(), before) << c.field;
  }
  // 40000 is beyond the smallint range; this is an EDatabaseError, not an EConvertError, and SI
  // keeps 7.
  EXPECT_THROW(ds.FieldByName("SI")->SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(ds.FieldByName("SI")->AsInteger(), 7);
}

// Both integer kinds read text alike: blanks around the digits, blank text clears, other text raises.
TEST_F(FieldTest, IntegerAndLargeintTextsReadAlike) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  ds.Edit();
  for (const char* name : {"I", "L"}) {
    TField* f = ds.FieldByName(name);
    f->SetText(" -42\t");
    EXPECT_EQ(f->AsLargeInt(), -42) << name;
    // A blank between digits is rejected, and the value -42 stays.
    EXPECT_THROW(f->SetText("4 2"), EConvertError) << name;
    EXPECT_EQ(f->AsLargeInt(), -42) << name;
    f->SetText("  ");
    EXPECT_TRUE(f->IsNull()) << name;
  }
  // 1099511627776 needs more than 32 bits, so only L can hold it.
  ds.FieldByName("L")->SetText("1099511627776");
  EXPECT_EQ(ds.FieldByName("L")->AsLargeInt(), int64_t{1} << 40);
}

TEST_F(FieldTest, StringWritesAreCutAtACharacterBoundary) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  ds.Edit();
  TField* s = ds.FieldByName("S");  // 6 bytes
  // ASCII text is cut at byte 6, giving "abcdef".
  s->SetAsString("abcdefgh");
  EXPECT_EQ(s->AsString(), "abcdef");
  // a (1 byte) + á (2) + é (2) = 5 bytes; adding í (2) would make 7 > 6, so the cut lands at 5
  // bytes.
  s->SetAsString("a\xC3\xA1\xC3\xA9\xC3\xAD");  // "aáéí": 7 bytes; "í" would be split
  EXPECT_EQ(s->AsString(), "a\xC3\xA1\xC3\xA9");
  // Each euro sign is 3 bytes, so two fill the 6 bytes exactly and the third is dropped.
  s->SetAsString("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // three euro signs, 9 bytes
  EXPECT_EQ(s->AsString(), "\xE2\x82\xAC\xE2\x82\xAC");
}

TEST_F(FieldTest, PersistentFieldsReadTheStoredLengthAndWriteTheirOwn) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("NAME", ftString, 10);
  ds.FieldDefs().Add("QTY", ftString, 5);
  ds.AddRow({Variant("0123456789"), Variant(" 12")});
  // The lowercase name still binds to column NAME, which FieldNo 1 confirms; the size of 4 limits
  // writes only.
  TStringField* name = ds.AddStringField("name", 4);
  // QTY is stored as text " 12"; the integer field trims and parses it on read.
  TIntegerField* qty = ds.AddField<TIntegerField>("QTY");  // a text-stored value read as a number
  ds.Open();
  // Reading gives all 10 stored bytes, even though this field declares 4.
  EXPECT_EQ(name->AsString(), "0123456789");
  EXPECT_EQ(name->FieldNo(), 1);
  EXPECT_EQ(qty->FieldNo(), 2);
  EXPECT_EQ(qty->AsInteger(), 12);
  ds.Edit();
  name->SetAsString("abcdefgh");
  EXPECT_EQ(name->AsString(), "abcd");
  // Writing through the integer field stores the text "345" in the string column.
  qty->SetAsInteger(345);
  ds.Post();
  EXPECT_EQ(ds.RowValue(0, "QTY").AsString(), "345");
  // Close resets FieldNo to 0 but keeps both added fields.
  ds.Close();
  EXPECT_EQ(name->FieldNo(), 0);
  EXPECT_EQ(ds.FieldCount(), 2);  // persistent fields stay
}

TEST_F(FieldTest, DisplayTextUsesFormatsAndSettings) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  auto* f = static_cast<TFloatField*>(ds.FieldByName("F"));
  EXPECT_EQ(f->DisplayText(), "1234,5");
  // "#,##0.00" groups thousands with the no-break space separator and forces two decimals.
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1\xC2\xA0" "234,50");
  EXPECT_EQ(f->Text(), "1234,5");  // the edit text ignores the display format
  f->SetDisplayFormat("");
  // Currency display uses CurrencyDecimals 2 and CurrencyString "Ft" from the settings.
  f->SetCurrency(true);
  EXPECT_EQ(f->DisplayText(), "1\xC2\xA0" "234,50 Ft");
  // A field of another currency shows its own code after the amount, or the amount alone.
  f->SetOwnCurrency("EUR");
  EXPECT_EQ(f->DisplayText(), "1\xC2\xA0" "234,50 EUR");
  // An empty own currency suppresses the code; ClearOwnCurrency goes back to the settings' string.
  f->SetOwnCurrency("");
  EXPECT_EQ(f->DisplayText(), "1\xC2\xA0" "234,50");
  f->ClearOwnCurrency();
  EXPECT_EQ(f->DisplayText(), "1\xC2\xA0" "234,50 Ft");
  f->SetCurrency(false);
  f->SetPrecision(2);
  // Two significant digits of 1234.5 would cut into its 4 whole digits, so it is rounded to a
  // whole number: 1235.
  EXPECT_EQ(f->DisplayText(), "1235");  // precision is significant digits, but never of the whole part
  TField* d = ds.FieldByName("D");
  d->SetDisplayFormat("yyyy. mmmm d.");
  // Setting index 2 changes the name shown for March, so the month names start at index 0;
  // TearDown restores them.
  FormatSettings().LongMonthNames[2] = "m\xC3\xA1rcius";
  EXPECT_EQ(d->DisplayText(), "2010. m\xC3\xA1rcius 20.");
  TField* i = ds.FieldByName("I");
  // Each 0 in the format is a forced digit, so 42 is padded to six places.
  i->SetDisplayFormat("000000");
  EXPECT_EQ(i->DisplayText(), "000042");
  auto* b = static_cast<TBooleanField*>(ds.FieldByName("B"));
  // The text before ";" is shown for true and the text after it for false.
  b->SetDisplayValues("Igen;Nem");
  EXPECT_EQ(b->DisplayText(), "Igen");
  ds.Edit();
  // The display texts are also accepted as input, without regard to case: "nem" sets false.
  b->SetText("nem");
  EXPECT_FALSE(b->AsBoolean());
  // Cancel drops the edit, so the stored row keeps true.
  ds.Cancel();
}

// A float shows plain digits, never an exponent: every whole digit, and the decimals its
// stored field keeps whatever significant digits its precision asks for; the edit text and
// AsString alike.
TEST_F(FieldTest, FloatsShowEveryWholeDigitAndTheStoredDecimals) {
  struct Case {
    double value;
    int precision;  // declared significant digits
    int decimals;   // of the stored field
    const char* display;
    const char* text;
  } cases[] = {
      {625004704, 8, 8, "625004704", "625004704"},
      {9999999.99, 8, 8, "9999999,99", "9999999,99"},
      {999999999.99, 8, 8, "999999999,99", "999999999,99"},
      {-99999999.99, 8, 8, "-99999999,99", "-99999999,99"},
      {0.00000001, 8, 8, "0,00000001", "0,00000001"},
      {12345.5, 4, 8, "12345,5", "12345,5"},
      {0.333, 4, 8, "0,333", "0,333"},
      {1234.5678, 4, 0, "1235", "1234,5678"},  // no stored decimals: the precision decides
      {1e17, 15, 0, "100000000000000000", "100000000000000000"},
      {0.1 + 0.2, 15, 8, "0,3", "0,3"},  // no binary noise
  };
  // Each case builds its own dataset so the stored decimals can differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    TMemoryDataSet ds;
    // The definition's Precision is the number of stored decimals, not the field's significant
    // digits.
    ds.FieldDefs().Add("F", ftFloat).Precision = c.decimals;
    ds.AddRow({Variant(c.value)});
    ds.Open();
    auto* f = static_cast<TFloatField*>(ds.FieldByName("F"));
    // The field's precision is the number of significant digits; in the 1234.5678 case, which has
    // no stored decimals, it rounds the display to 1235 while Text and AsString keep all the
    // decimals.
    f->SetPrecision(c.precision);
    EXPECT_EQ(f->DisplayText(), c.display);
    EXPECT_EQ(f->Text(), c.text);
    EXPECT_EQ(f->AsString(), c.text);
  }
}

TEST_F(FieldTest, ValueVariantsRoundTrip) {
  TMemoryDataSet ds;
  Build(ds);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("I")->Value().GetKind(), Value::Kind::Int32);
  EXPECT_EQ(ds.FieldByName("L")->Value().GetKind(), Value::Kind::Int64);
  EXPECT_EQ(ds.FieldByName("F")->Value().GetKind(), Value::Kind::Double);
  EXPECT_EQ(ds.FieldByName("D")->Value().GetKind(), Value::Kind::DateTime);
  EXPECT_EQ(ds.FieldByName("S")->Value(), Variant("abc"));
  // An Int32 42 and a Double 42.0 compare equal.
  EXPECT_EQ(ds.FieldByName("I")->Value(), Variant(42.0));  // numbers compare by value
  // Append adds an empty row at the end; each pass copies a field's value from the first row into
  // the last and checks that it reads back the same.
  ds.Append();
  for (const char* name : {"S", "I", "F", "D", "B", "M"}) {
    ds.First();
    Variant v = ds.FieldByName(name)->Value();
    ds.Last();
    ds.Edit();
    ds.FieldByName(name)->SetValue(v);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(name)->Value(), v) << name;
  }
}

TEST(ValueTest, Conversions) {
  EXPECT_TRUE(Variant().IsNull());
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(Variant("2.5").AsFloat(), 2.5);  // values use "." whatever the settings
  EXPECT_EQ(Variant(2.5).AsString(), "2.5");
  EXPECT_EQ(Variant(int64_t{5000000000}).AsString(), "5000000000");
  EXPECT_TRUE(Variant("True").AsBoolean());
  // A failed Variant conversion raises EDatabaseError, unlike the EConvertError that field SetText
  // raises.
  EXPECT_THROW(Variant("x1").AsInteger(), EDatabaseError);
  Variant array(std::vector<Variant>{Variant(1), Variant("a")});
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array[1].AsString(), "a");
  // A scalar indexed at 0 gives itself.
  EXPECT_EQ(Variant(3)[0].AsInteger(), 3);
  // A number and a string with the same digits are not equal, while integers of different widths
  // are.
  EXPECT_FALSE(Variant(1) == Variant("1"));
  EXPECT_TRUE(Variant(int64_t{3}) == Variant(3));
}

TEST(StreamTest, MemoryStreamReadsWhatWasWritten) {
  TMemoryStream s;
  s.WriteAll("hello");
  EXPECT_EQ(s.Size(), 5);
  // After a write the position is at the end of the data.
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(1);
  char buf[3];
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  // Only "o" is left after position 4, so the read returns 1 byte.
  EXPECT_EQ(s.Read(buf, 3), 1);
  s.SetSize(2);
  // After SetSize(2), ReadAll returns the whole truncated content "he", though the position was 5
  // before the truncation.
  EXPECT_EQ(s.ReadAll(), "he");
}

}  // namespace
}  // namespace platform
