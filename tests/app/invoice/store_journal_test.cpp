// What is left of a store that ended half-way, and who settles it: a journal that is damaged
// or not this folder's is refused and left in place, and no invoice is stored meanwhile; a
// list opened before the kill settles the store before it takes an invoice or stores one;
// a store that cannot be completed is undone; a backup settles it before it archives.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "app/common/invoice_store.h"
#include "app/data/table_factory.h"
#include "app/invoice/store_hold.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::TStoreSettlement;
using app::Tszamlaimp1;

constexpr const char* kJournal = "mszkifej.szamla.rwj";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The journal's text with its end made anew for what stands before it (FNV-1a 64), so that
// only the checks behind the end can find what was changed.
std::string Resealed(const std::string& text) {
  const size_t end = text.rfind("\nZ\t");
  const std::string body = text.substr(0, end + 1);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "Z\t%zu\t%016llX\n", size_t(std::count(body.begin(), body.end(), '\n')),
                static_cast<unsigned long long>(hash));
  return body + tail;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class StoreJournalTest : public InvoiceTest {
 protected:
  // The domestic store of a change of 2010-00001 (a quantity raised, a line added) or of a
  // new invoice (two lines), run by a list of its own in a child that is killed at the
  // killAt-th write of the store (its journal's steps counted first: 3 is the journal in
  // place, before any table write).
  void LeaveHalfStored(bool change, int killAt) {
    OnModal("Tszamlaimp1", [this, change](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      if (change) {
        SetRow(entry, 1, {{"KESZLET", "3"}});
        AddLine(entry, "Új tétel");
      } else {
        AddLine(entry, "Első");
        AddLine(entry, "Második");
      }
      Done(entry);
    });
    const pid_t child = fork();
    if (child == 0) {
      int writes = 0;
      bool storing = false;
      dbf::SetRewriteStepHook([&](const char* step) {
        if (std::strcmp(step, "store-journal") == 0) storing = true;
        const bool counted = std::strcmp(step, "write") == 0 || std::strncmp(step, "store-journal-", 14) == 0;
        if (storing && counted && ++writes == killAt) raise(SIGKILL);
      });
      try {
        Teladasok list;
        if (change) {
          if (!list.table1->Locate("KOD", platform::Value(std::string("2010-00001")), 0)) _exit(5);
          list.BitBtn4Click();
        } else {
          list.BitBtn2Click();
        }
      } catch (...) {
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the store was not killed";
    ASSERT_TRUE(fs::exists(dir_ / kJournal));
  }

  std::vector<std::string> LineNames(const std::string& invoice) {
    std::vector<std::string> names;
    for (const TRow& row : Rows("Teladasok", "table2", {"KOD", "NEV"}))
      if (row.at("KOD") == invoice) names.push_back(row.at("NEV"));
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Numbers() {
    std::vector<std::string> numbers;
    for (const TRow& row : Rows("Teladasok", "table1", {"KOD"})) numbers.push_back(row.at("KOD"));
    return numbers;
  }
  // The bytes of the domestic invoice tables.
  std::map<std::string, std::string> TableBytes() {
    std::map<std::string, std::string> bytes;
    for (const char* file : {"mszkifej.dbf", "mszkifej.mdx", "mszkifej.dbt", "mktet.dbf", "mktet.mdx"})
      bytes[file] = ReadFile(dir_ / file);
    return bytes;
  }
};

TEST_F(StoreJournalTest, AJournalDamagedOrNotOfThisFolderIsRefusedLeftInPlaceAndStopsStores) {
  StoreTwoInvoices();
  StartForms();
  LeaveHalfStored(true, 3);
  const std::string genuine = ReadFile(dir_ / kJournal);
  // Its second line: the record of 2010-00002 among the old lines.
  const std::string otherLine = "O\t2\n";
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> journal;
    const char* reason;  // part of the reason given
  } cases[] = {
      {"cut short", [](const std::string& t) { return t.substr(0, t.size() / 2); }, "csonka"},
      {"a byte changed", [](const std::string& t) { return Replaced(t, "Kovács", "Kovacs"); }, "ellenőrző összeg"},
      {"another program's", [](const std::string& t) { return Resealed(Replaced(t, "KVSZAMLA\t1", "KVSZAMLA\t2")); },
       "nem ennek"},
      {"another table",
       [](const std::string& t) { return Resealed(Replaced(t, "T\tmszkifej.dbf", "T\tugyfelek.dbf")); },
       "más táblákat"},
      {"a path", [](const std::string& t) { return Resealed(Replaced(t, "\tmktet.dbf", "\t../mktet.dbf")); },
       "más táblákat"},
      {"a line of another invoice",
       [otherLine](const std::string& t) { return Resealed(Replaced(t, "L\t", otherLine + "L\t")); },
       "nem a(z) 2010-00001 számú számláé"},
      {"more lines before than the table has",
       [](const std::string& t) { return Resealed(Replaced(t, "L\t3\n", "L\t30\n")); }, "rekordot tartott"},
      {"a field the table lacks",
       [](const std::string& t) { return Resealed(Replaced(t, "F\tAVNEV1\t", "F\tNINCSILYEN\t")); }, "nem tárol így"},
      {"a field at another length",
       [](const std::string& t) { return Resealed(Replaced(t, "F\tAVNEV2\t", "F\tAVNEV2\tx")); }, "más hosszal"},
      {"a line that is no line", [](const std::string& t) { return Resealed(Replaced(t, "L\t", "X\tY\nL\t")); },
       "sora hibás"},
  };
  const auto tables = TableBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string planted = c.journal(genuine);
    WriteFile(dir_ / kJournal, planted);
    const TStoreSettlement settled = app::SettleInvoiceStoreLocked("Teladasok", 0);
    EXPECT_EQ(settled.Outcome, TStoreSettlement::Refused);
    EXPECT_NE(settled.Detail.find(c.reason), std::string::npos) << settled.Detail;
    EXPECT_TRUE(settled.Blocks());
    EXPECT_EQ(ReadFile(dir_ / kJournal), planted) << "the journal was not left in place";
    EXPECT_EQ(TableBytes(), tables) << "a refused journal changed the tables";
  }
  {
    SCOPED_TRACE("a link at the journal's name");
    fs::remove(dir_ / kJournal);
    WriteFile(dir_ / "masutt.txt", genuine);
    fs::create_symlink(dir_ / "masutt.txt", dir_ / kJournal);
    const TStoreSettlement settled = app::SettleInvoiceStoreLocked("Teladasok", 0);
    EXPECT_EQ(settled.Outcome, TStoreSettlement::Refused);
    EXPECT_NE(settled.Detail.find("nem közönséges fájl"), std::string::npos) << settled.Detail;
    EXPECT_TRUE(fs::is_symlink(dir_ / kJournal));
    EXPECT_EQ(TableBytes(), tables);
    fs::remove(dir_ / kJournal);
  }
  {
    SCOPED_TRACE("the header changed since: the journal is older than the tables");
    WriteFile(dir_ / kJournal, genuine);
    app::TComponentOwner owner;
    dbf::TDbfTable& headers = app::MakeTable("Teladasok", "table1", owner);
    headers.Open();
    ASSERT_TRUE(headers.Locate("KOD", platform::Value(std::string("2010-00001")), 0));
    headers.Edit();
    headers.FieldByName("AVNEV1")->SetAsString("Más vevő");
    headers.Post();
    headers.Close();
    const TStoreSettlement settled = app::SettleInvoiceStoreLocked("Teladasok", 0);
    EXPECT_EQ(settled.Outcome, TStoreSettlement::Refused);
    EXPECT_NE(settled.Detail.find("korábbi állapotról"), std::string::npos) << settled.Detail;
  }

  // The list says it when it opens, and refuses to store while the journal stays.
  dialogs_.Clear();
  Teladasok list;
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_NE(dialogs_.Texts("error")[0].find(std::string("(„") + kJournal + "”) sérült"), std::string::npos)
      << dialogs_.Texts("error")[0];
  int shown = 0;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    if (++shown == 1) {
      AddLine(Entry(form), "Harmadik");
      Done(Entry(form));
    } else {
      Discard(Entry(form));
    }
  });
  list.BitBtn2Click();
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(dialogs_.Texts("error").size(), 2u);
  EXPECT_EQ(dialogs_.Texts("error")[1].rfind(Teladasok::NotStoredText, 0), 0u);
  EXPECT_NE(dialogs_.Texts("error")[1].find("sérült"), std::string::npos) << dialogs_.Texts("error")[1];
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2010-00001", "2010-00002"}));
  EXPECT_TRUE(fs::exists(dir_ / kJournal));

  // The journal's own invoice is not taken (for a change, a print, a payment); the others are.
  ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(std::string("2010-00001")), 0));
  try {
    list.table1->Edit();
    ADD_FAILURE() << "the journal's own invoice was taken";
  } catch (const platform::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("a(z) 2010-00001 számú számla sem módosítható"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(std::string("2010-00002")), 0));
  list.table1->Edit();
  EXPECT_EQ(list.table1->State(), platform::dsEdit);
  list.table1->Cancel();
}

