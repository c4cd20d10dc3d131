// The clearing of the invoices is whole or not begun. It is killed at each of its writes (its
// journal's among them), each kill in a child forked for it from the tables as they were; the
// next opener then finds every invoice as it was or every invoice table empty, and says which.
// A completion killed in its turn, and completed again, ends the same. A journal that is
// damaged, foreign or older than the tables is refused and left in place, and one that waits
// for a table held elsewhere keeps the invoices shut meanwhile.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/common/invoice_clearing.h"
#include "app/data/table_factory.h"
#include "app/main/routes.h"
#include "app/reports/list_reports.h"
#include "engine/file/engine_common.h"
#include "platform/report/report.h"
#include "tests/app/reports/reports_test_support.h"

namespace reports_test {
namespace {

namespace fs = std::filesystem;
using app::TClearingSettlement;
using TFiles = std::map<std::string, std::string>;  // file name -> bytes

constexpr const char* kJournal = "mszkifej.torles.rwj";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The journal's text with its seal made anew for what stands before it (FNV-1a 64), so that
// only the checks behind the seal can find what was changed.
std::string Resealed(const std::string& text) {
  const size_t end = text.rfind("\nZ\t");
  const std::string body = text.substr(0, end + 1);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char seal[64];
  std::snprintf(seal, sizeof seal, "Z\t%zu\t%016llX\n", size_t(std::count(body.begin(), body.end(), '\n')),
                static_cast<unsigned long long>(hash));
  return body + seal;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The steps a kill counts: every write of a table, memo or index file, and the journal's.
bool Counted(const char* step) {
  for (const char* counted : {"write", "clear-journal-created", "clear-journal-written", "clear-journal-committed"})
    if (std::strcmp(step, counted) == 0) return true;
  return false;
}

class InvoiceClearingTest : public ReportsTest {
 protected:
  void SetUp() override {
    // Over a hundred clearings and completions, each flushing its journal and folder: in memory
    // where the machine offers a folder there, the kills are the same.
    const char* tmp = std::getenv("TMPDIR");
    const std::string previous = tmp ? tmp : "";
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    ReportsTest::SetUp();
    if (tmp)
      ::setenv("TMPDIR", previous.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    StartProgram();
    app::MainRoutes().IssuedInvoicesReport = [] { app::IssuedInvoicesReport(); };
    platform::TfrReport::SetPreviewHook([this](platform::TfrReport& report, bool) {
      std::string text;
      for (const auto& page : report.PreparedPages()) text += page.Text().toStdString() + "\n";
      previews_.push_back(text);
    });
    AppendRows("Tadat", "tmszkifej", {{{"KOD", std::string("2010-00001")}}, {{"KOD", std::string("2010-00002")}}});
    AppendRows("Tadat", "tmktet",
               {{{"KOD", std::string("2010-00001")}, {"CIKKSZAM", std::string("A0001")}, {"KESZLET", 2.0}},
                {{"KOD", std::string("2010-00002")}, {"CIKKSZAM", std::string("A0002")}, {"KESZLET", 1.0}},
                {{"KOD", std::string("2010-00001")}, {"CIKKSZAM", std::string("A0003")}, {"KESZLET", 5.0}}});
    AppendRows("Tadat", "tmszkifej_deviza", {{{"KOD", std::string("2010-00001")}}});
    AppendRows("Tadat", "tmktet_deviza",
               {{{"KOD", std::string("2010-00001")}, {"CIKKSZAM", std::string("A0001")}, {"KESZLET", 3.0}}});
    before_ = Seen();
  }
  void TearDown() override {
    dbf::SetRewriteStepHook(nullptr);
    ReportsTest::TearDown();
  }

  // Every record of the four invoice tables, each as the text of its fields.
  std::map<std::string, std::vector<std::string>> Seen() {
    std::map<std::string, std::vector<std::string>> seen;
    for (const char* component : app::InvoiceClearingComponents) {
      app::TComponentOwner owner;
      dbf::TDbfTable& table = app::MakeTable("Tadat", component, owner);
      table.Open();
      std::vector<std::string>& records = seen[component];
      for (table.First(); !table.Eof(); table.Next()) {
        std::string record;
        for (platform::TField* field : table.Fields()) record += field->AsString() + "|";
        records.push_back(record);
      }
    }
    return seen;
  }
  static std::map<std::string, std::vector<std::string>> NoneSeen() {
    std::map<std::string, std::vector<std::string>> none;
    for (const char* component : app::InvoiceClearingComponents) none[component];
    return none;
  }

  // The files of the four tables and of the clearing's journal (without it: of the tables).
  TFiles Files(bool journal = true) const {
    TFiles files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (!journal && name.rfind(kJournal, 0) == 0) continue;
      for (const char* table : {"mktet.", "mktet_deviza.", "mszkifej.", "mszkifej_deviza."})
        if (name.rfind(table, 0) == 0) files[name] = ReadFile(entry.path());
    }
    return files;
  }
  void PutFiles(const TFiles& files) const {
    for (const auto& [name, bytes] : Files())
      if (!files.count(name)) fs::remove(dir_ / name);
    for (const auto& [name, bytes] : files) WriteFile(dir_ / name, bytes);
  }

  // Runs work in a child that is killed at its killAt-th counted step after `from` (nullptr:
  // from the start) and ends, reporting its steps, at `end`. Whether it was killed; the
  // steps of one that ended.
  bool KilledAt(int killAt, const char* from, const char* end, const std::function<void()>& work, int& steps) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(report[0]);
      int counted = 0;
      bool counting = from == nullptr;
      dbf::SetRewriteStepHook([&](const char* step) {
        if (from && std::strcmp(step, from) == 0) counting = true;
        if (!counting) return;
        if (std::strcmp(step, end) == 0) {
          if (::write(report[1], &counted, sizeof counted) != sizeof counted) _exit(4);
          _exit(0);
        }
        if (Counted(step) && ++counted == killAt) raise(SIGKILL);
      });
      work();
      _exit(3);
    }
    ::close(report[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    steps = 0;
    const bool reported = ::read(report[0], &steps, sizeof steps) == sizeof steps;
    ::close(report[0]);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported))
        << "the child failed: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return killed;
  }
  bool ClearingKilledAt(int killAt, int& steps) {
    return KilledAt(
        killAt, "clear-journal", "clear-done",
        [this] {
          dialogs_.QueueAnswer(platform::mrYes);
          app::ClearInvoices();
        },
        steps);
  }
  bool CompletionKilledAt(int killAt, int& steps) {
    return KilledAt(
        killAt, nullptr, "clear-settled", [] { app::SettleInvoiceClearing(); }, steps);
  }

