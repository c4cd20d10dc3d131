// An invoice is stored whole or not at all. The store of a new invoice and of a change,
// domestic and foreign-currency, is killed at each of its writes (its journal's among them):
// when the list's store reaches its first step, children are forked there one after the
// other, each going on with the store until the engine's step hook kills it at its n-th
// write. The tables each kill left are then opened as the next workstation would (in a
// folder of their own): every invoice is as it was before the store or as it is after it,
// its lines adding up to its header, and the list says what was done. A settling killed in
// its turn, and settled again, ends the same.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>

#include "app/common/invoice_store.h"
#include "app/data/table_factory.h"
#include "app/invoice/rules/invoice_rules.h"
#include "engine/file/engine_common.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::Tszamlaimp1;
using TFiles = std::map<std::string, std::string>;  // file name -> bytes

struct TKind {
  const char* name;
  bool foreign;
  bool change;        // "Javítja" on 2010-00001; otherwise "Új számla" (2010-00003)
  bool killSettling;  // the settling of one kill is killed at each of its writes too
};
constexpr TKind kKinds[] = {{"belföldi új", false, false, false},
                            {"belföldi módosítás", false, true, true},
                            {"devizás új", true, false, false},
                            {"devizás módosítás", true, true, false}};

const char* ListOf(const TKind& kind) { return kind.foreign ? "Teladasok_deviza" : "Teladasok"; }
const char* EntryOf(const TKind& kind) { return kind.foreign ? "Tszamlaimp1_deviza" : "Tszamlaimp1"; }
const app::TInvoiceSide& SideOf(const TKind& kind) {
  return kind.foreign ? app::ForeignInvoiceSide() : app::DomesticInvoiceSide();
}
std::string NumberOf(const TKind& kind) { return kind.change ? "2010-00001" : "2010-00003"; }

// One invoice as a reader finds it: every stored field of its header but the autoincrement,
// its note, and its lines likewise.
struct TInvoiceSeen {
  std::map<std::string, std::string> header;
  std::multiset<std::string> lines;
  int headers = 0;  // header records of the number
  bool operator==(const TInvoiceSeen&) const = default;
};
using TSeen = std::map<std::string, TInvoiceSeen>;

std::string Flat(const app::TRecordImage& image) {
  std::string text;
  for (const auto& [name, bytes] : image.Fields) text += name + "=" + platform::TrimTrailingBlanks(bytes) + "|";
  return text;
}

// The steps a kill counts: every write of a table, memo or index file, and the journal's.
bool Counted(const char* step) {
  for (const char* counted : {"write", "store-journal-created", "store-journal-written", "store-journal-committed"})
    if (std::strcmp(step, counted) == 0) return true;
  return false;
}

// What the process the step hook runs in is doing.
struct THookState {
  enum TRole { Parent, StoreChild, SettleChild };
  TRole role = Parent;
  bool checking = false;          // the parent reads a kill's tables: none of its steps count
  int killAt = 0;                 // a child is killed at this counted step (0: never)
  int steps = 0;                  // counted steps of the child so far
  int report = -1;                // a child that ends whole writes its count here
  std::function<void()> atStore;  // the parent's work when its store reaches its journal
};

