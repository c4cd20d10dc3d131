// A backup ("Mentés") and invoice stores on other workstations, each on handles of its own as
// two workstations are: a store during a backup is refused with the reason (the backup holds
// the numbering lock a store needs), a store holds that lock until its lines are written, a
// backup does not start under a store under way, the backup window says when an invoice is
// being entered elsewhere, and the archive holds whole invoices. A backup whose program is
// killed leaves no archive under the backup's name.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"
#include "app/invoice/invoice_support.h"
#include "app/invoice/store_hold.h"
#include "app/main/mentes.h"
#include "app/main/routes.h"
#include "engine/file/engine_common.h"
#include "platform/process/process.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::Tszamlaimp1;

void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// One mark held on a table of another workstation's own handle.
class TOtherWorkstation {
 public:
  explicit TOtherWorkstation(const char* component) {
    table_ = &app::MakeTable("Teladasok", component, components_);
    table_->SetMasterSource(nullptr);
    table_->Open();
    mark_ = std::make_unique<app::TTableMark>(*table_, 0);
  }
  bool Held() const { return mark_->Held(); }

 private:
  app::TComponentOwner components_;
  dbf::TDbfTable* table_ = nullptr;
  std::unique_ptr<app::TTableMark> mark_;
};

class BackupHoldTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    app::MainRoutes().HoldInvoiceStores = app::HoldInvoiceStores;
    app::MainRoutes().InvoiceEnteredElsewhere = app::InvoiceEnteredElsewhere;
    app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
  }
  void TearDown() override {
    app::MainRoutes().HoldInvoiceStores = nullptr;
    app::MainRoutes().InvoiceEnteredElsewhere = nullptr;
    InvoiceTest::TearDown();
  }

  // Opens the backup window; `act` works on it while it is shown, then it is closed.
  void RunBackupForm(const std::function<void(app::Tmentes&)>& act) {
    OnModal("Tmentes", [&](QDialog& form) {
      act(static_cast<app::Tmentes&>(form));
      form.close();
    });
    app::ShowBackupForm();
  }
  static void StartBackup(app::Tmentes& form, const char* id) {
    form.findChild<QLineEdit*>("mentesnev")->setText(id);
    form.findChild<QPushButton*>("button2")->click();
  }

  // The invoice numbers and, per number, how many lines a folder's tables hold.
  static std::map<std::string, int> InvoicesIn(const fs::path& folder) {
    std::map<std::string, int> invoices;
    for (const char* file : {"mszkifej.dbf", "mktet.dbf"}) {
      dbf::TDbfTable table;
      table.SetFilePath(folder.string() + "/");
      table.SetTableName(file);
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) {
        const std::string number = table.FieldByName("KOD")->AsString();
        if (std::string(file) == "mszkifej.dbf")
          invoices.emplace(number, 0);
        else
          invoices[number] += 1;
      }
      table.Close();
    }
    return invoices;
  }
};