  std::map<std::string, std::vector<std::string>> before_;
  std::vector<std::string> previews_;
};

TEST_F(InvoiceClearingTest, AClearingKilledAtAnyWriteLeavesEveryInvoiceOrNoneAndTheNextOpenerSaysWhich) {
  const auto started = std::chrono::steady_clock::now();
  const TFiles start = Files();
  int writes = 0, completed = 0;
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    PutFiles(start);
    int steps = 0;
    if (!ClearingKilledAt(killAt, steps)) {
      writes = steps;
      EXPECT_EQ(Seen(), NoneSeen());
      EXPECT_FALSE(app::InvoiceClearingJournalLies(dir_.string() + "/"));
      break;
    }
    // The next opener: a report at a few of the kills, the settling every opener runs at the others.
    dialogs_.Clear();
    previews_.clear();
    const bool byReport = killAt == 2 || killAt == 3 || killAt == 12;
    if (byReport) {
      app::IssuedInvoicesReport();
      ASSERT_EQ(previews_.size(), 1u);
      EXPECT_EQ(previews_[0].find("2010-00002") == std::string::npos, killAt > 2) << previews_[0];
    } else {
      app::ShowClearingSettlement(app::SettleInvoiceClearing());
    }
    ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
    EXPECT_TRUE(dialogs_.Texts("error").empty()) << dialogs_.Texts("error")[0];
    const std::string said = dialogs_.Texts("message")[0];
    if (killAt <= 2) {
      // The journal was made, or written but not put in place: nothing was emptied.
      EXPECT_NE(said.find("még mielőtt bármit törölt volna"), std::string::npos) << said;
      EXPECT_EQ(Seen(), before_);
    } else {
      EXPECT_NE(said.find("befejezte a törlést"), std::string::npos) << said;
      EXPECT_EQ(Seen(), NoneSeen());
      ++completed;
    }
    EXPECT_FALSE(app::InvoiceClearingJournalLies(dir_.string() + "/"));
  }
  ASSERT_GT(writes, 10);
  EXPECT_EQ(completed, writes - 2);

