// The article list and the article dialog over a delivered table set: generated codes,
// new / change / delete through the dialog, the type-ahead search, the pick-list protocol,
// the gross price, the dialog's checks, barcode and classification pick, the report.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <cstdlib>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/lists/fcikkimp.h"
#include "app/lists/fforaktar.h"
#include "app/lists/reference_lists.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "platform/report/report.h"
#include "platform/ui/db_grid.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_fcikkimp.h"
#include "ui_fforaktar.h"
#include "ui_itjsztj.h"

namespace lists_test {
namespace {

using namespace app;
using platform::mrNo;
using platform::mrYes;

class ArticleListTest : public ListsTest {
 protected:
  void TearDown() override {
    list_.reset();
    ListsTest::TearDown();
  }
  Tfforaktar& Open() {
    list_ = std::make_unique<Tfforaktar>();
    return *list_;
  }
  std::string Current(const char* field) { return list_->table1->FieldByName(field)->AsString(); }
  // Articles 00001 .. 00150 with names that start with capitals.
  void FillNumbered() {
    static const char* names[] = {"Alma", "Banán", "Citrom", "Dió", "Eper"};
    std::vector<TRow> rows;
    for (int i = 1; i <= 150; ++i)
      rows.push_back({{"KOD", ZeroPad(i)}, {"NEV", std::string(names[i % 5]) + " " + std::to_string(i)}});
    AppendRows("Tfforaktar", rows);
  }
  static std::string ZeroPad(int i) {
    std::string s = std::to_string(i);
    return std::string(5 - s.size(), '0') + s;
  }
  // Types into the grid key by key.
  void TypeInGrid(const QString& text) {
    for (const QChar c : text) QTest::keyClick(list_->Controls().DBGrid1->View(), c.toLatin1());
  }

