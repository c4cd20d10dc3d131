// Field definitions: type mapping, sizes, and the stored form of values.
#include "engine/file/field_def.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"

namespace dbf {
namespace {

using namespace platform;

// One field at offset 1 of a record, in a collection of the given version.
struct OneField {
  TDbfFieldDefs defs;
  TDbfFieldDef* def;
  std::vector<uint8_t> record;
  TFieldCodecContext ctx;
  // Size and decimals are applied before the letter, so the dataset type follows them; the record
  // holds byte 0 plus the field, all blanks, and ctx gets the version of the collection.
  OneField(TXBaseVersion version, char type, int size, int decimals = 0) {
    defs.SetDbfVersion(version);
    def = defs.NewFieldDef();
    def->FieldName = "F";
    def->ApplySize(size);
    def->ApplyPrecision(decimals);
    def->ApplyNativeFieldType(type);
    def->FieldOffset = 1;
    record.assign(1 + def->Size(), ' ');
    ctx.Version = version;
  }
  // Stored skips byte 0 and returns only the field's bytes.
  std::string Stored() const { return std::string(record.begin() + 1, record.end()); }
  // Exactly Size bytes are copied, so the argument must be at least that long.
  void SetStored(const std::string& bytes) { std::memcpy(record.data() + 1, bytes.data(), def->Size()); }
  template <typename T>
  void Encode(TFieldType type, T value) { EncodeFieldValue(ctx, *def, type, record.data(), &value, false); }
  void EncodeText(const char* text) { EncodeFieldValue(ctx, *def, ftString, record.data(), text, false); }
  // A null value pointer stores "no value" in the field's own type.
  void EncodeNone() { EncodeFieldValue(ctx, *def, def->FieldType(), record.data(), nullptr, false); }
  template <typename T>
  bool Decode(TFieldType type, T* out) const {
    return DecodeFieldValue(ctx, *def, type, record.data(), out, false);
  }
  // A null destination only reports whether the field holds a value of that type.
  bool HasValue(TFieldType type) const { return DecodeFieldValue(ctx, *def, type, record.data(), nullptr, false); }
};

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(FieldTypes, NativeLettersGiveDatasetTypesAndSizes) {
  struct Case { TXBaseVersion v; char letter; int size, dec; TFieldType type; int wantSize, wantDec; } cases[] = {
      {xBaseIV, 'N', 3, 0, ftSmallint, 3, 0},  {xBaseIV, 'N', 7, 0, ftInteger, 7, 0},
      {xBaseIV, 'N', 12, 0, ftLargeint, 12, 0}, {xBaseIV, 'N', 8, 2, ftFloat, 8, 2},
      {xBaseIV, 'n', 30, 25, ftFloat, 20, 18},  {xBaseIV, 'D', 10, 0, ftDate, 8, 0},
      {xBaseIV, 'L', 1, 0, ftBoolean, 1, 0},    {xBaseIV, 'M', 4, 0, ftMemo, 10, 0},
      {xFoxPro, 'M', 4, 0, ftMemo, 4, 0},       {xFoxPro, 'C', 300, 0, ftString, 300, 0},
      {xBaseIV, 'C', 300, 0, ftString, 255, 0}, {xBaseVII, '+', 0, 0, ftAutoInc, 4, 0},
      {xBaseIV, '+', 4, 0, ftUnknown, 4, 0},    {xBaseVII, '@', 0, 0, ftDateTime, 8, 0},
      {xFoxPro, 'T', 0, 0, ftDateTime, 8, 0},   {xBaseVII, 'T', 0, 0, ftDateTime, 14, 0},
      {xFoxPro, 'B', 8, 0, ftFloat, 8, 0},      {xBaseVII, 'B', 4, 0, ftBlob, 10, 0},
      {xFoxPro, 'Y', 3, 0, ftBCD, 8, 4},        {xBaseIV, 'X', 5, 0, ftUnknown, 5, 0},
  };
  for (const auto& c : cases) {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(c.v);
    TDbfFieldDef* d = defs.NewFieldDef();
    d->ApplySize(c.size);
    d->ApplyPrecision(c.dec);
    d->ApplyNativeFieldType(c.letter);
    EXPECT_EQ(d->FieldType(), c.type) << c.letter << " v" << c.v;
    EXPECT_EQ(d->Size(), c.wantSize) << c.letter;
    EXPECT_EQ(d->Precision(), c.wantDec) << c.letter;
  }
}

TEST(FieldTypes, NumericTypeFollowsSizeAndDecimalsSetAfterTheLetter) {
  struct Case { int size, dec; TFieldType type; } cases[] = {
      {12, 3, ftFloat}, {5, 0, ftInteger}, {4, 0, ftSmallint}, {18, 0, ftLargeint},
  };
  for (const auto& c : cases) {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* d = defs.NewFieldDef();
    // Size and decimals applied after the letter still set the type: 4 digits give Smallint, 5
    // Integer and 18 Largeint.
    d->ApplyNativeFieldType('N');
    d->ApplySize(c.size);
    d->ApplyPrecision(c.dec);
    EXPECT_EQ(d->FieldType(), c.type) << c.size << "," << c.dec;
  }
}

TEST(FieldTypes, DatasetTypesGiveNativeLetters) {
  struct Case { TXBaseVersion v; TFieldType type; char letter; int size; } cases[] = {
      {xBaseIV, ftDateTime, 'D', 8}, {xBaseVII, ftDateTime, '@', 8}, {xFoxPro, ftDateTime, 'T', 8},
      {xBaseIV, ftInteger, 'N', 9},  {xBaseVII, ftInteger, 'I', 4},  {xBaseIV, ftString, 'C', 30},
      {xBaseIV, ftFloat, 'N', 18},   {xFoxPro, ftCurrency, 'Y', 8},  {xBaseVII, ftAutoInc, '+', 4},
  };
  for (const auto& c : cases) {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(c.v);
    TDbfFieldDef* d = defs.NewFieldDef();
    d->ApplyFieldType(c.type);
    EXPECT_EQ(d->NativeFieldType(), c.letter) << c.type;
    EXPECT_EQ(d->Size(), c.size) << c.type;
  }
}

TEST(FieldTypes, TypesWithoutLetterRaiseAndAutoIncNeedsLevel7) {
  for (TXBaseVersion v : {xBaseIII, xBaseIV, xFoxPro}) {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(v);
    TDbfFieldDef* d = defs.NewFieldDef();
    d->FieldName = "SORSZAM";
    try {
      d->ApplyFieldType(ftAutoInc);
      ADD_FAILURE() << "autoincrement accepted at version " << v;
    } catch (const EDbfError& e) {
      // The message names the field given before the call.
      EXPECT_STREQ(e.what(), "Cannot create field \"SORSZAM\", VCL field type D not supported by DBF.");
    }
  }
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xBaseIV);
  // Currency and time have no letter at level IV.
  EXPECT_THROW(defs.NewFieldDef()->ApplyFieldType(ftCurrency), EDbfError);
  EXPECT_THROW(defs.NewFieldDef()->ApplyFieldType(ftTime), EDbfError);
}

TEST(FieldTypes, CopiesKeepBuffersAndSourcePosition) {
  TDbfFieldDefs a;
  a.NewFieldDef()->ApplyNativeFieldType('L');
  TDbfFieldDef* src = a.NewFieldDef();
  src->FieldName = "NEV";
  src->ApplySize(12);
  src->ApplyNativeFieldType('C');
  src->AllocValueBuffers();
  std::memcpy(src->DefaultBuffer().data(), "alapertek   ", 12);
  src->DefaultPresent = true;
  src->Required = true;
  TDbfFieldDefs b;
  b.Assign(a);
  TDbfFieldDef* copy = b.FieldDefAt(1);
  EXPECT_EQ(copy->FieldName, "NEV");
  EXPECT_EQ(copy->Size(), 12);
  // SourceFieldNo records the position of the copied definition in its source, 1 for the second
  // one.
  EXPECT_EQ(copy->SourceFieldNo, 1);
  EXPECT_TRUE(copy->Required);
  EXPECT_TRUE(copy->DefaultPresent);
  EXPECT_EQ(std::string(copy->DefaultBuffer().begin(), copy->DefaultBuffer().end()), "alapertek   ");
  // Lookup by name ignores case.
  EXPECT_EQ(b.FindFieldDef("nev"), copy);
}

TEST(FieldValues, BinaryLevel7Forms) {
  OneField i(xBaseVII, 'I', 4);
  i.Encode<int32_t>(ftInteger, 1);
  // A level 7 integer is big-endian with the sign bit flipped, so 1 is 80 00 00 01 and -1 is 7F FF
  // FF FF; all zero bytes mean no value.
  EXPECT_EQ(i.Stored(), Bytes({0x80, 0, 0, 1}));
  i.Encode<int32_t>(ftInteger, -1);
  EXPECT_EQ(i.Stored(), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  int32_t v = 0;
  EXPECT_TRUE(i.Decode(ftInteger, &v));
  EXPECT_EQ(v, -1);
  i.EncodeNone();
  EXPECT_EQ(i.Stored(), Bytes({0, 0, 0, 0}));
  EXPECT_FALSE(i.HasValue(ftInteger));

  OneField o(xBaseVII, 'O', 8);
  o.Encode<double>(ftFloat, 1.0);
  // A level 7 double is big-endian with the sign bit set for positives (1.0 is 3F F0 … stored as
  // BF F0 …) and all bits inverted for negatives, with which unsigned byte order follows numeric
  // order.
  EXPECT_EQ(o.Stored(), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  o.Encode<double>(ftFloat, -1.0);
  EXPECT_EQ(o.Stored(), Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  double d = 0;
  EXPECT_TRUE(o.Decode(ftFloat, &d));
  EXPECT_EQ(d, -1.0);

  OneField at(xBaseVII, '@', 8);
  TDateTime when = 40224.75;  // 2010-02-15 18:00
  at.Encode<double>(ftDateTime, when);
  EXPECT_TRUE(at.Decode(ftDateTime, &d));
  EXPECT_DOUBLE_EQ(d, when);
  // The timestamp handling changes the stored form, but the round trip stays within 1e-9.
  at.ctx.DateTimeHandling = dtBDETimeStamp;
  at.Encode<double>(ftDateTime, when);
  EXPECT_TRUE(at.Decode(ftDateTime, &d));
  EXPECT_NEAR(d, when, 1e-9);
  int32_t day = 0;
  // With ftDate and the flag true the result is a day count, 40224 + 693594 here.
  EXPECT_TRUE(DecodeFieldValue(at.ctx, *at.def, ftDate, at.record.data(), &day, true));
  EXPECT_EQ(day, 40224 + 693594);
}

TEST(FieldValues, DateTimesOutsideTheCalendarAreNoValue) {
  OneField at(xBaseVII, '@', 8);
  // The largest double lies beyond any calendar date, so no date can be read from it.
  at.SetStored(Bytes({0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // the largest double
  int32_t day = 0;
  EXPECT_FALSE(DecodeFieldValue(at.ctx, *at.def, ftDate, at.record.data(), &day, true));
  at.ctx.DateTimeHandling = dtBDETimeStamp;
  EXPECT_FALSE(at.HasValue(ftDateTime));
  // 1e12 days cannot be stored, nor -1e9 days in a date field.
  EXPECT_THROW(at.Encode<double>(ftDateTime, 1e12), EDbfError);
  OneField t(xFoxPro, 'T', 8);
  // A FoxPro day number of FFFFFFFF has no value.
  t.SetStored(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_FALSE(t.HasValue(ftDateTime));
  OneField d(xBaseIV, 'D', 8);
  EXPECT_THROW(d.Encode<double>(ftDate, -1e9), EDbfError);
}

TEST(FieldValues, FoxProBinaryForms) {
  OneField t(xFoxPro, 'T', 8);
  t.Encode<double>(ftDateTime, 2.5);  // 1900-01-01 12:00
  // Both parts are little-endian 32-bit words, the day number first and then the milliseconds of
  // the day.
  EXPECT_EQ(t.Stored(), Bytes({0xAD, 0xD9, 0x24, 0x00, 0x00, 0x2E, 0x93, 0x02}));  // 2415021, 43200000 ms
  double d = 0;
  EXPECT_TRUE(t.Decode(ftDateTime, &d));
  EXPECT_DOUBLE_EQ(d, 2.5);

  OneField y(xFoxPro, 'Y', 8);
  y.Encode<double>(ftCurrency, 12.3456);
  int64_t scaled = 0;
  EXPECT_TRUE(y.Decode(ftBCD, &scaled));
  // Currency is stored scaled by 10000, so 12.3456 reads through ftBCD as 123456, and the scaled
  // -5 reads back as -0.0005.
  EXPECT_EQ(scaled, 123456);
  y.Encode<int64_t>(ftBCD, -5);
  EXPECT_TRUE(y.Decode(ftCurrency, &d));
  EXPECT_DOUBLE_EQ(d, -0.0005);

  OneField i(xFoxPro, 'I', 4);
  i.Encode<int32_t>(ftInteger, -2);
  // A FoxPro integer is little-endian two's complement, so -2 is FE FF FF FF.
  EXPECT_EQ(i.Stored(), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(FieldValues, NumericText) {
  OneField n(xBaseIV, 'N', 8, 2);
  n.Encode<double>(ftFloat, 12.5);
  // Numbers are right-aligned with the field's decimals, and no value is all blanks.
  EXPECT_EQ(n.Stored(), "   12.50");
  double d = 0;
  EXPECT_TRUE(n.Decode(ftFloat, &d));
  EXPECT_EQ(d, 12.5);
  n.Encode<double>(ftFloat, -0.125);  // halves away from zero
  EXPECT_EQ(n.Stored(), "   -0.13");
  n.EncodeNone();
  EXPECT_EQ(n.Stored(), "        ");
  EXPECT_FALSE(n.HasValue(ftFloat));

  OneField i(xBaseIV, 'N', 5);
  i.Encode<int32_t>(ftInteger, -1234);
  EXPECT_EQ(i.Stored(), "-1234");
  int32_t v = 0;
  EXPECT_TRUE(i.Decode(ftInteger, &v));
  EXPECT_EQ(v, -1234);
  i.Encode<int64_t>(ftLargeint, 99999);
  EXPECT_EQ(i.Stored(), "99999");
  i.SetStored("  1.6");
  EXPECT_TRUE(i.Decode(ftInteger, &v));
  // Read as an integer, " 1.6" rounds to 2.
  EXPECT_EQ(v, 2);
}

TEST(FieldValues, NumbersThatDoNotFitRaiseAndLeaveTheField) {
  OneField n(xBaseIV, 'N', 6, 2);
  n.Encode<double>(ftFloat, 1.5);
  EXPECT_THROW(n.Encode<double>(ftFloat, 1000.0), EDbfError);        // "1000.00" is 7 wide
  EXPECT_THROW(n.Encode<double>(ftFloat, -999.999), EDbfError);      // rounds to -1000.00
  EXPECT_THROW(n.Encode<double>(ftFloat, NAN), EDbfError);
  EXPECT_THROW(n.Encode<int32_t>(ftInteger, 1234567), EDbfError);
  // Each refused value leaves the previous text in place, and 999.99 fills the six places exactly.
  EXPECT_EQ(n.Stored(), "  1.50");
  n.Encode<double>(ftFloat, 999.99);
  EXPECT_EQ(n.Stored(), "999.99");

  OneField memo(xBaseVII, 'M', 10);
  memo.Encode<int32_t>(ftInteger, 42);
  // A level 7 memo field stores its number as 10 zero-padded digits.
  EXPECT_EQ(memo.Stored(), "0000000042");
}

// A stored number beyond the requested integer type has no value of that type; it
// never reads as 0 or as a wrapped number. Beyond 64 bits, the widest type, the field
// still has a value (its digits, which its text and a float read give).
TEST(FieldValues, IntegersBeyondTheirTypeHaveNoValue) {
  OneField big(xBaseIV, 'N', 20);
  // 20 digits without decimals give Largeint.
  ASSERT_EQ(big.def->FieldType(), ftLargeint);
  struct Case {
    const char* stored;
    TFieldType type;
    bool has;
    int64_t value;
    bool hasValue;  // asked without a destination
  } cases[] = {
      {" 9223372036854775807", ftLargeint, true, INT64_MAX, true},
      {"-9223372036854775808", ftLargeint, true, INT64_MIN, true},
      {" 9223372036854775808", ftLargeint, false, 0, true},
      {"99999999999999999999", ftLargeint, false, 0, true},
      {"-9999999999999999999", ftLargeint, false, 0, true},
      {"          2147483647", ftInteger, true, 2147483647, true},
      {"          4294967297", ftInteger, false, 0, false},  // would wrap to 1
      {"         -2147483649", ftInteger, false, 0, false},
      {"               32767", ftSmallint, true, 32767, true},
      {"               32768", ftSmallint, false, 0, false},
      {"               65535", ftWord, true, 65535, true},
      {"                  -1", ftWord, false, 0, false},
  };
  for (const auto& c : cases) {
    big.SetStored(c.stored);
    // Without a destination a number beyond 64 bits still counts as present for ftLargeint, but an
    // overflow of a narrower type does not.
    EXPECT_EQ(big.HasValue(c.type), c.hasValue) << c.stored;
    int64_t value = -7;
    bool has = false;
    switch (c.type) {
      case ftLargeint: has = big.Decode(c.type, &value); break;
      case ftInteger: {
        int32_t v = -7;
        has = big.Decode(c.type, &v);
        value = v;
        break;
      }
      default: {
        int16_t v = -7;
        has = big.Decode(c.type, &v);
        // ftWord is read into an int16_t, so its bits are taken as unsigned before comparing.
        value = c.type == ftWord ? int64_t(uint16_t(v)) : int64_t(v);
        break;
      }
    }
    EXPECT_EQ(has, c.has) << c.stored;
    if (c.has) {
      EXPECT_EQ(value, c.value) << c.stored;
    }
  }
  // As a float the number still reads, approximately.
  big.SetStored("99999999999999999999");
  double d = 0;
  EXPECT_TRUE(big.Decode(ftFloat, &d));
  EXPECT_DOUBLE_EQ(d, 1e20);
}

TEST(FieldValues, Dates) {
  OneField dt(xBaseIV, 'D', 8);
  struct Case { const char* stored; bool has; double value; } cases[] = {
      {"20100215", true, 40224}, {"00000000", false, 0}, {"        ", false, 0},
      {"20100230", false, 0},    {"2010AB15", false, 0}, {"18991230", true, 0},
  };
  for (const auto& c : cases) {
    dt.SetStored(c.stored);
    double d = -1;
    EXPECT_EQ(dt.Decode(ftDate, &d), c.has) << c.stored;
    EXPECT_EQ(dt.HasValue(ftDate), c.has) << c.stored;
    if (c.has) {
      EXPECT_EQ(d, c.value) << c.stored;
    }
  }
  dt.Encode<double>(ftDateTime, 40224.9);  // a date-time into a date field stores the date
  EXPECT_EQ(dt.Stored(), "20100215");
  // With the flag true the value is a day count: 40225 + 693594 stores 20100216.
  EncodeFieldValue(dt.ctx, *dt.def, ftDate, dt.record.data(), std::array<int32_t, 1>{40225 + 693594}.data(), true);
  EXPECT_EQ(dt.Stored(), "20100216");

  OneField text(xBaseIV, 'C', 22);
  text.Encode<double>(ftDateTime, 40224.5);
  // Into a text field a date-time goes as its 8-digit date padded with blanks.
  EXPECT_EQ(text.Stored(), "20100215              ");
}

TEST(FieldValues, Logicals) {
  OneField l(xBaseIV, 'L', 1);
  struct Case { const char* stored; bool has; int16_t value; } cases[] = {
      {"T", true, 1}, {"t", true, 1}, {"Y", true, 1}, {"y", true, 1}, {"F", true, 0},
      {"N", true, 0}, {"?", false, 0}, {" ", false, 0},
  };
  for (const auto& c : cases) {
    l.SetStored(c.stored);
    int16_t v = -1;
    EXPECT_EQ(l.Decode(ftBoolean, &v), c.has) << c.stored;
    if (c.has) {
      EXPECT_EQ(v, c.value) << c.stored;
    }
  }
  l.Encode<int16_t>(ftBoolean, 1);
  EXPECT_EQ(l.Stored(), "T");
}

TEST(FieldValues, TextCutsKeepUtf8Whole) {
  OneField c(xBaseIV, 'C', 5);
  c.EncodeText("ABCDEFG");
  EXPECT_EQ(c.Stored(), "ABCDE");
  c.EncodeText("AB");
  EXPECT_EQ(c.Stored(), "AB   ");
  c.EncodeText("ABCD\xC5\x91");  // o with double acute would straddle the cut
  // The two-byte ő would straddle the 5-byte cut, so it is dropped and the gap blank-filled.
  EXPECT_EQ(c.Stored(), "ABCD ");
  c.EncodeText("AB\xE2\x82\xAC" "CD");  // the euro sign fits whole
  EXPECT_EQ(c.Stored(), "AB\xE2\x82\xAC");
  c.EncodeText("ABCD\x81\x94");  // code-page bytes are not UTF-8: a plain cut
  EXPECT_EQ(c.Stored(), "ABCD\x81");
  char out[6];
  c.SetStored("  x  ");
  // The read keeps leading blanks, drops trailing ones and needs room for Size plus the NUL.
  EXPECT_TRUE(c.Decode(ftString, out));
  EXPECT_STREQ(out, "  x");
}

TEST(FieldValues, TypesTheEncoderCannotStoreRaise) {
  OneField c(xBaseIV, 'C', 5);
  double t = 0.5;
  // Time and byte values cannot be stored in a text field.
  EXPECT_THROW(EncodeFieldValue(c.ctx, *c.def, ftTime, c.record.data(), &t, false), EDbfError);
  EXPECT_THROW(EncodeFieldValue(c.ctx, *c.def, ftBytes, c.record.data(), &t, false), EDbfError);
}

TEST(FieldValues, NullFlags) {
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xFoxPro);
  TDbfFieldDef* name = defs.NewFieldDef();
  name->ApplySize(4);
  name->ApplyNativeFieldType('C');
  name->FieldOffset = 1;
  name->NullPosition = 9;
  TDbfFieldDef* flags = defs.NewFieldDef();
  flags->FieldName = "_NULLFLAGS";
  flags->ApplySize(2);
  flags->ApplyNativeFieldType('0');
  flags->FieldOffset = 5;
  // The context carries the version, the flag field and the date-time handling.
  TFieldCodecContext ctx{xFoxPro, flags, dtDateTime};
  std::vector<uint8_t> record(7);
  BuildBlankRecord(defs, flags, record);
  EXPECT_EQ(record, (std::vector<uint8_t>{' ', ' ', ' ', ' ', ' ', 0, 0}));
  EncodeFieldValue(ctx, *name, ftString, record.data(), nullptr, false);
  // NullPosition 9 selects bit 1 of the second flag byte (record byte 6), hence 0x02; storing a
  // value clears it again.
  EXPECT_EQ(record[6], 0x02);
  EXPECT_FALSE(DecodeFieldValue(ctx, *name, ftString, record.data(), nullptr, false));
  EncodeFieldValue(ctx, *name, ftString, record.data(), "ab", false);
  EXPECT_EQ(record[6], 0x00);
  EXPECT_TRUE(DecodeFieldValue(ctx, *name, ftString, record.data(), nullptr, false));
}

TEST(FieldValues, BlankRecordTemplate) {
  TDbfFieldDefs defs;
  defs.SetDbfVersion(xBaseVII);
  int32_t offset = 1;
  for (char type : {'C', 'I', 'D'}) {
    TDbfFieldDef* d = defs.NewFieldDef();
    d->ApplySize(3);
    d->ApplyNativeFieldType(type);
    d->FieldOffset = offset;
    offset += d->Size();
  }
  std::vector<uint8_t> record(offset);
  BuildBlankRecord(defs, nullptr, record);
  // Byte 0 and the text field are blank, the 'I' field is forced to 4 zero bytes and the 'D' field
  // to 8 blanks, although all three were given size 3.
  std::vector<uint8_t> want = {' ', ' ', ' ', ' ', 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(record, want);
}

}  // namespace
}  // namespace dbf