  // Killed right after its journal, the clearing leaves the completion all four tables to
  // empty: the completion, killed half-way through them, is completed again.
  PutFiles(start);
  int steps = 0;
  ASSERT_TRUE(ClearingKilledAt(3, steps));
  const TFiles journalled = Files();
  ASSERT_FALSE(CompletionKilledAt(0, steps));
  const int completionWrites = steps;
  ASSERT_GT(completionWrites, 4);
  PutFiles(journalled);
  ASSERT_TRUE(CompletionKilledAt(completionWrites / 2, steps));
  EXPECT_NE(Seen(), NoneSeen()) << "the completion was killed before it emptied anything";
  const TClearingSettlement again = app::SettleInvoiceClearing();
  EXPECT_EQ(again.Outcome, TClearingSettlement::Completed) << again.Detail;
  EXPECT_EQ(Seen(), NoneSeen());
  EXPECT_FALSE(app::InvoiceClearingJournalLies(dir_.string() + "/"));
  std::cerr << "[ clearing kill test ] " << writes << " writes, completion " << completionWrites << " writes, "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
}

TEST_F(InvoiceClearingTest, AJournalDamagedForeignOrOlderThanTheTablesIsRefusedLeftInPlaceAndKeepsTheInvoicesShut) {
  LeaveHalfCleared(0);
  const std::string genuine = ReadFile(dir_ / kJournal);
  const TFiles tables = Files(false);
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> journal;
    const char* reason;  // part of the reason given
  } cases[] = {
      {"cut short", [](const std::string& t) { return t.substr(0, t.size() / 2); }, "csonka"},
      {"a byte changed", [](const std::string& t) { return Replaced(t, "mktet.dbf", "mktet.dbx"); },
       "ellenőrző összeg"},
      {"another program's", [](const std::string& t) { return Resealed(Replaced(t, "KVTORLES\t1", "KVTORLES\t2")); },
       "nem ennek"},
      {"another table", [](const std::string& t) { return Resealed(Replaced(t, "T\tmktet.dbf", "T\tugyfelek.dbf")); },
       "más táblákat"},
      {"a path", [](const std::string& t) { return Resealed(Replaced(t, "T\tmktet.dbf", "T\t../mktet.dbf")); },
       "más táblákat"},
      {"a table left out", [](const std::string& t) { return Resealed(Replaced(t, "T\tmktet_deviza.dbf\t1\n", "")); },
       "más táblákat"},
      {"a line that is no line",
       [](const std::string& t) { return Resealed(Replaced(t, "T\tmszkifej.dbf", "X\tY\nT\tmszkifej.dbf")); },
       "sora hibás"},
      {"fewer records before than the table holds",
       [](const std::string& t) { return Resealed(Replaced(t, "T\tmktet.dbf\t3", "T\tmktet.dbf\t2")); },
       "korábbi állapotról"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string planted = c.journal(genuine);
    WriteFile(dir_ / kJournal, planted);
    const TClearingSettlement settled = app::SettleInvoiceClearing();
    EXPECT_EQ(settled.Outcome, TClearingSettlement::Refused);
    EXPECT_NE(settled.Detail.find(c.reason), std::string::npos) << settled.Detail;
    EXPECT_TRUE(settled.Blocks());
    EXPECT_EQ(ReadFile(dir_ / kJournal), planted) << "the journal was not left in place";
    EXPECT_TRUE(Files(false) == tables) << "a refused journal changed the tables";
  }
  {
    SCOPED_TRACE("a link at the journal's name");
    fs::remove(dir_ / kJournal);
    WriteFile(dir_ / "masutt.txt", genuine);
    fs::create_symlink(dir_ / "masutt.txt", dir_ / kJournal);
    const TClearingSettlement settled = app::SettleInvoiceClearing();
    EXPECT_EQ(settled.Outcome, TClearingSettlement::Refused);
    EXPECT_NE(settled.Detail.find("nem közönséges fájl"), std::string::npos) << settled.Detail;
    EXPECT_TRUE(fs::is_symlink(dir_ / kJournal));
  }

  // A report refuses while it stays, and says why and what to do.
  dialogs_.Clear();
  platform::RunGuarded([] { app::IssuedInvoicesReport(); });
  EXPECT_TRUE(previews_.empty());
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_NE(dialogs_.Texts("error")[0].find(std::string("(„") + kJournal + "”) sérült"), std::string::npos)
      << dialogs_.Texts("error")[0];
  EXPECT_EQ(Seen(), before_);

  // The clearing the user asks for replaces it: every table is emptied, and no journal stays.
  dialogs_.Clear();
  dialogs_.QueueAnswer(platform::mrYes);
  app::ClearInvoices();
  EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{app::ClearInvoicesDone});
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  EXPECT_EQ(Seen(), NoneSeen());
  EXPECT_FALSE(app::InvoiceClearingJournalLies(dir_.string() + "/"));
  EXPECT_TRUE(fs::exists(dir_ / "masutt.txt")) << "the link's target was written through";
}