// A list open all day meets a store killed elsewhere when it next takes an invoice or stores
// one: the store is settled first, and said.
TEST_F(StoreJournalTest, AListOpenBeforeAKillSettlesTheStoreBeforeItTakesOrStoresAnInvoice) {
  StoreTwoInvoices();
  StartForms();
  {
    SCOPED_TRACE("a change killed elsewhere, then the invoice taken for a change here");
    Teladasok open;
    LeaveHalfStored(true, 12);
    dialogs_.Clear();
    ASSERT_TRUE(open.table1->Locate("KOD", platform::Value(std::string("2010-00001")), 0));
    std::vector<std::string> loaded;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next())
        if (!Field(*entry.table1, "NEV").empty()) loaded.push_back(Field(*entry.table1, "NEV"));
      Discard(entry);
    });
    open.BitBtn4Click();
    ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
    EXPECT_NE(dialogs_.Texts("message")[0].find("2010-00001 számú számla tárolása korábban félbeszakadt"),
              std::string::npos);
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<std::string>{"Anya", "Csavar", "Új tétel"}));
    EXPECT_FALSE(fs::exists(dir_ / kJournal));
  }
  {
    SCOPED_TRACE("a new invoice killed elsewhere, then a new invoice stored here");
    Teladasok open;
    LeaveHalfStored(false, 20);
    dialogs_.Clear();
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      EXPECT_EQ(Field(*open.table1, "KOD"), "2010-00003");  // what this list saw
      AddLine(Entry(form), "Itteni");
      Done(Entry(form));
    });
    open.BitBtn2Click();
    const std::vector<std::string> said = dialogs_.Texts("message");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("2010-00003 számú számla tárolása korábban félbeszakadt"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("2010-00004 számot kapta"), std::string::npos) << said[1];
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"2010-00001", "2010-00002", "2010-00003", "2010-00004"}));
    EXPECT_EQ(LineNames("2010-00003"), (std::vector<std::string>{"Első", "Második"}));
    EXPECT_EQ(LineNames("2010-00004"), (std::vector<std::string>{"Itteni"}));
  }
}

