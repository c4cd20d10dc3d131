// The town and classification lists and the name-day calendar over a delivered table set:
// type-ahead search and order, editing in place, delete after confirmation, the report of
// the classification list; the calendar's searches and its notes.
#include <QTableView>
#include <cstdlib>
#include <filesystem>

#include "app/lists/naptar.h"
#include "app/lists/reference_lists.h"
#include "platform/report/report.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_itjsztj.h"
#include "ui_naptar.h"
#include "ui_varosok.h"

namespace lists_test {
namespace {

using namespace app;

std::string Field(dbf::TDbfTable* table, const char* name) { return table->FieldByName(name)->AsString(); }

void TypeInGrid(platform::TDBGrid* grid, const std::string& text) {
  for (char c : text) QTest::keyClick(grid->View(), c);
}

// Clicks a cell of a grid as the mouse does.
void ClickRow(platform::TDBGrid* grid, int row) {
  QTableView* view = grid->View();
  const QRect cell = view->visualRect(view->model()->index(row, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

using ReferenceListTest = ListsTest;

TEST_F(ReferenceListTest, ClassificationSearchMovesToTheFirstNumberAndLeavesCodeOrder) {
  AppendRows("Titjsztj", {{{"KOD", "8471"}, {"NEV", "Számítógép"}},
                          {{"KOD", "2202901234567890"}, {"NEV", "Üdítő"}},
                          {{"KOD", "1905"}, {"NEV", "Kenyér"}},
                          {{"KOD", "2101"}, {"NEV", "Ásványvíz"}}});
  Titjsztj list;
  list.resize(760, 400);
  ShowActive(list);
  EXPECT_EQ(itjsztj, &list);
  EXPECT_EQ(list.Caption(), "VTSZ számok táblázata");
  EXPECT_EQ(list.table1->IndexName(), "");  // record order until the first choice or search
  TypeInGrid(list.Controls().DBGrid1, "2");
  EXPECT_EQ(Field(list.table1, "KOD"), "2101");
  TypeInGrid(list.Controls().DBGrid1, "2");
  EXPECT_EQ(Field(list.table1, "KOD"), "2202901234567890");
  EXPECT_EQ(list.Controls().betuk->text(), "22");
  EXPECT_EQ(list.table1->IndexName(), "kod");
  // Names, and the name order.
  list.Controls().betuk->clear();
  TypeInGrid(list.Controls().DBGrid1, "K");
  EXPECT_EQ(Field(list.table1, "NEV"), "Kenyér");
  QTest::mouseClick(list.Controls().vevonev, Qt::LeftButton);
  EXPECT_EQ(list.sortMode, 2);
  list.table1->First();
  EXPECT_EQ(Field(list.table1, "NEV"), "Ásványvíz");
  list.table1->Last();
  list.table1->First();
  QApplication::processEvents();
  // A number of 16 characters shows whole.
  bool whole = false;
  for (int row = 0; row < list.Controls().DBGrid1->RowCount(); ++row)
    whole = whole || list.Controls().DBGrid1->CellText(row, 0) == "2202901234567890";
  EXPECT_TRUE(whole);
  EXPECT_TRUE(list.grab().save(ArtefactDir() + "/classification_list.png"));
}

// The town list's names are searched through its UPPER(NEV) order: Hungarian capitals
// and small letters alike find a town case-blind; only the exact case confirms it.
TEST_F(ReferenceListTest, TownSearchFindsHungarianLettersCaseBlindAndConfirmsTheExactCase) {
  EmptyTable("Tvarosok");
  AppendRows("Tvarosok", {{{"KOD", "5900"}, {"NEV", "Orosháza"}},
                          {{"KOD", "3600"}, {"NEV", "Ózd"}},
                          {{"KOD", "9451"}, {"NEV", "Öttevény"}},
                          {{"KOD", "9941"}, {"NEV", "Őriszentpéter"}},
                          {{"KOD", "2162"}, {"NEV", "Őrbottyán"}},
                          {{"KOD", "6800"}, {"NEV", "Hódmezővásárhely"}}});
  Tvarosok list;
  ShowActive(list);
  auto type = [&](const char* text) {
    for (char32_t key : QString::fromUtf8(text).toUcs4()) list.DBGrid1KeyPress(key);
  };
  struct Step {
    const char* typed;
    const char* box;   // search text afterwards
    const char* town;  // current town afterwards
  };
  const Step steps[] = {
      {"Ő", "Ő", "Őrbottyán"},          // the first town of the base letter o that begins so
      {"ri", "Őri", "Őriszentpéter"},
      {"x", "", "Őriszentpéter"},       // nothing begins so: the box is emptied
      {"ő", "", "Őrbottyán"},           // found case-blind, not confirmed
      {"Ö", "Ö", "Öttevény"},
      {"t", "Öt", "Öttevény"},
      {"q", "", "Öttevény"},
      {"Ó", "Ó", "Ózd"},
      {"h", "", "Ózd"},                  // "Óh": no town
      {"Hód", "Hód", "Hódmezővásárhely"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    type(step.typed);
    EXPECT_EQ(list.Controls().betuk->text().toStdString(), step.box);
    EXPECT_EQ(Field(list.table1, "NEV"), step.town);
  }
  EXPECT_EQ(list.table1->IndexName(), "kod");
}

// The town list's search is bound to the form's key press too: keys that no control takes
// (typed on the order buttons) search as well; Enter there picks nothing.
TEST_F(ReferenceListTest, TownSearchAlsoTakesTheKeysThatReachTheForm) {
  EmptyTable("Tvarosok");
  AppendRows("Tvarosok", {{{"KOD", "1011"}, {"NEV", "Budapest"}}, {{"KOD", "6720"}, {"NEV", "Szeged"}}});
  Tvarosok list;
  ShowActive(list);
  QTest::keyClicks(list.Controls().vevonev, "67");
  EXPECT_EQ(list.Controls().betuk->text(), "67");
  EXPECT_EQ(Field(list.table1, "NEV"), "Szeged");
  OnModal("Tvarosok", [&](QDialog&) {
    QTest::keyClick(list.Controls().sorszam, Qt::Key_Return);
    EXPECT_TRUE(list.isVisible());
    QTest::mouseClick(list.Controls().button3, Qt::LeftButton);
  });
  EXPECT_FALSE(list.Pick("Kiválasztás", "Kilépés"));
}

TEST_F(ReferenceListTest, NewTownIsStoredWhenAnotherRowIsClicked) {
  EmptyTable("Tvarosok");
  AppendRows("Tvarosok", {{{"KOD", "1052"}, {"NEV", "Budapest"}}, {{"KOD", "6720"}, {"NEV", "Szeged"}}});
  Tvarosok list;
  EXPECT_EQ(list.table1->IndexName(), "kod");
  ShowActive(list);
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  EXPECT_TRUE(list.Controls().DBE_kod->hasFocus());
  Type(&list, "7400");
  QTest::keyClick(list.Controls().DBE_kod, Qt::Key_Return);
  EXPECT_TRUE(list.Controls().DBE_nev->hasFocus());
  Type(&list, QString::fromUtf8("Kaposvár"));
  ClickRow(list.Controls().DBGrid1, 0);
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  auto rows = Rows("Tvarosok", {"KOD", "NEV"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["KOD"], "7400");
  EXPECT_EQ(rows[2]["NEV"], "Kaposvár");

  // "Javít" and the navigator's cancel leave the town as it was; its post stores.
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  EXPECT_EQ(list.table1->State(), platform::dsEdit);
  list.Controls().DBE_nev->setFocus();
  list.Controls().DBE_nev->selectAll();
  Type(&list, "Szeged-Kiskundorozsma");
  list.Controls().DBNavigator2->BtnClick(platform::nbCancel);
  EXPECT_EQ(Field(list.table1, "NEV"), "Budapest");
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  list.Controls().DBE_nev->setFocus();
  list.Controls().DBE_nev->selectAll();
  Type(&list, "Budapest V.");
  list.Controls().DBNavigator2->BtnClick(platform::nbPost);
  EXPECT_EQ(Rows("Tvarosok", {"NEV"})[0]["NEV"], "Budapest V.");
  EXPECT_EQ(list.Controls().DBNavigator2->VisibleButtons(), (platform::TNavButtonSet{platform::nbPost, platform::nbCancel}));
  EXPECT_TRUE(list.grab().save(ArtefactDir() + "/town_list.png"));

  // A key typed into the grid while a town is being changed searches after storing what
  // the edit boxes hold, and the grid shows the stored name.
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  list.Controls().DBE_nev->setFocus();
  list.Controls().DBE_nev->selectAll();
  Type(&list, "Budapest VI.");
  QTest::keyClick(list.Controls().DBGrid1->View(), '6');
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  EXPECT_EQ(Field(list.table1, "KOD"), "6720");
  EXPECT_EQ(Rows("Tvarosok", {"NEV"})[0]["NEV"], "Budapest VI.");
  EXPECT_EQ(list.Controls().DBGrid1->CellText(0, 1), "Budapest VI.");
}

TEST_F(ReferenceListTest, DeleteAsksEachListsQuestion) {
  AppendRows("Titjsztj", {{{"KOD", "1905"}, {"NEV", "Kenyér"}}, {{"KOD", "2201"}, {"NEV", "Víz"}}});
  Tvarosok towns;
  Titjsztj numbers;
  struct Case {
    TReferenceList* list;
    const char* owner;
    std::string question;
  };
  const Case cases[] = {{&towns, "Tvarosok", " Valoban akarja törölni az adatsort ?"},
                        {&numbers, "Titjsztj", " Valóban akarja törölni az adatsort ?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    dialogs_.Clear();
    const size_t before = Rows(c.owner, {"KOD"}).size();
    c.list->table1->First();
    const std::string first = Field(c.list->table1, "KOD");
    dialogs_.QueueAnswer(platform::mrNo);
    QTest::mouseClick(c.list->Controls().BitBtn4, Qt::LeftButton);
    EXPECT_EQ(Rows(c.owner, {"KOD"}).size(), before);
    dialogs_.QueueAnswer(platform::mrYes);
    QTest::mouseClick(c.list->Controls().BitBtn4, Qt::LeftButton);
    EXPECT_EQ(dialogs_.Texts("question"), (std::vector<std::string>{c.question, c.question}));
    const auto rows = Rows(c.owner, {"KOD"});
    EXPECT_EQ(rows.size(), before - 1);
    for (const TRow& row : rows) EXPECT_NE(row.at("KOD"), first);
  }
}

TEST_F(ReferenceListTest, ClassificationReportPreview) {
  const char* source = std::getenv("KV_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "KV_SOURCE_DIR names the source folder with the templates";
  std::filesystem::copy_file(std::filesystem::path(source) / "templates" / "vtszlista.lrf",
                             dir_ / "work" / "vtszlista.lrf");
  AppendRows("Titjsztj", {{{"KOD", "2201"}, {"NEV", "Ásványvíz"}}, {{"KOD", "1905"}, {"NEV", "Kenyér"}}});
  Titjsztj list;
  QTest::mouseClick(list.Controls().sorszam, Qt::LeftButton);
  std::string texts;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool) {
    for (const auto& page : report.PreparedPages()) texts += page.Text().toStdString();
  });
  QTest::mouseClick(list.Controls().button22, Qt::LeftButton);
  platform::TfrReport::SetPreviewHook({});
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  const size_t kenyer = texts.find("Kenyér"), viz = texts.find("Ásványvíz");
  ASSERT_NE(kenyer, std::string::npos) << texts;
  ASSERT_NE(viz, std::string::npos) << texts;
  EXPECT_LT(kenyer, viz);  // code order
}

// ------------------------------------------------------------------ name-day calendar

TEST_F(ReferenceListTest, CalendarSearchesDayCodesAndNames) {
  Tnaptar calendar;
  EXPECT_EQ(naptar, &calendar);
  EXPECT_EQ(calendar.table1->IndexName(), "kod");
  EXPECT_EQ(Field(calendar.table1, "KOD"), "01.01");
  TypeInGrid(calendar.Controls().DBGrid1, "03.20");
  EXPECT_EQ(Field(calendar.table1, "KOD"), "03.20");
  EXPECT_EQ(calendar.Controls().betuk->text(), "03.20");
  EXPECT_EQ(calendar.table1->IndexName(), "kod");
  // A sixth character is longer than any day code: neither locate runs, the box empties.
  TypeInGrid(calendar.Controls().DBGrid1, "1");
  EXPECT_EQ(calendar.Controls().betuk->text(), "");
  EXPECT_EQ(Field(calendar.table1, "KOD"), "03.20");

  // Names in the case stored; the name order stays.
  TypeInGrid(calendar.Controls().DBGrid1, "Marc");
  EXPECT_EQ(calendar.Controls().betuk->text(), "Marc");
  EXPECT_EQ(Field(calendar.table1, "NEV").substr(0, 7), "Marcell");
  EXPECT_EQ(calendar.table1->IndexName(), "nev");
  // Until a later search confirms a code.
  calendar.Controls().betuk->clear();
  TypeInGrid(calendar.Controls().DBGrid1, "12");
  EXPECT_EQ(Field(calendar.table1, "KOD"), "12.01");
  EXPECT_EQ(calendar.table1->IndexName(), "kod");

  // Enter in the search box: a day code that exists, then one that does not.
  calendar.Controls().betuk->setText("08.20");
  QTest::keyClick(calendar.Controls().betuk, Qt::Key_Return);
  EXPECT_EQ(Field(calendar.table1, "KOD"), "08.20");
  calendar.Controls().betuk->setText("13.45");
  QTest::keyClick(calendar.Controls().betuk, Qt::Key_Return);
  EXPECT_EQ(Field(calendar.table1, "KOD"), "08.20");
  calendar.resize(560, 500);
  ShowActive(calendar);
  EXPECT_TRUE(calendar.grab().save(ArtefactDir() + "/name_day_calendar.png"));
}

TEST_F(ReferenceListTest, CalendarNoteIsStoredWhenAnotherDayIsChosenAndOnKilepes) {
  auto note = [this](const std::string& day) {
    for (const TRow& row : Rows("Tnaptar", {"KOD", "INFORMACIO"}))
      if (row.at("KOD") == day) return row.at("INFORMACIO");
    return std::string("(no day)");
  };
  {
    Tnaptar calendar;
    ShowActive(calendar);
    calendar.Controls().DBMemo1->setFocus();
    Type(&calendar, QString::fromUtf8("Újév"));
    ClickRow(calendar.Controls().DBGrid1, 3);
    EXPECT_EQ(Field(calendar.table1, "KOD"), "01.04");
  }
  EXPECT_EQ(note("01.01"), "Újév");
  {
    Tnaptar calendar;
    ShowActive(calendar);
    calendar.table1->Next();
    calendar.Controls().DBMemo1->setFocus();
    Type(&calendar, "megmarad");
    QTest::mouseClick(calendar.Controls().button1, Qt::LeftButton);  // "Kilépés"
    EXPECT_FALSE(calendar.isVisible());
  }
  EXPECT_EQ(note("01.02"), "megmarad");
}

}  // namespace
}  // namespace lists_test