  std::unique_ptr<Tfforaktar> list_;
};

TEST_F(ArticleListTest, NewArticleCodesFollowTheHighestCodeInCodeOrder) {
  struct Case {
    std::vector<std::string> codes;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "00002"},                           // empty table: prefix "0", number 0001 + 1
      {{"A0150"}, "A0151"},
      {{"A0150", "A0151", "A0152"}, "A0153"},  // the code after the highest one
      {{"00007", "A0010", "00150"}, "A0011"},  // text order: the letter prefix is the highest
      {{"00003"}, "00004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    list_.reset();
    EmptyTable("Tfforaktar");
    std::vector<TRow> rows;
    for (const std::string& code : c.codes) rows.push_back({{"KOD", code}, {"NEV", "x"}});
    AppendRows("Tfforaktar", rows);
    Open();
    EXPECT_EQ(list_->NextArticleCode(), c.expected);
    EXPECT_TRUE(dialogs_.Records().empty());
  }
}

TEST_F(ArticleListTest, AtTheEndOfTheNumberingTheFirstGapFromOneIsTaken) {
  // The highest number 9999: the next number does not fit the five-character code, so the
  // numbering has ended and the gap search from 00001 takes the first free code.
  AppendRows("Tfforaktar", {{{"KOD", "C9999"}, {"NEV", "x"}}, {{"KOD", "00001"}, {"NEV", "y"}},
                            {{"KOD", "00002"}, {"NEV", "z"}}, {{"KOD", "00004"}, {"NEV", "w"}}});
  Open();
  EXPECT_EQ(list_->NextArticleCode(), "00003");
  EXPECT_EQ(dialogs_.Texts("message"),
            std::vector<std::string>{"Elérte a kódszámrendszer felső határát.\rLassú müködésű kódhézag keresés következik."});
}

TEST_F(ArticleListTest, NewArticleIsStoredByKeszAndDroppedByMegsem) {
  Tfforaktar& list = Open();
  OnModal("Tfcikkimp", [](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    EXPECT_EQ(dialog.Controls().EditKOD->Text(), "00002");
    EXPECT_EQ(dialog.Controls().EditNEV->Text(), "ures");
    EXPECT_EQ(dialog.Controls().DBCafa->Text(), "25");
    EXPECT_EQ(dialog.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    dialog.Controls().EditNEV->setFocus();
    dialog.Controls().EditNEV->selectAll();
    Type(&dialog, QString::fromUtf8("Kenyér fél kg"));
    dialog.Controls().edmegyseg->setFocus();
    Type(&dialog, "db");
    dialog.Controls().Editeladar->setFocus();
    Type(&dialog, "320");
    dialog.Controls().Edititjsztj->setFocus();
    Type(&dialog, "1905");
    EXPECT_TRUE(dialog.grab().save(ArtefactDir() + "/article_dialog.png"));
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "INS");
  auto rows = Rows("Tfforaktar", {"KOD", "NEV", "AFA", "MEGYSEG", "ELADAR", "ITJSZTJ"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["KOD"], "00002");
  EXPECT_EQ(rows[0]["NEV"], "Kenyér fél kg");
  EXPECT_EQ(rows[0]["AFA"], "25");
  EXPECT_EQ(rows[0]["MEGYSEG"], "db");
  EXPECT_DOUBLE_EQ(std::stod(rows[0]["ELADAR"]), 320.0);
  EXPECT_EQ(rows[0]["ITJSZTJ"], "1905");
  EXPECT_EQ(Current("KOD"), "00002");

  // "Mégsem" after "Új" leaves no new record.
  OnModal("Tfcikkimp", [](QDialog& form) {
    QTest::mouseClick(static_cast<Tfcikkimp&>(form).Controls().btmegszakitas, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(Rows("Tfforaktar", {"KOD"}).size(), 1u);
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  // Closed any other way than "Kész" (the window's close button) is "Mégsem" too.
  OnModal("Tfcikkimp", [](QDialog& form) { static_cast<Tfcikkimp&>(form).Close(); });
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(Rows("Tfforaktar", {"KOD"}).size(), 1u);
  // The next one gets the next code.
  OnModal("Tfcikkimp", [](QDialog& form) {
    QTest::mouseClick(static_cast<Tfcikkimp&>(form).Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  rows = Rows("Tfforaktar", {"KOD", "NEV"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["KOD"], "00003");
  EXPECT_EQ(rows[1]["NEV"], "ures");
}

TEST_F(ArticleListTest, ChangeAndDelete) {
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "18"}},
                            {{"KOD", "00002"}, {"NEV", "Körte"}, {"AFA", "5"}}});
  Tfforaktar& list = Open();
  list.table1->First();
  // "Mégsem" after "Javít" leaves the article as it was.
  OnModal("Tfcikkimp", [](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    EXPECT_EQ(dialog.Controls().EditNEV->Text(), "Alma");
    dialog.Controls().EditNEV->setFocus();
    dialog.Controls().EditNEV->selectAll();
    Type(&dialog, "Szilva");
    QTest::mouseClick(dialog.Controls().btmegszakitas, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(Rows("Tfforaktar", {"NEV"})[0]["NEV"], "Alma");

  OnModal("Tfcikkimp", [](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    dialog.Controls().EditNEV->setFocus();
    dialog.Controls().EditNEV->selectAll();
    Type(&dialog, "Szilva");
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "MOD");
  EXPECT_EQ(Rows("Tfforaktar", {"NEV"})[0]["NEV"], "Szilva");

  // Delete asks; No keeps, Yes deletes the current article.
  dialogs_.QueueAnswer(mrNo);
  QTest::mouseClick(list.Controls().BitBtn4, Qt::LeftButton);
  EXPECT_EQ(Rows("Tfforaktar", {"KOD"}).size(), 2u);
  dialogs_.QueueAnswer(mrYes);
  QTest::mouseClick(list.Controls().BitBtn4, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts("question"),
            (std::vector<std::string>{" Valoban akarja törölni az adatsort ?", " Valoban akarja törölni az adatsort ?"}));
  auto rows = Rows("Tfforaktar", {"KOD"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["KOD"], "00002");
}

TEST_F(ArticleListTest, TypeAheadFindsCodesAndNamesByPrefixAndEmptiesTheBoxOnAMiss) {
  FillNumbered();
  Tfforaktar& list = Open();
  ShowActive(list);
  struct Step {
    char key;
    std::string box;   // search text afterwards
    std::string code;  // current article afterwards
  };
  // Each key confirms a code that starts with the text so far; "2" then misses.
  const Step steps[] = {{'0', "0", "00001"}, {'0', "00", "00001"}, {'1', "001", "00100"},
                        {'5', "0015", "00150"}, {'2', "", "00150"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, step.key));
    TypeInGrid(QString(QChar(step.key)));
    EXPECT_EQ(list.Controls().betuk->text().toStdString(), step.box);
    EXPECT_EQ(Current("KOD"), step.code);
  }
  // Names: the locate is case-blind, the confirmation is not.
  // A lower-case letter finds a name case-blind but never confirms it: the box is emptied.
  TypeInGrid("c");
  EXPECT_EQ(list.Controls().betuk->text(), "");
  TypeInGrid("C");
  EXPECT_EQ(list.Controls().betuk->text(), "C");
  EXPECT_EQ(Current("NEV").substr(0, 6), "Citrom");
  TypeInGrid("i");
  EXPECT_EQ(list.Controls().betuk->text(), "Ci");
  // The list stays in code order after a name search.
  EXPECT_EQ(list.table1->IndexName(), "kod");
  // Enter and Escape add nothing.
  QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Escape);
  EXPECT_EQ(list.Controls().betuk->text(), "Ci");
}

// The type-ahead on the shown list: after each key the window shows the article found with
// its neighbours in code order and its note, whatever orders the search passed through; a
// key that lands on the shown article or finds nothing repaints no cell, and a code search
// that lands where it was fetches no more than one window of records.
TEST_F(ArticleListTest, TypeAheadOnTheShownListShowsTheArticleFoundWithItsNeighbours) {
  static const char* names[] = {"Alma", "Banán", "Citrom", "Dió", "Eper"};
  auto name = [](int i) { return std::string(names[i % 5]) + " " + std::to_string(i); };
  std::vector<TRow> rows;
  for (int i = 1; i <= 150; ++i)
    rows.push_back({{"KOD", ZeroPad(i)}, {"NEV", name(i)}, {"INFORMACIO", "Megjegyzés " + std::to_string(i)}});
  AppendRows("Tfforaktar", rows);
  Tfforaktar& list = Open();
  list.resize(800, 500);
  ShowActive(list);
  platform::TDBGrid& grid = *list.Controls().DBGrid1;
  QWidget& cells = *grid.View()->viewport();
  int fetches = 0;
  auto calc = list.table1->OnCalcFields;
  list.table1->OnCalcFields = [&](platform::TDataSet& d) {
    ++fetches;
    calc(d);
  };
  TypeInGrid("0");  // code order from the first key on
  QApplication::processEvents();
  struct Step {
    const char* key;
    std::string box;  // search text afterwards
    int article;      // the current article afterwards
    bool repaints;    // whether cells are painted again
    bool oneWindow;   // a code search landing where it was: one window fetched at most
  };
  const Step steps[] = {
      {"0", "00", 1, false, true},      // a code prefix that lands where it was
      {"1", "001", 100, true, false},   // a code prefix that moves
      {"0", "0010", 100, false, true},  // lands where it was
      {"x", "", 100, false, false},     // nothing: the box empties, the article stays
      {"C", "C", 102, true, false},     // a name, through the name order and back ("Citrom 102")
      {"i", "Ci", 102, false, false},   // the same name again
      {"q", "", 102, false, false},     // nothing
      {"E", "E", 104, true, false},     // another name ("Eper 104")
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    fetches = 0;
    TPaintCounter counter(&cells);
    TypeInGrid(step.key);
    QApplication::processEvents();
    EXPECT_EQ(list.Controls().betuk->text().toStdString(), step.box);
    EXPECT_EQ(Current("KOD"), ZeroPad(step.article));
    EXPECT_EQ(list.table1->IndexName(), "kod");
    EXPECT_EQ(list.Controls().DBMemo1->toPlainText().toStdString(), "Megjegyzés " + std::to_string(step.article));
    // The rows around the current one are its neighbours in code order.
    const int current = grid.CurrentRow();
    ASSERT_GE(current, 0);
    for (int row = 0; row < grid.RowCount(); ++row) {
      const int article = step.article + row - current;
      EXPECT_EQ(grid.CellText(row, 0), ZeroPad(article)) << "row " << row;
      EXPECT_EQ(grid.CellText(row, 1), name(article)) << "row " << row;
    }
    EXPECT_EQ(counter.paints > 0, step.repaints);
    EXPECT_EQ(PaintedCells(grid), cells.grab().toImage().convertToFormat(QImage::Format_RGB32));
    if (step.oneWindow) {
      EXPECT_LE(fetches, grid.VisibleRowCount());
    }
  }
}

TEST_F(ArticleListTest, EnterInTheSearchBoxSearchesItsWholeText) {
  FillNumbered();
  Tfforaktar& list = Open();
  ShowActive(list);
  list.Controls().betuk->setFocus();
  Type(&list, "00042");
  EXPECT_EQ(Current("KOD"), "00001");  // typing into the box searches nothing
  QTest::keyClick(list.Controls().betuk, Qt::Key_Return);
  EXPECT_EQ(Current("KOD"), "00042");
  EXPECT_EQ(list.Controls().betuk->text(), "00042");
  EXPECT_TRUE(list.Controls().DBGrid1->View()->hasFocus());
  // A text that matches nothing empties the box and leaves the article.
  list.Controls().betuk->setText("zzz");
  QTest::keyClick(list.Controls().betuk, Qt::Key_Return);
  EXPECT_EQ(list.Controls().betuk->text(), "");
  EXPECT_EQ(Current("KOD"), "00042");
}

TEST_F(ArticleListTest, PickListMegsePicksNothingAndKivalasztasLeavesThePick) {
  FillNumbered();
  Tfforaktar& list = Open();
  OnModal("Tfforaktar", [this](QDialog&) {
    TypeInGrid("0004");
    QTest::mouseClick(list_->Controls().button3, Qt::LeftButton);
  });
  EXPECT_FALSE(list.Pick("Kiválasztás", "Bezárás"));
  EXPECT_EQ(list.Controls().betuk->text(), "0004");  // no marker: the result tells
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(list.Controls().button1->text(), QString::fromUtf8("Bezárás"));

  list.Controls().betuk->clear();
  OnModal("Tfforaktar", [this](QDialog&) {
    TypeInGrid("0004");
    QTest::mouseClick(list_->Controls().button1, Qt::LeftButton);
  });
  EXPECT_TRUE(list.Pick("Kiválasztás", "Kilépés"));
  EXPECT_EQ(list.Controls().betuk->text(), "0004");  // the list does not empty it
  EXPECT_EQ(Current("KOD"), "00040");
  EXPECT_EQ(Current("NEV"), "Alma 40");

  // A starting text from the caller: a key typed into the grid is appended to it.
  list.Controls().betuk->setText("001");
  OnModal("Tfforaktar", [this](QDialog&) {
    EXPECT_EQ(Current("KOD"), "00040");  // no search on the starting text
    TypeInGrid("2");
    QTest::mouseClick(list_->Controls().button1, Qt::LeftButton);
  });
  EXPECT_TRUE(list.Pick("Kiválasztás", "Kilépés"));
  EXPECT_EQ(Current("KOD"), "00120");
}

TEST_F(ArticleListTest, GrossUnitPriceFromTheVatText) {
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "a"}, {"AFA", "25"}, {"ELADAR", "1000"}},
                            {{"KOD", "00002"}, {"NEV", "b"}, {"AFA", "5"}, {"ELADAR", "200"}},
                            {{"KOD", "00003"}, {"NEV", "c"}, {"AFA", "x"}, {"ELADAR", "200"}},
                            {{"KOD", "00004"}, {"NEV", "d"}, {"AFA", ""}, {"ELADAR", "200"}}});
  Tfforaktar& list = Open();
  list.resize(1100, 500);
  ShowActive(list);
  ASSERT_GE(list.Controls().DBGrid1->RowCount(), 4);
  EXPECT_EQ(list.Controls().DBGrid1->CellText(0, 5), "1250.00");
  EXPECT_EQ(list.Controls().DBGrid1->CellText(1, 5), "210.00");  // "5" read with its padding blank
  EXPECT_EQ(list.Controls().DBGrid1->CellText(2, 5), "0.00");    // not a number: 0, no message
  EXPECT_EQ(list.Controls().DBGrid1->CellText(3, 5), "");        // no rate: left empty
  EXPECT_EQ(list.Controls().DBGrid1->CellText(0, 4), "1000.00");
  EXPECT_TRUE(dialogs_.Records().empty());
  EXPECT_TRUE(list.grab().save(ArtefactDir() + "/article_list.png"));
}

TEST_F(ArticleListTest, DialogChecksRequiredFieldsWhenTheyAreLeft) {
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "18"}}});
  Tfforaktar& list = Open();
  OnModal("Tfcikkimp", [this](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    // Empty VAT: message, focus back into the box.
    dialog.Controls().DBCafa->setFocus();
    dialog.Controls().DBCafa->lineEdit()->selectAll();
    QTest::keyClick(dialog.Controls().DBCafa->lineEdit(), Qt::Key_Delete);
    dialog.Controls().edmegyseg->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{"Az ÁFA kitöltése kötelezö [5,18,25] "});
    EXPECT_TRUE(dialog.Controls().DBCafa->hasFocus());
    Type(&dialog, "27");  // any text passes
    // Empty name: message, focus back.
    dialog.Controls().EditNEV->setFocus();
    QApplication::processEvents();
    dialog.Controls().EditNEV->selectAll();
    QTest::keyClick(dialog.Controls().EditNEV, Qt::Key_Delete);
    dialog.Controls().Editeladar->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialogs_.Texts("message").back(), "A megnevezés kitöltése kötelezö.  ");
    EXPECT_TRUE(dialog.Controls().EditNEV->hasFocus());
    Type(&dialog, "Barack");
    // Empty VTSZ: message, the focus goes on.
    dialog.Controls().Edititjsztj->setFocus();
    QApplication::processEvents();
    dialog.Controls().cvonalkod->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(dialogs_.Texts("message").back(),
              "A VTSZ-t ( termékazonositó számot ) kötelező a számlán megadni.  ");
    EXPECT_TRUE(dialog.Controls().cvonalkod->hasFocus());
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
  auto rows = Rows("Tfforaktar", {"NEV", "AFA", "ITJSZTJ"});
  EXPECT_EQ(rows[0]["NEV"], "Barack");
  EXPECT_EQ(rows[0]["AFA"], "27");
  EXPECT_EQ(rows[0]["ITJSZTJ"], "");  // reported, accepted
}

TEST_F(ArticleListTest, BarcodeReadsOUmlautAsZero) {
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "18"}, {"ITJSZTJ", "1"}},
                            {{"KOD", "00002"}, {"NEV", "Körte"}, {"AFA", "18"}, {"ITJSZTJ", "1"}}});
  Tfforaktar& list = Open();
  struct Case {
    QString typed;
    std::string stored;
  };
  const Case cases[] = {{QString::fromUtf8("599ö8ö12ö457ö"), "5990801204570"}, {"5998012345678", "5998012345678"}};
  list.table1->First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    OnModal("Tfcikkimp", [&](QDialog& form) {
      auto& dialog = static_cast<Tfcikkimp&>(form);
      dialog.Controls().cvonalkod->setFocus();
      Type(&dialog, c.typed);
      QTest::keyClick(dialog.Controls().cvonalkod, Qt::Key_Return);
      EXPECT_EQ(dialog.Controls().cvonalkod->Text(), c.stored);
      EXPECT_TRUE(dialog.Controls().DBMemo1->hasFocus());
      QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
    });
    QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
    list.table1->Next();
  }
  auto rows = Rows("Tfforaktar", {"VONALKOD"});
  EXPECT_EQ(rows[0]["VONALKOD"], "5990801204570");
  EXPECT_EQ(rows[1]["VONALKOD"], "5998012345678");
}

