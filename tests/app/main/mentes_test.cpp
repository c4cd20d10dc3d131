// The backup form in a fresh working directory: the offered id and the backup folder, the
// script run as `sh ./mentes.sh ID` with the id as one argument (also ids full of shell
// syntax, which the script must receive unchanged and never run), refused ids, a script
// that fails or cannot start, a real backup through the delivered script, and the menu route.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "app/common/app_state.h"
#include "app/data/delivered_set.h"
#include "app/main/backup_archive.h"
#include "app/main/fomenu.h"
#include "app/main/mentes.h"
#include "app/main/routes.h"
#include "platform/dataset/format_settings.h"
#include "platform/process/process.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"
#include "tests/support/qt_test_app.h"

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

void WriteProgram(const fs::path& file, const std::string& text) {
  WriteFile(file, text);
  fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

bool HaveTar() { return ::access("/bin/tar", X_OK) == 0 || ::access("/usr/bin/tar", X_OK) == 0; }

// Puts a folder first in PATH for the test's time, as a careless login profile does.
class TFirstInPath {
 public:
  explicit TFirstInPath(const std::string& folder) : previous_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (folder + ":" + previous_).c_str(), 1);
  }
  ~TFirstInPath() { ::setenv("PATH", previous_.c_str(), 1); }
  TFirstInPath(const TFirstInPath&) = delete;
  TFirstInPath& operator=(const TFirstInPath&) = delete;

 private:
  std::string previous_;
};

// Runs a program of the system in a folder and returns its exit code (-1: did not run).
int RunIn(const fs::path& folder, const std::string& program, const TTexts& arguments) {
  platform::TProcess process;
  process.Executable = platform::SystemProgram(program);
  process.Parameters = arguments;
  process.CurrentDirectory = folder.string();
  // tools/restore.sh runs the restore of this build.
  process.Environment = {{"KV_RESTORE_TOOL", KV_RESTORE_TOOL}};
  process.WaitOnExit = true;
  process.TimeLimitMs = 60000;
  return process.Execute() ? process.ExitCode() : -1;
}

