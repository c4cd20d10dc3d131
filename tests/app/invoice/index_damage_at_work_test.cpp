// An index page zeroed while the program runs (a crash of another workstation, a disk that
// wrote zeros), met in the middle of work: the rebuild question comes where the damage is
// met; "Igen" makes the index anew and the list shows every record again; "Nem" says what
// to do, and the list shown again, and the next start, ask again.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/common/index_recovery.h"
#include "app/data/index_rebuild.h"
#include "app/data/table_factory.h"
#include "app/lists/fcikkimp.h"
#include "app/lists/list_support.h"
#include "app/main/program.h"
#include "app/main/routes.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_fcikkimp.h"
#include "ui_fforaktar.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;

class IndexDamageAtWorkTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    app::InstallDamageHandling();
  }
  void TearDown() override {
    platform::SetErrorHandler(nullptr);
    app::SetMissingMemoNotice(nullptr);
    InvoiceTest::TearDown();
  }

  // The codes of a table component in the order of its index "kod", first to last.
  static std::vector<std::string> InCodeOrder(dbf::TDbfTable& table) {
    table.SetIndexName("kod");
    std::vector<std::string> codes;
    for (table.First(); !table.Eof(); table.Next()) codes.push_back(table.FieldByName("KOD")->AsString());
    return codes;
  }
};