// A store killed half-way whose completion fails (its header held at another workstation,
// its header's row number taken) is undone: the invoice is as before the store, and said.
TEST_F(StoreJournalTest, AStoreThatCannotBeCompletedIsUndone) {
  StoreTwoInvoices();
  StartForms();
  {
    SCOPED_TRACE("a change whose header another workstation holds");
    LeaveHalfStored(true, 12);
    app::TComponentOwner owner;
    dbf::TDbfTable& other = app::MakeTable("Teladasok", "table1", owner);
    other.Open();
    ASSERT_TRUE(other.Locate("KOD", platform::Value(std::string("2010-00001")), 0));
    other.Edit();
    dialogs_.Clear();
    const TStoreSettlement settled = app::SettleInvoiceStoreLocked("Teladasok", 0);
    other.Cancel();
    EXPECT_EQ(settled.Outcome, TStoreSettlement::Undone) << settled.Detail;
    app::ShowSettlement(settled);
    ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
    EXPECT_NE(dialogs_.Texts("message")[0].find("a módosítás előtti állapotában maradt"), std::string::npos);
    EXPECT_EQ(LineNames("2010-00001"), (std::vector<std::string>{"Anya", "Csavar"}));
    EXPECT_EQ(Rows("Teladasok", "table1", {"SZAMLFT"})[0].at("SZAMLFT"), "40");
    EXPECT_FALSE(fs::exists(dir_ / kJournal));
  }
  {
    SCOPED_TRACE("a new invoice whose header's row number is taken");
    LeaveHalfStored(false, 20);
    // The next header gets the row number of the first (a duplicate key of the unique tag).
    std::fstream file(dir_ / "mszkifej.dbf", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(68 + 42);
    file.write("\1\0\0\0", 4);
    file.close();
    const TStoreSettlement settled = app::SettleInvoiceStoreLocked("Teladasok", 0);
    EXPECT_EQ(settled.Outcome, TStoreSettlement::Undone) << settled.Detail;
    EXPECT_TRUE(settled.NewInvoice);
    EXPECT_NE(settled.Message().find("ez a számla nem került tárolásra"), std::string::npos);
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"2010-00001", "2010-00002"}));
    EXPECT_TRUE(LineNames("2010-00003").empty());
    EXPECT_FALSE(fs::exists(dir_ / kJournal));
  }
}

