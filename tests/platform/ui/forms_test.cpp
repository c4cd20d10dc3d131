#include "platform/ui/forms.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/date_box.h"
#include "platform/ui/dialogs.h"
#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

class Tfteszt;
Tfteszt* fteszt = nullptr;

// A small form built the way the application's forms are.
class Tfteszt : public TForm {
 public:
  explicit Tfteszt(QWidget* parent = nullptr) : TForm(parent) {
    SetInstance(fteszt);
    seenInCreate = fteszt == this;
    auto* layout = new QVBoxLayout(this);
    edit1 = new QLineEdit(this);
    edit2 = new QLineEdit(this);
    button = new QPushButton(QStringLiteral("Kész"), this);
    layout->addWidget(edit1);
    layout->addWidget(edit2);
    layout->addWidget(button);
  }
  bool seenInCreate = false;
  QLineEdit* edit1;
  QLineEdit* edit2;
  QPushButton* button;
};

class FormsTest : public ::testing::Test, public kv_test::WithApp {
 protected:
  FormsTest() : override_(dialogs_) { kv_test::App(); }
  TScriptedDialogs dialogs_;
  TDialogServiceOverride override_;
};

TEST_F(FormsTest, InstancePointerLivesWithTheForm) {
  {
    Tfteszt form;
    EXPECT_TRUE(form.seenInCreate);
    EXPECT_EQ(fteszt, &form);
  }
  EXPECT_EQ(fteszt, nullptr);
}

TEST_F(FormsTest, ShowModalReturnsTheResultAndCloseQueryCanRefuse) {
  Tfteszt form;
  form.setObjectName("fteszt");
  int activations = 0, closes = 0;
  bool allowClose = false;
  form.OnActivate = [&] { ++activations; };
  form.OnCloseQuery = [&] { return allowClose; };
  form.OnClose = [&] { ++closes; };
  dialogs_.OnModal = [&](QDialog& shown) {
    QApplication::setActiveWindow(&shown);
    QApplication::processEvents();
    form.Close();  // refused
    EXPECT_TRUE(form.isVisible());
    form.SetModalResult(mrOk);  // also refused
    EXPECT_TRUE(form.isVisible());
    allowClose = true;
    form.SetModalResult(mrYes);
  };
  EXPECT_EQ(form.ShowModal(), mrYes);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(closes, 1);
  EXPECT_GE(activations, 1);
  // A plain close of a modal form answers mrCancel.
  dialogs_.OnModal = [&](QDialog&) { form.Close(); };
  EXPECT_EQ(form.ShowModal(), mrCancel);
  ASSERT_EQ(dialogs_.Texts("modal").size(), 2u);
  EXPECT_EQ(dialogs_.Texts("modal")[0], "fteszt");
}

// A modal form that refuses to close stays open after its driver: the scripted service
// does not hide it (which passed a refused close for a closed one) and says so, and the test
// support fails the test that did not notice.
TEST_F(FormsTest, AModalFormThatRefusesToCloseIsNotHiddenByTheScriptedService) {
  Tfteszt form;
  form.setObjectName("fteszt");
  form.OnCloseQuery = [] { return false; };
  dialogs_.OnModal = [&](QDialog&) { form.Close(); };  // refused
  EXPECT_EQ(form.ShowModal(), mrNone);
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(dialogs_.Records().size(), 1u);
  EXPECT_TRUE(dialogs_.Records()[0].LeftOpen);
  ASSERT_FALSE(TScriptedDialogs::Shown().empty());
  EXPECT_TRUE(TScriptedDialogs::Shown().back().LeftOpen);
  // Left open on purpose here: the check after the test is told so.
  TScriptedDialogs::Shown().back().LeftOpen = false;
  form.OnCloseQuery = [] { return true; };
  form.Close();
  EXPECT_FALSE(form.isVisible());
}

// Clear forgets the queued answers too: a later question gets the default answer, not one
// queued for an earlier step.
TEST_F(FormsTest, ClearingTheScriptedDialogsDropsTheirQueues) {
  dialogs_.QueueAnswer(mrYes);
  dialogs_.QueueColor(clRed);
  dialogs_.QueueDate(TDateTime(45000));
  dialogs_.Clear();
  EXPECT_EQ(MessageDlg("Valóban?", mtConfirmation, {mbYes, mbNo}), mrCancel);
  TColor colour = clBlack;
  EXPECT_FALSE(Dialogs().ExecuteColor(colour));
  EXPECT_EQ(colour, clBlack);
  TDateTime date(1);
  EXPECT_FALSE(Dialogs().ExecuteCalendar(date, "Dátum"));
  ASSERT_EQ(dialogs_.Records().size(), 3u);
  EXPECT_FALSE(dialogs_.Records()[0].Answered);
}

