#include "app/common/utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ZeroPadIntTest, PadsButNeverCuts) {
  struct Case { int32_t value; int width; const char* expected; };
  const Case cases[] = {
      {7, 5, "00007"}, {123456, 5, "123456"}, {0, 0, "0"}, {0, 4, "0000"},
      {9999, 4, "9999"}, {10000, 4, "10000"}, {42, -3, "42"}, {2147483647, 12, "002147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ZeroPadInt(c.value, c.width), c.expected) << c.value;
}

// Zeros in front of a minus sign ("000-5") would become a stored code; refuse instead.
TEST(ZeroPadIntTest, NegativeValueIsRefused) {
  EXPECT_THROW(app::ZeroPadInt(-5, 5), platform::Exception);
  EXPECT_THROW(app::ZeroPadInt(-2147483647 - 1, 4), platform::Exception);
}

TEST(CopyFivePaddedTest, FiveCharactersOfTheBlankExtendedText) {
  EXPECT_EQ(app::CopyFivePadded("AB", 1, 0), "AB   ");
  EXPECT_EQ(app::CopyFivePadded("AB", 1, 99), "AB   ");
  EXPECT_EQ(app::CopyFivePadded("ABCDEFGH", 3, 2), "CDEFG");
  EXPECT_EQ(app::CopyFivePadded("AB", 5, 0), "     ");   // start at length + 3
  EXPECT_EQ(app::CopyFivePadded("", 1, 0), "     ");
  EXPECT_EQ(app::CopyFivePadded("ŐRÖLT ÁR", 2, 0), "RÖLT ");  // letters are never split
  EXPECT_EQ(app::CopyFivePadded("AB", 0, 0), "AB   ");
  // A malformed byte is a character of its own: it never takes the letter after it along.
  EXPECT_EQ(app::CopyFivePadded("\xC5" "ABCDE", 1, 0), "\xC5" "ABCD");
  EXPECT_EQ(app::CopyFivePadded("\xC5" "ABCDE", 2, 0), "ABCDE");
  EXPECT_EQ(app::CopyFivePadded("\x91\xC5\x91" "ABCD", 2, 0), "\xC5\x91" "ABCD");
}

TEST(AmountInWordsTest, Examples) {
  struct Case { double amount; const char* expected; };
  const Case cases[] = {
      {15, "TIZenÖT"}, {21, "HUSZonEGY"}, {1234, "EGYezerKÉTszázHARMINCNÉGY"},
      {1000500, "EGYmillióÖTszáz"}, {50000, "ÖTVENezer"}, {0, ""}, {-3, "mínuszHÁROM"},
      {2.5, "KETTŐ"}, {3.5, "NÉGY"}, {1000001, "EGYmillióEGY"},
      {999999999, "KILENCszázKILENCVENKILENCmillióKILENCszáz"
                  "KILENCVENKILENCezerKILENCszázKILENCVENKILENC"},
      {12, "TIZenKETTŐ"}, {100, "EGYszáz"},
      // Two before a place word is KÉT; alone or last it is KETTŐ.
      {2000, "KÉTezer"}, {200, "KÉTszáz"}, {2000000, "KÉTmillió"}, {2002, "KÉTezerKETTŐ"},
      {22222, "HUSZonKÉTezerKÉTszázHUSZonKETTŐ"}, {12000, "TIZenKÉTezer"},
      // Ten and twenty alone keep their long vowel.
      {10, "TÍZ"}, {20, "HÚSZ"}, {110, "EGYszázTÍZ"}, {10000, "TÍZezer"}, {20020, "HÚSZezerHÚSZ"},
      // An amount that rounds to nothing has no sign.
      {-0.4, ""}, {-0.5, ""}, {-0.6, "mínuszEGY"}, {-2.5, "mínuszKETTŐ"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::AmountInWords(c.amount), c.expected) << c.amount;
}

// Beyond nine digits there are no place words; the text would be wrong, so refuse.
TEST(AmountInWordsTest, OutOfRangeIsRefused) {
  EXPECT_THROW(app::AmountInWords(1e9), platform::Exception);
  EXPECT_THROW(app::AmountInWords(-2e12), platform::Exception);
  EXPECT_THROW(app::AmountInWords(std::nan("")), platform::Exception);
  EXPECT_EQ(app::AmountInWords(999999999.4), app::AmountInWords(999999999));
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_utils_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

TEST_F(CopyFileTest, CopiesEveryBlockAndTruncatesTheDestination) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{2048}, size_t{2049}, size_t{10000}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    Write(dir_ / "src", bytes);
    Write(dir_ / "dst", std::string(20000, 'x'));
    app::CopyFileInBlocks((dir_ / "src").string(), (dir_ / "dst").string());
    EXPECT_EQ(Read(dir_ / "dst"), bytes) << size;
  }
}

// Copying a file onto itself (by the same name, another spelling or a hard link) would
// empty it: it is refused and the file stays whole.
TEST_F(CopyFileTest, ASourceCopiedOntoItselfIsRefusedAndKept) {
  const std::string bytes(5000, 'k');
  Write(dir_ / "src", bytes);
  std::filesystem::create_hard_link(dir_ / "src", dir_ / "link");
  for (const std::filesystem::path& destination : {dir_ / "src", dir_ / "." / "src", dir_ / "link"}) {
    SCOPED_TRACE(destination.string());
    EXPECT_THROW(app::CopyFileInBlocks((dir_ / "src").string(), destination.string()), app::EInOutError);
    EXPECT_EQ(Read(dir_ / "src"), bytes);
  }
}

TEST_F(CopyFileTest, FailuresRaise) {
  EXPECT_THROW(app::CopyFileInBlocks((dir_ / "missing").string(), (dir_ / "dst").string()),
               app::EInOutError);
  Write(dir_ / "src", "abc");
  EXPECT_THROW(app::CopyFileInBlocks((dir_ / "src").string(), (dir_ / "no/such/dir").string()),
               app::EInOutError);
  // A full device: the write must not be reported as a finished copy.
  if (std::filesystem::exists("/dev/full")) {
    Write(dir_ / "big", std::string(100000, 'z'));
    EXPECT_THROW(app::CopyFileInBlocks((dir_ / "big").string(), "/dev/full"), app::EInOutError);
  }
}

}  // namespace
