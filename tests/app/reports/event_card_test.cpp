// The article event card: built from the stored invoice lines of the picked article when
// it is first shown, through the main window's event-card route.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/main/routes.h"
#include "app/reports/forakkarton.h"
#include "platform/ui/forms.h"
#include "tests/app/reports/reports_test_support.h"
#include "ui_forakkarton.h"

namespace reports_test {
namespace {

TRow Header(const std::string& number, const std::string& customer, const std::string& name) {
  return {{"KOD", number}, {"AVKOD", customer}, {"AVNEV1", name}};
}

TRow Line(const std::string& number, const std::string& article, double quantity, double price,
          const std::string& date) {
  return {{"KOD", number}, {"CIKKSZAM", article}, {"KESZLET", quantity}, {"EGYSEGAR", price}, {"DATUM", date}};
}

using TCard = std::vector<std::map<std::string, std::string>>;

const std::vector<std::string> CardFields = {"KOD", "DATUM", "IDOKOD", "MOZGASNEV", "VEVOKOD",
                                             "VEVONEV", "BE_KESZLET", "BE_EGYSEGAR", "EGYENLEG_KESZLET"};

class EventCardTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    StartProgram();
    app::MainRoutes().PickArticle = [] { return true; };  // the user picks
    app::MainRoutes().CurrentArticle = [this] { return article_; };
    app::MainRoutes().CreateEventCard = []() -> std::unique_ptr<QDialog> {
      return std::make_unique<app::Tforakkarton>();
    };
    // The card is looked at while it is shown, then closed.
    dialogs_.OnModal = [this](QDialog& form) {
      auto* card = qobject_cast<app::Tforakkarton*>(&form);
      ASSERT_NE(card, nullptr);
      if (card->firstActivation) {
        // The offscreen platform may not activate a shown window: do as the window system does.
        card->activateWindow();
        QApplication::processEvents();
      }
      shownCode_ = card->Controls().Ed_cikkszam->text().toStdString();
      shownName_ = card->Controls().Ed_cikknev->text().toStdString();
      gridRows_ = card->Controls().DBGrid1->RowCount();
      caption_ = card->Caption();
      titles_.clear();
      for (int i = 0; i < card->Controls().DBGrid1->ColumnCount(); ++i)
        titles_.push_back(card->Controls().DBGrid1->Column(i).Title);
      if (keepPicture_) {
        card->grab().save(QDir(kv_test::ArtefactDir()).filePath(QStringLiteral("event_card.png")), "PNG");
      }
      card->Controls().button1->click();
    };

    AppendRows("Tadat", "tmszkifej",
               {Header("2010-00003", "00007", "Harmadik Bt."), Header("2010-00001", "00005", "Első Kft."),
                Header("2010-00005", "00009", "Ötödik Zrt.")});
    AppendRows("Tadat", "tmszkifej_deviza", {Header("2010-00002", "00011", "Foreign Ltd.")});
    AppendRows("Tadat", "tmktet",
               {Line("2010-00003", "A0001", 3, 100, "2010.03.15"), Line("2010-00001", "A0002", 7, 50, "2010.03.01"),
                Line("2010-00001", "A0001", 2, 110, "2010.03.01"), Line("2010-00005", "A0001", -4, 100, "2010.03.20"),
                Line("2010-00009", "A0001", 1, 90, "2010.03.21")});
    AppendRows("Tadat", "tmktet_deviza", {Line("2010-00002", "A0001", 5, 2.5, "2010.03.10")});
  }

  TCard Card() { return Rows("Tforakkarton", "table1", CardFields); }

  void ShowCardOf(const std::string& code, const std::string& name) {
    article_ = {code, name};
    QPushButton* button = main_->findChild<QPushButton*>("Button2");
    ASSERT_NE(button, nullptr);
    button->click();
  }

  std::pair<std::string, std::string> article_;
  std::string shownCode_, shownName_;
  int gridRows_ = -1;
  std::string caption_;
  std::vector<std::string> titles_;
  bool keepPicture_ = false;
};