// The rows of a combo box's pop-up leave room for the accent of "Á" above the text, which
// Qt centres in a row only as tall as the font (the accent was cut off).
TEST_F(FormsTest, ComboBoxPopUpRowsHoldTheAccentsOfCapitals) {
  for (bool editable : {false, true}) {
    SCOPED_TRACE(editable ? "editable" : "list only");
    QWidget window;
    auto* combo = new QComboBox(&window);
    combo->setEditable(editable);
    combo->addItems({QStringLiteral("Átutalás"), QStringLiteral("Készpénz")});
    kv_test::ShowActive(window);
    combo->showPopup();
    QApplication::processEvents();
    const QFontMetrics metrics(combo->view()->font());
    const int row = combo->view()->visualRect(combo->model()->index(0, 0)).height();
    // The baseline of the centred text, from the row's top; the accent rises above it.
    const int baseline = (row - metrics.height()) / 2 + metrics.ascent();
    EXPECT_GE(baseline, -metrics.tightBoundingRect(QStringLiteral("Á")).top()) << "row " << row;
    combo->hidePopup();
  }
}

// A scroll bar as it paints itself: its style option.
class TOptionOfScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;
  QStyleOptionSlider Option() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return option;
  }
};

// The program's style paints a tall scroll bar band by band; it looks exactly as the style it
// stands on paints it in one piece, at either pixel ratio, whatever its position and state,
// also when what lies beneath shows through.
TEST_F(FormsTest, TallScrollBarsLookAsTheStylePaintsThem) {
  auto* appStyle = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(appStyle, nullptr);
  QStyle* base = appStyle->baseStyle();
  TOptionOfScrollBar bar(Qt::Vertical);
  bar.setRange(0, 99999);
  bar.setPageStep(21);
  bar.resize(bar.sizeHint().width(), 437);
  struct State {
    const char* what;
    int value;
    QStyle::SubControls active;
    bool sunken;
    bool enabled;
    bool faded;  // painted at half opacity: the background shows through
  };
  const State states[] = {
      {"at the top", 0, QStyle::SC_None, false, true, false},
      {"in the middle, the handle held", 41234, QStyle::SC_ScrollBarSlider, true, true, false},
      {"at the bottom, an arrow under the mouse", 99999, QStyle::SC_ScrollBarAddLine, false, true, false},
      {"disabled", 10313, QStyle::SC_None, false, false, false},
      {"faded", 10313, QStyle::SC_None, false, true, true}};
  for (const qreal ratio : {1.0, 2.0}) {
    for (const State& state : states) {
      SCOPED_TRACE(std::string(state.what) + (ratio > 1 ? ", pixel ratio 2" : ""));
      bar.setValue(state.value);
      bar.setEnabled(state.enabled);
      QStyleOptionSlider option = bar.Option();
      option.subControls = QStyle::SC_All;
      option.activeSubControls = state.active;
      if (state.sunken) option.state |= QStyle::State_Sunken;
      auto paint = [&](QStyle* style) {
        QImage image(option.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(200, 0, 120));
        QPainter painter(&image);
        if (state.faded) painter.setOpacity(0.5);
        style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
        painter.end();
        return image;
      };
      EXPECT_EQ(paint(QApplication::style()), paint(base));
    }
  }
}