// The repository folder, whose tools/restore.sh the README names.
fs::path SourceDir() {
  if (const char* dir = std::getenv("KV_SOURCE_DIR"); dir && *dir) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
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
    ASSERT_EQ(started_, (std::vector<TTexts>{{platform::SystemProgram("sh"), "./mentes.sh", id}}));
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
  RunForm([&](Tmentes& f) {
    f.TimeLimitMs = 300;
    Click(f, "button2");
    EXPECT_FALSE(f.Running());
    Click(f, "button1");
    EXPECT_FALSE(f.isVisible());
  });
  // Stopped, not waited for: the script never wrote its result, and the user is told why.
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

// The shell, the script's own programs and the sound player are the system's: programs of
// those names in the working folder or the table folder, with "." first in PATH, run never.
TEST_F(MentesTest, WithTheWorkingFolderFirstInPathNoneOfItsProgramsRuns) {
  if (!HaveTar()) GTEST_SKIP() << "no tar";
  CreateDeliveredSet(dir_.string(), work_.string());
  const fs::path planted = dir_ / "kiskapu";
  for (const fs::path& folder : {work_, dir_})
    for (const char* name : {"sh", "tar", "gzip", "mktemp", "mv", "mkdir", "chmod", "pwd", "play"})
      WriteProgram(folder / name, "#!/bin/sh\necho " + std::string(name) + " >> '" + planted.string() + "'\n");
  TFirstInPath first(".");
  RunForm([](Tmentes& f) {
    NameEdit(f)->setText("m1");
    Click(f, "button2");
    f.Close();
  });
  EXPECT_EQ(dialogs_.Texts("message"), (TTexts{BackupDoneText}));
  EXPECT_GT(fs::file_size(work_ / "mentes" / "m1.tar.gz"), 100u);
  for (const char* name : {"sh", "play"}) {
    const std::string path = platform::SystemProgram(name);
    if (path.empty()) continue;  // no player on this machine
    EXPECT_TRUE(path == std::string("/usr/bin/") + name || path == std::string("/bin/") + name) << path;
  }
  EXPECT_FALSE(fs::exists(planted)) << ReadFile(planted);
}

// A link planted at the archive's name (to a file of someone else's, or to none) is replaced
// by the archive; what it pointed at stays as it was. No temporary is left behind.
TEST_F(MentesTest, ALinkAtTheArchivesNameIsReplacedAndItsTargetKept) {
  if (!HaveTar()) GTEST_SKIP() << "no tar";
  CreateDeliveredSet(dir_.string(), work_.string());
  fs::create_directories(work_ / "mentes");
  const fs::path target = dir_ / "mas_fajlja.txt";
  const fs::path archive = work_ / "mentes" / "m1.tar.gz";
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    fs::remove(target);
    fs::remove(archive);
    if (!dangling) WriteFile(target, "eredeti\n");
    fs::create_symlink(target, archive);
    dialogs_.Clear();
    dialogs_.QueueAnswer(platform::mrYes);
    RunForm([](Tmentes& f) {
      NameEdit(f)->setText("m1");
      Click(f, "button2");
      f.Close();
    });
    EXPECT_EQ(dialogs_.Texts("question"), (TTexts{"Már van ilyen nevű mentés: m1. Felülírjam?"}));
    EXPECT_EQ(dialogs_.Texts("message"), (TTexts{BackupDoneText}));
    EXPECT_FALSE(fs::is_symlink(archive));
    EXPECT_GT(fs::file_size(archive), 100u);
    EXPECT_EQ(fs::exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadFile(target), "eredeti\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "mentes"), fs::directory_iterator()), 1);
  }
}

// A backup whose archive exists already asks first; "Nem" starts nothing.
TEST_F(MentesTest, ABackupOfAnExistingIdAsksBeforeReplacingIt) {
  WriteArgumentScript();
  struct Case {
    const char* name;
    bool exists;
    bool today;  // today's offered id, else "próba"
    int answer;
    const char* question;  // null: none asked; "%": today's text
  } cases[] = {{"first backup of the day", false, true, platform::mrNone, nullptr},
               {"second of the day, declined", true, true, platform::mrNo, "%"},
               {"second of the day, replaced", true, true, platform::mrYes, "%"},
               {"another id, declined", true, false, platform::mrNo, "Már van ilyen nevű mentés: próba. Felülírjam?"}};
  fs::create_directories(work_ / "mentes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started_.clear();
    dialogs_.Clear();
    fs::remove(work_ / "mentes" / "args.txt");
    std::string id = c.today ? "m" + BackupStampOf(platform::Date()) : "próba";
    fs::remove(work_ / "mentes" / (id + ".tar.gz"));
    if (c.exists) WriteFile(work_ / "mentes" / (id + ".tar.gz"), "régi");
    if (c.answer != platform::mrNone) dialogs_.QueueAnswer(c.answer);
    RunForm([&](Tmentes& f) {
      NameEdit(f)->setText(QString::fromStdString(id));
      Click(f, "button2");
      f.Close();
    });
    const std::string question = !c.question                      ? ""
                                 : std::string(c.question) == "%" ? "Már van mai mentés: " + id + ". Felülírjam?"
                                                                  : c.question;
    EXPECT_EQ(dialogs_.Texts("question"), question.empty() ? TTexts{} : TTexts{question});
    const bool runs = !c.exists || c.answer == platform::mrYes;
    EXPECT_EQ(started_.size(), runs ? 1u : 0u);
    EXPECT_EQ(fs::exists(work_ / "mentes" / "args.txt"), runs);
    EXPECT_EQ(dialogs_.Texts("message"), runs ? TTexts{BackupDoneText} : TTexts{});
  }
  EXPECT_EQ(BackupExistsText("m261213", true), "Már van mai mentés: m261213. Felülírjam?");
}

// The same day's second backup as the user meets it: a real question box over the window;
// "Nem" leaves the first backup alone, "Igen" makes the new one.
TEST_F(MentesTest, SecondBackupOfTheDayOnDisplayAsksInARealQuestionBox) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  WriteArgumentScript();
  fs::create_directories(work_ / "mentes");
  platform::TQtDialogService boxes;
  platform::TDialogServiceOverride real(boxes);
  Tmentes form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const std::string id = "m" + form.BackupStamp();
  WriteFile(work_ / "mentes" / (id + ".tar.gz"), "régi");
  const auto press = [](QWidget& box, const char* caption) {
    for (QAbstractButton* button : static_cast<QMessageBox&>(box).buttons())
      if (button->text() == QString::fromUtf8(caption)) return button->click();
    ADD_FAILURE() << "no button " << caption;
  };
  std::vector<std::string> shown;
  kv_test::WhenModalOpens([&](QWidget& box) {
    shown.push_back(static_cast<QMessageBox&>(box).text().toStdString());
    press(box, "Nem");
  });
  Click(form, "button2");
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(ReadFile(work_ / "mentes" / (id + ".tar.gz")), "régi");

  kv_test::WhenModalOpens([&](QWidget& box) {
    shown.push_back(static_cast<QMessageBox&>(box).text().toStdString());
    kv_test::WhenModalOpens([&](QWidget& done) {
      shown.push_back(static_cast<QMessageBox&>(done).text().toStdString());
      static_cast<QMessageBox&>(done).accept();
    });
    press(box, "Igen");
  });
  Click(form, "button2");
  const std::string question = "Már van mai mentés: " + id + ". Felülírjam?";
  EXPECT_EQ(shown, (TTexts{question, question, BackupDoneText}));
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(ReadFile(work_ / "mentes" / "args.txt"), "1\n" + id + "\n");
  form.Close();
}

