// The entry form and the list on the virtual X display with a window manager: the calendar
// is a real dialog that takes the activation away and gives it back, the close button
// closes through the window system, and a refused box gets the focus back.
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "app/data/table_factory.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_eladasok.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

using app::Teladasok;
using app::Tszamlaimp1;

// Messages and questions stay scripted; the calendar is the real one.
struct RealCalendar : platform::TScriptedDialogs {
  bool ExecuteCalendar(platform::TDateTime& date, const std::string& caption) override {
    return platform::TQtDialogService().ExecuteCalendar(date, caption);
  }
};

// Runs action once a modal window other than `over` is up and active (polling, up to twenty
// seconds; then the modal window found, if any, is closed so that the test goes on).
void WhenModalOver(QWidget* over, std::function<void(QWidget&)> action, int triesLeft = 400) {
  QTimer::singleShot(50, [over, action = std::move(action), triesLeft]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != over && modal->isActiveWindow()) {
      action(*modal);
    } else if (triesLeft > 0) {
      WhenModalOver(over, std::move(action), triesLeft - 1);
    } else {
      ADD_FAILURE() << "no modal window came up and got the activation";
      if (modal && modal != over) modal->close();
    }
  });
}

// Ends the entry form however a test body returns (a failed check returns early), so that
// its modal loop ends and the test with it.
class TEndEntry {
 public:
  TEndEntry(Tszamlaimp1& entry, platform::TScriptedDialogs& dialogs) : entry_(entry), dialogs_(dialogs) {}
  ~TEndEntry() {
    if (!entry_.isVisible()) return;
    dialogs_.DefaultAnswer = platform::mrYes;
    entry_.close();
  }

 private:
  Tszamlaimp1& entry_;
  platform::TScriptedDialogs& dialogs_;
};

// Picks date in the calendar dialog and presses its OK.
void PickInCalendar(QWidget& dialog, const QDate& date) {
  auto* calendar = dialog.findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  calendar->setSelectedDate(date);
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("OK")) QTest::mouseClick(button, Qt::LeftButton);
}

// Messages and errors are real message boxes; questions stay scripted.
struct RealMessageBoxes : platform::TScriptedDialogs {
  void ShowMessage(const std::string& text) override {
    TScriptedDialogs::ShowMessage(text);
    platform::TQtDialogService().ShowMessage(text);
  }
  void ShowError(const std::string& text, const std::string& detail) override {
    TScriptedDialogs::ShowError(text, detail);
    platform::TQtDialogService().ShowError(text, detail);
  }
};

// The share of the pixels of a window on the screen that are as its widget paints them: a
// box shown and never painted is left black (or garbage) on the X server.
double PaintedShare(QWidget& window) {
  const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  if (shown.size() != painted.size() || painted.isNull()) return 0;
  int64_t same = 0;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) same += painted.pixel(x, y) == shown.pixel(x, y);
  return double(same) / (double(painted.width()) * painted.height());
}

class EntryDisplayTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  }

};

TEST_F(EntryDisplayTest, OnDisplayADatePickedWithTheCalendarIsStored) {
  StartForms();
  Teladasok list;
  RealCalendar calendar;
  platform::TDialogServiceOverride useCalendar(calendar);
  struct Case {
    const char* field;
    QDate picked;
  } cases[] = {{"TELJ_DAT", QDate(2010, 3, 5)}, {"DATUM", QDate(2010, 3, 6)}, {"FIZ_HAT", QDate(2010, 3, 14)}};
  std::vector<std::string> stored, shown;
  calendar.OnModal = nullptr;
  QTimer::singleShot(0, [&] {
    Tszamlaimp1* entry = app::szamlaimp1;
    ASSERT_NE(entry, nullptr);
    TEndEntry end(*entry, calendar);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    int activations = 0;
    const auto activate = entry->OnActivate;
    entry->OnActivate = [&] {
      ++activations;
      activate();
    };
    for (const Case& c : cases) {
      platform::TDateBox* box = std::string(c.field) == "TELJ_DAT" ? entry->Controls().dbeteljdat
                                : std::string(c.field) == "DATUM"  ? entry->Controls().dbeszamlakelte
                                                                   : entry->Controls().dbefizhat;
      const int before = activations;
      WhenModalOver(entry, [&](QWidget& dialog) { PickInCalendar(dialog, c.picked); });
      QTest::mouseClick(box->Button(), Qt::LeftButton);
      // The form is active again, and its activation has run since the calendar closed (the
      // window manager now and then leaves the activation to the program).
      if (!QTest::qWaitForWindowActive(entry, 3000)) kv_test::ShowActive(*entry);
      EXPECT_TRUE(QTest::qWaitFor([&] { return activations > before; }, 5000));
      kv_test::DrainEvents();  // what the activation queued
      stored.push_back(Field(*list.table1, c.field));
      shown.push_back(box->Text());
    }
    calendar.DefaultAnswer = platform::mrYes;
    entry->BitBtn2Click();
  });
  list.BitBtn2Click();
  const std::vector<std::string> expected = {"2010.03.05", "2010.03.06", "2010.03.14"};
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(shown, expected);
}