TEST_F(EventCardTest, DomesticLinesByInvoiceNumberThenForeignOnesWithTheRunningQuantity) {
  keepPicture_ = true;
  ShowCardOf("A0001", "Tej 1 l");
  EXPECT_EQ(caption_, "Eseménykarton");
  EXPECT_EQ(titles_, (std::vector<std::string>{"Biz.szám", "Dátum", "Bizonylat tipus", "Vevő", "vevőnév",
                                               "Elad.me", "Egységár", "Egyenleg "}));
  EXPECT_EQ(shownCode_, "A0001");
  EXPECT_EQ(shownName_, "Tej 1 l");
  EXPECT_EQ(gridRows_, 5);
  EXPECT_EQ(app::forakkarton, nullptr) << "the card is freed after showing";

  const TCard expected = {
      {{"KOD", "2010-00001"}, {"DATUM", "2010.03.01"}, {"IDOKOD", "2010.03.010"}, {"MOZGASNEV", "Belföldi számla"},
       {"VEVOKOD", "00005"}, {"VEVONEV", "Első Kft."}, {"BE_KESZLET", "2"}, {"BE_EGYSEGAR", "110"},
       {"EGYENLEG_KESZLET", "2"}},
      {{"KOD", "2010-00003"}, {"DATUM", "2010.03.15"}, {"IDOKOD", "2010.03.150"}, {"MOZGASNEV", "Belföldi számla"},
       {"VEVOKOD", "00007"}, {"VEVONEV", "Harmadik Bt."}, {"BE_KESZLET", "3"}, {"BE_EGYSEGAR", "100"},
       {"EGYENLEG_KESZLET", "5"}},
      {{"KOD", "2010-00005"}, {"DATUM", "2010.03.20"}, {"IDOKOD", "2010.03.200"}, {"MOZGASNEV", "Belföldi számla"},
       {"VEVOKOD", "00009"}, {"VEVONEV", "Ötödik Zrt."}, {"BE_KESZLET", "-4"}, {"BE_EGYSEGAR", "100"},
       {"EGYENLEG_KESZLET", "1"}},
      // No header carries this number: the row names no customer rather than a wrong one.
      {{"KOD", "2010-00009"}, {"DATUM", "2010.03.21"}, {"IDOKOD", "2010.03.210"}, {"MOZGASNEV", "Belföldi számla"},
       {"VEVOKOD", ""}, {"VEVONEV", ""}, {"BE_KESZLET", "1"}, {"BE_EGYSEGAR", "90"}, {"EGYENLEG_KESZLET", "2"}},
      {{"KOD", "2010-00002"}, {"DATUM", "2010.03.10"}, {"IDOKOD", "2010.03.100"}, {"MOZGASNEV", "EU számla"},
       {"VEVOKOD", "00011"}, {"VEVONEV", "Foreign Ltd."}, {"BE_KESZLET", "5"}, {"BE_EGYSEGAR", "2.5"},
       {"EGYENLEG_KESZLET", "7"}},
  };
  EXPECT_EQ(Card(), expected);
  EXPECT_FALSE(adat_->tmszkifej->Active() || adat_->tmktet->Active() || adat_->tmszkifej_deviza->Active() ||
               adat_->tmktet_deviza->Active());
}

// An invoice whose change ended half-way holds its old and its new lines at once: the card
// settles the store first (completed, and said), and shows the invoice's lines once.
TEST_F(EventCardTest, AStoreThatEndedHalfWayIsSettledBeforeTheCardIsBuilt) {
  LeaveHalfStoredChange("2010-00001", "A0001", 6);
  ShowCardOf("A0001", "Tej 1 l");
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("2010-00001 számú számla tárolása korábban félbeszakadt"),
            std::string::npos);
  EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte"), std::string::npos);
  std::vector<std::string> quantities;
  for (const auto& row : Card())
    if (row.at("KOD") == "2010-00001") quantities.push_back(row.at("BE_KESZLET"));
  EXPECT_EQ(quantities, std::vector<std::string>{"6"});
}

// A clearing killed after the domestic lines leaves the foreign-currency lines of invoices
// being cleared: the card completes the clearing first (and says so), and shows none of them.
TEST_F(EventCardTest, AClearingThatEndedHalfWayIsCompletedBeforeTheCardIsBuilt) {
  LeaveHalfCleared(1);
  ShowCardOf("A0001", "Tej 1 l");
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte a törlést"), std::string::npos);
  EXPECT_TRUE(Card().empty());
  EXPECT_EQ(RecordCount("Tadat", "tmszkifej"), 0);
}

TEST_F(EventCardTest, AnotherArticleReplacesTheCardAndOneOnNoLineLeavesItEmpty) {
  ShowCardOf("A0002", "Kenyér");
  const TCard bread = Card();
  ASSERT_EQ(bread.size(), 1u);
  EXPECT_EQ(bread[0].at("KOD"), "2010-00001");
  EXPECT_EQ(bread[0].at("EGYENLEG_KESZLET"), "7");

  ShowCardOf("C0003", "Vaj");
  EXPECT_TRUE(Card().empty());
  EXPECT_EQ(gridRows_, 0);
  EXPECT_EQ(shownCode_, "C0003");
  EXPECT_EQ(shownName_, "Vaj");
}

TEST_F(EventCardTest, OnlyTheFirstActivationBuildsTheCard) {
  app::PickedArticleCode = "A0002";
  app::Tforakkarton card;
  card.FormActivate();
  ASSERT_EQ(Card().size(), 1u);
  AppendRows("Tadat", "tmktet", {Line("2010-00003", "A0002", 1, 50, "2010.03.15")});
  card.FormActivate();
  EXPECT_EQ(Card().size(), 1u);
  EXPECT_EQ(app::forakkarton, &card);
}