// A script that fails for a full disk (in the words of the system's programs) is said to have
// filled the disk, with what to do; a backup folder that takes no archive is said before the
// script starts; another failure keeps its exit code.
TEST_F(MentesTest, AFullDiskAndAFolderThatTakesNoArchiveAreSaidWithWhatToDo) {
  const std::string folder = (work_ / "mentes").string();
  struct Case {
    const char* name;
    const char* script;  // null: "mentes" is a file, not a folder
    std::string message;
    bool started;
  } cases[] = {
      {"gzip finds the disk full", "echo 'gzip: stdout: No space left on device' >&2; exit 1",
       BackupDiskFullText(folder), true},
      {"tar finds the quota full", "echo 'tar: -: Cannot write: Disk quota exceeded' >&2; exit 2",
       BackupDiskFullText(folder), true},
      {"another failure", "echo 'tar: x.dbf: Cannot open: Permission denied' >&2; exit 2",
       std::string(BackupFailedText) + "\rA mentő program hibával állt le (2).", true},
      {"no backup folder", nullptr, BackupFolderUnwritableText(folder, ENOTDIR), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started_.clear();
    dialogs_.Clear();
    fs::remove_all(work_ / "mentes");
    if (c.script)
      WriteFile(work_ / "mentes.sh", c.script);
    else
      WriteFile(work_ / "mentes", "nem mappa");
    RunForm([](Tmentes& f) {
      NameEdit(f)->setText("m1");
      Click(f, "button2");
      f.Close();
    });
    EXPECT_EQ(dialogs_.Texts("message"), TTexts{c.message});
    EXPECT_EQ(started_.size(), c.started ? 1u : 0u);
    fs::remove_all(work_ / "mentes");
  }
  EXPECT_EQ(BackupDiskFullText("/adat/mentes"),
            "Az adatmentés nem sikerült.\rMegtelt a lemez, amelyen a mentések mappája van (/adat/mentes).\r"
            "Szabadítson fel helyet ezen a lemezen (például másolja át a régebbi mentéseket pendrive-ra vagy másik "
            "lemezre, és törölje őket innen), majd indítsa újra a mentést.");
}

// The delivered script on a disk that fills up (a small file system of its own, where the test
// may mount one): it fails, and says so in the words the program reads as a full disk.
TEST_F(MentesTest, OnAFullDiskTheDeliveredScriptFailsInWordsTheProgramReads) {
  if (::geteuid() != 0 || !HaveTar()) GTEST_SKIP() << "needs root (a file system of its own) and tar";
  CreateDeliveredSet(work_.string(), work_.string());
  std::string noise(200000, '\0');
  std::mt19937 random(45);
  for (char& c : noise) c = char(random());  // beyond what gzip can shrink
  WriteFile(work_ / "zaj.dbf", noise);
  fs::create_directories(work_ / "mentes");
  // Everything the child needs is made before it forks: it only makes system calls.
  const std::string mentes = (work_ / "mentes").string(), said = (dir_ / "said.txt").string();
  const std::string sh = platform::SystemProgram("sh");
  const char* argv[] = {sh.c_str(), "./mentes.sh", "m1", nullptr};
  const char* envp[] = {"KELVARAN_ARCHIVE_FD=7", "PATH=/usr/bin:/bin", nullptr};
  const pid_t child = fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kv-tele", mentes.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(200);
    const int archive = ::open(mentes.c_str(), O_TMPFILE | O_RDWR, 0600);
    const int errors = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (archive < 0 || errors < 0 || ::dup2(archive, 7) != 7 || ::dup2(errors, 2) != 2) _exit(201);
    execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    _exit(202);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "no file system of its own here";
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SaysDiskFull(ReadFile(said))) << ReadFile(said);
}