// A store that fails (a disk that fills up at its second line) and whose undoing fails too
// says so, keeps its journal and lets the entry go; the next open of the list completes it.
TEST_F(StoreJournalTest, AFailedStoreThatCannotBeUndoneIsLeftToTheNextOpen) {
  StoreTwoInvoices();
  StartForms();
  {
    Teladasok list;
    bool storing = false;
    int appends = 0;
    dbf::SetRewriteStepHook([&](const char* step) {
      if (std::strcmp(step, "store-journal-committed") == 0) storing = true;
      if (!storing) return;
      const bool fails = (std::strcmp(step, "append-keys") == 0 && ++appends == 2) ||
                         (appends >= 2 && std::strcmp(step, "edit-keys") == 0);
      if (fails) throw dbf::EDbfWriteError(dbf::STRING_WRITE_ERROR, (dir_ / "mktet.dbf").string());
    });
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      AddLine(Entry(form), "Első");
      AddLine(Entry(form), "Második");
      Done(Entry(form));
    });
    try {
      list.BitBtn2Click();
      ADD_FAILURE() << "the store said nothing";
    } catch (const app::EInvoiceStoreInterrupted& error) {
      EXPECT_NE(std::string(error.what()).find("2010-00003 számú számla tárolása félbeszakadt, és vissza sem volt"),
                std::string::npos)
          << error.what();
    }
    dbf::SetRewriteStepHook(nullptr);
    EXPECT_EQ(list.table1->State(), platform::dsBrowse);
    EXPECT_TRUE(fs::exists(dir_ / kJournal));
  }
  dialogs_.Clear();
  { Teladasok list; }
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte"), std::string::npos);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2010-00001", "2010-00002", "2010-00003"}));
  EXPECT_EQ(LineNames("2010-00003"), (std::vector<std::string>{"Első", "Második"}));
}

// The backup holds the numbering lock and settles a store that ended half-way before the
// tables are archived: the archive never holds half an invoice.
TEST_F(StoreJournalTest, TheBackupSettlesAStoreThatEndedHalfWayFirst) {
  StoreTwoInvoices();
  StartForms();
  LeaveHalfStored(false, 20);
  dialogs_.Clear();
  const auto hold = app::HoldInvoiceStores(0);
  ASSERT_NE(hold, nullptr);
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("2010-00003 számú számla"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / kJournal));
  EXPECT_EQ(LineNames("2010-00003"), (std::vector<std::string>{"Első", "Második"}));
}

}  // namespace
}  // namespace invoice_test