TEST_F(EntryDisplayTest, OnDisplayADateBeingTypedSurvivesTheWindowGoingAwayAndBack) {
  StartForms();
  Teladasok list;
  std::string typedAfter, storedAfter;
  int activations = 0;
  dialogs_.OnModal = nullptr;
  QTimer::singleShot(0, [&] {
    Tszamlaimp1* entry = app::szamlaimp1;
    ASSERT_NE(entry, nullptr);
    TEndEntry end(*entry, dialogs_);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    const auto activate = entry->OnActivate;
    entry->OnActivate = [&] {
      ++activations;
      activate();
    };
    entry->Controls().dbefizhat->Editor()->setFocus();
    QTest::keyClick(entry->Controls().dbefizhat->Editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry->Controls().dbefizhat->Editor(), QStringLiteral("2010.04.0"));
    // Another window takes the activation (one of the form's own: the modal form blocks
    // the others), then the form gets it back.
    QWidget other(entry, Qt::Window);
    other.setWindowTitle(QStringLiteral("másik ablak"));
    kv_test::ShowActive(other);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    other.close();
    kv_test::ShowActive(*entry);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations > 0; }, 5000));
    typedAfter = entry->Controls().dbefizhat->Text();
    storedAfter = Field(*list.table1, "FIZ_HAT");
  });
  list.BitBtn2Click();
  EXPECT_EQ(typedAfter, "2010.04.0");
  EXPECT_EQ(storedAfter, Today());
}

TEST_F(EntryDisplayTest, OnDisplayCloseButtonAsksLikeCancelAndNoKeepsTheForm) {
  StartForms();
  struct Case {
    bool entered;
    int answer;
  } cases[] = {{false, platform::mrNo}, {true, platform::mrNo}, {true, platform::mrYes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entered) + "/" + std::to_string(c.answer));
    Teladasok list;
    bool openAfterClose = false;
    std::string modeAfterClose;
    dialogs_.Clear();
    dialogs_.OnModal = nullptr;
    QTimer::singleShot(0, [&] {
      Tszamlaimp1* entry = app::szamlaimp1;
      ASSERT_NE(entry, nullptr);
      TEndEntry end(*entry, dialogs_);
      EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
      if (c.entered) {
        entry->Controls().DBEvevonev->setFocus();
        QTest::keyClicks(entry->Controls().DBEvevonev, QStringLiteral("Kis Pal"));
      }
      dialogs_.DefaultAnswer = c.answer;
      entry->close();  // as the window's close button
      // Closed, or asked (and kept open by "Nem"); then whatever the close queued has run.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !entry->isVisible() || !dialogs_.Texts("question").empty(); }, 5000));
      kv_test::DrainEvents();
      openAfterClose = entry->isVisible();
      modeAfterClose = list.editMode;
      dialogs_.DefaultAnswer = platform::mrYes;
      if (entry->isVisible()) entry->close();
    });
    list.BitBtn2Click();
    EXPECT_EQ(dialogs_.Texts("question").size(), c.entered ? (openAfterClose ? 2u : 1u) : 0u);
    EXPECT_EQ(openAfterClose, c.entered && c.answer == platform::mrNo);
    EXPECT_EQ(modeAfterClose, openAfterClose ? "INS" : "xxx");
    EXPECT_EQ(list.editMode, "xxx");
    EXPECT_TRUE(Rows("Teladasok", "table1", {"KOD"}).empty());
  }
}

