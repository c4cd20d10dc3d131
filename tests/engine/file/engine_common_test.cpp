// Common routines, message texts and the Windows-call emulation.
#include "engine/file/engine_common.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/file/winapi_emulation.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;

// The write error is caught as a platform::EDatabaseError and is also an EDbfError that carries
// the message text.
TEST(EngineMessages, ErrorsAreDatabaseErrorsWithTheirText) {
  try {
    throw EDbfWriteError(STRING_WRITE_ERROR);
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
    EXPECT_NE(dynamic_cast<const EDbfError*>(&e), nullptr);
  }
}

// Arguments fill the placeholders in order; 26 shows as "1A", so that placeholder takes
// hexadecimal.
TEST(EngineMessages, PlaceholdersAreFilledInOrder) {
  EXPECT_EQ(FormatMessage(STRING_KEY_VIOLATION, {"KOD", 17, "00042"}),
            "Key violation. (Key already present in file).\r\nIndex: KOD\r\nRecord=17 Key='00042'.");
  EXPECT_EQ(FormatMessage(STRING_INVALID_VCL_FIELD_TYPE, {"ARAK", 26}),
            "Cannot create field \"ARAK\", VCL field type 1A not supported by DBF.");
  EXPECT_EQ(FormatMessage(STRING_FILE_NOT_FOUND, {"/d/a.dbf"}), "Open: file not found: \"/d/a.dbf\".");
  // "%%" gives one percent sign, and "%s" with no argument left gives nothing.
  EXPECT_EQ(FormatMessage("100%% %s", {}), "100% ");
}

// A printable byte is quoted with its hex code ('X' is 0x58), 0 is shown as NULL, and 200 as ASCII
// 200 with hex C8.
TEST(EngineMessages, FieldTypeDescriptions) {
  EXPECT_EQ(DescribeFieldType('X'), "  \"X\" (#58) ");
  EXPECT_EQ(DescribeFieldType(0), " NULL(#0) ");
  EXPECT_EQ(DescribeFieldType(200), " ASCII 200(#C8) ");
}

// Only a forward slash roots a path, and WithTrailingSlash adds one even after a backslash.
TEST(EngineCommon, Paths) {
  EXPECT_TRUE(IsRootedPath("/tmp"));
  EXPECT_FALSE(IsRootedPath(""));
  EXPECT_FALSE(IsRootedPath("\\tmp"));
  EXPECT_EQ(WithTrailingSlash(""), "/");
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a/"), "/a/");
  EXPECT_EQ(WithTrailingSlash("a\\"), "a\\/");
  // Backslashes in the relative part become separators, a rooted part replaces the base, "." and
  // ".." are resolved, an empty base means the current directory, and directories always end with
  // a slash.
  EXPECT_EQ(ResolveDirectory("/data/", "sub\\x"), "/data/sub/x/");
  EXPECT_EQ(ResolveDirectory("/data/", "/tmp"), "/tmp/");
  EXPECT_EQ(ResolveDirectory("/opt/app/", ".\\"), "/opt/app/");
  EXPECT_EQ(ResolveDirectory("/opt/app", "..\\lib/./x"), "/opt/lib/x/");
  EXPECT_EQ(ResolveDirectory("", "/r"), "/r/");
  EXPECT_EQ(ResolveDirectory("", "rel"), WithTrailingSlash(fs::current_path().string()) + "rel/");
  EXPECT_EQ(ResolveFileName("/opt/app/", ".\\tabla.dbf"), "/opt/app/tabla.dbf");
  EXPECT_EQ(ResolveFileName("/opt/app/", "sub/t.dbf"), "/opt/app/sub/t.dbf");
}

