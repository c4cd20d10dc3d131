// The backup form in a fresh working directory: the offered id and the backup folder, the
// script run as `sh ./mentes.sh ID` with the id as one argument (also ids full of shell
// syntax, which the script must receive unchanged and never run), refused ids, a script
// that fails or cannot start, a real backup through the delivered script, and the menu route.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/common/app_state.h"
#include "app/data/delivered_set.h"
#include "app/main/fomenu.h"
#include "app/main/mentes.h"
#include "app/main/routes.h"
#include "platform/dataset/format_settings.h"
#include "platform/process/process.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace app;
using platform::TScriptedDialogs;
using TTexts = std::vector<std::string>;

// Runs the test in its own working directory, as the program runs in its own.
class TWorkingDirectory {
 public:
  explicit TWorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~TWorkingDirectory() { fs::current_path(previous_); }
  TWorkingDirectory(const TWorkingDirectory&) = delete;
  TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class MentesTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    work_ = dir_ / "munka";
    fs::create_directories(work_);
    cwd_ = std::make_unique<TWorkingDirectory>(work_);
    // Records every start, then starts it for real.
    ProcessStarter() = [this](platform::TProcess& p) {
      TTexts line{p.Executable};
      line.insert(line.end(), p.Parameters.begin(), p.Parameters.end());
      started_.push_back(line);
      EXPECT_TRUE(p.WaitOnExit);
      return p.Execute();
    };
  }
  void TearDown() override {
    cwd_.reset();
    TableDirTest::TearDown();
  }

  // A stand-in script that writes how many arguments it got and the first one.
  void WriteArgumentScript(int exitCode = 0) {
    WriteFile(work_ / "mentes.sh", "printf '%s\\n' \"$#\" \"$1\" > ./mentes/args.txt\nexit " +
                                       std::to_string(exitCode) + "\n");
  }
  // Shows the form modally; `act` works on it while it is shown.
  void RunForm(const std::function<void(Tmentes&)>& act) {
    dialogs_.OnModal = [&](QDialog& form) { act(static_cast<Tmentes&>(form)); };
    ShowBackupForm();
    dialogs_.OnModal = nullptr;
  }
  static QLineEdit* NameEdit(QWidget& form) { return form.findChild<QLineEdit*>("mentesnev"); }
  static void Click(QWidget& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }

  fs::path work_;
  std::unique_ptr<TWorkingDirectory> cwd_;
  std::vector<TTexts> started_;
  TScriptedDialogs dialogs_;
  platform::TDialogServiceOverride scripted_{dialogs_};
};

TEST(BackupStampTest, IsTheDateAsTwoDigitYearMonthAndDay) {
  struct Case {
    int year, month, day;
    const char* stamp;
  };
  for (const Case& c : {Case{2011, 1, 5, "110105"}, Case{2010, 3, 20, "100320"},
                        Case{1999, 12, 31, "991231"}, Case{2000, 2, 29, "000229"}})
    EXPECT_EQ(BackupStampOf(platform::EncodeDate(c.year, c.month, c.day)), c.stamp);
}

TEST_F(MentesTest, OpeningOffersTodaysIdAndMakesTheBackupFolderSilently) {
  AppColours[0] = platform::clTeal;
  for (bool folderExists : {false, true}) {
    SCOPED_TRACE(folderExists ? "folder exists" : "no folder");
    EXPECT_EQ(fs::exists(work_ / "mentes"), folderExists);
    RunForm([](Tmentes& f) {
      EXPECT_EQ(mentes, &f);
      EXPECT_EQ(f.windowTitle().toStdString(), "Adatmentés készítése");
      EXPECT_EQ(f.BackupStamp(), BackupStampOf(platform::Date()));
      EXPECT_EQ(NameEdit(f)->text().toStdString(), "m" + f.BackupStamp());
      EXPECT_EQ(f.findChild<QLineEdit*>("edcelnev")->text().toStdString(), "./mentes");
      EXPECT_EQ(f.palette().color(f.backgroundRole()), platform::ToQColor(platform::clTeal));
      Click(f, "button1");
      EXPECT_FALSE(f.isVisible());
    });
    EXPECT_TRUE(fs::is_directory(work_ / "mentes"));
    EXPECT_EQ(mentes, nullptr);
  }
  EXPECT_TRUE(dialogs_.Records().size() == 2u && dialogs_.Texts("message").empty());
  EXPECT_TRUE(started_.empty());
}

TEST_F(MentesTest, TheIdReachesTheScriptAsOneUnchangedArgument) {
  WriteArgumentScript();
  const TTexts ids = {"m110105", "mentés 2011 január", "$(touch kiskapu) `touch kiskapu2`; touch x",
                      "-rf", "..", "'\"*"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    started_.clear();
    dialogs_.Clear();
    RunForm([&](Tmentes& f) {
      NameEdit(f)->setText(QString::fromStdString(id));
      Click(f, "button2");
      EXPECT_TRUE(f.isVisible());  // the form stays open after a backup
      f.Close();
    });
    ASSERT_EQ(started_, (std::vector<TTexts>{{"sh", "./mentes.sh", id}}));
    EXPECT_EQ(ReadFile(work_ / "mentes" / "args.txt"), "1\n" + id + "\n");
    EXPECT_EQ(dialogs_.Texts("message"), (TTexts{"Az adatmentés befejeződött."}));
  }
  EXPECT_FALSE(fs::exists(work_ / "kiskapu"));
  EXPECT_FALSE(fs::exists(work_ / "kiskapu2"));
  EXPECT_FALSE(fs::exists(work_ / "x"));
}

