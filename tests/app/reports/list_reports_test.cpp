// The list reports of the issued and of the unpaid invoices, run from the main window's
// menu, and the clearing of every invoice.
#include <QAction>
#include <QString>
#include <filesystem>

#include "app/common/invoice_store.h"
#include "app/main/routes.h"
#include "app/reports/list_reports.h"
#include "app/reports/nyomtatasok.h"
#include "platform/report/report.h"
#include "platform/ui/user_texts.h"
#include "tests/app/reports/reports_test_support.h"

namespace reports_test {
namespace {

using platform::TfrReport;

// What one preview showed, and the state of the program while it was open.
// Triggers a menu item of the main window, as the user does: a failure is shown, not thrown.
void Trigger(app::Tfomenu& main, const char* item) {
  QAction* action = main.findChild<QAction*>(item);
  ASSERT_NE(action, nullptr) << item;
  action->trigger();
}

struct Shown {
  std::string fileName;
  std::string text;       // every page's text
  bool modal = false;
  bool settingsOpen = false;
  bool moduleAlive = false;
};

class ListReportsTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    AppendRows("Tfomenu", "table1", {{{"TULAJDONOS", std::string("Próba Kereskedő Kft.")}}});
    StartProgram();
    app::MainRoutes().IssuedInvoicesReport = [] { app::IssuedInvoicesReport(); };
    app::MainRoutes().UnpaidInvoicesReport = [] { app::UnpaidInvoicesReport(); };
    TfrReport::SetPreviewHook([this](TfrReport& report, bool modal) {
      Shown shown;
      shown.fileName = report.FileName();
      for (const auto& page : report.PreparedPages()) shown.text += page.Text().toStdString() + "\n";
      shown.modal = modal;
      shown.settingsOpen = app::MainTables().table1->Active();
      shown.moduleAlive = app::nyomtatasok != nullptr;
      shown_.push_back(shown);
    });
  }

  void AppendHeader(const std::string& number, const std::string& customer, const std::string& paidOn) {
    AppendRows("Tnyomtatasok", "tmszkifej",
               {{{"KOD", number}, {"AVKOD", std::string("00001")}, {"AVNEV1", customer},
                 {"DATUM", std::string("2010.03.01")}, {"FIZMOD", std::string("Átutalás")},
                 {"STELJESITVE", paidOn}, {"SZAMLFT", 1000.0}, {"AFA_ERTEK", 250.0},
                 {"MINDOSSZESEN", 1250.0}}});
  }

  std::vector<Shown> shown_;
};

TEST_F(ListReportsTest, EachReportListsItsHeadersWithTheSettingsOpenOnlyWhileItRuns) {
  AppendHeader("2010-00001", "Fizető Bt.", "2010.03.05");
  AppendHeader("2010-00002", "Adós Kft.", "");
  AppendHeader("2010-00003", "Késő Zrt.", "");

  // Unpaid first: the issued report after it must list every invoice again.
  Trigger(*main_, "MenuItem12");
  Trigger(*main_, "MenuItem11");
  Trigger(*main_, "MenuItem12");
  ASSERT_EQ(shown_.size(), 3u);

  struct Expect {
    std::string fileName, title;
    std::vector<std::string> listed, absent;
  };
  const Expect unpaid{"szamlak_fizetetlen.lrf", "Kifizetetlen számlák",
                      {"2010-00002", "Adós Kft.", "2010-00003", "Késő Zrt."}, {"2010-00001", "Fizető Bt."}};
  const Expect issued{"szamlak.lrf", "Kiállított számlák",
                      {"2010-00001", "Fizető Bt.", "2010.03.05", "2010-00002", "2010-00003"}, {}};
  const Expect expected[] = {unpaid, issued, unpaid};
  for (size_t i = 0; i < shown_.size(); ++i) {
    SCOPED_TRACE(i);
    const Shown& s = shown_[i];
    EXPECT_EQ(s.fileName, expected[i].fileName);
    EXPECT_NE(s.text.find(expected[i].title), std::string::npos);
    EXPECT_NE(s.text.find("Próba Kereskedő Kft."), std::string::npos) << "settings table in the report";
    for (const std::string& text : expected[i].listed) EXPECT_NE(s.text.find(text), std::string::npos) << text;
    for (const std::string& text : expected[i].absent) EXPECT_EQ(s.text.find(text), std::string::npos) << text;
    EXPECT_TRUE(s.modal);
    EXPECT_TRUE(s.settingsOpen);
    EXPECT_TRUE(s.moduleAlive);
  }
  EXPECT_FALSE(app::MainTables().table1->Active());
  EXPECT_EQ(app::nyomtatasok, nullptr);
  EXPECT_TRUE(dialogs_.Records().size() == 0) << "no message besides the preview";
}

