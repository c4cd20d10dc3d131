// The desktop locale loader over small locale files made in a temporary directory.
#include "app/main/desktop_locale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::TFormatSettings;

class DesktopLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory under the temporary path, named by process id and test
    // name, so runs at the same time never share files; remove_all first clears what a run that
    // stopped before TearDown left behind.
    root_ = fs::temp_directory_path() /
            ("desktop_locale_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    env_.Home = (root_ / "home").string();
    env_.Lang = "hu_HU.UTF-8";
    // SystemRoot prefixes the language file's path: LanguageFile writes under
    // root_/sys/usr/share/locale/l10n, so the loader reads this tree and not the machine's own.
    env_.SystemRoot = (root_ / "sys").string();
    // The C library's values, as the platform left them.
    c_.DecimalSeparator = ".";
    // These are the baseline every Load starts from, so a field still equal to its value here (for
    // example ThousandSeparator ",") is one the loader left alone.
    c_.ThousandSeparator = ",";
    c_.DateSeparator = "/";
    c_.ShortDateFormat = "mm/dd/yy";
    c_.LongDateFormat = "mm/dd/yy";
    c_.ShortTimeFormat = "hh:nn";
    c_.LongTimeFormat = "hh:nn:ss";
    c_.CurrencyString = "$";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The only place where kdeglobals counts; NothingWithoutTheConfigurationDirectory writes the
  // same file elsewhere and sees no change.
  fs::path ConfigDir() { return root_ / "home/.kde/share/config"; }
  void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps "\r\n" line ends as written, which the CRLF case of SectionBoundaries
    // relies on.
    std::ofstream(path, std::ios::binary) << text;
  }
  void Globals(const std::string& text) { WriteFile(ConfigDir() / "kdeglobals", text); }
  void LanguageFile(const std::string& lang, const std::string& text) {
    WriteFile(root_ / "sys/usr/share/locale/l10n" / lang / "entry.desktop", text);
  }
  // Copying c_ on every call makes each Load independent of the previous one; only the files
  // written in between differ.
  TFormatSettings Load() {
    TFormatSettings s = c_;
    app::LoadKdeLocale(env_, s);
    return s;
  }
  // Compares all eight fields that SetUp gives a baseline value.
  static void ExpectUnchanged(const TFormatSettings& a, const TFormatSettings& b) {
    EXPECT_EQ(a.DecimalSeparator, b.DecimalSeparator);
    EXPECT_EQ(a.ThousandSeparator, b.ThousandSeparator);
    EXPECT_EQ(a.DateSeparator, b.DateSeparator);
    EXPECT_EQ(a.ShortDateFormat, b.ShortDateFormat);
    EXPECT_EQ(a.LongDateFormat, b.LongDateFormat);
    EXPECT_EQ(a.ShortTimeFormat, b.ShortTimeFormat);
    EXPECT_EQ(a.LongTimeFormat, b.LongTimeFormat);
    EXPECT_EQ(a.CurrencyString, b.CurrencyString);
  }

  fs::path root_;
  app::KdeLocaleEnvironment env_;
  TFormatSettings c_;
};

TEST_F(DesktopLocaleTest, EveryKeyFromTheUsersFile) {
  Globals(
      "[Locale]\n"
      "DecimalSymbol=,\n"
      "ThousandsSeparator=\xC2\xA0\n"  // a no-break space stays one character
      "CurrencySymbol=\xE2\x82\xAC\n"  // "€" stays UTF-8
      "TimeFormat=%H:%M:%S\n"
      "DateFormat=%Y. %B %e., %A\n"
      "DateFormatShort=%Y.%m.%d\n"
      "TimeFormatShort=%k:%M %p\n");
  TFormatSettings s = Load();
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ThousandSeparator, "\xC2\xA0");
  EXPECT_EQ(s.CurrencyString, "\xE2\x82\xAC");
  // Each token is converted: %H to hh, %M to nn, %S to ss.
  EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(s.LongDateFormat, "YYYY. mmmm d., dddd");
  // The dots of "%Y.%m.%d" become "/" in the format, and "." is taken as the date separator
  // instead.
  EXPECT_EQ(s.ShortDateFormat, "YYYY/mm/dd");
  EXPECT_EQ(s.DateSeparator, ".");
  // "%k" gives "h" and "%p" gives "ampm", so "%k:%M %p" becomes "h:nn ampm".
  EXPECT_EQ(s.ShortTimeFormat, "h:nn ampm");
}