TEST_F(ArticleListTest, ClassificationPickStoresTheFirstTwelveCharacters) {
  AppendRows("Titjsztj", {{{"KOD", "1905"}, {"NEV", "Kenyér"}}, {{"KOD", "2202901234567890"}, {"NEV", "Üdítő"}}});
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "18"}}});
  Titjsztj numbers;
  Tfforaktar& list = Open();
  OnModal("Titjsztj", [&](QDialog&) {
    EXPECT_EQ(numbers.Controls().betuk->text(), "22");  // pre-filled with the number typed
    QTest::keyClick(numbers.Controls().DBGrid1->View(), '0');
    EXPECT_EQ(numbers.table1->FieldByName("KOD")->AsString(), "2202901234567890");
    QTest::mouseClick(numbers.Controls().button1, Qt::LeftButton);  // "Kiválasztás"
  });
  OnModal("Tfcikkimp", [](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    dialog.Controls().Edititjsztj->setFocus();
    Type(&dialog, "22");
    QTest::mouseClick(dialog.Controls().Bbtitj, Qt::LeftButton);
    EXPECT_EQ(dialog.Controls().Edititjsztj->Text(), "220290123456");
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
  EXPECT_EQ(Rows("Tfforaktar", {"ITJSZTJ"})[0]["ITJSZTJ"], "220290123456");
  EXPECT_EQ(numbers.Controls().betuk->text(), "220");  // kept for the next showing

  // Leaving the list without a pick ("Mégse", Escape, the close button) changes nothing.
  OnModal("Titjsztj", [&](QDialog&) {
    QTest::keyClick(numbers.Controls().DBGrid1->View(), '1');
    QTest::keyClick(numbers.Controls().DBGrid1->View(), Qt::Key_Escape);
  });
  OnModal("Tfcikkimp", [](QDialog& form) {
    auto& dialog = static_cast<Tfcikkimp&>(form);
    QTest::mouseClick(dialog.Controls().Bbtitj, Qt::LeftButton);
    EXPECT_EQ(dialog.Controls().Edititjsztj->Text(), "220290123456");
    QTest::mouseClick(dialog.Controls().btenter, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().button2, Qt::LeftButton);
  EXPECT_EQ(Rows("Tfforaktar", {"ITJSZTJ"})[0]["ITJSZTJ"], "220290123456");
}

TEST_F(ArticleListTest, ReportPreviewListsTheArticlesInTheCurrentOrder) {
  const char* source = std::getenv("KV_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "KV_SOURCE_DIR names the source folder with the templates";
  const std::filesystem::path templates = std::filesystem::path(source) / "templates" / "raklistakod.lrf";
  std::filesystem::copy_file(templates, dir_ / "work" / "raklistakod.lrf");
  AppendRows("Tfforaktar", {{{"KOD", "00002"}, {"NEV", "Körte"}, {"AFA", "25"}, {"ELADAR", "100"}},
                            {{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "25"}, {"ELADAR", "1000"}}});
  Tfforaktar& list = Open();
  list.table1->SetIndexName("kod");
  std::string texts;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool modal) {
    EXPECT_TRUE(modal);
    for (const auto& page : report.PreparedPages()) texts += page.Text().toStdString();
  });
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  platform::TfrReport::SetPreviewHook({});
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  const size_t alma = texts.find("Alma"), korte = texts.find("Körte");
  ASSERT_NE(alma, std::string::npos) << texts;
  ASSERT_NE(korte, std::string::npos);
  EXPECT_LT(alma, korte);
}

TEST_F(ArticleListTest, MissingArticleTableIsCreatedWhenTheListOpens) {
  for (const char* ext : {".dbf", ".dbt", ".mdx"}) std::filesystem::remove(dir_ / (std::string("cikktorzs") + ext));
  Tfforaktar& list = Open();
  EXPECT_TRUE(list.table1->Active());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cikktorzs.dbf"));
  EXPECT_EQ(list.NextArticleCode(), "00002");
}

TEST_F(ArticleListTest, CodeThatCannotBeNumberedLeavesTheListWorking) {
  // The highest code's number part is no number: the new article fails with an error,
  // and the list's controls are enabled again.
  AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}}, {{"KOD", "Zx1"}, {"NEV", "Rossz"}}});
  Tfforaktar& list = Open();
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_FALSE(list.table1->ControlsDisabled());
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  EXPECT_EQ(Rows("Tfforaktar", {"KOD"}).size(), 2u);
}