TEST_F(ListReportsTest, WithoutInvoicesBothReportsShowAPreviewWithoutRows) {
  Trigger(*main_, "MenuItem11");
  Trigger(*main_, "MenuItem12");
  ASSERT_EQ(shown_.size(), 2u);
  for (const Shown& s : shown_) {
    EXPECT_EQ(s.text.find("2010-"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("Összesen: 0 számla"), std::string::npos) << s.text;
  }
  EXPECT_FALSE(app::MainTables().table1->Active());
}

TEST_F(ListReportsTest, AMissingTemplateStillClosesTheSettingsAndFreesTheModule) {
  AppendHeader("2010-00001", "Adós Kft.", "");
  std::filesystem::remove(dir_ / "szamlak_fizetetlen.lrf");
  Trigger(*main_, "MenuItem12");
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_NE(dialogs_.Texts("error")[0].find("szamlak_fizetetlen.lrf"), std::string::npos);
  EXPECT_FALSE(app::MainTables().table1->Active());
  EXPECT_EQ(app::nyomtatasok, nullptr);
  // The other report still works.
  Trigger(*main_, "MenuItem11");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find("2010-00001"), std::string::npos);
}

// ------------------------------------------------------------------ clearing

class ClearInvoicesTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    StartProgram();
    app::MainRoutes().ClearInvoices = [] { app::ClearInvoices(); };
    AppendRows("Tnyomtatasok", "tmszkifej", {{{"KOD", std::string("2010-00001")}}, {{"KOD", std::string("2010-00002")}}});
    AppendRows("Tadat", "tmktet", {{{"KOD", std::string("2010-00001")}, {"CIKKSZAM", std::string("A0001")}},
                                   {{"KOD", std::string("2010-00002")}, {"CIKKSZAM", std::string("A0002")}}});
    AppendRows("Tadat", "tmszkifej_deviza", {{{"KOD", std::string("2010-00001")}}});
    AppendRows("Tadat", "tmktet_deviza", {{{"KOD", std::string("2010-00001")}, {"CIKKSZAM", std::string("A0001")}}});
    AppendRows("Teladasok", "table3", {{{"KOD", std::string("2010-00003")}}});
    AppendRows("Tforakkarton", "table1", {{{"KOD", std::string("2010-00001")}}});
  }

  // Stored rows of the four invoice tables, the work table and the event card table.
  std::vector<int> Counts() {
    return {RecordCount("Tadat", "tmszkifej"), RecordCount("Tadat", "tmktet"),
            RecordCount("Tadat", "tmszkifej_deviza"), RecordCount("Tadat", "tmktet_deviza"),
            RecordCount("Teladasok", "table3"), RecordCount("Tforakkarton", "table1")};
  }

  bool AnyInvoiceTableOpen() const {
    return adat_->tmszkifej->Active() || adat_->tmktet->Active() || adat_->tmszkifej_deviza->Active() ||
           adat_->tmktet_deviza->Active();
  }

  const std::vector<int> before_{2, 2, 1, 1, 1, 1};
};