TEST_F(DesktopLocaleTest, NothingWithoutTheConfigurationDirectory) {
  // A kdeglobals elsewhere does not count.
  WriteFile(root_ / "home/kdeglobals", "[Locale]\nDecimalSymbol=,\n");
  WriteFile(root_ / "home/.kde/kdeglobals", "[Locale]\nDecimalSymbol=,\n");
  LanguageFile("hu", "[KCM Locale]\nDecimalSymbol=,\n");
  ExpectUnchanged(Load(), c_);
  // With Home empty there is no configuration directory at all, and the hu language file written
  // above still changes nothing.
  env_.Home = "";
  ExpectUnchanged(Load(), c_);
}

TEST_F(DesktopLocaleTest, LanguageDefaultsThenUserValues) {
  LanguageFile("hu",
               "[KCM Locale]\n"
               "DecimalSymbol=,\n"
               "ThousandsSeparator= \n"
               "CurrencySymbol=Ft\n");
  Globals("[Locale]\nCurrencySymbol=HUF\n");
  TFormatSettings s = Load();
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ThousandSeparator, " ");  // a blank after "=" is a value
  EXPECT_EQ(s.CurrencyString, "HUF");  // the user's value wins

  env_.Lang = "";  // no language: only kdeglobals counts
  s = Load();
  // Without a language the hu file is not read, so the decimal separator falls back to c_'s ".";
  // the currency from kdeglobals still applies.
  EXPECT_EQ(s.DecimalSeparator, ".");
  EXPECT_EQ(s.CurrencyString, "HUF");

  env_.Lang = "../x";  // never a path out of the language directory
  // The decimal separator staying "." shows that this file, outside the l10n directory, is not
  // read.
  WriteFile(root_ / "sys/usr/share/locale/entry.desktop", "[KCM Locale]\nDecimalSymbol=;\n");
  EXPECT_EQ(Load().DecimalSeparator, ".");
}

TEST_F(DesktopLocaleTest, LocalisedKeysAndEmptyValues) {
  Globals(
      "[Locale]\n"
      "DateFormat[hu]=%Y. %m. %d.\n"
      "ThousandsSeparator=\n"
      "DateFormatShort=%n\n");  // converts to nothing: stays
  TFormatSettings s = Load();
  // Lang "hu_HU.UTF-8" gives the language hu, so the "DateFormat[hu]" key is used; with "de_DE"
  // below it no longer matches and the baseline stays.
  EXPECT_EQ(s.LongDateFormat, "YYYY. mm. dd.");
  // An empty value after "=" leaves the field as it was, unlike the single blank that
  // LanguageDefaultsThenUserValues takes as a value.
  EXPECT_EQ(s.ThousandSeparator, ",");
  EXPECT_EQ(s.ShortDateFormat, "mm/dd/yy");
  // The short format was not taken, so the date separator derived from it stays too.
  EXPECT_EQ(s.DateSeparator, "/");
  env_.Lang = "de_DE";
  EXPECT_EQ(Load().LongDateFormat, "mm/dd/yy");
}

