// The restore of a backup over the tables: what was stored since the backup is kept and
// named, a table held by a program refuses it with nothing changed, only the journals of the
// tables brought back go, a backup that would not fit or is no backup restores nothing, a
// journal that names more than the folder's own files is refused, and a restore killed at any
// of its changes leaves the old set or, after the next run, the new set whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/delivered_set.h"
#include "app/data/table_restore.h"
#include "engine/dataset/table_dataset.h"
#include "tests/support/table_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;  // name -> bytes

std::string BytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void PutBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The plain files of a folder (not its subfolders) with their bytes.
TFiles FilesIn(const fs::path& folder) {
  TFiles files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (fs::is_regular_file(fs::symlink_status(entry.path())))
      files[entry.path().filename().string()] = BytesOf(entry.path());
  return files;
}

// Every entry of a folder and its subfolders, with the bytes of the plain files: what a
// refused restore must leave exactly as it was.
TFiles TreeOf(const fs::path& folder) {
  TFiles all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const fs::file_status status = fs::symlink_status(entry.path());
    all[name] = fs::is_regular_file(status) ? BytesOf(entry.path())
                : fs::is_symlink(status)    ? "-> " + fs::read_symlink(entry.path()).string()
                                            : "<folder>";
  }
  return all;
}

// Runs a program of the system in a folder; its exit code (-1: did not end normally).
int RunIn(const fs::path& folder, std::vector<std::string> arguments) {
  const pid_t child = fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SystemTool(const char* name) {
  for (const std::string folder : {"/usr/bin/", "/bin/"})
    if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
  return name;
}

// Packs `names` of `folder` into `archive` (extra tar options first).
void PackTar(const fs::path& folder, const fs::path& archive, const std::vector<std::string>& names,
             const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = {SystemTool("tar")};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-czf", archive.string(), "--"});
  arguments.insert(arguments.end(), names.begin(), names.end());
  ASSERT_EQ(RunIn(folder, arguments), 0);
}

class TableRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kv_test::UseFreshTableDir("kv-restore");
    fs::create_directories(dir_ / "mentes");
  }
  void TearDown() override {
    SetRestoreStepHook(nullptr);
    kv_test::DropTableDir(dir_);
  }

  TRestoreResult Restore(const std::string& name, int64_t freeBytesAtMost = -1) {
    TRestoreRequest request;
    request.folder = dir_.string();
    request.backupName = name;
    request.freeBytesAtMost = freeBytesAtMost;
    request.say = [this](const std::string& text) {
      said_.push_back(text);
      tablesWhenSaid_ = TablesOf(dir_);
    };
    return RestoreBackup(request);
  }

  // The message of a refused restore; fails the test when it went through.
  std::string Refused(const std::string& name, int64_t freeBytesAtMost = -1) {
    try {
      Restore(name, freeBytesAtMost);
    } catch (const ERestoreRefused& refused) {
      return refused.what();
    }
    ADD_FAILURE() << "the restore went through";
    return "";
  }

  // The table files of a folder with their bytes.
  static TFiles TablesOf(const fs::path& folder) {
    TFiles tables;
    for (const auto& [name, bytes] : FilesIn(folder))
      if (IsRestorableTableName(name)) tables[name] = bytes;
    return tables;
  }

  // The folder the first restore set the replaced files aside in.
  fs::path AsideFolder() const {
    std::set<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dir_ / "mentes"))
      if (entry.is_directory() && entry.path().filename().string().rfind("visszatoltes-elott-", 0) == 0)
        folders.insert(entry.path());
    return folders.empty() ? fs::path() : *folders.begin();
  }

  fs::path dir_;
  std::vector<std::string> said_;
  TFiles tablesWhenSaid_;
};