TEST_F(EntryDisplayTest, OnDisplayAnImpossibleDateKeepsTheFocusAndDoneSaysItOnce) {
  StartForms();
  Teladasok list;
  std::vector<std::string> messagesOnLeave, messagesOnDone;
  bool focusBack = false, openAfterDone = false;
  std::string storedDue;
  dialogs_.OnModal = nullptr;
  QTimer::singleShot(0, [&] {
    Tszamlaimp1* entry = app::szamlaimp1;
    ASSERT_NE(entry, nullptr);
    TEndEntry end(*entry, dialogs_);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    entry->Controls().dbefizhat->Editor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->Controls().dbefizhat->Editor()->hasFocus(); }, 2000));
    QTest::keyClick(entry->Controls().dbefizhat->Editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry->Controls().dbefizhat->Editor(), QStringLiteral("2026.13.45"));
    dialogs_.Clear();
    QTest::keyClick(entry->Controls().dbefizhat->Editor(), Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry->Controls().dbefizhat->Editor()->hasFocus(); }, 2000));
    focusBack = entry->Controls().dbefizhat->Editor()->hasFocus();
    messagesOnLeave = dialogs_.Texts("message");
    storedDue = Field(*list.table1, "FIZ_HAT");
    dialogs_.Clear();
    QTest::mouseClick(entry->Controls().BitBtn1, Qt::LeftButton);  // "Kész": leaves the box first
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts("message").empty(); }, 5000));
    kv_test::DrainEvents();  // a second message, or the form closing, would come now
    messagesOnDone = dialogs_.Texts("message");
    openAfterDone = entry->isVisible();
    entry->Controls().dbefizhat->SetText(Today());
    dialogs_.DefaultAnswer = platform::mrYes;
    entry->BitBtn2Click();
  });
  list.BitBtn2Click();
  EXPECT_TRUE(focusBack);
  ASSERT_EQ(messagesOnLeave.size(), 1u);
  EXPECT_NE(messagesOnLeave[0].find("2026.13.45"), std::string::npos);
  EXPECT_EQ(storedDue, Today());
  EXPECT_EQ(messagesOnDone.size(), 1u);
  EXPECT_TRUE(openAfterDone);
  EXPECT_TRUE(Rows("Teladasok", "table1", {"KOD"}).empty());
}

// A customer whose name the invoice keeps shortened: the pick says so, and the focus is in
// the name box, where the user can abbreviate it.
TEST_F(EntryDisplayTest, OnDisplayAShortenedNameIsSaidAndItsBoxHasTheFocus) {
  AppendRows("Tfugyfelek", "table1",
             {{{"KOD", "00009"},
               {"NEV1", "Dunántúli Épületgépészeti és Kereskedelmi Korlátolt Felelősségű Társ"},
               {"FIZMOD", "Készpénz"}}});
  StartForms();
  Teladasok list;
  std::vector<std::string> messages;
  bool nameBoxFocused = false;
  dialogs_.OnModal = nullptr;
  QTimer::singleShot(0, [&] {
    Tszamlaimp1* entry = app::szamlaimp1;
    ASSERT_NE(entry, nullptr);
    TEndEntry end(*entry, dialogs_);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    WhenModalOver(entry, [](QWidget&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00009")), 0);
      app::fugyfelek->Button2Click();
    });
    dialogs_.Clear();
    QTest::mouseClick(entry->Controls().BitBtn3, Qt::LeftButton);
    nameBoxFocused = QTest::qWaitFor([&] { return entry->Controls().DBEvevonev->hasFocus(); }, 5000);
    messages = dialogs_.Texts("message");
    dialogs_.DefaultAnswer = platform::mrYes;
    entry->BitBtn2Click();
  });
  list.BitBtn2Click();
  EXPECT_EQ(messages, (std::vector<std::string>{std::string(Tszamlaimp1::ShortenedBuyerText) +
                                                "\nNév: Dunántúli Épületgépészeti és Kereskedelmi K"}));
  EXPECT_TRUE(nameBoxFocused);
}