TEST_F(DesktopLocaleTest, SectionBoundaries) {
  struct Case {
    const char* name;
    const char* text;
    const char* decimal;
  } cases[] = {
      {"keys before the header are ignored", "DecimalSymbol=;\n[Locale]\nCurrencySymbol=x\n", "."},
      {"a second header ends the section", "[Locale]\nCurrencySymbol=x\n[Other]\nDecimalSymbol=;\n", "."},
      {"a blank line ends the section", "[Locale]\nCurrencySymbol=x\n   \nDecimalSymbol=;\n", "."},
      {"the header ignores case", "[LOCALE]\nDecimalSymbol=;\n", ";"},
      {"another section first", "[General]\nDecimalSymbol=:\n\n[Locale]\nDecimalSymbol=;\n", ";"},
      {"a later line replaces an earlier one", "[Locale]\nDecimalSymbol=:\ndecimalsymbol =;\n", ";"},
      {"CRLF line ends", "[Locale]\r\nDecimalSymbol=;\r\n", ";"},
  };
  // Each case rewrites kdeglobals; "." as the expected decimal means the line with ";" or ":" was
  // not applied.
  for (const Case& c : cases) {
    Globals(c.text);
    EXPECT_EQ(Load().DecimalSeparator, c.decimal) << c.name;
  }
}

TEST_F(DesktopLocaleTest, DateSeparatorFromTheShortFormat) {
  struct Case {
    const char* format;
    const char* shortDate;
    const char* separator;
  } cases[] = {
      {"%Y.%m.%d", "YYYY/mm/dd", "."},
      {"%d/%m/%y", "dd/mm/yy", "/"},
      {"%Y-%m-%d", "YYYY/mm/dd", "-"},
      {"%F", "yyyy/mm/dd", "-"},
      {"%d %b %Y", "dd mmm YYYY", "/"},  // none in the format: the separator stays
  };
  for (const Case& c : cases) {
    Globals(std::string("[Locale]\nDateFormatShort=") + c.format + "\n");
    TFormatSettings s = Load();
    EXPECT_EQ(s.ShortDateFormat, c.shortDate) << c.format;
    EXPECT_EQ(s.DateSeparator, c.separator) << c.format;
  }
  // Without a short date format of the desktop, the C library's separator stays.
  c_.DateSeparator = ".";
  c_.ShortDateFormat = "yyyy/mm/dd";
  Globals("[Locale]\nDecimalSymbol=,\n");
  EXPECT_EQ(Load().DateSeparator, ".");
}

TEST_F(DesktopLocaleTest, SeparatorsNeverEqual) {
  // The decimal "," now equals the baseline thousands ",", so the thousands separator is moved to
  // ".".
  Globals("[Locale]\nDecimalSymbol=,\n");  // the C library's thousands separator is ","
  TFormatSettings s = Load();
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ThousandSeparator, ".");
  // In each case the decimal separator keeps its value and the thousands separator is changed to
  // one that differs from it.
  Globals("[Locale]\nThousandsSeparator=.\n");  // the decimal separator wins
  s = Load();
  EXPECT_EQ(s.DecimalSeparator, ".");
  EXPECT_EQ(s.ThousandSeparator, ",");
  Globals("[Locale]\nDecimalSymbol=;\nThousandsSeparator=;\n");
  s = Load();
  EXPECT_EQ(s.DecimalSeparator, ";");
  EXPECT_EQ(s.ThousandSeparator, ".");
}

TEST_F(DesktopLocaleTest, UnreadableOrBrokenInputCountsAsMissing) {
  // A directory in place of the file is treated as no file: every field stays.
  fs::create_directories(ConfigDir() / "kdeglobals");  // a directory, not a file
  ExpectUnchanged(Load(), c_);
  fs::remove_all(ConfigDir() / "kdeglobals");

  Globals("[Locale]\nCurrencySymbol=\xA4\nDecimalSymbol=,\n");  // not UTF-8: not given
  TFormatSettings s = Load();
  // The line with invalid UTF-8 is dropped on its own: "$" stays while the next line's "," is
  // still taken.
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.DecimalSeparator, ",");

  if (geteuid() != 0) {  // root reads anything
    Globals("[Locale]\nDecimalSymbol=,\n");
    // With no permissions the file cannot be read, and an unreadable file changes nothing; the
    // permissions are given back afterwards.
    fs::permissions(ConfigDir() / "kdeglobals", fs::perms::none);
    ExpectUnchanged(Load(), c_);
    fs::permissions(ConfigDir() / "kdeglobals", fs::perms::owner_all);
  }
}