// Only the pick button, Enter on a record or a double click pick; "Mégse" and Escape never
// do, and the text left in the search box decides nothing ("xxx" is a text like any other).
TEST_F(ArticleListTest, EventCardRouteOfTheMainWindowPicksFromTheList) {
  FillNumbered();
  Tfforaktar& list = Open();
  TMainRoutes& routes = MainRoutes();
  routes.PickArticle = PickEventCardArticle;
  routes.CurrentArticle = [] {
    return std::make_pair(fforaktar->table1->FieldByName("KOD")->AsString(),
                          fforaktar->table1->FieldByName("NEV")->AsString());
  };
  routes.CreateEventCard = [] {
    auto card = std::make_unique<QDialog>();
    card->setObjectName("Tforakkarton");
    return card;
  };
  Tfomenu menu;
  auto cards = [this] {
    int shown = 0;
    for (const auto& record : dialogs_.Records()) shown += record.Kind == "modal" && record.Text == "Tforakkarton";
    return shown;
  };
  struct Case {
    const char* how;
    const char* typed;  // into the grid, or the search box when it starts with "box:"
    std::function<void()> leave;
    bool picked;
  };
  const Case cases[] = {
      {"Mégse", "0004", [&] { QTest::mouseClick(list.Controls().button3, Qt::LeftButton); }, false},
      {"Escape", "0004", [&] { QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Escape); }, false},
      {"Escape in the search box", "", [&] { QTest::keyClick(list.Controls().betuk, Qt::Key_Escape); }, false},
      {"Kiválasztás", "0004", [&] { QTest::mouseClick(list.Controls().button1, Qt::LeftButton); }, true},
      {"Kiválasztás after typing xxx", "box:xxx", [&] { QTest::mouseClick(list.Controls().button1, Qt::LeftButton); }, true},
      {"Enter on a record", "0004", [&] { QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Return); }, true},
      {"double click", "", [&] {
         const QPoint at = list.Controls().DBGrid1->View()->visualRect(list.Controls().DBGrid1->View()->model()->index(0, 1)).center();
         QTest::mouseClick(list.Controls().DBGrid1->View()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
         QTest::mouseDClick(list.Controls().DBGrid1->View()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
       }, true},
  };
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PickedArticleCode.clear();
    OnModal("Tfforaktar", [&](QDialog&) {
      EXPECT_EQ(list.Controls().button1->text(), QString::fromUtf8("Kiválasztás"));
      EXPECT_TRUE(list.Controls().button3->isVisible());
      const std::string typed = c.typed;
      if (typed.rfind("box:", 0) == 0)
        list.Controls().betuk->setText(QString::fromStdString(typed.substr(4)));
      else
        TypeInGrid(QString::fromStdString(typed));
      c.leave();
      EXPECT_FALSE(list.isVisible());
    });
    menu.Button2Click();
    shown += c.picked;
    EXPECT_EQ(cards(), shown);
    EXPECT_EQ(!PickedArticleCode.empty(), c.picked);
    EXPECT_EQ(PickedArticleCode, c.picked ? Current("KOD") : "");
    // The list is a plain list again, its search box empty.
    EXPECT_EQ(list.Controls().button1->text(), QString::fromUtf8("Kilépés"));
    EXPECT_TRUE(list.Controls().button3->isHidden());
    EXPECT_EQ(list.Controls().betuk->text(), "");
  }
  // Shown from the main menu, Enter on a record picks nothing and closes nothing.
  OnModal("Tfforaktar", [&](QDialog&) {
    QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Return);
    EXPECT_TRUE(list.isVisible());
    QTest::mouseClick(list.Controls().button1, Qt::LeftButton);
  });
  EXPECT_NE(list.ShowModal(), platform::mrOk);
  MainRoutes() = {};
}

}  // namespace
}  // namespace lists_test