TEST_F(FormsTest, EscapeAndEnterDoNotCloseTheFormOrPressAButton) {
  Tfteszt form;
  int clicks = 0;
  QObject::connect(form.button, &QPushButton::clicked, [&] { ++clicks; });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  QTest::keyClick(form.edit1, Qt::Key_Return);
  QTest::keyClick(form.edit1, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(clicks, 0);
}

TEST_F(FormsTest, KeyPreviewSeesKeysFirstAndControlHandlersCanSwallowOrReplace) {
  Tfteszt form;
  std::u32string seenByForm, seenByEdit;
  form.KeyPreview = true;
  form.OnKeyPress = [&](char32_t& key) {
    seenByForm += key;
    if (key == U'x') key = 0;  // swallowed before the edit sees it
  };
  OnKeyPress(form.edit1, [&](char32_t& key) {
    seenByEdit += key;
    if (key == 13) {
      form.edit2->setFocus();
      key = 0;
    }
    if (key == U'a') key = U'á';
  });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  QTest::keyClicks(form.edit1, "bxa");
  QTest::keyClick(form.edit1, Qt::Key_Return);
  EXPECT_EQ(form.edit1->text(), QString::fromUtf8("bá"));
  EXPECT_EQ(seenByForm, U"bxa\r");
  EXPECT_EQ(seenByEdit, U"ba\r");
  EXPECT_TRUE(form.edit2->hasFocus());
  // Without key preview the form sees nothing.
  form.KeyPreview = false;
  QTest::keyClicks(form.edit2, "q");
  EXPECT_EQ(seenByForm, U"bxa\r");
}

TEST_F(FormsTest, ExitValidationPutsTheFocusBackWithoutPingPong) {
  Tfteszt form;
  int exits1 = 0, exits2 = 0, enters2 = 0;
  OnExit(form.edit1, [&] {
    ++exits1;
    if (!form.edit1->text().isEmpty()) return true;
    ShowMessage("A megnevezés kitöltése kötelezö.  ");
    form.edit2->setFocus();  // a message box moving the focus must not raise edit2's exit
    return false;
  });
  OnExit(form.edit2, [&] {
    ++exits2;
    ShowMessage("edit2 left");
    return form.edit2->text().size() > 0;
  });
  OnEnter(form.edit2, [&] { ++enters2; });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  QApplication::processEvents();
  form.edit2->setFocus();  // the user moves on from an empty edit1
  EXPECT_EQ(exits1, 1);
  QApplication::processEvents();  // the queued refocus
  EXPECT_TRUE(form.edit1->hasFocus());
  EXPECT_EQ(exits2, 0);
  EXPECT_EQ(enters2, 1);
  EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{"A megnevezés kitöltése kötelezö.  "});

  // Deactivating the whole window raises no exit.
  QWidget other;
  kv_test::ShowActive(other);
  QApplication::processEvents();
  EXPECT_EQ(exits1, 1);
  kv_test::ShowActive(form);

  form.edit1->setText("tej");
  form.edit2->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(exits1, 2);
  EXPECT_TRUE(form.edit2->hasFocus());
}

TEST_F(FormsTest, KeysNoControlTakesReachTheFormsOwnKeyPress) {
  Tfteszt form;
  std::u32string seenByForm;
  form.OnKeyPress = [&](char32_t& key) { seenByForm += key; };
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  QTest::keyClicks(form.edit1, "ab");  // the edit takes its keys
  QTest::keyClicks(form.button, "67");  // a button does not
  EXPECT_EQ(form.edit1->text(), "ab");
  EXPECT_EQ(seenByForm, U"67");
}

TEST_F(FormsTest, LeavingAFieldForACancelButtonRunsNoExitCheck) {
  Tfteszt form;
  SetCancelControl(form.button);
  int exits = 0;
  OnExit(form.edit1, [&] {
    ++exits;
    ShowMessage("A megnevezés kitöltése kötelezö.  ");
    return !form.edit1->text().isEmpty();
  });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  form.button->setFocus();  // on its way to "Mégsem"
  QApplication::processEvents();
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(form.button->hasFocus());
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  // Moving on from the cancel button to another field checks the field left before.
  form.edit2->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(form.edit1->hasFocus());
}

TEST_F(FormsTest, ACompositeControlIsEnteredAndLeftAsAWhole) {
  Tfteszt form;
  auto* box = new TDateBox(&form);
  form.layout()->addWidget(box);
  int enters = 0, exits = 0;
  OnEnter(box, [&] { ++enters; });
  OnExit(box, [&] {
    ++exits;
    return true;
  });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  box->setFocus();
  EXPECT_EQ(enters, 1);
  dialogs_.QueueDate(std::nullopt);
  QTest::mouseClick(box->Button(), Qt::LeftButton);  // the calendar: another window
  EXPECT_EQ(exits, 0);
  form.edit2->setFocus();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(enters, 1);
}