// The shop owner's case: a backup by the delivered script, then a customer and the settings
// stored; the restore says beforehand where the present tables go, brings every table back as
// backed up, and keeps the later work there, readable by the engine.
TEST_F(TableRestoreTest, WorkStoredSinceTheBackupIsKeptWhereTheRestoreSaid) {
  CreateDeliveredSet(dir_.string(), dir_.string());
  ASSERT_EQ(RunIn(dir_, {SystemTool("sh"), "./mentes.sh", "m1"}), 0);
  const TFiles backedUp = TablesOf(dir_);
  ASSERT_GT(backedUp.size(), 32u);  // the sixteen tables, their indexes and memo files

  {
    dbf::TDbfTable customers;
    customers.SetFilePath(dir_.string() + "/");
    customers.SetTableName("ugyfelek.dbf");
    customers.Open();
    customers.Append();
    customers.FieldByName("KOD")->SetAsString("00042");
    customers.FieldByName("NEV1")->SetAsString("Később Felvett Kft.");
    customers.Post();
    customers.Close();
  }
  PutBytes(dir_ / "ugyfelek.dbf.rwj", "R ugyfelek_1.dbf\tugyfelek.dbf\t\n");
  const TFiles stored = TablesOf(dir_);
  ASSERT_NE(stored.at("ugyfelek.dbf"), backedUp.at("ugyfelek.dbf"));

  const TRestoreResult result = Restore("m1");
  EXPECT_FALSE(result.settledEarlier);
  const fs::path aside = AsideFolder();
  ASSERT_FALSE(aside.empty());
  // Said before anything was replaced, naming the place.
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0], RestoreNoticeText("m1", aside.string()));
  EXPECT_EQ(tablesWhenSaid_, stored);
  EXPECT_EQ(TablesOf(dir_), backedUp);
  // Every file replaced is there as it was, the journal of the table brought back with them.
  TFiles expected = stored;
  expected["ugyfelek.dbf.rwj"] = "R ugyfelek_1.dbf\tugyfelek.dbf\t\n";
  EXPECT_EQ(FilesIn(aside), expected);
  EXPECT_FALSE(fs::exists(dir_ / "ugyfelek.dbf.rwj"));
  dbf::TDbfTable kept;
  kept.SetFilePath(aside.string() + "/");
  kept.SetTableName("ugyfelek.dbf");
  kept.Open();
  ASSERT_EQ(kept.RecordCount(), 1);
  EXPECT_EQ(kept.FieldByName("NEV1")->AsString(), "Később Felvett Kft.");
  kept.Close();
  const std::string done = RestoreDoneText(dir_.string(), result);
  EXPECT_NE(done.find("Visszatöltve " + std::to_string(backedUp.size()) + " táblafájl a(z) m1 mentésből"),
            std::string::npos)
      << done;
  EXPECT_NE(done.find(aside.string()), std::string::npos) << done;
  // Nothing of the restore's own is left beside the tables.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("visszatoltes"), std::string::npos) << entry.path();

  // A second restore on the same day keeps the first one's folder and makes its own.
  Restore("m1");
  int asideFolders = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "mentes")) asideFolders += entry.is_directory();
  EXPECT_EQ(asideFolders, 2);
}