TEST(ConvertKdeFormatTest, Tokens) {
  // The three kept formats are what %x, %X and %r turn into, as the first two cases show.
  app::KdeKeptFormats kept{"yyyy/mm/dd", "hh:nn", "hh:nn:ss"};
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%x %X", "yyyy/mm/dd hh:nn"},
      {"%r", "hh:nn:ss"},
      {"%a %A %b %B %c", "ddd dddd mmm mmmm c"},
      {"%D", "mm/dd/yy"},
      {"%e.%h.%g %G", "d.mm.yy yyyy"},
      {"%I:%M", "%I:nn"},  // not in the table: left as it is
      {"%k %l %p", "h h ampm"},
      {"%R|%T|%S", "hh:nn|hh:nn:ss|ss"},
      {"%y/%Y", "yy/YYYY"},
      {"%d%t%m", "dd\tmm"},
      {"%%d", "%dd"},  // "%d" goes before "%%"
      {"100%%", "100%"},
      {"%j%U%z%Z %d", " dd"},
      {"%n%C", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ConvertKdeFormat(c.format, kept), c.expected) << c.format;
}

TEST(GetKdeValueTest, PlainThenLanguageFormThenDefault) {
  app::KdeKeptFormats kept{"a", "b", "c"};
  // Keys are stored upper-case; the plain DATEFORMAT is empty, so the [HU] form is used for hu,
  // and with true the "%Y" found is converted to "YYYY".
  app::KdeValueList list{{"DATEFORMAT", ""}, {"DATEFORMAT[HU]", "%Y"}, {"TIMEFORMAT", "%H"}};
  EXPECT_EQ(app::GetKdeValue(list, "DateFormat", "d", true, "hu", kept), "YYYY");
  EXPECT_EQ(app::GetKdeValue(list, "DateFormat", "d", false, "hu", kept), "%Y");
  // For "de" there is neither a plain value nor a language form, so the default "d" is returned
  // unconverted.
  EXPECT_EQ(app::GetKdeValue(list, "DateFormat", "d", true, "de", kept), "d");
  // The lookup ignores case: "timeformat" finds TIMEFORMAT.
  EXPECT_EQ(app::GetKdeValue(list, "timeformat", "d", true, "hu", kept), "hh");
  EXPECT_EQ(app::GetKdeValue(list, "Missing", "dflt", false, "hu", kept), "dflt");
}

}  // namespace

namespace {

// The process form reads HOME and LANG and changes the process-wide settings.
TEST(DesktopLocaleProcessTest, ReadsTheEnvironment) {
  // This test uses the real HOME variable and the process-wide settings, so it saves both first
  // and restores them at the end.
  fs::path home = fs::temp_directory_path() / ("desktop_locale_env_" + std::to_string(getpid()));
  fs::create_directories(home / ".kde/share/config");
  std::ofstream(home / ".kde/share/config/kdeglobals") << "[Locale]\nDecimalSymbol=;\n";
  const char* oldHome = std::getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  TFormatSettings saved = platform::FormatSettings();
  platform::FormatSettings().ThousandSeparator = ",";
  setenv("HOME", home.c_str(), 1);
  // FromProcess takes Home from HOME; SystemRoot stays empty, so language files are read from the
  // machine's own tree.
  app::KdeLocaleEnvironment env = app::KdeLocaleEnvironment::FromProcess();
  EXPECT_EQ(env.Home, home.string());
  EXPECT_EQ(env.SystemRoot, "");
  // The form without arguments writes into platform::FormatSettings(), checked on the next line.
  app::LoadKdeLocale();
  EXPECT_EQ(platform::FormatSettings().DecimalSeparator, ";");
  platform::FormatSettings() = saved;
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  fs::remove_all(home);
}

}  // namespace