TEST_F(EventCardTest, AMissingInvoiceTableIsShownAndLeavesTheCardAsItWas) {
  AppendRows("Tforakkarton", "table1", {{{"KOD", std::string("2009-00001")}}});
  std::filesystem::remove(dir_ / "mktet_deviza.dbf");
  ShowCardOf("A0001", "Tej 1 l");
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_NE(dialogs_.Texts("error")[0].find("mktet_deviza"), std::string::npos) << dialogs_.Texts("error")[0];
  // The tables are opened first, so nothing of the old card is removed.
  ASSERT_EQ(Card().size(), 1u);
  EXPECT_EQ(Card()[0].at("KOD"), "2009-00001");
  EXPECT_FALSE(adat_->tmszkifej->Active() || adat_->tmktet->Active() || adat_->tmszkifej_deviza->Active());
}

// An article code is a value in the line filter: quotes and stars in it select only the
// lines of exactly that code.
// Quantities a double cannot hold to the eighth decimal go over and add up digit for digit,
// and a buyer's name longer than the card's field shows that it was shortened.
TEST_F(EventCardTest, QuantitiesAddUpExactlyAndALongNameShowsItsCut) {
  AppendRows("Tadat", "tmszkifej", {Header("2011-00001", "00021", "Dunántúli Épületgépészeti és Kereskedelmi K")});
  const auto line = [](const char* quantity) {
    return TRow{{"KOD", "2011-00001"},
                {"CIKKSZAM", "B0001"},
                {"KESZLET", quantity},
                {"EGYSEGAR", "1"},
                {"DATUM", "2011.01.01"}};
  };
  AppendRows("Tadat", "tmktet",
             {line("67108864.10000000"), line("0.00000001"), line("99999999.99999999"), line("-0.00000002")});
  ShowCardOf("B0001", "Csavar");
  std::vector<std::string> quantities, balances, names;
  for (const auto& row : Card()) {
    quantities.push_back(row.at("BE_KESZLET"));
    balances.push_back(row.at("EGYENLEG_KESZLET"));
    names.push_back(row.at("VEVONEV"));
  }
  EXPECT_EQ(quantities, (std::vector<std::string>{"67108864.1", "0.00000001", "99999999.99999999", "-0.00000002"}));
  EXPECT_EQ(balances,
            (std::vector<std::string>{"67108864.1", "67108864.10000001", "167108864.1", "167108864.09999998"}));
  EXPECT_EQ(names, std::vector<std::string>(4, "Dunántúli Épületgépészeti és K…"));
}

// Three lines each within the line's limits whose running quantity outgrows the card's field:
// every line is a row with its quantity, the balances that fit are shown, the others stay empty,
// and the card says so once, in words.
TEST_F(EventCardTest, ARunningQuantityBeyondItsFieldLeavesTheBalanceEmptyAndIsSaidOnce) {
  AppendRows("Tadat", "tmszkifej", {Header("2012-00001", "00031", "Nagy Tétel Kft.")});
  const auto line = [](const char* quantity) {
    return TRow{{"KOD", "2012-00001"},
                {"CIKKSZAM", "D0001"},
                {"KESZLET", quantity},
                {"EGYSEGAR", "1"},
                {"DATUM", "2012.01.01"}};
  };
  AppendRows("Tadat", "tmktet", {line("999999999.99999999"), line("999999999.99999999"), line("-99999999.99999999")});
  ShowCardOf("D0001", "Homok");
  std::vector<std::string> quantities, balances;
  for (const auto& row : Card()) {
    quantities.push_back(row.at("BE_KESZLET"));
    balances.push_back(row.at("EGYENLEG_KESZLET"));
  }
  EXPECT_EQ(quantities, (std::vector<std::string>{"999999999.99999999", "999999999.99999999", "-99999999.99999999"}));
  EXPECT_EQ(balances, (std::vector<std::string>{"999999999.99999999", "", ""}));
  EXPECT_EQ(gridRows_, 3);
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  EXPECT_EQ(
      dialogs_.Texts("message"),
      std::vector<std::string>{
          "A karton 2. sorától kezdve van olyan sor, amelynek egyenlege nem fér el az „Egyenleg” oszlopban: ott "
          "-99 999 999,99999999 és 999 999 999,99999999 közötti szám fér el. Ezekben a sorokban az egyenleg üres; a "
          "karton minden tételt mutat, a mennyiségek és az egységárak pontosak."});
}

TEST_F(EventCardTest, TheLineFilterMatchesTheCodeExactlyWhateverItHolds) {
  const std::vector<std::string> codes = {"Q\"1", "Q'1", "Q'\"1", "Q*", "*", "Q"};
  std::vector<TRow> lines;
  for (size_t i = 0; i < codes.size(); ++i)
    lines.push_back(Line("2011-0000" + std::to_string(i), codes[i], 1, 1, "2011.01.01"));
  AppendRows("Tadat", "tmktet", lines);
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    dbf::TDbfTable& table = *adat_->tmktet;
    table.Open();
    app::FilterLinesOfArticle(table, codes[i] + "  ");
    std::vector<std::string> found;
    for (table.First(); !table.Eof(); table.Next()) found.push_back(table.FieldByName("KOD")->AsString());
    table.Close();
    EXPECT_EQ(found, std::vector<std::string>{"2011-0000" + std::to_string(i)});
  }
}

}  // namespace
}  // namespace reports_test