// Completing needs the four tables alone: while another handle has one open, the journal
// waits, and neither a report nor the clearing reads the half-emptied tables as whole. Once
// it is closed, the next opener completes the clearing.
TEST_F(InvoiceClearingTest, WhileAnotherHandleHasATableOpenTheClearingWaitsAndNothingShowsTheInvoices) {
  LeaveHalfCleared(0);
  {
    app::TComponentOwner other;
    dbf::TDbfTable& open = app::MakeTable("Tadat", "tmktet_deviza", other);
    open.Open();
    const TClearingSettlement settled = app::SettleInvoiceClearing();
    EXPECT_EQ(settled.Outcome, TClearingSettlement::Waiting);
    EXPECT_NE(settled.Detail.find("mktet_deviza.dbf"), std::string::npos) << settled.Detail;
    EXPECT_TRUE(settled.Blocks());
    dialogs_.Clear();
    platform::RunGuarded([] { app::IssuedInvoicesReport(); });
    dialogs_.QueueAnswer(platform::mrYes);
    app::ClearInvoices();
    EXPECT_TRUE(previews_.empty());
    const std::vector<std::string> errors = dialogs_.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& error : errors)
      EXPECT_NE(error.find(app::InvoiceClearingWaitsText), std::string::npos) << error;
    EXPECT_TRUE(dialogs_.Texts("message").empty());
    EXPECT_EQ(Seen(), before_);
    EXPECT_TRUE(fs::exists(dir_ / kJournal));
  }
  dialogs_.Clear();
  app::IssuedInvoicesReport();
  ASSERT_EQ(previews_.size(), 1u);
  EXPECT_EQ(previews_[0].find("2010-0000"), std::string::npos) << previews_[0];
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte a törlést"), std::string::npos);
  EXPECT_EQ(Seen(), NoneSeen());
  EXPECT_FALSE(fs::exists(dir_ / kJournal));
}

}  // namespace
}  // namespace reports_test