TEST(EngineCommon, NumberedFreeNameSkipsExistingFiles) {
  // The process id in the directory name keeps parallel test runs apart.
  fs::path dir = fs::temp_directory_path() / ("kv-found-names-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int32_t modifier = 0;
  // The first free name is tab_1, and modifier reports the number used.
  EXPECT_EQ(NumberedFreeName((dir / "tab.dbf").string(), modifier), (dir / "tab_1.dbf").string());
  EXPECT_EQ(modifier, 1);
  std::ofstream((dir / "tab_1.dbf").string()).put('x');
  std::ofstream((dir / "tab_2.dbf").string()).put('x');
  modifier = 0;
  // With tab_1 and tab_2 present, the search goes on to tab_3.
  EXPECT_EQ(NumberedFreeName((dir / "tab.dbf").string(), modifier), (dir / "tab_3.dbf").string());
  EXPECT_EQ(modifier, 3);
  fs::remove_all(dir);
}

TEST(EngineCommon, TimeStamps) {
  // A date-time of 0 maps to 693594 whole days in milliseconds, and back.
  EXPECT_DOUBLE_EQ(DateTimeToStampMs(0.0), 693594.0 * 86400000.0);
  EXPECT_DOUBLE_EQ(StampMsToDateTime(693594.0 * 86400000.0), 0.0);
  // 2010-02-15 12:00:00.250
  const double value = 40224.0 + (12 * 3600 * 1000 + 250) / 86400000.0;
  // Noon is 43,200,000 ms, plus the 250 ms, added to the shifted day count.
  EXPECT_DOUBLE_EQ(DateTimeToStampMs(value), (40224.0 + 693594) * 86400000.0 + 12 * 3600 * 1000 + 250);
  EXPECT_NEAR(StampMsToDateTime(DateTimeToStampMs(value)), value, 1e-9);
  // Before 1899-12-30 the time of day counts away from zero both ways.
  EXPECT_NEAR(StampMsToDateTime(DateTimeToStampMs(-1.25)), -1.25, 1e-9);
}

// KeepOrder leaves the value as it is, while ByteSwap reverses its bytes.
TEST(EngineCommon, ByteOrder) {
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(KeepOrder32(0x12345678u), 0x12345678u);
  uint64_t value = 0x0102030405060708ull, swapped = 0, copy = 0;
  ByteSwap64(&value, &swapped);
  KeepOrder64(&value, &copy);
  EXPECT_EQ(swapped, 0x0807060504030201ull);
  EXPECT_EQ(copy, value);
  uint8_t bytes[8];
  EncodeBE32(bytes, 0x80000001u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x01}));
  // The big-endian bytes 80 00 00 01 read little-endian give 0x01000080.
  EXPECT_EQ(DecodeLE32(bytes), 0x01000080u);
  EncodeLE16(bytes, 0xABCD);
  EXPECT_EQ(bytes[0], 0xCD);
  // EncodeLE16 puts the low byte CD first, so a big-endian read gives 0xCDAB.
  EXPECT_EQ(DecodeBE16(bytes), 0xCDAB);
  EncodeBEDouble(bytes, 1.0);
  // 1.0 as a big-endian IEEE double starts with the bytes 3F F0.
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0xF0);
  EXPECT_EQ(DecodeBEDouble(bytes), 1.0);
  EncodeLE64(bytes, 0x1122334455667788ull);
  EXPECT_EQ(DecodeLE64(bytes), 0x1122334455667788ull);
  EXPECT_EQ(DecodeBE64(bytes), 0x8877665544332211ull);
}

TEST(EngineCommon, FindByteInBuffer) {
  const uint8_t text[] = {'a', 'b', 'c', 0x1A, 'd'};
  // Only the first length bytes are searched, so the byte at index 3 is missed with length 3, and
  // length 0 finds nothing.
  EXPECT_EQ(FindByteInBuffer(text, 0x1A, 5), text + 3);
  EXPECT_EQ(FindByteInBuffer(text, 0x1A, 3), nullptr);
  EXPECT_EQ(FindByteInBuffer(text, 'a', 0), nullptr);
}

// The text sits at the very end of its heap block, so that any read or write
// beyond the given length trips the address sanitizer.
std::vector<char> Exact(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

TEST(EngineCommon, ParseDotDecimalReadsOnlyItsText) {
  struct Case {
    std::string text;
    int32_t length;
    double expected;
  } cases[] = {
      {"3.50", 4, 3.5},     {"  -12.25", 8, -12.25}, {"3.57", 3, 3.5},  {"1e3", 3, 1000},
      {"12.5   ", 7, 12.5}, {"abc", 3, 0},           {"1.2.3", 5, 0},   {"", 0, 0},
      {"        ", 8, 0},   {"+7", 2, 7},            {"1,5", 3, 0},     {std::string("5\0" "9", 3), 3, 5},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer = Exact(c.text);
    EXPECT_DOUBLE_EQ(ParseDotDecimal(buffer.data(), c.length), c.expected) << c.text;
    // The parser must leave its input bytes unchanged.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.text);
  }
}

TEST(EngineCommon, ParseIntegerOrReadsOnlyItsText) {
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"12a", 7}, {" 12", 12}, {"-5", -5}, {"", 7}, {"   ", 7}, {"2147483647", 2147483647}, {"2147483648", 7},
      {"0000042", 42}, {"12 ", 12}, {"1 2", 7},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer = Exact(c.text);
    EXPECT_EQ(ParseIntegerOr(buffer.data(), static_cast<int32_t>(buffer.size()), 7), c.expected) << c.text;
  }
  std::vector<char> digits = Exact("123456");
  // Only the first 3 of the 6 digits are read.
  EXPECT_EQ(ParseIntegerOr(digits.data(), 3, 7), 123);
}