// The archive is written only through the descriptor the script gets. Unnamed, there is no
// name to swap; under a temporary name, a link or a file of a co-worker's swapped in for it
// is never written through and never takes the backup's name: the backup says it failed.
TEST_F(MentesTest, TheArchiveIsWrittenOnlyThroughItsDescriptor) {
  if (!HaveTar()) GTEST_SKIP() << "no tar";
  CreateDeliveredSet(dir_.string(), work_.string());
  const fs::path victim = dir_ / "bashrc";
  // The co-worker's part, run by the script before the delivered one: every temporary entry
  // of the backup folder is replaced by a link to the victim's file, or by a file of theirs.
  const std::string swap =
      "for f in ./mentes/.mentes-*; do [ -e \"$f\" ] || continue; rm -f \"$f\"; "
      "if [ \"$KV_AS\" = link ]; then ln -s '" +
      victim.string() + "' \"$f\"; else echo sajat > \"$f\"; fi; echo \"$f\" >> ./csere.txt; done\n";
  struct Case {
    const char* name;
    bool unnamed;
    const char* as;
    bool made;
  } cases[] = {{"unnamed", true, "link", true},
               {"named, a link swapped in", false, "link", false},
               {"named, a file swapped in", false, "file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.Clear();
    fs::remove_all(work_ / "mentes");
    fs::remove(work_ / "csere.txt");
    WriteFile(victim, "eredeti\n");
    ::setenv("KV_AS", c.as, 1);
    WriteFile(work_ / "mentes.sh", swap + BackupScriptText(fs::relative(dir_, work_).string()));
    RunForm([&](Tmentes& f) {
      f.UnnamedArchive = c.unnamed;
      NameEdit(f)->setText("m1");
      Click(f, "button2");
      f.Close();
    });
    ::unsetenv("KV_AS");
    EXPECT_EQ(ReadFile(victim), "eredeti\n");
    EXPECT_EQ(fs::exists(work_ / "csere.txt"), !c.unnamed);  // a name to swap only when named
    EXPECT_EQ(fs::exists(work_ / "mentes" / "m1.tar.gz"), c.made);
    const TTexts messages = dialogs_.Texts("message");
    ASSERT_EQ(messages.size(), 1u);
    if (c.made) {
      EXPECT_EQ(messages[0], BackupDoneText);
      EXPECT_GT(fs::file_size(work_ / "mentes" / "m1.tar.gz"), 100u);
    } else {
      EXPECT_EQ(messages[0].rfind(std::string(BackupFailedText) + "\rA mentés nem kaphatta meg a nevét (m1.tar.gz)", 0),
                0u)
          << messages[0];
    }
  }
}

// The README's restore command, on a backup the program made: every table as it was backed
// up, the journals of unfinished rewrites gone, a link at a table's name replaced with its
// target untouched. An archive swapped for another brings back its tables and nothing else,
// and one whose table is a link restores nothing.
TEST_F(MentesTest, TheRestoreCommandBringsBackTheTablesAndNothingElse) {
  if (!HaveTar()) GTEST_SKIP() << "no tar";
  // As tools/run.sh has it: the tables and the backups in one folder.
  const fs::path app = work_;
  CreateDeliveredSet(app.string(), app.string());
  RunForm([](Tmentes& f) {
    NameEdit(f)->setText("m1");
    Click(f, "button2");
    f.Close();
  });
  ASSERT_EQ(dialogs_.Texts("message"), (TTexts{BackupDoneText}));
  std::map<std::string, std::string> backedUp;
  for (const auto& entry : fs::directory_iterator(app))
    if (entry.is_regular_file() && entry.path().extension() != ".sh" && entry.path().extension() != ".wav")
      backedUp[entry.path().filename().string()] = ReadFile(entry.path());
  ASSERT_TRUE(backedUp.count("ugyfelek.dbf") && backedUp.count("ugyfelek.mdx") && backedUp.count("System.DBF"));
  const std::string script = ReadFile(app / "mentes.sh");
  const auto restore = [&](const std::string& id) {
    return RunIn(SourceDir(), "bash", {"tools/restore.sh", id, app.string()});
  };

  // After the backup: a table changed, an index lost, journals left, a table made a link.
  WriteFile(app / "ugyfelek.dbf", "rossz");
  fs::remove(app / "cikktorzs.mdx");
  for (const char* journal : {"ugyfelek.dbf.rwj", "cikktorzs.dbf.RWP"}) WriteFile(app / journal, "R a b\n");
  const fs::path outside = dir_ / "kint.dbf";
  WriteFile(outside, "kint");
  fs::remove(app / "varosok.dbf");
  fs::create_symlink(outside, app / "varosok.dbf");
  ASSERT_EQ(restore("m1"), 0);
  for (const auto& [name, bytes] : backedUp) {
    EXPECT_FALSE(fs::is_symlink(app / name)) << name;
    EXPECT_TRUE(ReadFile(app / name) == bytes) << name;
  }
  for (const char* journal : {"ugyfelek.dbf.rwj", "cikktorzs.dbf.RWP"}) EXPECT_FALSE(fs::exists(app / journal));
  EXPECT_EQ(ReadFile(outside), "kint");

  // A swapped archive: a table, and beside it a script, a program, a journal, a table in a
  // folder, and names that reach outside.
  const fs::path stage = dir_ / "stage";
  fs::create_directories(stage / "al");
  for (const char* name : {"ugyfelek.dbf", "mentes.sh", "kelvaran", "ugyfelek.dbf.rwj", "al/x.dbf"})
    WriteFile(stage / name, std::string("csere ") + name);
  const fs::path absolute = dir_ / "abszolut.dbf";
  WriteFile(absolute, "csere");
  ASSERT_EQ(RunIn(stage, "tar",
                  {"-czPf", (app / "mentes" / "csere.tar.gz").string(), "ugyfelek.dbf", "mentes.sh", "kelvaran",
                   "ugyfelek.dbf.rwj", "al/x.dbf", "../kint.dbf", absolute.string()}),
            0);
  WriteFile(outside, "kint most");
  WriteFile(absolute, "abszolut most");
  ASSERT_EQ(restore("csere"), 0);
  EXPECT_EQ(ReadFile(app / "ugyfelek.dbf"), "csere ugyfelek.dbf");
  EXPECT_EQ(ReadFile(app / "mentes.sh"), script);
  for (const char* absent : {"kelvaran", "ugyfelek.dbf.rwj", "al", "kint.dbf", "abszolut.dbf"})
    EXPECT_FALSE(fs::exists(app / absent)) << absent;
  EXPECT_EQ(ReadFile(outside), "kint most");
  EXPECT_EQ(ReadFile(absolute), "abszolut most");

  // A table of the archive that is a link: nothing is restored, the journals stay.
  fs::remove_all(stage);
  fs::create_directories(stage);
  WriteFile(stage / "cikktorzs.dbf", "csere");
  fs::create_symlink(outside, stage / "ugyfelek.dbf");
  ASSERT_EQ(RunIn(stage, "tar", {"-czf", (app / "mentes" / "link.tar.gz").string(), "cikktorzs.dbf", "ugyfelek.dbf"}),
            0);
  WriteFile(app / "ugyfelek.dbf.rwj", "R a b\n");
  EXPECT_NE(restore("link"), 0);
  EXPECT_EQ(ReadFile(app / "ugyfelek.dbf"), "csere ugyfelek.dbf");
  EXPECT_EQ(ReadFile(app / "cikktorzs.dbf"), backedUp["cikktorzs.dbf"]);
  EXPECT_TRUE(fs::exists(app / "ugyfelek.dbf.rwj"));
  // Nothing of the restores is left beside the tables.
  for (const auto& entry : fs::directory_iterator(app))
    EXPECT_NE(entry.path().filename().string().rfind(".visszatoltes", 0), 0u) << entry.path();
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