class StoreKillTest : public InvoiceTest {
 protected:
  void SetUp() override {
    // Hundreds of stores and settlings, each flushing its journal: in memory where the
    // machine offers a folder there, the kills are the same.
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) tempRoot_ = "/dev/shm";
    InvoiceTest::SetUp();
    dbf::SetRewriteStepHook([this](const char* step) { Step(step); });
  }
  void TearDown() override {
    dbf::SetRewriteStepHook(nullptr);
    InvoiceTest::TearDown();
  }

  void Step(const char* step) {
    THookState& s = hook_;
    if (s.role != THookState::Parent) {
      const char* end = s.role == THookState::StoreChild ? "store-done" : "store-settled";
      if (std::strcmp(step, end) == 0) {
        if (::write(s.report, &s.steps, sizeof s.steps) != sizeof s.steps) _exit(4);
        _exit(0);
      }
      if (Counted(step) && ++s.steps == s.killAt) raise(SIGKILL);
      return;
    }
    if (!s.checking && s.atStore && std::strcmp(step, "store-journal") == 0) {
      const auto work = std::move(s.atStore);
      s.atStore = nullptr;
      work();
    }
  }

  // Forks a child that goes on as `role` until killed at its killAt-th counted step;
  // true in the child. In the parent: whether it was killed, and the steps of one that ended.
  bool Fork(THookState::TRole role, int killAt, bool& killed, int& steps) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::close(report[0]);
      hook_.role = role;
      hook_.killAt = killAt;
      hook_.steps = 0;
      hook_.report = report[1];
      hook_.checking = false;
      return true;
    }
    ::close(report[1]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    steps = 0;
    const bool reported = ::read(report[0], &steps, sizeof steps) == sizeof steps;
    ::close(report[0]);
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported))
        << "the child failed: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
  }

  // The entry of each store: a new invoice of two lines, or a change of 2010-00001 that
  // raises a quantity and adds a line.
  void ScriptEntry(const TKind& kind) {
    OnModal(EntryOf(kind), [this, kind](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      if (kind.foreign) (*SideOf(kind).Instance)->table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
      if (kind.change) {
        SetRow(entry, 1, {{"KESZLET", "3"}});
        AddLine(entry, "Új tétel");
      } else {
        AddLine(entry, "Első");
        AddLine(entry, "Második");
        SetRow(entry, 2, {{"AFA", "25"}});
      }
      Done(entry);
    });
  }

  // The files of a kind's two tables and of their journal in a folder.
  static TFiles FilesOf(const fs::path& folder, const TKind& kind) {
    const std::string headers = kind.foreign ? "mszkifej_deviza." : "mszkifej.";
    const std::string lines = kind.foreign ? "mktet_deviza." : "mktet.";
    TFiles files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(headers, 0) != 0 && name.rfind(lines, 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // Writes the files into the folder in place (handles open on them see the new bytes), and
  // removes those of the kind that are not among them.
  static void PutFiles(const fs::path& folder, const TKind& kind, const TFiles& files) {
    for (const auto& [name, bytes] : FilesOf(folder, kind))
      if (!files.count(name)) fs::remove(folder / name);
    for (const auto& [name, bytes] : files) std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Every invoice of a kind in the tables ".\" names now, each checked: its header totals are
  // those of its stored lines.
  static TSeen Seen(const TKind& kind) {
    TSeen seen;
    app::TComponentOwner owner;
    dbf::TDbfTable& headers = app::MakeTable(ListOf(kind), "table1", owner);
    dbf::TDbfTable& lines = app::MakeTable(ListOf(kind), "table2", owner);
    lines.SetMasterSource(nullptr);
    headers.Open();
    lines.Open();
    for (headers.First(); !headers.Eof(); headers.Next()) {
      const std::string number = Field(headers, "KOD");
      TInvoiceSeen& invoice = seen[number];
      ++invoice.headers;
      const app::TRecordImage image = app::RecordImageOf(headers);
      for (const auto& [name, bytes] : image.Fields) invoice.header[name] = bytes;
      for (const auto& [name, text] : image.Memos) invoice.header[name] = text;
      const app::TInvoiceTotals totals =
          app::ComputeTotals(app::LinesOf(lines, number), app::HeaderRules(headers, kind.foreign, false));
      EXPECT_NEAR(headers.FieldByName("MINDOSSZESEN")->AsFloat(), totals.gross.ToDouble(), 0.001)
          << number << ": its lines do not add up to its header";
      EXPECT_NEAR(headers.FieldByName("SZAMLFT")->AsFloat(), totals.net.ToDouble(), 0.5)
          << number << ": its lines do not add up to its header";
    }
    lines.SetIndexName("");
    for (lines.First(); !lines.Eof(); lines.Next())
      seen[Field(lines, "KOD")].lines.insert(Flat(app::RecordImageOf(lines)));
    return seen;
  }

  // Settles the files a kill left as the next workstation would, in a folder of their own;
  // the settling and what the tables then hold.
  std::pair<app::TStoreSettlement, TSeen> SettleApart(const TKind& kind, const TFiles& left) {
    const fs::path apart = dir_ / "apart";
    fs::remove_all(apart);
    fs::create_directories(apart);
    PutFiles(apart, kind, left);
    const std::string base = apart.string() + "/";
    dbf::SetBasePathFunction([base] { return base; });
    hook_.checking = true;
    std::pair<app::TStoreSettlement, TSeen> result;
    result.first = app::SettleInvoiceStoreLocked(ListOf(kind), 0);
    result.second = Seen(kind);
    EXPECT_FALSE(app::InvoiceStoreJournalLies(base, ListOf(kind))) << "the journal stayed";
    hook_.checking = false;
    const std::string home = dir_.string() + "/";
    dbf::SetBasePathFunction([home] { return home; });
    return result;
  }

  THookState hook_;
};

TEST_F(StoreKillTest, AStoreKilledAtAnyWriteLeavesEveryInvoiceAsBeforeOrAsAfterAndTheListSaysIt) {
  const auto started = std::chrono::steady_clock::now();
  StoreTwoInvoices();
  StartForms();
  for (const TKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScriptEntry(kind);
    const TSeen before = Seen(kind);
    TSeen after;
    int writes = 0;
    std::map<int, TFiles> kept;      // what some kills left, for the list to open afterwards
    std::map<int, TSeen> completed;  // what the settling of each kill after the commit left

    hook_.atStore = [&] {
      // The tables as the store found them, put back before each child goes on from here.
      const TFiles start = FilesOf(dir_, kind);
      for (int killAt = 1;; ++killAt) {
        PutFiles(dir_, kind, start);
        bool killed = false;
        int steps = 0;
        if (Fork(THookState::StoreChild, killAt, killed, steps)) return;  // the child stores on
        const TFiles left = FilesOf(dir_, kind);
        const auto [settled, seen] = SettleApart(kind, left);
        if (!killed) {
          writes = steps;
          after = seen;
          EXPECT_EQ(settled.Outcome, app::TStoreSettlement::Nothing);
          break;
        }
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        if (killAt <= 2) {
          // The journal was made, or written but not put in place: nothing was stored.
          EXPECT_EQ(settled.Outcome, app::TStoreSettlement::Discarded);
          EXPECT_EQ(seen, before);
        } else {
          EXPECT_EQ(settled.Outcome, app::TStoreSettlement::Completed) << settled.Detail;
          EXPECT_EQ(settled.Number, NumberOf(kind));
          completed[killAt] = seen;
        }
        if (killAt == 2 || killAt == 3 || killAt == 9) kept[killAt] = left;
        if (kind.killSettling && killAt == 4) {
          // Killed at its first table write, the settling does the whole store: killed in
          // its turn at each of its writes, and settled again, it ends the same.
          for (int settleAt = 1;; ++settleAt) {
            const fs::path apart = dir_ / "apart";
            fs::remove_all(apart);
            fs::create_directories(apart);
            PutFiles(apart, kind, left);
            const std::string base = apart.string() + "/";
            dbf::SetBasePathFunction([base] { return base; });
            bool settleKilled = false;
            if (Fork(THookState::SettleChild, settleAt, settleKilled, steps)) {
              app::SettleInvoiceStoreLocked(ListOf(kind), 0);
              _exit(3);
            }
            const std::string home = dir_.string() + "/";
            dbf::SetBasePathFunction([home] { return home; });
            const auto [again, seenAgain] = SettleApart(kind, FilesOf(apart, kind));
            EXPECT_EQ(seenAgain, seen) << "settling killed at write " << settleAt;
            EXPECT_EQ(again.Outcome, settleKilled ? app::TStoreSettlement::Completed : app::TStoreSettlement::Nothing)
                << "settling killed at write " << settleAt << ": " << again.Detail;
            if (!settleKilled) break;
          }
        }
      }
      PutFiles(dir_, kind, start);
    };
    {
      Teladasok list(SideOf(kind));
      if (kind.change) {
        ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(NumberOf(kind)), 0));
        list.BitBtn4Click();
      } else {
        list.BitBtn2Click();
      }
      if (hook_.role != THookState::Parent) _exit(3);  // a child whose store did not end
    }
    ASSERT_GT(writes, 10);
    // Every kill after the commit was completed to the state the whole store leaves, which
    // is also what the list's own store left.
    for (const auto& [killAt, seen] : completed) EXPECT_EQ(seen, after) << "killed at write " << killAt;
    EXPECT_EQ(completed.size(), size_t(writes - 2));
    EXPECT_EQ(Seen(kind), after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.at(NumberOf(kind)).lines.size(), kind.change ? 3u : 2u);
    std::cerr << "[ " << kind.name << " ] " << writes << " writes\n";

    // The list opened on what a kill left says what it did.
    const TFiles stored = FilesOf(dir_, kind);
    for (const auto& [killAt, left] : kept) {
      SCOPED_TRACE("the list opened after a kill at write " + std::to_string(killAt));
      PutFiles(dir_, kind, left);
      dialogs_.Clear();
      { Teladasok list(SideOf(kind)); }
      const std::vector<std::string> said = dialogs_.Texts("message");
      ASSERT_EQ(said.size(), 1u);
      if (killAt == 2) {
        EXPECT_NE(said[0].find("mielőtt bármit a táblákba írt volna"), std::string::npos) << said[0];
      } else {
        EXPECT_NE(said[0].find(NumberOf(kind) + " számú számla tárolása korábban félbeszakadt"), std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find("befejezte"), std::string::npos) << said[0];
      }
    }
    PutFiles(dir_, kind, stored);
  }
  std::cerr << "[ kill test ] " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
}

}  // namespace
}  // namespace invoice_test