// Each list, and the invoice list, with its code tag's only page zeroed after it opened: the
// next step that walks the index finds the damage, asks, and after "Igen" the list shows
// every record in code order, the damaged file kept beside the new one.
TEST_F(IndexDamageAtWorkTest, ADamagedIndexMetByAListAsksWhereItIsMetAndTheListShowsEveryRecordAfterYes) {
  const struct {
    const char* table;
    const char* owner;
    std::vector<std::string> codes;
    std::function<std::unique_ptr<QObject>(dbf::TDbfTable*&)> make;
    // The step that meets the damage (a button of the list, as the user presses it).
    std::function<void(QObject& form, dbf::TDbfTable& table)> step;
  } cases[] = {
      {"cikktorzs",
       "Tfforaktar",
       {"00003", "00001", "00002"},
       [](dbf::TDbfTable*& table) {
         auto form = std::make_unique<app::Tfforaktar>();
         table = form->table1;
         return std::unique_ptr<QObject>(std::move(form));
       },
       [](QObject& form, dbf::TDbfTable&) {
         // "Új": the next code is looked up at the end of the code order.
         QTest::mouseClick(static_cast<app::Tfforaktar&>(form).Controls().BitBtn1, Qt::LeftButton);
       }},
      {"ugyfelek",
       "Tfugyfelek",
       {"00002", "00003", "00001"},
       [](dbf::TDbfTable*& table) {
         auto form = std::make_unique<app::Tfugyfelek>();
         table = form->table1;
         return std::unique_ptr<QObject>(std::move(form));
       },
       [](QObject&, dbf::TDbfTable& table) { platform::RunGuarded([&] { table.Last(); }); }},
      {"varosok",
       "Tvarosok",
       {"9000", "1011", "6720"},
       [](dbf::TDbfTable*& table) {
         auto form = std::make_unique<app::Tvarosok>();
         table = form->table1;
         return std::unique_ptr<QObject>(std::move(form));
       },
       [](QObject&, dbf::TDbfTable& table) {
         platform::RunGuarded([&] {
           table.SetIndexName("kod");
           table.Last();
         });
       }},
      {"itjsztj",
       "Titjsztj",
       {"8471", "0401", "2201"},
       [](dbf::TDbfTable*& table) {
         auto form = std::make_unique<app::Titjsztj>();
         table = form->table1;
         return std::unique_ptr<QObject>(std::move(form));
       },
       [](QObject&, dbf::TDbfTable& table) {
         platform::RunGuarded([&] {
           table.SetIndexName("kod");
           table.Last();
         });
       }},
      {"mszkifej",
       "Teladasok",
       {"2010-00002", "2010-00003", "2010-00001"},
       [](dbf::TDbfTable*& table) {
         auto form = std::make_unique<app::Teladasok>();
         table = form->table1;
         return std::unique_ptr<QObject>(std::move(form));
       },
       [](QObject&, dbf::TDbfTable& table) { platform::RunGuarded([&] { table.Last(); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<TRow> rows;
    for (const std::string& code : c.codes) rows.push_back({{"KOD", code}});
    app::TComponentOwner owner;
    dbf::TDbfTable& empty = app::MakeTable(c.owner, "table1", owner);
    empty.Open();
    empty.EmptyTable();
    empty.Close();
    AppendRows(c.owner, "table1", rows);
    dbf::TDbfTable* table = nullptr;
    std::unique_ptr<QObject> form = c.make(table);
    ASSERT_TRUE(table->Active());
    const fs::path mdx = dir_ / (std::string(c.table) + ".mdx");
    const std::string damaged = ZeroIndexPage(mdx, TagPagesOf(mdx, "KOD").root);

    dialogs_.Clear();
    dialogs_.QueueAnswer(platform::mrYes);
    OnModal("Tfcikkimp", [](QDialog& dialog) { dialog.reject(); });
    c.step(*form, *table);

    EXPECT_EQ(dialogs_.Texts("question"),
              std::vector<std::string>{app::RebuildQuestion(mdx.string(), mdx.string() + ".serult")});
    EXPECT_EQ(dialogs_.Texts("message"),
              std::vector<std::string>{app::RebuiltNote(mdx.string(), mdx.string() + ".serult")});
    EXPECT_TRUE(dialogs_.Texts("error").empty()) << dialogs_.Texts("error").front();
    EXPECT_TRUE(FileBytes(mdx.string() + ".serult") == damaged);
    ASSERT_TRUE(table->Active());
    std::vector<std::string> sorted = c.codes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(InCodeOrder(*table), sorted);
  }
}

// A leaf zeroed deep in the code tag of 200 articles, met by a search of the list: "Nem"
// says what to do and leaves the mark beside the index. Met again in this run, the damage
// is shown as the error it is; the list shown again from the main menu asks again, and
// so does the next start, where "Igen" makes the index anew with every article.
TEST_F(IndexDamageAtWorkTest, DecliningLeavesTheMarkSoTheListShownAgainAndTheNextStartAskAgain) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 200; ++i) {
    std::string code = std::to_string(i);
    rows.push_back({{"KOD", std::string(5 - code.size(), '0') + code}, {"NEV", "Cikk " + code}});
  }
  AppendRows("Tfforaktar", "table1", rows);
  auto list = std::make_unique<app::Tfforaktar>();
  const fs::path mdx = dir_ / "cikktorzs.mdx";
  const TTagPages pages = TagPagesOf(mdx, "KOD");
  ASSERT_GE(pages.keyed.size(), 1u) << "the code tag has more than one level";
  const std::string damaged = ZeroIndexPage(mdx, pages.keyed.front());

  // Typed into the search box: the search for "00010" reads the zeroed leaf.
  dialogs_.QueueAnswer(platform::mrNo);
  list->Controls().betuk->setText("00010");
  QTest::keyClick(list->Controls().betuk, Qt::Key_Return);
  EXPECT_EQ(dialogs_.Texts("question"),
            std::vector<std::string>{app::RebuildQuestion(mdx.string(), mdx.string() + ".serult")});
  EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{app::NotRebuiltAdvice(mdx.string())});
  EXPECT_TRUE(app::IndexMarkedDamaged(mdx.string()));
  EXPECT_TRUE(FileBytes(mdx) == damaged);

  // Again in this run: not asked again where it is met; said as the damage it is.
  dialogs_.Clear();
  QTest::keyClick(list->Controls().betuk, Qt::Key_Return);
  EXPECT_TRUE(dialogs_.Texts("question").empty());
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_NE(dialogs_.Texts("error")[0].find("„cikktorzs.mdx” indexfájl sérült"), std::string::npos)
      << dialogs_.Texts("error")[0];

  // Shown again from the main menu: asked again, and declined, the list is not shown.
  dialogs_.Clear();
  bool shown = false;
  OnModal("Tfforaktar", [&](QDialog& form) {
    shown = true;
    form.reject();
  });
  dialogs_.QueueAnswer(platform::mrNo);
  EXPECT_FALSE(app::RunWithIndexRecovery([&] { app::ShowList(*list, *list->table1); }));
  EXPECT_FALSE(shown);
  EXPECT_EQ(dialogs_.Texts("question").size(), 1u);

  // The next start: the list's table asks as it opens; "Igen" and every article is there.
  list.reset();
  app::InstallDamageHandling();
  dialogs_.Clear();
  dialogs_.QueueAnswer(platform::mrYes);
  EXPECT_TRUE(app::RunWithIndexRecovery([&] { list = std::make_unique<app::Tfforaktar>(); }));
  EXPECT_EQ(dialogs_.Texts("question"),
            std::vector<std::string>{app::RebuildQuestion(mdx.string(), mdx.string() + ".serult")});
  EXPECT_TRUE(dialogs_.Texts("error").empty()) << dialogs_.Texts("error").front();
  EXPECT_FALSE(app::IndexMarkedDamaged(mdx.string()));
  EXPECT_FALSE(fs::exists(mdx.string() + ".hibas"));
  EXPECT_TRUE(FileBytes(mdx.string() + ".serult") == damaged);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(InCodeOrder(*list->table1).size(), 200u);
}

// Met by the store of the article dialog: the new article's name belongs in a leaf of the
// name tag that is zeroed. "Igen" rebuilds with the record being added taken along; the
// dialog opens again on everything typed, and "Kész" then stores the article.
TEST_F(IndexDamageAtWorkTest, DamageMetByAStoreIsRebuiltAndTheDialogOpensAgainOnWhatWasTyped) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 200; ++i) {
    std::string code = std::to_string(i);
    rows.push_back({{"KOD", std::string(5 - code.size(), '0') + code}, {"NEV", "Cikk " + code}});
  }
  AppendRows("Tfforaktar", "table1", rows);
  auto list = std::make_unique<app::Tfforaktar>();
  const fs::path mdx = dir_ / "cikktorzs.mdx";
  const TTagPages pages = TagPagesOf(mdx, "NEV");
  ASSERT_GE(pages.keyed.size(), 1u) << "the name tag has more than one level";
  // "Cikk 0" sorts before every name: its key goes into the first leaf.
  ZeroIndexPage(mdx, pages.keyed.front());

  std::vector<std::string> seen;
  OnModal("Tfcikkimp", [&](QDialog& form) {
    auto& dialog = static_cast<app::Tfcikkimp&>(form);
    kv_test::ShowActive(dialog);
    seen.push_back(dialog.Controls().EditNEV->text().toStdString() + " | " +
                   dialog.Controls().DBMemo1->toPlainText().toStdString());
    if (seen.size() == 1) {
      dialog.Controls().EditNEV->setFocus();
      dialog.Controls().EditNEV->selectAll();
      kv_test::Type(&dialog, "Cikk 0");
      dialog.Controls().DBMemo1->setFocus();
      kv_test::Type(&dialog, QString::fromUtf8("első megjegyzés"));
    }
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  dialogs_.QueueAnswer(platform::mrYes);
  QTest::mouseClick(list->Controls().BitBtn1, Qt::LeftButton);

  EXPECT_EQ(seen, (std::vector<std::string>{"ures | ", "Cikk 0 | első megjegyzés"}));
  EXPECT_EQ(dialogs_.Texts("question"),
            std::vector<std::string>{app::RebuildQuestion(mdx.string(), mdx.string() + ".serult")});
  EXPECT_EQ(dialogs_.Texts("message"),
            std::vector<std::string>{app::RebuiltNote(mdx.string(), mdx.string() + ".serult")});
  EXPECT_TRUE(dialogs_.Texts("error").empty()) << dialogs_.Texts("error").front();
  const std::vector<TRow> stored = Rows("Tfforaktar", "table1", {"KOD", "NEV", "INFORMACIO"});
  ASSERT_EQ(stored.size(), 201u);
  EXPECT_EQ(stored.back(), (TRow{{"KOD", "00201"}, {"NEV", "Cikk 0"}, {"INFORMACIO", "első megjegyzés"}}));
  list->table1->SetIndexName("nev");
  list->table1->First();
  EXPECT_EQ(list->table1->FieldByName("NEV")->AsString(), "Cikk 0");
}

// At start-up: the article table's code tag, its one page zeroed, is found by the open of the
// article list; "Igen" rebuilds it, and the list shows every article in code order.
TEST_F(IndexDamageAtWorkTest, AZeroedLeafIsAskedAboutAtStartUpAndTheListShowsEveryRecordAfterYes) {
  AppendRows("Tfforaktar", "table1", {{{"KOD", "00002"}}, {{"KOD", "00003"}}, {{"KOD", "00001"}}});
  const fs::path mdx = dir_ / "cikktorzs.mdx";
  const std::string damaged = ZeroIndexPage(mdx, TagPagesOf(mdx, "KOD").root);
  app::ProcessStarter() = [](platform::TProcess&) { return true; };
  app::TMainRoutes& routes = app::MainRoutes();
  routes.CreateArticleList = [] { return std::make_unique<app::Tfforaktar>(); };
  std::unique_ptr<app::Tfomenu> main;
  std::unique_ptr<app::Tadat> dataModule;
  std::vector<std::unique_ptr<QObject>> longLived;
  dialogs_.QueueAnswer(platform::mrYes);
  const bool started = app::MakeMainWindow(main) && app::MakeLongLivedForms(dataModule, longLived);
  EXPECT_TRUE(started) << ::testing::PrintToString(dialogs_.Texts("error"));
  EXPECT_EQ(dialogs_.Texts("question"),
            std::vector<std::string>{app::RebuildQuestion(mdx.string(), mdx.string() + ".serult")});
  EXPECT_TRUE(FileBytes(mdx.string() + ".serult") == damaged);
  if (started) {
    ASSERT_NE(app::fforaktar, nullptr);
    EXPECT_EQ(InCodeOrder(*app::fforaktar->table1), (std::vector<std::string>{"00001", "00002", "00003"}));
  }
  while (!longLived.empty()) longLived.pop_back();
  dataModule.reset();
  main.reset();
  routes = {};
  app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
}

}  // namespace
}  // namespace invoice_test