TEST_F(ClearInvoicesTest, OnlyAYesClearsTheFourInvoiceTables) {
  ASSERT_EQ(Counts(), before_);
  struct Case {
    int answer;
    std::vector<int> after;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {platform::mrNo, before_, {}},
      {platform::mrCancel, before_, {}},
      {platform::mrYes, {0, 0, 0, 0, 1, 1}, {app::ClearInvoicesDone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    dialogs_.Clear();
    dialogs_.QueueAnswer(c.answer);
    Trigger(*main_, "MenuItem18");
    EXPECT_EQ(dialogs_.Texts("question"), std::vector<std::string>{app::ClearInvoicesQuestion});
    // The text names the buttons the box has, and Enter answers "Nem".
    EXPECT_EQ(std::string(app::ClearInvoicesQuestion).find("YES"), std::string::npos);
    EXPECT_NE(std::string(app::ClearInvoicesQuestion).find("az Igen gombot"), std::string::npos);
    EXPECT_EQ(dialogs_.Records().front().DefaultButton, platform::mbNo);
    EXPECT_EQ(dialogs_.Texts("message"), c.messages);
    EXPECT_TRUE(dialogs_.Texts("error").empty());
    EXPECT_EQ(Counts(), c.after);
    EXPECT_FALSE(AnyInvoiceTableOpen());
  }
}

// A store that ended half-way is settled before the tables are emptied: its journal, which
// speaks of records the clearing removes, would otherwise refuse every later store.
TEST_F(ClearInvoicesTest, AStoreThatEndedHalfWayIsSettledFirstAndLeavesNoJournal) {
  LeaveHalfStoredChange("2010-00001", "A0009", 3);
  ASSERT_TRUE(app::InvoiceStoreJournalLies(dir_.string() + "/", "Teladasok"));
  dialogs_.QueueAnswer(platform::mrYes);
  Trigger(*main_, "MenuItem18");
  const std::vector<std::string> said = dialogs_.Texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("2010-00001 számú számla tárolása korábban félbeszakadt"), std::string::npos) << said[0];
  EXPECT_EQ(said[1], app::ClearInvoicesDone);
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0, 0, 1, 1}));
  EXPECT_FALSE(app::InvoiceStoreJournalLies(dir_.string() + "/", "Teladasok"));
}

// Another workstation that merely has a table open (no lock, no change) keeps the clearing
// off: emptying the table under its feet would leave it reading what is gone.
TEST_F(ClearInvoicesTest, ATableOpenAnywhereElseStopsTheClearingAndSaysSo) {
  for (const char* table : {"tmszkifej", "tmktet", "tmktet_deviza"}) {
    SCOPED_TRACE(table);
    dialogs_.Clear();
    {
      app::TComponentOwner other;
      dbf::TDbfTable& open = app::MakeTable("Tadat", table, other);
      open.Open();
      dialogs_.QueueAnswer(platform::mrYes);
      Trigger(*main_, "MenuItem18");
      EXPECT_EQ(open.RecordCount(), RecordCount("Tadat", table));
    }
    EXPECT_EQ(Counts(), before_);
    EXPECT_FALSE(AnyInvoiceTableOpen());
    // The table by its name: the user has no use for the program's folder.
    const std::string file = std::string(table + 1) + ".dbf";
    EXPECT_EQ(dialogs_.Texts("error"),
              std::vector<std::string>{std::string(app::ClearInvoicesInUse) + "\nA(z) „" + file +
                                       "” fájl nem nyitható meg kizárólagosan: használatban van."});
    EXPECT_TRUE(dialogs_.Texts("message").empty());
  }
  // Once nobody else has them open, they are cleared, and are shared tables again afterwards.
  dialogs_.QueueAnswer(platform::mrYes);
  Trigger(*main_, "MenuItem18");
  EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0, 0, 1, 1}));
  for (dbf::TDbfTable* table : {adat_->tmszkifej, adat_->tmktet, adat_->tmszkifej_deviza, adat_->tmktet_deviza})
    EXPECT_FALSE(table->Exclusive()) << table->TableName();
}