// A message box shown while the focus changes (a control's exit handler, a grid cell that
// refuses its text when the focus leaves it) is a real box: painted on the screen, as large
// as its text, and Enter closes it.
TEST_F(EntryDisplayTest, OnDisplayABoxShownWhileTheFocusChangesIsPaintedAndFitsItsText) {
  StartForms();
  RealMessageBoxes boxes;
  platform::TDialogServiceOverride useBoxes(boxes);
  enum TWhere { dateBox, quantityCell };
  const struct {
    TWhere where;
    const char* typed;
    std::string shown;
  } cases[] = {{dateBox, "2026.13.45", "Hibás dátum: 2026.13.45. A dátumot éééé.hh.nn alakban adja meg."},
               {quantityCell, "abc", "Hiba történt, a művelet nem fejeződött be."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Teladasok list;
    bool exposed = false, answered = false;
    QSize size, hint;
    double painted = 0;
    std::string shownText;
    QTimer::singleShot(0, [&] {
      Tszamlaimp1* entry = app::szamlaimp1;
      ASSERT_NE(entry, nullptr);
      TEndEntry end(*entry, boxes);
      EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
      QWidget* typedInto = nullptr;
      if (c.where == dateBox) {
        typedInto = entry->Controls().dbefizhat->Editor();
        typedInto->setFocus();
        QTest::keyClick(typedInto, Qt::Key_A, Qt::ControlModifier);
      } else {
        entry->table1->First();
        entry->Controls().DBGrid1->setFocus();
        entry->Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colKeszlet);
        kv_test::Type(entry->Controls().DBGrid1, QStringLiteral("a"));
        typedInto = entry->Controls().DBGrid1->Editor();
        ASSERT_NE(typedInto, nullptr);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return typedInto->hasFocus(); }, 2000));
      QTest::keyClicks(typedInto, QString::fromUtf8(c.where == dateBox ? c.typed : c.typed + 1));
      WhenModalOver(entry, [&](QWidget& box) {
        exposed = QTest::qWaitForWindowExposed(&box);
        // The window manager maps it and it paints: the screen comes to show what it paints.
        (void)QTest::qWaitFor([&] { return PaintedShare(box) > 0.95; }, 5000);
        size = box.size();
        hint = box.sizeHint();
        painted = PaintedShare(box);
        if (auto* message = qobject_cast<QMessageBox*>(&box)) shownText = message->text().toStdString();
        QTest::keyClick(&box, Qt::Key_Return);
        answered = true;
      });
      // The focus leaves for another control of the form.
      QTest::mouseClick(entry->Controls().DBEvevonev, Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 25000));
      kv_test::DrainEvents();  // the refused control takes the focus back (a queued call)
      if (c.where == quantityCell) {
        if (QWidget* editor = entry->Controls().DBGrid1->Editor()) static_cast<QLineEdit*>(editor)->setText("1");
      } else {
        entry->Controls().dbefizhat->SetText(Today());
      }
      boxes.DefaultAnswer = platform::mrYes;
      entry->BitBtn2Click();
    });
    list.BitBtn2Click();
    EXPECT_EQ(shownText, c.shown);
    EXPECT_TRUE(exposed);
    EXPECT_GE(size.width(), hint.width());
    EXPECT_GE(size.height(), hint.height());
    EXPECT_GT(painted, 0.95) << "the box on the screen is not what it paints";
  }
}

TEST_F(EntryDisplayTest, OnDisplayAPaymentDateThatDoesNotParseKeepsTheFocusAndThePayment) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"FIZMOD", "Átutalás"}, {"STELJESITVE", "2010.05.06"},
                                      {"TELJESITVE", "2010.05.06"}}});
  StartForms();
  Teladasok list;
  list.table1->Last();
  kv_test::ShowActive(list);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
  list.Controls().DBE_teljesitve->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.Controls().DBE_teljesitve->hasFocus(); }, 2000));
  QTest::keyClick(list.Controls().DBE_teljesitve, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(list.Controls().DBE_teljesitve, QStringLiteral("15.12.2026"));
  dialogs_.Clear();
  QTest::keyClick(list.Controls().DBE_teljesitve, Qt::Key_Tab);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.Controls().DBE_teljesitve->hasFocus(); }, 2000));
  EXPECT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_EQ(list.Controls().DBE_teljesitve->Text(), "2010.05.06");
  EXPECT_EQ(Field(*list.table1, "STELJESITVE"), "2010.05.06");
  EXPECT_EQ(Field(*list.table1, "cteljesitve"), "F");
  EXPECT_EQ(Rows("Teladasok", "table1", {"STELJESITVE"}), (std::vector<TRow>{{{"STELJESITVE", "2010.05.06"}}}));
  list.hide();
}