// While the backup script runs, another workstation stores a new invoice: it is refused with
// the reason and stays open; the archive holds the invoices as they were, each with all its
// lines, and after the backup the same invoice is stored.
TEST_F(BackupHoldTest, AStoreDuringABackupIsRefusedAndTheArchiveHoldsWholeInvoices) {
  AppendRows("Teladasok", "table1",
             {{{"KOD", "2010-00001"},
               {"DATUM", "2010.03.01"},
               {"TELJ_DAT", "2010.03.01"},
               {"FIZ_HAT", "2010.03.01"},
               {"FIZMOD", "Átutalás"}}});
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "egy"}, {"KESZLET", "1"}},
              {{"KOD", "2010-00001"}, {"NEV", "kettő"}, {"KESZLET", "1"}}});
  // The backup waits until the store elsewhere has been tried, then archives as delivered.
  WriteText(dir_ / "mentes.sh",
            "i=0; while [ ! -f ./mentes/tovabb ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                app::BackupScriptText("."));
  StartForms();
  Teladasok other;
  other.NumberingWaitMs = 50;
  int shown = 0;
  std::vector<std::string> errorsDuringBackup;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    if (++shown == 1) {
      AddLine(Entry(form), "új");
      Done(Entry(form));
    } else {
      Discard(Entry(form));  // refused: the entry form opened again on the entry
    }
  });
  RunBackupForm([&](app::Tmentes& form) {
    QTimer::singleShot(50, &form, [&] {
      EXPECT_TRUE(form.Running());
      other.BitBtn2Click();
      errorsDuringBackup = dialogs_.Texts("error");
      WriteText(dir_ / "mentes" / "tovabb", "");
    });
    StartBackup(form, "m1");
  });
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(errorsDuringBackup.size(), 1u);
  EXPECT_EQ(errorsDuringBackup[0].rfind(Teladasok::NotStoredText, 0), 0u) << errorsDuringBackup[0];
  EXPECT_NE(errorsDuringBackup[0].find("adatmentést készítenek"), std::string::npos) << errorsDuringBackup[0];
  EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{app::BackupDoneText}));

  const fs::path out = dir_ / "ki";
  fs::create_directories(out);
  platform::TProcess tar;
  tar.Executable = platform::SystemProgram("tar");
  tar.Parameters = {"-xzf", (dir_ / "mentes" / "m1.tar.gz").string(), "-C", out.string()};
  tar.WaitOnExit = true;
  ASSERT_TRUE(tar.Execute());
  ASSERT_EQ(tar.ExitCode(), 0);
  EXPECT_EQ(InvoicesIn(out), (std::map<std::string, int>{{"2010-00001", 2}}));

  // Once the backup has ended, the store goes through.
  shown = 0;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    ++shown;
    AddLine(Entry(form), "új");
    Done(Entry(form));
  });
  other.BitBtn2Click();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(InvoicesIn(dir_), (std::map<std::string, int>{{"2010-00001", 2}, {"2010-00002", 1}}));
}

// A store, new or changed, holds the numbering lock until its lines are written: a backup
// starting meanwhile cannot take it. Afterwards it is free.
TEST_F(BackupHoldTest, AStoreHoldsTheNumberingLockUntilItsLinesAreWritten) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "Javítja" : "Új számla");
    TearDown();
    SetUp();
    AppendRows("Teladasok", "table1",
               {{{"KOD", "2010-00001"},
                 {"DATUM", "2010.03.01"},
                 {"TELJ_DAT", "2010.03.01"},
                 {"FIZ_HAT", "2010.03.01"},
                 {"FIZMOD", "Átutalás"}}});
    AppendRows("Teladasok", "table2", {{{"KOD", "2010-00001"}, {"NEV", "régi"}, {"KESZLET", "1"}}});
    StartForms();
    Teladasok list;
    // Asked before the store's first write and after its last.
    std::vector<bool> heldByBackup;
    dbf::SetRewriteStepHook([&](const char* step) {
      if (std::strcmp(step, "store-journal-committed") == 0 || std::strcmp(step, "store-done") == 0)
        heldByBackup.push_back(app::HoldInvoiceStores(0) != nullptr);
    });
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      AddLine(Entry(form), "új");
      Done(Entry(form));
    });
    list.table1->Last();
    change ? list.BitBtn4Click() : list.BitBtn2Click();
    dbf::SetRewriteStepHook(nullptr);
    EXPECT_EQ(heldByBackup, std::vector<bool>(2, false));
    EXPECT_NE(app::HoldInvoiceStores(0), nullptr);
  }
}

// A store under way elsewhere: the backup does not start and says why. An invoice being
// entered elsewhere: the backup window says so, and the backup is made.
TEST_F(BackupHoldTest, TheBackupWindowTellsOfStoresAndEntriesElsewhere) {
  StartForms();
  struct Case {
    const char* name;
    const char* heldElsewhere;  // the component whose mark another workstation holds
    bool noteShown;
    std::string message;
  } cases[] = {{"nothing elsewhere", nullptr, false, app::BackupDoneText},
               {"a store under way", "table1", false, app::BackupStoreElsewhereText},
               {"an invoice being entered", "table3", true, app::BackupDoneText}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "mentes");
    dialogs_.Clear();
    std::unique_ptr<TOtherWorkstation> other;
    if (c.heldElsewhere) {
      other = std::make_unique<TOtherWorkstation>(c.heldElsewhere);
      ASSERT_TRUE(other->Held());
    }
    bool noteShown = false;
    std::string note;
    RunBackupForm([&](app::Tmentes& form) {
      form.StoreWaitMs = 50;
      auto* label = form.findChild<QLabel*>("masikhely");
      noteShown = label->isVisibleTo(&form);
      note = label->text().toStdString();
      StartBackup(form, "m1");
    });
    EXPECT_EQ(noteShown, c.noteShown);
    EXPECT_EQ(note, app::EntryElsewhereNote);
    EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{c.message}));
    EXPECT_EQ(fs::exists(dir_ / "mentes" / "m1.tar.gz"), c.message == app::BackupDoneText);
  }
}

