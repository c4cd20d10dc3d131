// The real program binary, started under the offscreen platform against a fresh delivered
// set in a directory of its own (the tables lie beside the program file): it shows its
// main window, saves a picture of it and ends by itself; without a settings table it
// says so and ends cleanly.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <filesystem>

#include "app/data/delivered_set.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    const fs::path built = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "app" / "kelvaran";
    ASSERT_TRUE(fs::exists(built)) << "program not built: " << built;
    fs::copy_file(built, dir_ / "kelvaran");
  }

  // Runs the copied program headless; returns its exit code. asUser: as an ordinary user
  // (root may write anywhere), through setpriv when the test runs as root.
  int Run(bool asUser = false) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KV_SCREENSHOT", QString::fromStdString((dir_ / "main.png").string()));
    environment.insert("HOME", QString::fromStdString(dir_.string()));  // no desktop locale of the user
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir_.string()));
    const QString binary = QString::fromStdString((dir_ / "kelvaran").string());
    if (asUser && ::geteuid() == 0)
      program.start(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", binary});
    else
      program.start(binary, {});
    EXPECT_TRUE(program.waitForFinished(60000)) << "the program did not end by itself";
    out_ = QString::fromUtf8(program.readAllStandardOutput()).toStdString();
    err_ = QString::fromUtf8(program.readAllStandardError()).toStdString();
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  }

  std::string out_, err_;
};

TEST_F(ProgramTest, StartsOnAFreshDeliveredSetShowsItsMainWindowAndEndsByItself) {
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  ASSERT_EQ(Run(), 0) << err_;
  EXPECT_NE(out_.find("Kelvaran: Általános számlázó program V 2.0.0 (2010.03.20 )"), std::string::npos)
      << out_ << err_;
  QImage picture(QString::fromStdString((dir_ / "main.png").string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 400);
  // The main window painted in colour 1 of the defaults (the empty colour table).
  EXPECT_EQ(picture.pixelColor(picture.width() - 5, picture.height() / 2), QColor(0x3D, 0x5E, 0x81));
  const QString kept = QDir(kv_test::ArtefactDir()).filePath("kelvaran_main_window.png");
  QFile::remove(kept);
  QFile::copy(QString::fromStdString((dir_ / "main.png").string()), kept);

  // The first run stored the settings record.
  auto rows = Rows("Tfomenu", "table1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["AKTEV"], ThisYear());
}

TEST_F(ProgramTest, WithoutItsSettingsTableItSaysSoAndEndsCleanly) {
  CreateTable("szinek.dbf");
  EXPECT_EQ(Run(), 1) << out_ << err_;
  EXPECT_NE(err_.find("A beállítások táblája nem nyitható meg"), std::string::npos) << err_;
  EXPECT_NE(err_.find("System.DBF"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "main.png"));
}

// The customer table's index cut to half its size, with no one at the screen to answer: the
// question is asked, its default answer keeps every file, what to do is said, and the program
// ends cleanly.
TEST_F(ProgramTest, ADamagedIndexWithNoOneToAnswerIsLeftAsItIsAndWhatToDoIsSaid) {
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  const fs::path mdx = dir_ / "ugyfelek.mdx";
  fs::resize_file(mdx, fs::file_size(mdx) / 2);
  const auto size = fs::file_size(mdx);
  EXPECT_EQ(Run(), 1) << out_ << err_;
  EXPECT_NE(err_.find("kelvaran question: Az indexfájl sérült: „ugyfelek.mdx”. Újraépítsem a tábla adataiból? A "
                      "sérült fájlt ugyfelek.mdx.serult néven megőrzöm."),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("kelvaran message: A(z) „ugyfelek.mdx” indexfájl sérült, ezért a táblája nem használható."),
            std::string::npos)
      << err_;
  EXPECT_EQ(err_.find("kelvaran error:"), std::string::npos) << err_;
  EXPECT_EQ(fs::file_size(mdx), size);
  EXPECT_FALSE(fs::exists(dir_ / "ugyfelek.mdx.serult"));
  EXPECT_FALSE(fs::exists(dir_ / "main.png"));
}

// A data folder the user may not write: the message names the folder once and says to check
// the user's rights to it; the program ends cleanly.
TEST_F(ProgramTest, AReadOnlyDataFolderSaysToCheckTheRightsToItAndNamesItOnce) {
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const int code = Run(true);
  fs::permissions(dir_, fs::perms::owner_all);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(code, 1) << out_ << err_;
  EXPECT_NE(err_.find("Ellenőrizze, hogy a program mappájában (" + dir_.string() + ")"), std::string::npos) << err_;
  EXPECT_NE(err_.find("a felhasználó olvashatja és írhatja-e a mappát"), std::string::npos) << err_;
  EXPECT_NE(err_.find("„System.DBF” fájl nem nyitható meg: nincs hozzá jogosultság"), std::string::npos) << err_;
  size_t named = 0;
  for (size_t at = err_.find(dir_.string()); at != std::string::npos; at = err_.find(dir_.string(), at + 1)) ++named;
  EXPECT_EQ(named, 1u) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "main.png"));
}

}  // namespace
}  // namespace app_test
