// One invoice from the main window to the stored tables, through the real buttons, the
// barcode box and a click into the line grid.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTest>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_eladasok.h"
#include "ui_fforaktar.h"
#include "ui_fugyfelek.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

using app::Teladasok;
using app::Tszamlaimp1;

// The tests leave pictures of the forms beside the test program.
void SavePicture(QWidget& form, const char* name) {
  // mkpath also succeeds when the folder already exists, so every run writes its pictures into the
  // same artefacts folder under the same names.
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath(QStringLiteral("artefacts"));
  form.grab().save(dir.filePath(QStringLiteral("artefacts/") + QString::fromLatin1(name)));
}

// visualRect gives the cell's rectangle in viewport coordinates, so the click is sent to the
// viewport and not to the view. The cell must be on screen for its centre to land on it.
void ClickCell(platform::TDBGrid& grid, int row, int column) {
  QTableView* view = grid.View();
  const QRect cell = view->visualRect(view->model()->index(row, column));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

class JourneyTest : public InvoiceTest {
 protected:
  // Resets the routes set at the start of the test and the process starter that only reports
  // success. Later tests then get the real routing and real process runs. The base TearDown comes
  // last.
  void TearDown() override {
    app::MainRoutes() = {};
    app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
    InvoiceTest::TearDown();
  }
};

TEST_F(JourneyTest, NewInvoiceFromTheMainWindowToTheStoredTables) {
  // The eight days of this customer's payment term give the due date checked at the end:
  // 2010.03.28 plus 8 days is 2010.04.05.
  AppendRows("Tfugyfelek", "table1",
             {{{"KOD", "00001"}, {"NEV1", "Kovács Kft"}, {"FIZMOD", "Átutalás"}, {"ATUT_HAT", "8"}}});
  // Article 00012 is reached through its barcode and 00013 through the pick list. Their prices and
  // rates (100 at 25%, 33.33 at 5%) give the totals asserted below.
  AppendRows("Tfforaktar", "table1",
             {{{"KOD", "00012"}, {"NEV", "Csavar M6"}, {"AFA", "25"}, {"ITJSZTJ", "7318"}, {"MEGYSEG", "db"},
               {"ELADAR", "100"}, {"VONALKOD", "5990000000012"}},
              {{"KOD", "00013"}, {"NEV", "Anya M6"}, {"AFA", "5"}, {"ITJSZTJ", "7318155"}, {"MEGYSEG", "kg"},
               {"ELADAR", "33.33"}, {"VONALKOD", "5990000000013"}}});
  // With 2010-00007 the highest number of the year, the new invoice is expected to be 2010-00008.
  // The row order shows that the number does not simply follow the last appended row.
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00007"}, {"FIZMOD", "Készpénz"}}, {{"KOD", "2010-00003"}}});
  AppendRows("Tfomenu", "table1", {{{"AKTEV", "2010"}}});  // the shop's business year
  // Any external process the forms start reports success without being run.
  app::ProcessStarter() = [](platform::TProcess&) { return true; };
  auto main = std::make_unique<app::Tfomenu>();
  // The customer pays by transfer, so the stored totals stay unrounded even with this setting on.
  app::SettingsCache.LOGIKA4 = true;
  StartForms();
  app::MainRoutes().DomesticInvoices = app::ShowDomesticInvoices;

  std::string openedOn;
  // Each OnModal handler runs when a modal form of that class opens. All of them are registered
  // before Button5Click, which starts the whole chain.
  OnModal("Teladasok", [&](QDialog& form) {
    Teladasok& list = static_cast<Teladasok&>(form);
    openedOn = Field(*list.table1, "KOD");
    // BitBtn2 switches the list to ascending order; the expected caption confirms this. BitBtn1
    // then opens the entry form handled below.
    QTest::mouseClick(list.Controls().BitBtn2, Qt::LeftButton);
    SavePicture(form, "eladasok.png");
    EXPECT_EQ(list.Caption(), "Kiállított számlák növekvő sorrendben");
    list.Controls().BitBtn1->click();
  });
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
    // The entry form is made active and pending events are processed, so that later focus changes
    // and keystrokes reach its widgets.
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    entry.Controls().dbeszamlakelte->SetText("2010.03.28");
    // Calls the date field's exit handler directly, which is what leaving the field would do.
    entry.dbeszamlakelteExit();

    // Registered before BitBtn3 is pressed. That button opens the customer list, where the handler
    // locates 00001 and takes it with button2.
    OnModal("Tfugyfelek", [](QDialog&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00001")), 0);
      app::fugyfelek->Controls().button2->click();
    });
    QTest::mouseClick(entry.Controls().BitBtn3, Qt::LeftButton);

    entry.Controls().ed_vonalkod->setFocus();
    // ASCII characters go in as key clicks. The others are sent as unknown keys carrying their
    // text. The box must then hold exactly what was typed, and the stored first line must still be
    // article 00012.
    for (const QChar c : QStringLiteral("599ööööööö012")) {
      if (c.unicode() < 128)
        QTest::keyClick(entry.Controls().ed_vonalkod, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, entry.Controls().ed_vonalkod, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    EXPECT_EQ(entry.Controls().ed_vonalkod->text(), QStringLiteral("599ööööööö012"));
    QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);

    // Registered before the click on row 1's article cell, which opens the stock pick list. The
    // handler chooses 00013 as the second line.
    OnModal("Tfforaktar", [](QDialog&) {
      app::fforaktar->table1->Locate("KOD", platform::Value(std::string("00013")), 0);
      app::fforaktar->Controls().button1->click();
    });
    entry.table1->First();
    ClickCell(*entry.Controls().DBGrid1, 1, Tszamlaimp1::colCikkszam);

    // The quantities are set directly in the table: 2 × 100 = 200 at 25% and 3 × 33.33 = 99.99 at
    // 5%.
    entry.table1->First();
    entry.table1->Edit();
    entry.table1->FieldByName("KESZLET")->SetAsFloat(2);
    entry.table1->Post();
    entry.table1->Next();
    entry.table1->Edit();
    entry.table1->FieldByName("KESZLET")->SetAsFloat(3);
    entry.table1->Post();
    QTest::mouseClick(entry.Controls().BBTmennyi, Qt::LeftButton);
    SavePicture(form, "szamlaimp1.png");
    // After this button the entry form closes, and the header and its two lines are expected in
    // the stored tables.
    QTest::mouseClick(entry.Controls().BitBtn1, Qt::LeftButton);
  });
  // Returns only after every modal form in the chain has closed, so the assertions below see the
  // stored result.
  main->Button5Click();

  EXPECT_EQ(openedOn, "2010-00007");
  const auto headers = Rows("Teladasok", "table1",
                            {"KOD", "AVKOD", "AVNEV1", "FIZMOD", "DATUM", "FIZ_HAT", "STELJESITVE", "SZAMLFT",
                             "AFA_ERTEK", "MINDOSSZESEN", "ALAP25", "ALAP5", "LEZARVA", "POTL_FT"});
  // The two seeded headers come first, so the new invoice is the third row.
  ASSERT_EQ(headers.size(), 3u);
  const TRow& h = headers[2];
  EXPECT_EQ(h.at("KOD"), "2010-00008");
  EXPECT_EQ(h.at("AVKOD"), "00001");
  EXPECT_EQ(h.at("AVNEV1"), "Kovács Kft");
  EXPECT_EQ(h.at("FIZMOD"), "Átutalás");
  EXPECT_EQ(h.at("DATUM"), "2010.03.28");
  EXPECT_EQ(h.at("FIZ_HAT"), "2010.04.05");
  EXPECT_EQ(h.at("STELJESITVE"), "");
  EXPECT_EQ(h.at("SZAMLFT"), "300");     // 200 + 100 (99.99 at 5 per cent, whole forints)
  EXPECT_EQ(h.at("AFA_ERTEK"), "55");    // 50 + 5
  EXPECT_EQ(h.at("MINDOSSZESEN"), "355");
  EXPECT_EQ(h.at("ALAP25"), "200");
  EXPECT_EQ(h.at("ALAP5"), "100");
  EXPECT_EQ(h.at("LEZARVA"), "");

  const auto lines = Rows("Teladasok", "table2", {"KOD", "CIKKSZAM", "NEV", "KESZLET", "AFA", "DATUM"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("CIKKSZAM"), "00012");
  EXPECT_EQ(lines[0].at("KESZLET"), "2");
  EXPECT_EQ(lines[1].at("CIKKSZAM"), "00013");
  EXPECT_EQ(lines[1].at("KESZLET"), "3");
  for (const TRow& line : lines) {
    EXPECT_EQ(line.at("KOD"), "2010-00008");
    EXPECT_EQ(line.at("DATUM"), "2010.03.28");
  }
  // Invoicing leaves the stock alone and the pick lists as they were.
  EXPECT_EQ(app::fforaktar->Controls().button1->text().toStdString(), "Bezárás");
  EXPECT_EQ(app::fugyfelek->Controls().button2->text().toStdString(), "Bezárás");
  // No message box was shown at any point in the journey.
  EXPECT_TRUE(dialogs_.Texts("message").empty());
}

}  // namespace
}  // namespace invoice_test