// The backup of the test below, in a program of its own (this test program started again):
// it runs the backup "m1" in the folder it is given, answering "Igen" to replacing it.
TEST_F(BackupHoldTest, DISABLED_ABackupInAProgramOfItsOwn) {
  const char* folder = std::getenv("KV_BACKUP_FOLDER");
  ASSERT_TRUE(folder && *folder);
  const std::string base = std::string(folder) + "/";
  dbf::SetBasePathFunction([base] { return base; });
  fs::current_path(folder);
  dialogs_.QueueAnswer(platform::mrYes);
  RunBackupForm([](app::Tmentes& form) { StartBackup(form, "m1"); });
}

// The program running a backup is killed while its script runs: its hold on the invoices goes
// with it (another workstation stores an invoice meanwhile), the script runs to its end, and
// no archive takes the backup's name; the day's earlier backup of that name stays as it was.
TEST_F(BackupHoldTest, ABackupWhoseProgramIsKilledLeavesNoArchiveUnderItsName) {
  fs::create_directories(dir_ / "mentes");
  WriteText(dir_ / "mentes" / "m1.tar.gz", "a nap korábbi mentése");
  WriteText(dir_ / "mentes_valodi.sh", app::BackupScriptText("."));
  // The script says when it runs, waits to be let go, runs the delivered one and says how it ended.
  WriteText(dir_ / "mentes.sh",
            "echo > ./fut\n"
            "i=0; while [ ! -f ./tovabb ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
            "sh ./mentes_valodi.sh \"$1\"; echo $? > ./kesz\n");
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("KV_BACKUP_FOLDER", QString::fromStdString(dir_.string()));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(
      QCoreApplication::applicationFilePath(),
      {"--gtest_filter=BackupHoldTest.DISABLED_ABackupInAProgramOfItsOwn", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(program.waitForStarted(10000));
  const auto waitFor = [](const fs::path& file) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
  };
  ASSERT_TRUE(waitFor(dir_ / "fut")) << "the backup did not start";
  EXPECT_EQ(app::HoldInvoiceStores(0), nullptr) << "the backup holds the invoices while its script runs";

  const qint64 killed = program.processId();
  program.kill();
  ASSERT_TRUE(program.waitForFinished(10000));
  // What its own fixture made goes too: it never tore down.
  fs::remove_all(fs::temp_directory_path() /
                 ("kv-invoice-" + std::to_string(killed) + "-DISABLED_ABackupInAProgramOfItsOwn"));
  // The hold went with the program: another workstation stores an invoice now.
  {
    auto store = app::HoldInvoiceStores(0);
    ASSERT_NE(store, nullptr);
    AppendRows("Teladasok", "table1", {{{"KOD", "2010-00007"}, {"DATUM", "2010.03.02"}}});
  }
  WriteText(dir_ / "tovabb", "");
  ASSERT_TRUE(waitFor(dir_ / "kesz")) << "the script did not end";
  std::stringstream ended;
  ended << std::ifstream(dir_ / "kesz").rdbuf();
  EXPECT_EQ(ended.str(), "0\n");  // the script itself did its part
  std::stringstream kept;
  kept << std::ifstream(dir_ / "mentes" / "m1.tar.gz").rdbuf();
  EXPECT_TRUE(kept.str() == "a nap korábbi mentése") << "the day's earlier backup was replaced";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "mentes"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace invoice_test