TEST_F(MentesTest, IdsThatAreNoFileNameAreRefusedWithoutStartingTheScript) {
  WriteArgumentScript();
  for (const std::string& id : TTexts{"", "   ", "../kint", "a/b", "/etc/passwd", "sor\ntörés", std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    dialogs_.Clear();
    RunForm([&](Tmentes& f) {
      NameEdit(f)->setText(QString::fromUtf8(id.data(), qsizetype(id.size())));
      Click(f, "button2");
      f.Close();
    });
    EXPECT_EQ(dialogs_.Texts("message"), (TTexts{BackupNameRefusedText}));
  }
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(fs::exists(work_ / "mentes" / "args.txt"));
}

TEST_F(MentesTest, AFailedScriptIsNotReportedAsADoneBackup) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* message;  // the message, or its beginning
  };
  const Case cases[] = {
      {"script ends with an error", [this] { WriteArgumentScript(3); },
       "Az adatmentés nem sikerült.\rA mentő program hibával állt le (3)."},
      {"no script", [this] { fs::remove(work_ / "mentes.sh"); },
       "Az adatmentés nem sikerült.\rA mentő program hibával állt le ("},  // the shell's own code
      {"shell cannot start",
       [] { ProcessStarter() = [](platform::TProcess&) { return false; }; },
       "Az adatmentés nem sikerült.\rA mentő program (sh ./mentes.sh) nem indítható el."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.Clear();
    c.prepare();
    RunForm([](Tmentes& f) {
      Click(f, "button2");
      f.Close();
    });
    const TTexts messages = dialogs_.Texts("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
  }
}

// While the script runs, the window goes on being served: it shows the progress, and
// neither button nor the close button acts until the script has ended.
TEST_F(MentesTest, WhileTheScriptRunsTheWindowLivesAndNothingEndsIt) {
  // The script waits until the test lets it go (at most some seconds).
  WriteFile(work_ / "mentes.sh",
            "i=0; while [ ! -f ./mentes/tovabb ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n");
  bool checked = false;
  RunForm([&](Tmentes& f) {
    QTimer::singleShot(100, &f, [&] {
      checked = true;
      EXPECT_TRUE(f.Running());
      EXPECT_FALSE(f.findChild<QPushButton*>("button1")->isEnabled());
      EXPECT_FALSE(f.findChild<QPushButton*>("button2")->isEnabled());
      EXPECT_TRUE(f.findChild<QProgressBar*>("folyamat")->isVisibleTo(&f));
      EXPECT_TRUE(f.findChild<QLabel*>("allapot")->isVisibleTo(&f));
      f.close();  // the close button
      EXPECT_TRUE(f.isVisible());
      WriteFile(work_ / "mentes" / "tovabb", "");
    });
    Click(f, "button2");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(f.Running());
    EXPECT_TRUE(f.findChild<QPushButton*>("button1")->isEnabled());
    EXPECT_TRUE(f.findChild<QPushButton*>("button2")->isEnabled());
    EXPECT_FALSE(f.findChild<QProgressBar*>("folyamat")->isVisibleTo(&f));
    Click(f, "button1");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(dialogs_.Texts("message"), (TTexts{"Az adatmentés befejeződött."}));
}

// A script that does not end is stopped at the limit (an hour unless a test shortens it),
// and the user is told; the form can be closed again.
TEST_F(MentesTest, AScriptThatNeverEndsIsStoppedAtTheLimitAndSaidSo) {
  EXPECT_EQ(BackupTimedOutText(Tmentes::DefaultBackupTimeLimitMs),
            "Az adatmentés nem sikerült.\rA mentő program 60 perc alatt sem fejeződött be, ezért a számlázó "
            "leállította.");
  WriteFile(work_ / "mentes.sh", "sleep 30\necho kesz > ./mentes/kesz.txt\n");
  const auto start = std::chrono::steady_clock::now();
  RunForm([&](Tmentes& f) {
    f.TimeLimitMs = 300;
    Click(f, "button2");
    EXPECT_FALSE(f.Running());
    Click(f, "button1");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(dialogs_.Texts("message"), (TTexts{BackupTimedOutText(300)}));
  EXPECT_NE(BackupTimedOutText(300).find("1 másodperc alatt"), std::string::npos);
  EXPECT_FALSE(fs::exists(work_ / "mentes" / "kesz.txt"));
}

TEST_F(MentesTest, DeliveredScriptArchivesTheTablesUnderTheId) {
  if (::access("/bin/tar", X_OK) != 0 && ::access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "no tar";
  CreateDeliveredSet(dir_.string(), work_.string());
  RunForm([](Tmentes& f) {
    NameEdit(f)->setText("próba mentés");
    Click(f, "button2");
    f.Close();
  });
  EXPECT_EQ(dialogs_.Texts("message"), (TTexts{"Az adatmentés befejeződött."}));
  const fs::path archive = work_ / "mentes" / "próba mentés.tar.gz";
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_GT(fs::file_size(archive), 100u);
}

TEST_F(MentesTest, MenuItemMentesOpensTheForm) {
  for (const char* table : {"System.DBF", "szinek.dbf", "hang.dbf", "ptabla.dbf"}) CreateTable(table);
  Tfomenu window;
  MainRoutes().Backup = ShowBackupForm;
  dialogs_.OnModal = [](QDialog& form) { Click(form, "button1"); };
  window.findChild<QAction*>("MenuItem14")->trigger();
  EXPECT_EQ(dialogs_.Texts("modal"), (TTexts{"Tmentes"}));
  EXPECT_TRUE(dialogs_.Texts("message").empty());
}

}  // namespace
}  // namespace app_test