// The numbering lock of the domestic invoices held from a handle of its own, as another
// workstation that is storing an invoice holds it.
class TNumberingHeldElsewhere {
 public:
  TNumberingHeldElsewhere() {
    table_ = &app::MakeTable("Teladasok", "table1", components_);
    table_->Open();
    mark_ = std::make_unique<app::TTableMark>(*table_, 0);
  }
  bool Held() const { return mark_ && mark_->Held(); }
  void Release() { mark_.reset(); }

 private:
  app::TComponentOwner components_;
  dbf::TDbfTable* table_ = nullptr;
  std::unique_ptr<app::TTableMark> mark_;
};

void ClickLineCell(platform::TDBGrid& grid, int row, int column) {
  QTableView* view = grid.View();
  const QRect cell = view->visualRect(view->model()->index(row, column));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// A store refused while another workstation holds the numbering: the form opens again as it
// was, with its empty rows; a click below the typed lines and the down arrow give rows to
// type into, and once the other workstation is done the invoice is stored with every line.
TEST_F(EntryDisplayTest, OnDisplayARefusedStoreOpensAgainWithRowsToTypeInto) {
  StartForms();
  Teladasok list;
  list.NumberingWaitMs = 50;
  TNumberingHeldElsewhere other;
  ASSERT_TRUE(other.Held());
  int rowsShownAgain = 0;
  std::string rowClicked, rowBelow;  // their row numbers
  std::vector<std::string> typedRows;
  Tszamlaimp1* entry = nullptr;
  const auto shownAgain = [&] {
    TEndEntry end(*entry, dialogs_);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    for (entry->table1->First(); !entry->table1->Eof(); entry->table1->Next()) ++rowsShownAgain;
    entry->table1->First();
    platform::TDBGrid& grid = *entry->Controls().DBGrid1;
    grid.setFocus();
    ClickLineCell(grid, 2, Tszamlaimp1::colKeszlet);
    rowClicked = Field(*entry->table1, "ssz");
    kv_test::Type(&grid, QStringLiteral("3"));
    kv_test::Press(&grid, Qt::Key_Down);
    rowBelow = Field(*entry->table1, "ssz");
    kv_test::Type(&grid, QStringLiteral("4"));
    kv_test::Press(&grid, Qt::Key_Up);
    for (entry->table1->First(); !entry->table1->Eof(); entry->table1->Next())
      if (!Field(*entry->table1, "KESZLET").empty()) typedRows.push_back(Field(*entry->table1, "ssz"));
    other.Release();
    QTest::mouseClick(entry->Controls().BitBtn1, Qt::LeftButton);
  };
  // The error that says the store was refused comes just before the form is shown again.
  dialogs_.OnShow = [&](const platform::TScriptedDialogs::TRecord& record) {
    if (record.Kind == "error") QTimer::singleShot(0, shownAgain);
  };
  dialogs_.OnModal = nullptr;
  QTimer::singleShot(0, [&] {
    entry = app::szamlaimp1;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry));
    AddLine(*entry, "Első");
    AddLine(*entry, "Második");
    list.table1->FieldByName("AVNEV1")->SetAsString("Kovács Kft");
    QTest::mouseClick(entry->Controls().BitBtn1, Qt::LeftButton);
  });
  list.BitBtn2Click();
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_EQ(dialogs_.Texts("error")[0].rfind(Teladasok::NotStoredText, 0), 0u);
  EXPECT_EQ(rowsShownAgain, Teladasok::WorkRows);
  EXPECT_EQ(rowClicked, "3");
  EXPECT_EQ(rowBelow, "4");
  EXPECT_EQ(typedRows, (std::vector<std::string>{"1", "2", "3", "4"}));
  const auto lines = Rows("Teladasok", "table2", {"KOD", "NEV", "KESZLET"});
  EXPECT_EQ(lines, (std::vector<TRow>{{{"KOD", "2010-00001"}, {"NEV", "Első"}, {"KESZLET", "1"}},
                                      {{"KOD", "2010-00001"}, {"NEV", "Második"}, {"KESZLET", "1"}},
                                      {{"KOD", "2010-00001"}, {"NEV", ""}, {"KESZLET", "3"}},
                                      {{"KOD", "2010-00001"}, {"NEV", ""}, {"KESZLET", "4"}}}));
}

}  // namespace
}  // namespace invoice_test