TEST_F(FormsTest, AHandlerExceptionIsShownNotThrownIntoQt) {
  Tfteszt form;
  OnKeyPress(form.edit1, [](char32_t&) { throw platform::EDatabaseError("Record locked."); });
  kv_test::ShowActive(form);
  form.edit1->setFocus();
  QTest::keyClick(form.edit1, Qt::Key_A);
  int clicks = 0;
  OnClick(form.button, [&] {
    ++clicks;
    throw platform::Exception("Open: file not found: \"System.DBF\".");
  });
  QTest::mouseClick(form.button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The engine's English texts are shown in their Hungarian form; a record edited elsewhere
  // is an everyday event, said plainly.
  EXPECT_EQ(dialogs_.Texts("message"),
            std::vector<std::string>{"A rekordot egy másik munkahelyen szerkesztik. Próbálja újra később."});
  EXPECT_EQ(
      dialogs_.Texts("error"),
      std::vector<std::string>{"Hiba történt, a művelet nem fejeződött be.\nA fájl nem található: „System.DBF”."});
}

TEST_F(FormsTest, ScriptedDialogsRecordAndAnswer) {
  dialogs_.QueueAnswer(mrYes);
  EXPECT_EQ(MessageDlg(" Valoban akarja törölni az adatsort ?", mtConfirmation, {mbYes, mbNo}), mrYes);
  dialogs_.DefaultAnswer = mrNo;
  EXPECT_EQ(MessageDlg("Még egyszer?", mtConfirmation, {mbYes, mbNo}), mrNo);
  ShowMessage("Az adatmentés befejeződött.");
  TColor colour = clBlack;
  dialogs_.QueueColor(std::nullopt);
  dialogs_.QueueColor(clRed);
  EXPECT_FALSE(Dialogs().ExecuteColor(colour));
  EXPECT_EQ(colour, clBlack);
  EXPECT_TRUE(Dialogs().ExecuteColor(colour));
  EXPECT_EQ(colour, clRed);

  const auto& records = dialogs_.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].Kind, "question");
  EXPECT_TRUE(records[0].Answered);
  EXPECT_FALSE(records[1].Answered);
  EXPECT_EQ(records[2].Kind, "message");
  EXPECT_EQ(records[2].Text, "Az adatmentés befejeződött.");
  EXPECT_EQ(records[4].Text, "clRed");
}

TEST_F(FormsTest, DateBoxKeepsFreeTextAndWritesPickedDates) {
  TDateBox box;
  int accepted = 0;
  box.OnAcceptDate = [&] { ++accepted; };
  kv_test::ShowActive(box);
  box.setFocus();
  QTest::keyClicks(box.Editor(), "holnap");
  EXPECT_EQ(box.Text(), "holnap");

  dialogs_.QueueDate(std::nullopt);
  QTest::mouseClick(box.Button(), Qt::LeftButton);
  EXPECT_EQ(box.Text(), "holnap");  // cancelled: text kept
  EXPECT_EQ(accepted, 0);

  dialogs_.QueueDate(QDateToDateTime(QDate(2010, 3, 5)));
  QTest::mouseClick(box.Button(), Qt::LeftButton);
  EXPECT_EQ(box.Text(), "2010.03.05");
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(box.Editor()->hasFocus());  // the button takes no focus

  // The calendar opens on the date the box holds.
  TDateTime opened = 0;
  dialogs_.OnShow = [&](const TScriptedDialogs::TRecord&) {};
  box.SetText("2011.01.05");
  struct Spy : TScriptedDialogs {
    TDateTime* seen;
    bool ExecuteCalendar(TDateTime& date, const std::string& caption) override {
      *seen = date;
      return TScriptedDialogs::ExecuteCalendar(date, caption);
    }
  } spy;
  spy.seen = &opened;
  TDialogServiceOverride useSpy(spy);
  box.ShowCalendar();
  EXPECT_EQ(DateTimeToQDate(opened), QDate(2011, 1, 5));
  EXPECT_EQ(QDateToDateTime(QDate(1899, 12, 30)), 0.0);
  EXPECT_EQ(QDateToDateTime(QDate(2010, 3, 20)), 40257.0);
}

// On the virtual X display with a window manager: activation comes from the window manager,
// not from the test.
TEST_F(FormsTest, OnDisplayAShownFormIsActivatedByTheWindowManager) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  Tfteszt form;
  int activations = 0;
  form.OnActivate = [&] { ++activations; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_GE(activations, 1);
}

}  // namespace
