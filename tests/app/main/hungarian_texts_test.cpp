// The colour settings form, the colour dialog and the calendar speak Hungarian under any
// locale. The tests named BothLocales run under hu_HU.UTF-8 and C.UTF-8.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/main/szinbeallitas.h"
#include "app/main/system_locale.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

using namespace app;

// Runs answer on the modal dialog once it is open, as a user would.
void WhenModalOpens(std::function<void(QWidget&)> answer) {
  // The timer is parented to qApp so it outlives this call. It polls every 10 ms because the modal
  // dialog only appears once the caller's blocking exec starts, which happens after this function
  // has returned.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    // The timer stops before answer runs, so a modal that answer itself opens is not answered by
    // this same timer. It is deleted later because it cannot be deleted inside its own timeout
    // slot.
    timer->stop();
    timer->deleteLater();
    answer(*modal);
  });
  timer->start();
}

// With labels true it collects the label texts, leaving out blank ones; otherwise it collects
// every push button text, empty ones included.
QStringList Texts(QWidget& dialog, bool labels) {
  QStringList texts;
  if (labels) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (!label->text().trimmed().isEmpty()) texts << label->text();
  } else {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
  }
  // Sorting makes the result independent of child order, so tests can compare against a fixed
  // list.
  texts.sort();
  return texts;
}

class HungarianDialogsTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    CreateTable("szinek.dbf");
    saved_ = platform::FormatSettings();
    // The format settings come from the system locale, so the same test runs under hu_HU.UTF-8 and
    // C.UTF-8. TearDown puts saved_ back.
    platform::FormatSettings() = SystemLocaleFormats();
    FixDateFormats(platform::FormatSettings());
  }
  void TearDown() override {
    platform::FormatSettings() = saved_;
    TableDirTest::TearDown();
  }
  platform::TFormatSettings saved_;
};

TEST_F(HungarianDialogsTest, BothLocalesAColourTextThatIsNoColourIsRefusedInHungarian) {
  platform::TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  Tszinbeallitas form;
  form.show();
  form.ColourEdit(3)->setText("zöld");
  // With the scripted dialogs, the error is recorded as text rather than shown, so it can be
  // inspected.
  form.findChild<QPushButton*>("button1")->click();
  ASSERT_EQ(dialogs.Texts("error").size(), 1u);
  const std::string error = dialogs.Texts("error")[0];
  // The headline names the colour that is wrong.
  EXPECT_EQ(error.rfind("A 3. szín (Adatbeviteli panel: Alapszin) szövege nem szín; a színek nem változtak.\n", 0), 0u)
      << error;
  // The detail may stand anywhere after the headline, so find is used here rather than a prefix
  // check.
  EXPECT_NE(error.find("„zöld” nem szín. Színnév (például clRed), „$” után hexadecimális szám vagy egész szám adható meg."),
            std::string::npos)
      << error;
}

// The real dialogs of the program: Qt's own, translated.
TEST_F(HungarianDialogsTest, BothLocalesTheColourDialogAndTheCalendarSpeakHungarian) {
  Tszinbeallitas form;
  form.show();
  QString title;
  QStringList buttons, labels;
  // The answer must be armed before the click, because the click blocks until the dialog closes.
  WhenModalOpens([&](QWidget& dialog) {
    title = dialog.windowTitle();
    buttons = Texts(dialog, false);
    labels = Texts(dialog, true);
    // Rejecting ends the dialog's exec so that the click returns.
    static_cast<QColorDialog&>(dialog).reject();
  });
  form.findChild<QPushButton*>("Button41")->click();
  EXPECT_EQ(title, QString::fromUtf8("Szín kiválasztása"));
  EXPECT_EQ(buttons, (QStringList{QString::fromUtf8("&Hozzáadás az egyéni színekhez"),
                                  QString::fromUtf8("&Képernyő színének kiválasztása"), QString::fromUtf8("Mégse"),
                                  QStringLiteral("OK")}));
  EXPECT_TRUE(labels.contains(QString::fromUtf8("&Alap színek"))) << labels.join("|").toStdString();
  EXPECT_TRUE(labels.contains(QString::fromUtf8("&Egyéni színek"))) << labels.join("|").toStdString();

  QString month;
  QStringList days, calendarButtons;
  WhenModalOpens([&](QWidget& dialog) {
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    for (QToolButton* button : calendar->findChildren<QToolButton*>())
      if (button->objectName() == QLatin1String("qt_calendar_monthbutton")) month = button->text();
    auto* grid = calendar->findChild<QTableView*>();
    // Row 0 of the grid is read as the weekday headings, one per column.
    for (int c = 0; c < grid->model()->columnCount(); ++c) days << grid->model()->index(0, c).data().toString();
    calendarButtons = Texts(dialog, false);
    dialog.close();
  });
  // The fixed date, in December 2010, makes the month button read "december" under either locale.
  platform::TDateTime date = platform::EncodeDate(2010, 12, 20);
  // The real Qt service is used here rather than a scripted one, so the dialog's own translated
  // texts are what the test sees.
  platform::TQtDialogService().ExecuteCalendar(date, "Fizetés dátuma");
  EXPECT_EQ(month, QString::fromUtf8("december"));
  EXPECT_TRUE(days.contains(QString::fromUtf8("Sze")) && days.contains(QString::fromUtf8("Cs")))
      << days.join("|").toStdString();
  EXPECT_EQ(calendarButtons, (QStringList{QString::fromUtf8("Mégse"), QStringLiteral("OK")}));
}

}  // namespace
}  // namespace app_test
