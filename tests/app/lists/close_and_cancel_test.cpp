// The ways out of the lists and their entry dialogs on a real display with a window manager:
// the window's close button picks nothing and stores nothing ("Mégsem"), and "Mégsem" closes
// a dialog at the first click whatever its fields hold. The forms run their own modal loops;
// the test acts on them from those loops, as a user does.
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/lists/fcikkimp.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_bevelaimp.h"
#include "ui_fcikkimp.h"
#include "ui_fforaktar.h"
#include "ui_fugyfelek.h"
#include "ui_itjsztj.h"
#include "ui_varosok.h"

namespace lists_test {
namespace {

using namespace app;

class CloseAndCancelTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    dialogs_.OnModal = nullptr;  // every form runs its own modal loop
    AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "18"}, {"ITJSZTJ", "0808"}}});
    AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa Kft."}, {"IRSZAM", "1011"}, {"VAROS", "Budapest"}}});
    articles_ = std::make_unique<Tfforaktar>();
    customers_ = std::make_unique<Tfugyfelek>();
    towns_ = std::make_unique<Tvarosok>();
    numbers_ = std::make_unique<Titjsztj>();
  }
  void TearDown() override {
    numbers_.reset();
    towns_.reset();
    customers_.reset();
    articles_.reset();
    ListsTest::TearDown();
  }
  // The window's close button on the next modal window, once it is active.
  static void CloseButtonOnNextWindow() {
    kv_test::WhenModalOpens([](QWidget& window) {
      (void)QTest::qWaitForWindowActive(&window);
      window.close();
    });
  }

  std::unique_ptr<Tfforaktar> articles_;
  std::unique_ptr<Tfugyfelek> customers_;
  std::unique_ptr<Tvarosok> towns_;
  std::unique_ptr<Titjsztj> numbers_;
};

TEST_F(CloseAndCancelTest, OnDisplayTheCloseButtonOfAPickListPicksNothing) {
  struct Case {
    const char* list;
    std::function<bool()> pick;
    platform::TDBGrid* grid;
  };
  const Case cases[] = {
      {"articles", [&] { return articles_->Pick("Kiválasztás", "Kilépés"); }, articles_->Controls().DBGrid1},
      {"customers", [&] { return customers_->Pick("Kiválaszt", "Bezárás"); }, customers_->Controls().DBGrid1},
      {"towns", [&] { return towns_->Pick("Kiválasztás", "Kilépés"); }, towns_->Controls().DBGrid1},
      {"classification numbers", [&] { return numbers_->Pick("Kiválasztás", "Kilépés"); }, numbers_->Controls().DBGrid1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    CloseButtonOnNextWindow();
    EXPECT_FALSE(c.pick());
    // The same list picks with Enter on a record.
    kv_test::WhenModalOpens([&](QWidget& window) {
      (void)QTest::qWaitForWindowActive(&window);
      c.grid->setFocus();
      QTest::keyClick(c.grid->View(), Qt::Key_Return);
    });
    EXPECT_TRUE(c.pick());
  }
  // A caller takes nothing: the town pick of the customer dialog leaves the address.
  kv_test::WhenModalOpens([&](QWidget& window) {
    (void)QTest::qWaitForWindowActive(&window);
    auto& dialog = static_cast<Tbevelaimp&>(window);
    CloseButtonOnNextWindow();  // the town list
    QTest::mouseClick(dialog.Controls().SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(dialog.Controls().DBEdit4->Text(), "1011");
    EXPECT_EQ(dialog.Controls().DBEdit5->Text(), "Budapest");
    QTest::mouseClick(dialog.Controls().button1, Qt::LeftButton);
  });
  QTest::mouseClick(customers_->Controls().BitBtn3, Qt::LeftButton);
  EXPECT_EQ(Rows("Tfugyfelek", {"VAROS"})[0]["VAROS"], "Budapest");
}

TEST_F(CloseAndCancelTest, OnDisplayTheCloseButtonOfAnEntryDialogStoresNothing) {
  // A changed customer, then a new one.
  for (QPushButton* button : {customers_->Controls().BitBtn3, customers_->Controls().BitBtn1}) {
    SCOPED_TRACE(button->text().toStdString());
    kv_test::WhenModalOpens([&](QWidget& window) {
      (void)QTest::qWaitForWindowActive(&window);
      auto& dialog = static_cast<Tbevelaimp&>(window);
      dialog.Controls().DBEdit2->setFocus();
      dialog.Controls().DBEdit2->selectAll();
      QTest::keyClicks(dialog.Controls().DBEdit2, "Bezarva Kft.");
      window.close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    const auto rows = Rows("Tfugyfelek", {"NEV1"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("NEV1"), "Alfa Kft.");
    EXPECT_EQ(customers_->table1->State(), platform::dsBrowse);
  }
  // A changed article.
  kv_test::WhenModalOpens([&](QWidget& window) {
    (void)QTest::qWaitForWindowActive(&window);
    auto& dialog = static_cast<Tfcikkimp&>(window);
    dialog.Controls().EditNEV->setFocus();
    dialog.Controls().EditNEV->selectAll();
    Type(dialog.Controls().EditNEV, QString::fromUtf8("Körte"));
    window.close();
  });
  QTest::mouseClick(articles_->Controls().button2, Qt::LeftButton);
  EXPECT_EQ(Rows("Tfforaktar", {"NEV"})[0]["NEV"], "Alma");
}

// Leaving a field to cancel checks nothing: "Mégsem" closes at its first click, also when a
// field holds what it would refuse, and the record is left as it was.
TEST_F(CloseAndCancelTest, OnDisplayMegsemClosesAtTheFirstClickWhateverTheFieldsHold) {
  const std::string days = Rows("Tfugyfelek", {"ATUT_HAT"})[0]["ATUT_HAT"];
  kv_test::WhenModalOpens([&](QWidget& window) {
    (void)QTest::qWaitForWindowActive(&window);
    auto& dialog = static_cast<Tbevelaimp&>(window);
    dialog.Controls().DBEdit12->setFocus();  // "Átut. nap sz.", a number
    QTest::keyClicks(dialog.Controls().DBEdit12, "abc");
    QTest::mouseClick(dialog.Controls().BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  });
  QTest::mouseClick(customers_->Controls().BitBtn3, Qt::LeftButton);
  EXPECT_EQ(customers_->editMode, "xxx");
  EXPECT_EQ(Rows("Tfugyfelek", {"ATUT_HAT"})[0]["ATUT_HAT"], days);

  kv_test::WhenModalOpens([&](QWidget& window) {
    (void)QTest::qWaitForWindowActive(&window);
    auto& dialog = static_cast<Tfcikkimp&>(window);
    dialog.Controls().DBCafa->setFocus();  // the VAT rate, which must not be left empty
    dialog.Controls().DBCafa->lineEdit()->clear();
    QTest::mouseClick(dialog.Controls().btmegszakitas, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  });
  QTest::mouseClick(articles_->Controls().button2, Qt::LeftButton);
  EXPECT_EQ(articles_->editMode, "xxx");
  EXPECT_EQ(Rows("Tfforaktar", {"AFA"})[0]["AFA"], "18");
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_TRUE(dialogs_.Texts("error").empty());
}

}  // namespace
}  // namespace lists_test
