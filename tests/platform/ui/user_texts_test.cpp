// The Hungarian forms of the English texts raised below the forms, and the check that
// keeps every message shown by a test Hungarian.
#include "platform/ui/user_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialogs.h"
#include "tests/support/message_check.h"

namespace {

using platform::UserText;

TEST(UserTextsTest, EnglishTextsGetTheirHungarianFormWithTheirValues) {
  const struct {
    std::string english, hungarian;
  } cases[] = {
      {"'abc' is not a valid floating point value", "„abc” nem szám."},
      {"'2026.13.45' is not a valid date", "„2026.13.45” nem érvényes dátum."},
      {"'2026.13.45 10:00' is not a valid date and time", "„2026.13.45 10:00” nem érvényes dátum és időpont."},
      {"'nyolc' is not a valid integer value", "„nyolc” nem egész szám."},
      {"'it's' is not a valid integer value", "„it's” nem egész szám."},  // a quote inside the value
      {"No default printer is set up", "Nincs beállítva alapértelmezett nyomtató."},
      {"Key violation. (Key already present in file).\r\nIndex: KOD\r\nRecord=12 Key='00007'.",
       "Kulcsütközés: ez a kulcs már szerepel a fájlban.\r\nIndex: KOD\r\nRekord: 12, kulcs: „00007”."},
      {"tugyfelek: Operation cannot be performed on an inactive dataset",
       "tugyfelek: a tábla nincs megnyitva, a művelet nem végezhető el."},
      {"Record -3 no longer exists.", "A(z) -3. rekord már nem létezik."},
      // A nested system text is put into Hungarian too; an unknown one stays as it is.
      {"Cannot open \"/d/ugyfelek.dbf\": Permission denied.",
       "A(z) „/d/ugyfelek.dbf” fájl nem nyitható meg: nincs hozzá jogosultság."},
      {"Invalid index file \"/d/a.mdx\": page 9 lies beyond the end of the file.",
       "A(z) „/d/a.mdx” indexfájl sérült: a(z) 9. lap a fájl végén túl van."},
      {"Invalid index file \"/d/a.mdx\": valami más.", "A(z) „/d/a.mdx” indexfájl sérült: valami más."},
      {"Report template \"szamla.lrf\", line 3: 'x' is not a valid integer value",
       "A(z) „szamla.lrf” nyomtatási minta 3. sora hibás: „x” nem egész szám."},
      // Not in the table: unchanged (a Hungarian text, a number that is no number).
      {"A rekord nem található.", "A rekord nem található."},
      {"Record abc no longer exists.", "Record abc no longer exists."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UserText(c.english), c.hungarian) << c.english;
}

// What the conversions of the platform raise reaches the user in Hungarian.
TEST(UserTextsTest, RaisedConversionErrorsAreKnown) {
  auto raised = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const std::exception& error) {
      return UserText(error);
    }
    return "nothing raised";
  };
  platform::TFormatSettings hu;
  hu.DecimalSeparator = ",";
  hu.ShortDateFormat = "yyyy.mm.dd";
  hu.DateSeparator = ".";
  EXPECT_EQ(raised([&] { platform::StrToFloat("1.5", hu); }), "„1.5” nem szám.");
  EXPECT_EQ(raised([&] { platform::StrToDate("2026.02.30", hu); }), "„2026.02.30” nem érvényes dátum.");
  EXPECT_EQ(raised([] { platform::StrToInt("12a"); }), "„12a” nem egész szám.");
  EXPECT_EQ(raised([] { platform::EncodeDate(2026, 13, 1); }), "Nincs ilyen dátum.");
  EXPECT_EQ(raised([] { platform::StringToColor("zöld"); }),
            "„zöld” nem szín. Színnév (például clRed), „$” után hexadecimális szám vagy egész szám adható meg.");
}

// The check over the recorded messages: English sentences are caught, Hungarian texts with
// engine names, quoted values and words English shares ("a", "is", "be") are not.
TEST(UserTextsTest, TheEnglishCheckCatchesSentencesNotHungarianOrNames) {
  for (const char* english : {"Record locked.", "No default printer is set up", "Dataset not in edit or insert mode",
                              "'abc' is not a valid floating point value", "Select Color", "Cannot open the file"})
    EXPECT_FALSE(kv_test::EnglishWords(english).empty()) << english;
  for (const char* hungarian :
       {"Hiba történt, a művelet nem fejeződött be.", "A programrész fejlesztés alatt.", "Index: KOD",
        "Kulcsütközés: „Record not found in the file”", "A táblázat is be van zárva.", "OK", "Nyomtatás: leporellóra.",
        "Vonalkód keresés: bekapcsolva.", "table1: tugyfelek", "Az adatmentés befejeződött.", ""})
    EXPECT_TRUE(kv_test::EnglishWords(hungarian).empty()) << hungarian;
  // Every Hungarian form of the table passes; its longer English texts are caught.
  for (const auto& [english, hungarian] : platform::UserTextTable()) {
    EXPECT_TRUE(kv_test::EnglishWords(hungarian).empty()) << hungarian;
    EXPECT_TRUE(platform::HasUserText(english) || english.find('%') != std::string::npos) << english;
    size_t words = 1;
    for (char c : english) words += c == ' ';
    if (words >= 4) EXPECT_FALSE(kv_test::EnglishWords(english).empty()) << english;
  }
}

// Every fixed text of the engine (its STRING_... constants) has its Hungarian form: a text
// added to the engine fails here until the catalogue has it.
TEST(UserTextsTest, EveryFixedEngineTextHasItsHungarianForm) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("KV_SOURCE_DIR");
  const fs::path root = source && *source ? fs::path(source) : fs::path(__FILE__).parent_path() / "../../..";
  const std::regex constant(R"re(constexpr\s+const\s+char\s*\*\s*(STRING_\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)re");
  const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "engine")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    const std::string code = content.str();
    for (std::sregex_iterator m(code.begin(), code.end(), constant), end; m != end; ++m) {
      // The literal's pieces joined, escapes read, placeholders given sample values.
      std::string text;
      const std::string pieces = (*m)[2];
      for (std::sregex_iterator p(pieces.begin(), pieces.end(), literal); p != end; ++p) {
        const std::string raw = (*p)[1];
        for (size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] != '\\' || i + 1 == raw.size()) {
            text += raw[i];
            continue;
          }
          const char c = raw[++i];
          text += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
      }
      std::string sample;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && std::string("sdx").find(text[i + 1]) != std::string::npos) {
          sample += text[i + 1] == 's' ? "ABC" : text[i + 1] == 'd' ? "12" : "1f";
          ++i;
        } else {
          sample += text[i];
        }
      }
      const std::string name = (*m)[1];
      EXPECT_TRUE(platform::HasUserText(sample)) << name << " (" << entry.path().filename().string()
                                                 << ") has no Hungarian form in platform/ui/user_texts.cpp: " << sample;
      EXPECT_TRUE(kv_test::EnglishWords(UserText(sample)).empty()) << name << ": " << UserText(sample);
      ++checked;
    }
  }
  EXPECT_GE(checked, 30);
}

}  // namespace
