// The real program binary, started under the offscreen platform against a fresh delivered
// set in a directory of its own (the tables lie beside the program file): it shows its
// main window, saves a picture of it and ends by itself; without a settings table it
// says so and ends cleanly. A restore interrupted after its journal is completed at its
// start; while it runs, idle, a restore is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/data/delivered_set.h"
#include "app/data/table_restore.h"
#include "engine/file/paged_file.h"
#include "platform/ui/user_texts.h"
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

std::string BytesIn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Whether a handle has the table file open, as the engine marks an open file.
bool OpenElsewhere(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(dbf::kOpenModeMarkerByte);
  probe.l_len = 1;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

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
  // The restore it offers says what else it replaces.
  EXPECT_NE(err_.find(platform::RestoreReplacesAllText), std::string::npos) << err_;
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
  EXPECT_NE(err_.find("A felhasználó nem olvashatja vagy nem írhatja a program mappáját (" + dir_.string() + ")"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("„System.DBF” fájl nem nyitható meg: nincs hozzá jogosultság"), std::string::npos) << err_;
  size_t named = 0;
  for (size_t at = err_.find(dir_.string()); at != std::string::npos; at = err_.find(dir_.string(), at + 1)) ++named;
  EXPECT_EQ(named, 1u) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "main.png"));
}

// A restore killed after its journal was written (the backup's customers unpacked beside
// the tables, nothing swapped yet), then the program started: it completes the restore
// before it opens a table, says so, and the customer stored after the backup is kept aside.
TEST_F(ProgramTest, ARestoreInterruptedAfterItsJournalIsCompletedAtStartAndSaidSo) {
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  const fs::path stage = dir_ / ".visszatoltes-Ab12Cd";
  fs::create_directories(stage);
  for (const char* file : {"ugyfelek.dbf", "ugyfelek.mdx"}) fs::copy_file(dir_ / file, stage / file);
  const std::string backedUp = BytesIn(stage / "ugyfelek.dbf");
  AppendRow("Tfugyfelek", "table1", {{"KOD", "00042"}, {"NEV1", "Később Felvett Kft."}});
  const std::string stored = BytesIn(dir_ / "ugyfelek.dbf");
  ASSERT_NE(stored, backedUp);
  std::ofstream(dir_ / app::kRestoreJournalName, std::ios::binary)
      << "kelvaran-visszatoltes 1\nbackup m1\nstage .visszatoltes-Ab12Cd\n"
         "aside mentes/visszatoltes-elott-20250314-103000\nin ugyfelek.dbf\nin ugyfelek.mdx\n";
  fs::create_directories(dir_ / "mentes");

  ASSERT_EQ(Run(), 0) << err_;
  const fs::path aside = dir_ / "mentes" / "visszatoltes-elott-20250314-103000";
  EXPECT_NE(err_.find("kelvaran message: Egy félbemaradt visszatöltést (m1 mentés) befejeztem: a táblák most a "
                      "mentés állapotában vannak.\nA visszatöltés előtti fájlok itt vannak: " +
                      aside.string()),
            std::string::npos)
      << err_;
  EXPECT_EQ(BytesIn(dir_ / "ugyfelek.dbf"), backedUp);
  EXPECT_EQ(BytesIn(aside / "ugyfelek.dbf"), stored);
  EXPECT_FALSE(fs::exists(dir_ / app::kRestoreJournalName));
  EXPECT_FALSE(fs::exists(stage));
}

// The program running idle, its main window and lists open: the README's restore command is
// refused, naming tables the program holds, with the tables unchanged; with the program
// closed it goes through.
TEST_F(ProgramTest, WhileTheProgramRunsTheRestoreIsRefusedNamingItsTables) {
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  ASSERT_EQ(QProcess::execute("sh", {"-c", "cd '" + QString::fromStdString(dir_.string()) + "' && sh ./mentes.sh m1"}),
            0);
  const std::string customers = BytesIn(dir_ / "ugyfelek.dbf");
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("HOME", QString::fromStdString(dir_.string()));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir_.string()));
  program.start(QString::fromStdString((dir_ / "kelvaran").string()), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!OpenElsewhere(dir_ / "ugyfelek.dbf") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(OpenElsewhere(dir_ / "ugyfelek.dbf")) << "the program did not come up";
  // Idle for a moment: what it holds it holds for its whole run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto restore = [&] {
    QProcess command;
    QProcessEnvironment with = QProcessEnvironment::systemEnvironment();
    with.insert("KV_RESTORE_TOOL", KV_RESTORE_TOOL);
    command.setProcessEnvironment(with);
    const char* source = std::getenv("KV_SOURCE_DIR");
    const fs::path root = source && *source ? fs::path(source) : fs::path(__FILE__).parent_path() / "../../..";
    command.start("bash", {QString::fromStdString((root / "tools" / "restore.sh").string()), "m1",
                           QString::fromStdString(dir_.string())});
    EXPECT_TRUE(command.waitForFinished(60000));
    err_ = QString::fromUtf8(command.readAllStandardError()).toStdString();
    return command.exitCode();
  };
  EXPECT_EQ(restore(), 1);
  EXPECT_NE(err_.find("A visszatöltés nem indult el, semmi sem változott"), std::string::npos) << err_;
  EXPECT_NE(err_.find("egy futó számlázó program használja"), std::string::npos) << err_;
  EXPECT_NE(err_.find("ugyfelek.dbf"), std::string::npos) << err_;
  EXPECT_EQ(BytesIn(dir_ / "ugyfelek.dbf"), customers);
  EXPECT_FALSE(fs::exists(dir_ / "mentes" / "visszatoltes-elott"));
  for (const auto& entry : fs::directory_iterator(dir_ / "mentes"))
    EXPECT_EQ(entry.path().filename().string().find("visszatoltes"), std::string::npos) << entry.path();

  program.kill();
  program.waitForFinished(10000);
  EXPECT_EQ(restore(), 0) << err_;
}

}  // namespace
}  // namespace app_test
