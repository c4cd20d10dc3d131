// The real Qt dialogs of the default service, answered by a timer as a user would.
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/date_box.h"
#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

// Runs answer on the modal dialog once it is open (the timer belongs to the application).
void WhenModalOpens(std::function<void(QWidget&)> answer) {
  // Parented to the application so it survives the blocking call it waits through: it is started
  // before the dialog opens and fires every 10 ms inside the dialog's own event loop.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    // Ticks before the dialog is up do nothing, so the answer is never run too early.
    if (!modal) return;
    // Stopped and scheduled for deletion before answering, so each call answers exactly one dialog
    // even if the answer closes it and another opens.
    timer->stop();
    timer->deleteLater();
    answer(*modal);
  });
  timer->start();
}

// Returns the first button whose text matches, or nullptr; callers dereference the result
// directly, so the caption must exist.
QPushButton* ButtonNamed(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

TEST(QtDialogsTest, MessagesBreakLinesAtCarriageReturnsAndAnswerWithTheButtonPressed) {
  kv_test::App();
  TQtDialogService service;
  QString shown;
  WhenModalOpens([&](QWidget& box) {
    shown = static_cast<QMessageBox&>(box).text();
    ButtonNamed(box, "OK")->click();
  });
  // Blocks until the timer clicks OK; the expectation shows the carriage return arriving as a
  // newline.
  service.ShowMessage(" A beállítások érvényesítéséhez \r a programot újra kell indítani.");
  EXPECT_EQ(shown, QString::fromUtf8(" A beállítások érvényesítéséhez \n a programot újra kell indítani."));

  QStringList captions;
  WhenModalOpens([&](QWidget& box) {
    for (QPushButton* button : box.findChildren<QPushButton*>()) captions << button->text();
    ButtonNamed(box, "Nem")->click();
  });
  EXPECT_EQ(service.MessageDlg("Valoban?", mtConfirmation, {mbYes, mbNo}), mrNo);
  // Sorted so the check does not depend on the order findChildren returns the buttons in.
  captions.sort();
  EXPECT_EQ(captions, (QStringList{"Igen", "Nem"}));

  // Enter presses the default button: the box's own choice, or "Nem" where the question
  // names it (a destructive one).
  const std::pair<std::optional<TMsgDlgBtn>, int> defaults[] = {{std::nullopt, mrYes}, {mbNo, mrNo}};
  // Each pair is the default button handed to MessageDlg and the answer Enter must give: with none
  // named, Enter yields mrYes.
  for (const auto& [button, answer] : defaults) {
    WhenModalOpens([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(service.MessageDlg("Valóban törli?", mtConfirmation, {mbYes, mbNo}, button), answer);
  }
}

TEST(QtDialogsTest, CalendarConfirmsOrKeepsTheDate) {
  kv_test::App();
  TQtDialogService service;
  TDateTime date = QDateToDateTime(QDate(2009, 12, 19));
  QDate opened;
  // Records the date the calendar opened on before choosing another and confirming.
  WhenModalOpens([&](QWidget& dialog) {
    auto* calendar = dialog.findChild<QCalendarWidget*>();
    opened = calendar->selectedDate();
    calendar->setSelectedDate(QDate(2010, 3, 28));
    ButtonNamed(dialog, "OK")->click();
  });
  EXPECT_TRUE(service.ExecuteCalendar(date, "Dátum"));
  EXPECT_EQ(opened, QDate(2009, 12, 19));
  EXPECT_EQ(DateTimeToQDate(date), QDate(2010, 3, 28));

  // Picks a different date but cancels, so date must stay at the one confirmed above.
  WhenModalOpens([&](QWidget& dialog) {
    dialog.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2011, 1, 1));
    ButtonNamed(dialog, QString::fromUtf8("Mégse"))->click();
  });
  EXPECT_FALSE(service.ExecuteCalendar(date, ""));
  EXPECT_EQ(DateTimeToQDate(date), QDate(2010, 3, 28));
}

TEST(QtDialogsTest, ColourDialogConfirmsOrKeepsTheColour) {
  kv_test::App();
  TQtDialogService service;
  TColor colour = clBlack;
  WhenModalOpens([](QWidget& dialog) {
    auto& colours = static_cast<QColorDialog&>(dialog);
    // Red 0x3D, green 0x5E, blue 0x81 must come back as TColor 0x815E3D, red in the low byte.
    colours.setCurrentColor(QColor(0x3D, 0x5E, 0x81));
    colours.accept();
  });
  EXPECT_TRUE(service.ExecuteColor(colour));
  EXPECT_EQ(colour, 0x815E3D);
  EXPECT_EQ(QColorDialog::customColor(9), QColor(Qt::red));  // "0000FF" is $BBGGRR red
  // Rejecting leaves the colour as the earlier accepted value.
  WhenModalOpens([](QWidget& dialog) { static_cast<QColorDialog&>(dialog).reject(); });
  EXPECT_FALSE(service.ExecuteColor(colour));
  EXPECT_EQ(colour, 0x815E3D);
}

}  // namespace