// The lines go before their headers: a failure on the way leaves headers without lines,
// never lines that the next invoice of a reused number would take over.
TEST_F(ClearInvoicesTest, LinesAreEmptiedBeforeTheirHeaders) {
  std::vector<std::string> finished;
  for (dbf::TDbfTable* table : {adat_->tmszkifej, adat_->tmktet, adat_->tmszkifej_deviza, adat_->tmktet_deviza})
    table->AfterClose = [&finished, table](platform::TDataSet&) { finished.push_back(table->TableName()); };
  // The first table emptied fails to close: the clearing stops there.
  adat_->tmktet->AfterClose = [&finished](platform::TDataSet&) {
    finished.push_back("mktet.dbf");
    throw platform::Exception("a lemez megtelt");
  };
  dialogs_.QueueAnswer(platform::mrYes);
  Trigger(*main_, "MenuItem18");
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  // The restore it offers says what else it replaces.
  EXPECT_NE(dialogs_.Texts("error")[0].find(platform::RestoreReplacesAllText), std::string::npos)
      << dialogs_.Texts("error")[0];
  EXPECT_EQ(Counts(), (std::vector<int>{2, 0, 1, 1, 1, 1}));  // headers whole, no line left alone
  // Without the failure: every line table before every header table.
  adat_->tmktet->AfterClose = [&finished](platform::TDataSet&) { finished.push_back("mktet.dbf"); };
  finished.clear();
  dialogs_.QueueAnswer(platform::mrYes);
  Trigger(*main_, "MenuItem18");
  EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0, 0, 1, 1}));
  const auto at = [&finished](const char* name) {
    return std::find(finished.begin(), finished.end(), name) - finished.begin();
  };
  EXPECT_LT(at("mktet.dbf"), at("mszkifej.dbf"));
  EXPECT_LT(at("mktet_deviza.dbf"), at("mszkifej_deviza.dbf"));
  for (dbf::TDbfTable* table : {adat_->tmszkifej, adat_->tmktet, adat_->tmszkifej_deviza, adat_->tmktet_deviza})
    table->AfterClose = nullptr;
}

TEST_F(ClearInvoicesTest, AMissingOrBusyTableStopsTheClearingBeforeAnythingIsRemoved) {
  {
    // Another user is changing a foreign-currency line: its record lock keeps the table.
    app::TComponentOwner other;
    dbf::TDbfTable& lines = app::MakeTable("Tadat", "tmktet_deviza", other);
    lines.Open();
    lines.First();
    lines.Edit();
    dialogs_.QueueAnswer(platform::mrYes);
    Trigger(*main_, "MenuItem18");
    lines.Cancel();
  }
  EXPECT_EQ(Counts(), before_);
  EXPECT_FALSE(AnyInvoiceTableOpen());

  std::filesystem::remove(dir_ / "mszkifej_deviza.dbf");
  dialogs_.QueueAnswer(platform::mrYes);
  Trigger(*main_, "MenuItem18");
  EXPECT_EQ(RecordCount("Tadat", "tmszkifej"), 2);
  EXPECT_EQ(RecordCount("Tadat", "tmktet"), 2);
  EXPECT_EQ(RecordCount("Tadat", "tmktet_deviza"), 1);
  EXPECT_FALSE(AnyInvoiceTableOpen());

  const std::vector<std::string> errors = dialogs_.Texts("error");
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& error : errors)
    EXPECT_EQ(error.rfind("A számlák törlése nem történt meg, a bizonylatok változatlanok.", 0), 0u) << error;
  EXPECT_NE(errors[1].find("mszkifej_deviza"), std::string::npos) << errors[1];
  EXPECT_TRUE(dialogs_.Texts("message").empty());
}

}  // namespace
}  // namespace reports_test