// A program that has a table open (shared, read-only or alone; the table or only its index)
// refuses the restore, naming the table, and nothing in the folder changes.
TEST_F(TableRestoreTest, ARestoreWhileAProgramHoldsATableIsRefusedAndChangesNothing) {
  CreateDeliveredSet(dir_.string(), dir_.string());
  ASSERT_EQ(RunIn(dir_, {SystemTool("sh"), "./mentes.sh", "m1"}), 0);
  PutBytes(dir_ / "cikktorzs.dbf.rwp", "cikktorzs_1.dbf\n");
  struct Case {
    const char* name;
    const char* table;
    bool readOnly, exclusive;
  } cases[] = {{"shared", "ugyfelek.dbf", false, false},
               {"read only", "mszkifej.dbf", true, false},
               {"exclusive", "System.DBF", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbf::TDbfTable held;
    held.SetFilePath(dir_.string() + "/");
    held.SetTableName(c.table);
    held.SetReadOnly(c.readOnly);
    held.SetExclusive(c.exclusive);
    held.Open();
    const TFiles before = TreeOf(dir_);
    const std::string refused = Refused("m1");
    EXPECT_NE(refused.find("semmi sem változott"), std::string::npos) << refused;
    EXPECT_NE(refused.find(c.table), std::string::npos) << refused;
    EXPECT_NE(refused.find("Zárja be a programot minden munkahelyen"), std::string::npos) << refused;
    EXPECT_EQ(TreeOf(dir_), before);
    EXPECT_TRUE(said_.empty());
    held.Close();
  }
  // Closed everywhere, it goes through.
  EXPECT_FALSE(Restore("m1").in.empty());
}

// Only what belongs to the tables brought back goes aside: their journals and their memo and
// index files, also those the backup has none of. The journals of the other tables stay.
TEST_F(TableRestoreTest, OnlyTheJournalsAndFilesOfTheTablesBroughtBackGoAside) {
  for (const char* name : {"ugyfelek.dbf", "ugyfelek.mdx", "cikktorzs.dbf", "cikktorzs.mdx"})
    PutBytes(dir_ / name, std::string("mentett ") + name);
  PackTar(dir_, dir_ / "mentes" / "m1.tar.gz", {"ugyfelek.dbf", "ugyfelek.mdx"});
  const TFiles now = {{"ugyfelek.dbf", "most ugyfelek.dbf"},    {"ugyfelek.mdx", "most ugyfelek.mdx"},
                      {"ugyfelek.dbt", "most ugyfelek.dbt"},  // the backup has none
                      {"ugyfelek.dbf.rwj", "R a\tb\t\n"},     // its journals
                      {"UGYFELEK.DBF.RWP", "ugyfelek_1.dbf\n"}, {"ugyfelek.dbf.rwj.tmp", "R"},
                      {"ugyfelek.szamla.rwj", "tárolás"},       // a store's journal, named without .dbf
                      {"ugyfelek.torles.rwj", "törlés"},        // a clearing's, the same way
                      {"cikktorzs.dbf", "most cikktorzs.dbf"},  // not in the backup
                      {"cikktorzs.dbf.rwj", "R c\td\t\n"},      // another table's journals
                      {"cikktorzs.szamla.rwj.tmp", "tárolás"},  {"cikktorzs.torles.rwj", "törlés"},
                      {"mszkifej.dbf.rwp", "mszkifej_1.dbf\n"}, {"ugyfelek.dbf.bak", "nem napló"}};  // no journal of it
  for (const auto& [name, bytes] : now) PutBytes(dir_ / name, bytes);
  Restore("m1");
  const fs::path aside = AsideFolder();
  EXPECT_EQ(FilesIn(aside), (TFiles{{"ugyfelek.dbf", "most ugyfelek.dbf"},
                                    {"ugyfelek.mdx", "most ugyfelek.mdx"},
                                    {"ugyfelek.dbt", "most ugyfelek.dbt"},
                                    {"ugyfelek.dbf.rwj", "R a\tb\t\n"},
                                    {"UGYFELEK.DBF.RWP", "ugyfelek_1.dbf\n"},
                                    {"ugyfelek.dbf.rwj.tmp", "R"},
                                    {"ugyfelek.szamla.rwj", "tárolás"},
                                    {"ugyfelek.torles.rwj", "törlés"}}));
  EXPECT_EQ(FilesIn(dir_), (TFiles{{"ugyfelek.dbf", "mentett ugyfelek.dbf"},
                                   {"ugyfelek.mdx", "mentett ugyfelek.mdx"},
                                   {"cikktorzs.dbf", "most cikktorzs.dbf"},
                                   {"cikktorzs.mdx", "mentett cikktorzs.mdx"},
                                   {"cikktorzs.dbf.rwj", "R c\td\t\n"},
                                   {"cikktorzs.szamla.rwj.tmp", "tárolás"},
                                   {"cikktorzs.torles.rwj", "törlés"},
                                   {"mszkifej.dbf.rwp", "mszkifej_1.dbf\n"},
                                   {"ugyfelek.dbf.bak", "nem napló"}}));
}

// A backup whose unpacked tables would not fit on the disk, one that is missing, damaged or
// holds no table, and one whose table is a link: refused with the reason and what to do,
// before anything is replaced.
TEST_F(TableRestoreTest, WhatCannotBeRestoredWholeIsRefusedBeforeAnythingChanges) {
  PutBytes(dir_ / "ugyfelek.dbf", std::string(300000, 'u'));
  PutBytes(dir_ / "cikktorzs.dbf", "most");
  fs::create_directories(dir_ / "csomag");
  PutBytes(dir_ / "csomag" / "ugyfelek.dbf", std::string(300000, 'x'));
  PutBytes(dir_ / "csomag" / "leiras.txt", "nem tábla");
  fs::create_symlink(dir_ / "ugyfelek.dbf", dir_ / "csomag" / "cikktorzs.dbf");
  PackTar(dir_ / "csomag", dir_ / "mentes" / "nagy.tar.gz", {"ugyfelek.dbf"});
  PackTar(dir_ / "csomag", dir_ / "mentes" / "ures.tar.gz", {"leiras.txt"});
  PackTar(dir_ / "csomag", dir_ / "mentes" / "link.tar.gz", {"ugyfelek.dbf", "cikktorzs.dbf"});
  const std::string whole = BytesOf(dir_ / "mentes" / "nagy.tar.gz");
  PutBytes(dir_ / "mentes" / "csonka.tar.gz", whole.substr(0, whole.size() / 2));
  PutBytes(dir_ / "mentes" / "nemgzip.tar.gz", "ez nem mentés");
  struct Case {
    const char* name;
    int64_t freeBytes;
    std::vector<std::string> said;
  } cases[] = {
      {"nagy",
       200000,
       {"Nincs elég hely a lemezen a visszatöltéshez, ezért semmi sem változott", "0,2 MB szabad",
        "Szabadítson fel helyet"}},
      {"nincs", -1, {"Nincs ilyen mentés: " + (dir_ / "mentes" / "nincs.tar.gz").string()}},
      {"ures", -1, {"A mentésben nincs tábla"}},
      {"link", -1, {"A mentésben a(z) cikktorzs.dbf nem közönséges fájl; semmit sem töltöttem vissza."}},
      {"csonka", -1, {"sérült vagy nem olvasható végig; semmit sem töltöttem vissza"}},
      {"nemgzip", -1, {"sérült vagy nem olvasható végig; semmit sem töltöttem vissza"}},
      {"../ugyfelek", -1, {"nem tartalmazhat / jelet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFiles before = TreeOf(dir_);
    const std::string refused = Refused(c.name, c.freeBytes);
    for (const std::string& part : c.said) EXPECT_NE(refused.find(part), std::string::npos) << refused;
    EXPECT_EQ(TreeOf(dir_), before);
  }
  // With the room, the large one goes through.
  EXPECT_EQ(Restore("nagy", 400000).in, (std::vector<std::string>{"ugyfelek.dbf"}));
}

// Archives of every tar format the system's tar writes (long names, pax records) restore the
// same tables; names with a folder, "." or links of their own are never taken.
TEST_F(TableRestoreTest, EveryTarFormatRestoresItsTablesAndNothingElse) {
  const std::string longName = std::string(120, 'h') + ".dbf";
  fs::create_directories(dir_ / "csomag" / "al");
  const TFiles tables = {{"ugyfelek.dbf", "mentett ugyfelek"}, {"Naptar1.DBT", "mentett naptár"}, {longName, "hosszú"}};
  for (const auto& [name, bytes] : tables) PutBytes(dir_ / "csomag" / name, bytes);
  PutBytes(dir_ / "csomag" / "al" / "cikktorzs.dbf", "mappában");
  for (const char* format : {"gnu", "ustar", "posix", "oldgnu"}) {
    SCOPED_TRACE(format);
    for (const auto& [name, bytes] : FilesIn(dir_))
      if (name != "mentes") fs::remove(dir_ / name);
    std::vector<std::string> names = {"ugyfelek.dbf", "Naptar1.DBT", "al/cikktorzs.dbf", "./al/cikktorzs.dbf"};
    if (std::string(format) != "ustar") names.push_back(longName);  // ustar cannot name it
    PackTar(dir_ / "csomag", dir_ / "mentes" / (std::string(format) + ".tar.gz"), names,
            {std::string("--format=") + format});
    Restore(format);
    TFiles expected = tables;
    if (std::string(format) == "ustar") expected.erase(longName);
    EXPECT_EQ(FilesIn(dir_), expected);
    EXPECT_FALSE(fs::exists(dir_ / "al"));
  }
}

// On a disk with too little room (a small file system of its own, where the test may mount
// one) the restore is refused before anything is replaced, by the room the system reports.
TEST_F(TableRestoreTest, OnADiskTooSmallForTheBackupNothingIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a file system of its own)";
  fs::create_directories(dir_ / "csomag");
  std::string noise(400000, '\0');
  std::mt19937 random(45);
  for (char& c : noise) c = char(random());
  PutBytes(dir_ / "csomag" / "ugyfelek.dbf", noise);
  PackTar(dir_ / "csomag", dir_ / "nagy.tar.gz", {"ugyfelek.dbf"});
  const std::string archive = BytesOf(dir_ / "nagy.tar.gz");
  const fs::path small = dir_ / "kicsi";
  fs::create_directories(small);
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(said[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kv-kicsi", small.c_str(), "tmpfs", 0, "size=512k") != 0)
      _exit(200);
    fs::create_directories(small / "mentes");
    PutBytes(small / "mentes" / "nagy.tar.gz", archive);
    PutBytes(small / "ugyfelek.dbf", "most");
    std::string text = "went through";
    try {
      TRestoreRequest request;
      request.folder = small.string();
      request.backupName = "nagy";
      RestoreBackup(request);
    } catch (const ERestoreRefused& refused) {
      text = refused.what();
    }
    const bool unchanged = BytesOf(small / "ugyfelek.dbf") == "most" && FilesIn(small).size() == 1;
    text = (unchanged ? "unchanged " : "changed ") + text;
    if (::write(said[1], text.data(), text.size()) != ssize_t(text.size())) _exit(201);
    _exit(0);
  }
  ::close(said[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(said[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 200) GTEST_SKIP() << "no file system of its own here";
  EXPECT_EQ(text.rfind("unchanged Nincs elég hely a lemezen a visszatöltéshez, ezért semmi sem változott", 0), 0u)
      << text;
}

// A co-worker who renames the unpacking folder while the restore fills it, and puts a link to
// a folder of theirs in its place, redirects nothing: the restore goes on through the folder
// it made, and nothing reaches theirs.
TEST_F(TableRestoreTest, AnUnpackingFolderSwappedMidwayRedirectsNothing) {
  fs::create_directories(dir_ / "csomag");
  for (const char* name : {"ugyfelek.dbf", "ugyfelek.mdx"})
    PutBytes(dir_ / "csomag" / name, std::string("mentett ") + name);
  PackTar(dir_ / "csomag", dir_ / "mentes" / "m1.tar.gz", {"ugyfelek.dbf", "ugyfelek.mdx"});
  fs::remove_all(dir_ / "csomag");
  PutBytes(dir_ / "ugyfelek.dbf", "most");
  const fs::path theirs = dir_ / "masik";
  fs::create_directories(theirs);
  PutBytes(theirs / "ugyfelek.mdx", "az övék");
  bool swapped = false;
  SetRestoreStepHook([&](const char* step) {
    if (swapped || std::string(step) != "stage") return;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().rfind(kRestoreStagePrefix, 0) == 0) {
        fs::rename(entry.path(), dir_ / "elvitt");
        fs::create_directory_symlink(theirs, entry.path());
        swapped = true;
        break;
      }
  });
  Restore("m1");
  SetRestoreStepHook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(TablesOf(dir_),
            (TFiles{{"ugyfelek.dbf", "mentett ugyfelek.dbf"}, {"ugyfelek.mdx", "mentett ugyfelek.mdx"}}));
  EXPECT_EQ(FilesIn(theirs), (TFiles{{"ugyfelek.mdx", "az övék"}}));
  EXPECT_EQ(FilesIn(AsideFolder()), (TFiles{{"ugyfelek.dbf", "most"}}));
}

// A journal that names anything but the folder's own files (a path, a name of another kind,
// a folder outside) is refused whole: nothing of it is carried out.
TEST_F(TableRestoreTest, AJournalNamingMoreThanTheFoldersOwnFilesIsRefused) {
  PutBytes(dir_ / "ugyfelek.dbf", "most");
  fs::create_directories(dir_ / ".visszatoltes-abc123");
  PutBytes(dir_ / ".visszatoltes-abc123" / "ugyfelek.dbf", "uj");
  const std::string head = "kelvaran-visszatoltes 1\nbackup m1\n";
  const std::string stage = "stage .visszatoltes-abc123\n";
  const std::string aside = "aside mentes/visszatoltes-elott-20250314-103000\n";
  const std::vector<std::string> journals = {
      head + stage + aside + "in ../ugyfelek.dbf\n",
      head + stage + aside + "in ugyfelek.dbf\nout .bashrc\n",
      head + stage + aside + "in ugyfelek.dbf\nout ugyfelek.exe\n",
      head + "stage ../../tmp\n" + aside + "in ugyfelek.dbf\n",
      head + stage + "aside /tmp/x\n" + "in ugyfelek.dbf\n",
      head + stage + "aside mentes/../../x\n" + "in ugyfelek.dbf\n",
      "mas-program 1\n" + std::string("backup m1\n") + stage + aside + "in ugyfelek.dbf\n",
      head + stage + aside,                      // nothing to bring in
      head + stage + aside + "in ugyfelek.dbf",  // cut short
  };
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    PutBytes(dir_ / kRestoreJournalName, journal);
    const TFiles before = TreeOf(dir_);
    try {
      SettleInterruptedRestore(dir_.string());
      ADD_FAILURE() << "settled";
    } catch (const ERestoreRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find("semmit sem változtattam"), std::string::npos) << refused.what();
    }
    EXPECT_EQ(TreeOf(dir_), before);
  }
  // Its staged file a link: refused as well.
  fs::remove(dir_ / ".visszatoltes-abc123" / "ugyfelek.dbf");
  fs::create_symlink(dir_ / "kint.dbf", dir_ / ".visszatoltes-abc123" / "ugyfelek.dbf");
  PutBytes(dir_ / kRestoreJournalName, head + stage + aside + "in ugyfelek.dbf\n");
  EXPECT_THROW(SettleInterruptedRestore(dir_.string()), ERestoreRefused);
  EXPECT_EQ(BytesOf(dir_ / "ugyfelek.dbf"), "most");
}

// Killed at each of its changes (a child process stopped at its n-th step), a restore leaves
// the old set whole; once its journal is on disk, the next run (the next restore, or the
// program's start) completes it, says so, and keeps every replaced file aside.
TEST_F(TableRestoreTest, KilledAtEveryChangeTheNextRunLeavesTheOldOrTheNewSetWhole) {
  const TFiles old = {{"ugyfelek.dbf", "régi ügyfelek"},
                      {"ugyfelek.mdx", "régi index"},
                      {"ugyfelek.dbt", "régi memó"},
                      {"cikktorzs.dbf", "régi cikkek"},
                      {"System.DBF", "régi beállítás"}};
  const TFiles backedUp = {{"ugyfelek.dbf", "mentett ügyfelek"},
                           {"ugyfelek.mdx", "mentett index"},
                           {"cikktorzs.dbf", "mentett cikkek"},
                           {"System.DBF", "mentett beállítás"}};
  fs::create_directories(dir_ / "csomag");
  for (const auto& [name, bytes] : backedUp) PutBytes(dir_ / "csomag" / name, bytes);
  PackTar(dir_ / "csomag", dir_ / "mentes" / "m1.tar.gz",
          {"ugyfelek.dbf", "ugyfelek.mdx", "cikktorzs.dbf", "System.DBF"});
  fs::remove_all(dir_ / "csomag");
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "mentes") fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(dir_ / "mentes"))
      if (entry.is_directory()) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : old) PutBytes(dir_ / name, bytes);
    PutBytes(dir_ / "ugyfelek.dbf.rwj", "R x\ty\t\n");
  };
  // The steps of a whole run.
  reset();
  std::vector<std::string> steps;
  SetRestoreStepHook([&](const char* step) { steps.push_back(step); });
  Restore("m1");
  SetRestoreStepHook(nullptr);
  ASSERT_GE(steps.size(), 12u);
  for (const char* step :
       {"stage-folder", "stage", "journal-written", "journal", "aside", "in", "journal-removed", "stage-removed"})
    EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;

  // The backup has no memo file of the customers: the present one goes aside with its table.
  TFiles expectedAside = old;
  expectedAside["ugyfelek.dbf.rwj"] = "R x\ty\t\n";
  for (size_t kill = 1; kill <= steps.size(); ++kill) {
    // The next run is the next restore or the program's start, by turns.
    for (const bool nextIsProgram : {kill % 2 == 0}) {
      SCOPED_TRACE("killed at step " + std::to_string(kill) + " (" + steps[kill - 1] + ")" +
                   (nextIsProgram ? ", completed at the program's start" : ", completed by the next restore"));
      reset();
      const pid_t child = fork();
      if (child == 0) {
        size_t at = 0;
        SetRestoreStepHook([&](const char*) {
          if (++at == kill) ::raise(SIGKILL);
        });
        try {
          Restore("m1");
        } catch (...) {
          _exit(3);
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      const bool committed = fs::exists(dir_ / kRestoreJournalName);
      // Past its journal's removal the swap was done; before its writing it never began:
      // the old set as it was, the journal of its table with it.
      const bool done = !committed && TablesOf(dir_) == backedUp;
      if (!committed && !done) {
        EXPECT_EQ(TablesOf(dir_), old);
        EXPECT_TRUE(fs::exists(dir_ / "ugyfelek.dbf.rwj"));
      }
      TRestoreResult settled;
      if (nextIsProgram) {
        EXPECT_EQ(SettleInterruptedRestore(dir_.string(), &settled), committed);
        if (!committed && !done) continue;
      } else {
        settled = Restore("m1");
        EXPECT_EQ(settled.settledEarlier, committed);
      }
      if (committed) {
        EXPECT_EQ(settled.backupName, "m1");
        EXPECT_NE(RestoreSettledText(settled).find("Egy félbemaradt visszatöltést (m1 mentés) befejeztem"),
                  std::string::npos);
      }
      // The new set whole, every replaced file aside (in the killed run's folder), nothing of
      // the restore left once a restore has run again (the program leaves an empty unpacking
      // folder of a finished swap for it).
      EXPECT_EQ(TablesOf(dir_), backedUp);
      EXPECT_EQ(FilesIn(AsideFolder()), expectedAside);
      EXPECT_EQ(FilesIn(dir_).size(), backedUp.size());
      if (!(nextIsProgram && done)) {
        for (const auto& entry : fs::directory_iterator(dir_))
          EXPECT_TRUE(entry.path().filename() == "mentes" || entry.is_regular_file()) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace app