// Runs body under a locale whose decimal separator is a comma, when one is installed.
template <class Body>
void WithCommaLocale(Body body) {
  // The current numeric locale is saved so it can be restored afterwards.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* names[] = {"hu_HU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "hu_HU.utf8", "de_DE.utf8"};
  bool switched = false;
  for (const char* name : names) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  // The body runs even when no comma locale is installed; the test then checks only the default
  // locale.
  body();
  if (switched) std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(EngineCommon, FormatDotDecimalRightAlignsWithAPoint) {
  struct Case {
    double value;
    int32_t width, decimals;
    std::string expected;
  } cases[] = {
      {3.5, 6, 2, "  3.50"},    {12.5, 8, 2, "   12.50"}, {-1.5, 5, 0, "   -2"},
      {2.675, 6, 2, "  2.68"},  {0.125, 4, 2, "0.13"},    {-0.001, 5, 2, " 0.00"},
      {99.995, 6, 2, "100.00"}, {42, 3, 0, " 42"},        {1e15, 16, 0, "1000000000000000"},
      {-9.96, 6, 1, " -10.0"},  {0.5, 1, 0, "1"},         {-0.5, 3, 0, " -1"},
      {7, 5, 3, "7.000"},
  };
  WithCommaLocale([&] {
    for (const Case& c : cases) {
      std::vector<char> target(static_cast<size_t>(c.width), 'x');
      // The output uses a point even under the comma locale.
      FormatDotDecimal(c.value, c.width, c.decimals, target.data());
      EXPECT_EQ(std::string(target.begin(), target.end()), c.expected) << c.value;
    }
    std::vector<char> exact = Exact("3.50");
    // Parsing also reads a point under the comma locale.
    EXPECT_DOUBLE_EQ(ParseDotDecimal(exact.data(), 4), 3.5);
  });
}

TEST(EngineCommon, FormatDotDecimalFormatsLongTexts) {
  // Longer than the formatting's room on the stack.
  std::vector<char> target(320, 'x');
  FormatDotDecimal(-12345.5, 320, 300, target.data());
  // 300 decimals make "-12345.5" plus 299 zeros, 307 characters, padded with 13 spaces to the
  // width of 320.
  EXPECT_EQ(std::string(target.begin(), target.end()), std::string(13, ' ') + "-12345.5" + std::string(299, '0'));
}

TEST(EngineCommon, FormatYearMonthDayWritesEightDigits) {
  const struct {
    int year, month, day;
    const char* expected;
  } cases[] = {{2024, 1, 5, "20240105"}, {1, 12, 31, "00011231"}, {9999, 10, 9, "99991009"}, {987, 6, 30, "09870630"}};
  for (const auto& c : cases) {
    char text[9] = "xxxxxxxx";
    FormatYearMonthDay(c.year, c.month, c.day, text);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(EngineCommon, FormatDotDecimalRefusesValuesThatDoNotFit) {
  std::vector<char> target(5, 'x');
  // 123456 needs 6 places in 5; 99.995 rounds to 100.00, 6 wide; infinity never fits.
  EXPECT_THROW(FormatDotDecimal(123456.0, 5, 0, target.data()), EDbfError);
  EXPECT_THROW(FormatDotDecimal(99.995, 5, 2, target.data()), EDbfError);
  EXPECT_THROW(FormatDotDecimal(std::numeric_limits<double>::infinity(), 5, 0, target.data()), EDbfError);
  EXPECT_EQ(std::string(target.begin(), target.end()), "xxxxx");  // untouched on refusal
}

TEST(EngineCommon, ConvertCodePageText) {
  const std::string utf8 = "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91";  // árvíztűrő
  const std::string cp852 = "\xA0rv\xA1zt\xFBr\x8B";
  // Page 1252 carries UTF-8 text here, so each two-byte accented letter becomes one 852 byte and
  // back.
  EXPECT_EQ(ConvertCodePageText(1252, 852, utf8), cp852);
  EXPECT_EQ(ConvertCodePageText(852, 1252, cp852), utf8);
  // The program's pages pass bytes unchanged.
  EXPECT_EQ(ConvertCodePageText(1252, 1252, utf8), utf8);
  EXPECT_EQ(ConvertCodePageText(-1, 1252, utf8), utf8);
  // A character the target page does not have becomes "?".
  EXPECT_EQ(ConvertCodePageText(1252, 437, "a\xC5\x91" "b"), "a?b");
  // No fixed limit on the length.
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += cp852;
  // Each of the 9 one-byte characters of the 852 text grows to its UTF-8 form, 13 bytes for each
  // copy.
  EXPECT_EQ(ConvertCodePageText(852, 1252, longText).size(), 3000 * utf8.size());
}

TEST(EngineCommon, ConvertCodePageTextStaysWithinTheTarget) {
  const std::string cp852 = "\xA0\xA0\xA0";  // three á
  std::vector<char> target(5, 'x');
  // Five bytes hold two two-byte characters, never half of the third.
  EXPECT_EQ(ConvertCodePageText(852, 1252, cp852.data(), 3, target.data(), 4), 4);
  EXPECT_EQ(ConvertCodePageText(852, 1252, cp852.data(), 3, target.data(), 5), 4);
  EXPECT_EQ(std::string(target.data(), 4), "\xC3\xA1\xC3\xA1");
  const std::string utf8 = "\xC3\xA1\xC3\xA1";
  // Between the same pages the copy still stops at a character boundary: 3 bytes of room take one
  // two-byte á, so the result is 2.
  EXPECT_EQ(ConvertCodePageText(1252, 1252, utf8.data(), 4, target.data(), 3), 2);
  // In place, between the program's pages: nothing to do.
  char same[] = "abc";
  // A source length of -1 converted in place gives 3, with the text unchanged.
  EXPECT_EQ(ConvertCodePageText(1252, 1252, same, -1, same, 3), 3);
  EXPECT_STREQ(same, "abc");
}

TEST(EngineCommon, DisposeVariablesEmptyFirst) {
  auto object = std::make_unique<int>(5);
  // The dispose helpers free the owned object or buffer and leave the pointer null.
  DisposeObjectVar(object);
  EXPECT_EQ(object, nullptr);
  auto block = std::make_unique<uint8_t[]>(10);
  DisposeBufferVar(block);
  EXPECT_EQ(block, nullptr);
}

TEST(WinapiEmulation, FixedAnswers) {
  // The emulation answers with fixed values: no OEM page (-1), ANSI page 1252 and locale 2057.
  EXPECT_EQ(OemCodePage(), -1);
  EXPECT_EQ(AnsiCodePage(), 1252);
  EXPECT_EQ(DefaultLocaleId(), 2057);
  static int calls = 0;
  // The lambdas capture nothing, so they convert to plain callbacks and count through a static; a
  // count of 0 afterwards shows that both enumerations succeed without calling them.
  EXPECT_TRUE(EnumerateCodePages([](const char*) { return ++calls > 0; }, 0));
  EXPECT_TRUE(EnumerateLocales([](const char*) { return ++calls > 0; }, 0));
  EXPECT_EQ(calls, 0);
}

TEST(WinapiEmulation, OemAnsiCopyStopsAfterNulAndAtLength) {
  char target[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // The copy stops right after the NUL, leaving the later bytes untouched.
  EXPECT_TRUE(OemToAnsiText("ab\0cd", target, 5));
  EXPECT_EQ(std::string(target, 6), std::string("ab\0xxx", 6));
  char second[4] = {'x', 'x', 'x', 'x'};
  // Without a NUL the copy stops at the length and adds no terminator, so the fourth byte keeps
  // its 'x'.
  EXPECT_TRUE(AnsiToOemText("abcdef", second, 3));
  EXPECT_EQ(std::string(second, 4), "abcx");
}

TEST(WinapiEmulation, WideConversionRoundTrip) {
  const std::string text = "\xC5\x90z";  // Őz
  char16_t wide[8] = {};
  // "Őz" is 3 UTF-8 bytes and 2 UTF-16 units, and converting back gives the 3 bytes again.
  EXPECT_EQ(BytesToWide(1252, 0, text.data(), 3, wide, 8), 2);
  EXPECT_EQ(wide[0], u'\u0150');
  char back[8] = {};
  EXPECT_EQ(WideToBytes(1252, 0, wide, 2, back, 8), 3);
  EXPECT_EQ(std::string(back, 3), text);
  // With room for one unit, only one is written.
  EXPECT_EQ(BytesToWide(1252, 0, text.data(), 3, wide, 1), 1);
}

TEST(WinapiEmulation, LocalTimeAndErrors) {
  TSystemTime now{};
  // The clock gives a changing value, so only plausible ranges are checked.
  CurrentLocalTime(now);
  EXPECT_GE(now.Year, 2020);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_LE(now.DayOfWeek, 6);
  EXPECT_LT(now.Milliseconds, 1000);
  SetLastErrorCode(ERROR_LOCK_VIOLATION);
  EXPECT_EQ(LastErrorCode(), 13);
  // A lock call that fails for another reason than a conflict says so.
  EXPECT_FALSE(LockRange(-1, 0, 0, 1, 0));
  EXPECT_EQ(LastErrorCode(), EBADF);
}

}  // namespace
}  // namespace dbf
