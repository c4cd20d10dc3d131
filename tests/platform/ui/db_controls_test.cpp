#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "tests/support/memory_dataset.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_limit.h"
#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

// Articles: KOD C5, NEV C20, ELADAR float, AKTIV logical, INFO memo.
class DbControlsTest : public ::testing::Test, public kv_test::WithApp {
 protected:
  DbControlsTest() : override_(dialogs_) {
    kv_test::App();
    table_.FieldDefs().Add("KOD", ftString, 5);
    table_.FieldDefs().Add("NEV", ftString, 20);
    table_.FieldDefs().Add("ELADAR", ftFloat);
    table_.FieldDefs().Add("AKTIV", ftBoolean);
    table_.FieldDefs().Add("INFO", ftMemo);
    table_.AddRow({"00001", "Tej", 250.0, true, "hűtve"});
    table_.AddRow({"00002", "Kenyér", 400.5, false, nullptr});
    table_.AddRow({"00003", "Sajt", 1200.0, true, "két sor\nmásodik"});
    table_.Open();
    source_.SetDataSet(&table_);
    auto* layout = new QVBoxLayout(&form_);
    kod_ = new TDBEdit(&form_);
    nev_ = new TDBEdit(&form_);
    ar_ = new TDBEdit(&form_);
    aktiv_ = new TDBCheckBox(&form_);
    info_ = new TDBMemo(&form_);
    afa_ = new TDBComboBox(&form_);
    for (QWidget* w : std::initializer_list<QWidget*>{kod_, nev_, ar_, aktiv_, info_, afa_}) layout->addWidget(w);
    Bind(kod_, "KOD");
    Bind(nev_, "NEV");
    Bind(ar_, "ELADAR");
    Bind(aktiv_, "AKTIV");
    Bind(info_, "INFO");
    Bind(afa_, "NEV");
    kv_test::ShowActive(form_);
  }
  ~DbControlsTest() override {
    form_.hide();
    source_.SetDataSet(nullptr);
  }
  template <class C>
  void Bind(C* control, const char* field) {
    control->SetDataSource(&source_);
    control->SetDataField(field);
  }
  std::string Stored(int row, const char* field) const { return table_.RowValue(row, field).AsString(); }

  TScriptedDialogs dialogs_;
  TDialogServiceOverride override_;
  TMemoryDataSet table_;
  TDataSource source_;
  QWidget form_;
  TDBEdit *kod_, *nev_, *ar_;
  TDBCheckBox* aktiv_;
  TDBMemo* info_;
  TDBComboBox* afa_;
};

TEST_F(DbControlsTest, ShowTheCurrentRecordAndFollowIt) {
  EXPECT_EQ(kod_->Text(), "00001");
  EXPECT_EQ(nev_->Text(), "Tej");
  EXPECT_TRUE(aktiv_->Checked());
  EXPECT_EQ(info_->Text(), "hűtve");
  EXPECT_EQ(afa_->Text(), "Tej");
  EXPECT_EQ(kod_->maxLength(), 5);
  EXPECT_EQ(nev_->maxLength(), 20);
  table_.Next();
  EXPECT_EQ(kod_->Text(), "00002");
  EXPECT_EQ(nev_->Text(), "Kenyér");
  EXPECT_FALSE(aktiv_->Checked());
  EXPECT_EQ(info_->Text(), "");
  table_.Close();
  EXPECT_EQ(kod_->Text(), "");
  EXPECT_EQ(kod_->Field(), nullptr);
}

TEST_F(DbControlsTest, TypingEditsAndPostWritesOnlyWhatTheUserChanged) {
  nev_->setFocus();
  QTest::keyClick(nev_, Qt::Key_End);
  kv_test::Type(nev_, QString::fromUtf8("föl"));
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(nev_->Text(), "Tejföl");  // the reload of entering edit state kept the typing
  EXPECT_TRUE(nev_->Modified());
  // A field changed by code is not overwritten by an untouched control.
  table_.FieldByName("KOD")->SetAsString("00009");
  EXPECT_EQ(kod_->Text(), "00009");
  table_.Post();
  EXPECT_EQ(Stored(0, "NEV"), "Tejföl");
  EXPECT_EQ(Stored(0, "KOD"), "00009");
  EXPECT_FALSE(nev_->Modified());
  // Cancel drops the typing and reloads.
  nev_->setFocus();
  QTest::keyClicks(nev_, "X");
  table_.Cancel();
  EXPECT_EQ(nev_->Text(), "Tejföl");
  EXPECT_EQ(Stored(0, "NEV"), "Tejföl");
}

TEST_F(DbControlsTest, TextSetByCodeIsWrittenOnlyWhileEditing) {
  nev_->SetText("Kód");  // browsing: the next record change overwrites it
  EXPECT_EQ(table_.State(), dsBrowse);
  table_.Next();
  EXPECT_EQ(nev_->Text(), "Kenyér");
  table_.Edit();
  nev_->SetText("Rozskenyér");
  info_->SetText("friss");
  EXPECT_EQ(table_.FieldByName("NEV")->AsString(), "Kenyér");
  table_.Post();
  EXPECT_EQ(Stored(1, "INFO"), "friss");
  EXPECT_EQ(Stored(1, "NEV"), "Rozskenyér");
  EXPECT_EQ(afa_->Text(), "Rozskenyér");  // the combo on the same field follows
}

TEST_F(DbControlsTest, TypingIsUndoneWhenTheDatasetCannotBeEdited) {
  struct Case { const char* name; std::function<void()> setUp; };
  const Case cases[] = {
      {"AutoEdit off", [&] { source_.SetAutoEdit(false); }},
      {"read-only dataset", [&] { table_.SetReadOnly(true); }},
      {"read-only control", [&] { nev_->SetReadOnly(true); }},
      {"record locked", [&] { table_.SetRefuseEdits(true); }},
  };
  for (const Case& c : cases) {
    c.setUp();
    nev_->setFocus();
    QTest::keyClicks(nev_, "Z");
    EXPECT_EQ(nev_->Text(), "Tej") << c.name;
    EXPECT_EQ(table_.State(), dsBrowse) << c.name;
    EXPECT_FALSE(nev_->Modified()) << c.name;
    source_.SetAutoEdit(true);
    table_.SetReadOnly(false);
    nev_->SetReadOnly(false);
    table_.SetRefuseEdits(false);
  }
  // The refused lock was reported, not thrown into Qt.
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("másik munkahelyen"), std::string::npos) << dialogs_.Texts("message")[0];
}

// The record shown was changed by another user after it was read. The first key takes the
// record for editing, which reads it anew: typing over the old value would overwrite the
// new one unseen, so the key is dropped and the control shows the value as stored now.
TEST_F(DbControlsTest, AKeyTypedOverAValueChangedElsewhereShowsTheStoredValue) {
  struct Case {
    QWidget* widget;
    TDBControl* control;
    std::function<std::string()> shown;
    const char* field;
    std::string stored;  // by the other user
  } cases[] = {{nev_, nev_, [&] { return nev_->Text(); }, "NEV", "Tejföl"},
               {info_, info_, [&] { return info_->Text(); }, "INFO", "fagyasztva"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string before = c.shown();
    table_.SetRowValue(0, c.field, Variant(c.stored));
    EXPECT_EQ(c.shown(), before);  // as read
    c.widget->setFocus();
    QTest::keyClick(c.widget, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(c.widget, "9");
    EXPECT_EQ(table_.State(), dsEdit);
    EXPECT_EQ(c.shown(), c.stored);
    EXPECT_FALSE(c.control->Modified());
    // The user types on over what is stored now.
    QTest::keyClick(c.widget, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(c.widget, "9");
    table_.Post();
    EXPECT_EQ(Stored(0, c.field), c.stored + "9");
  }
}

TEST_F(DbControlsTest, LeavingAControlWritesTheFieldBeforeTheExitHandler) {
  std::string seenInExit;
  OnExit(nev_, [&] {
    seenInExit = table_.FieldByName("NEV")->AsString();
    return true;
  });
  nev_->setFocus();
  QTest::keyClicks(nev_, "2");
  EXPECT_EQ(table_.FieldByName("NEV")->AsString(), "Tej");
  kod_->setFocus();
  EXPECT_EQ(seenInExit, "Tej2");
  EXPECT_EQ(table_.FieldByName("NEV")->AsString(), "Tej2");
  EXPECT_EQ(table_.State(), dsEdit);
}

TEST_F(DbControlsTest, BadNumberStopsThePostAndKeepsTheEdit) {
  ar_->setFocus();
  ar_->selectAll();
  QTest::keyClicks(ar_, "sok");
  EXPECT_THROW(table_.Post(), EConvertError);
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_EQ(ar_->Text(), "sok");
  ar_->selectAll();
  QTest::keyClicks(ar_, "99.5");
  table_.Post();
  EXPECT_DOUBLE_EQ(table_.RowValue(0, "ELADAR").AsFloat(), 99.5);
  // Leaving with bad text shows the error and puts the focus back.
  ar_->selectAll();
  QTest::keyClicks(ar_, "x1");
  nev_->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_TRUE(ar_->hasFocus());
}

// NEV holds 20 bytes: an edit or combo box bound to it takes no more than that, cut between
// whole characters, so that what it shows is what is stored.
TEST_F(DbControlsTest, TextLengthsCountTheBytesTheFieldHolds) {
  struct Case {
    bool typed;  // else pasted
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {true, "Árvíztűrő tükörfúrógép", "Árvíztűrő tükö"},  // 20 bytes exactly
      {false, "Árvíztűrő tükörfúrógép", "Árvíztűrő tükö"},
      {false, "Kovács és Társa Építőipari Szolgáltató Kft.", "Kovács és Társa "},  // "É" would be split
      {true, "0123456789012345678901", "01234567890123456789"},
  };
  for (QLineEdit* edit : {static_cast<QLineEdit*>(nev_), afa_->lineEdit()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(edit == nev_ ? "edit: " : "combo: ") + c.text);
      table_.First();
      edit->setFocus();
      edit->selectAll();
      if (c.typed) {
        kv_test::Type(edit, QString::fromUtf8(c.text));
      } else {
        kv_test::Type(edit, "x");  // the user's change starts editing
        edit->selectAll();
        edit->insert(QString::fromUtf8(c.text));
      }
      EXPECT_EQ(edit->text().toStdString(), c.shown);
      table_.Post();
      EXPECT_EQ(Stored(0, "NEV"), c.shown);
    }
  }
  // Text inserted in the middle loses its own end, not what the edit held.
  table_.First();
  nev_->setFocus();
  nev_->setText("Tej");
  nev_->setCursorPosition(1);
  nev_->insert(QString::fromUtf8("ááááááááááá"));
  EXPECT_EQ(nev_->text().toStdString(), "Tááááááááej");
  // A length set by the form counts bytes too, and never exceeds the field.
  for (auto [set, bytes] : {std::pair{10, 10}, std::pair{30, 20}}) {
    nev_->SetMaxLength(set);
    nev_->selectAll();
    kv_test::Type(nev_, QString::fromUtf8("őőőőőőőőőőőőőőőő"));
    EXPECT_EQ(nev_->text().toUtf8().size(), bytes) << set;
  }
  table_.Cancel();
}

// A memo given a byte limit (for a text that prints in a line of fixed bytes) keeps to it
// the same way: typed or pasted text beyond it is dropped before the cursor, whole
// characters only, and what the memo shows is what is stored.
TEST_F(DbControlsTest, AMemoWithAByteLimitKeepsToIt) {
  table_.First();
  EXPECT_EQ(TextByteLimit(info_), 0);
  LimitTextBytes(info_, 12);
  EXPECT_EQ(TextByteLimit(info_), 12);
  EXPECT_EQ(info_->toPlainText().toStdString(), "hűtve");  // 6 bytes: within
  info_->setFocus();
  QTextCursor end = info_->textCursor();
  end.movePosition(QTextCursor::End);
  info_->setTextCursor(end);
  kv_test::Type(info_, QString::fromUtf8(" őőőőő"));  // 6 + 1 + 10 bytes
  EXPECT_EQ(info_->toPlainText().toStdString(), "hűtve őő");  // a third "ő" would be split
  kv_test::Press(info_, Qt::Key_Backspace);
  kv_test::Press(info_, Qt::Key_Backspace);
  // Pasted into the middle: the pasted text loses its end, the memo keeps what it held.
  QTextCursor middle = info_->textCursor();
  middle.setPosition(1);
  info_->setTextCursor(middle);
  info_->insertPlainText(QString::fromUtf8("ááá"));
  EXPECT_EQ(info_->toPlainText().toStdString(), "hááűtve ");
  table_.Post();
  EXPECT_EQ(Stored(0, "INFO"), "hááűtve ");
  // A limit set over a longer text cuts it at its end, wherever the cursor is.
  LimitTextBytes(info_, 4);
  EXPECT_EQ(info_->toPlainText().toStdString(), "há");
  LimitTextBytes(info_, 0);
  EXPECT_EQ(TextByteLimit(info_), 0);
  table_.Cancel();
}

TEST_F(DbControlsTest, LeavingForACancelButtonWritesNothing) {
  auto* cancel = new QPushButton(QString::fromUtf8("Mégsem"), &form_);
  form_.layout()->addWidget(cancel);
  SetCancelControl(cancel);
  ar_->setFocus();
  ar_->selectAll();
  QTest::keyClicks(ar_, "abc");
  cancel->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(dialogs_.Texts("error").empty());
  EXPECT_TRUE(cancel->hasFocus());
  table_.Cancel();
  EXPECT_DOUBLE_EQ(table_.RowValue(0, "ELADAR").AsFloat(), 250.0);
  // Not a cancel button: the text is checked as the focus leaves.
  ar_->setFocus();
  ar_->selectAll();
  QTest::keyClicks(ar_, "abc");
  nev_->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
  table_.Cancel();
}

TEST_F(DbControlsTest, CheckBoxMemoAndComboWriteBack) {
  aktiv_->setFocus();
  QTest::keyClick(aktiv_, Qt::Key_Space);
  EXPECT_FALSE(aktiv_->Checked());
  EXPECT_EQ(table_.State(), dsEdit);
  info_->setFocus();
  info_->moveCursor(QTextCursor::End);
  QTest::keyClicks(info_, "!");
  EXPECT_EQ(info_->Text(), "hűtve!");
  afa_->SetItems({"25", "18", "5"});
  EXPECT_EQ(afa_->Text(), "Tej");  // new items keep the shown text
  EXPECT_EQ(afa_->Items(), (std::vector<std::string>{"25", "18", "5"}));
  afa_->setFocus();
  afa_->lineEdit()->selectAll();
  kv_test::Type(afa_->lineEdit(), QString::fromUtf8("Tejszín"));
  table_.Post();
  EXPECT_FALSE(table_.RowValue(0, "AKTIV").AsBoolean());
  EXPECT_EQ(Stored(0, "INFO"), "hűtve!");
  EXPECT_EQ(Stored(0, "NEV"), "Tejszín");
  EXPECT_EQ(nev_->Text(), "Tejszín");
}

TEST_F(DbControlsTest, NavigatorFollowsTheStateAndConfirmsDeletes) {
  TDBNavigator navigator;
  navigator.SetDataSource(&source_);
  navigator.SetVisibleButtons({nbFirst, nbNext, nbDelete, nbEdit, nbPost, nbCancel});
  EXPECT_FALSE(navigator.Button(nbFirst)->isEnabled());
  EXPECT_TRUE(navigator.Button(nbNext)->isEnabled());
  EXPECT_TRUE(navigator.Button(nbEdit)->isEnabled());
  EXPECT_FALSE(navigator.Button(nbPost)->isEnabled());
  EXPECT_TRUE(navigator.Button(nbInsert)->isHidden());
  navigator.BtnClick(nbEdit);
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_TRUE(navigator.Button(nbPost)->isEnabled());
  EXPECT_FALSE(navigator.Button(nbEdit)->isEnabled());
  nev_->setFocus();
  QTest::keyClicks(nev_, "!");
  QTest::mouseClick(navigator.Button(nbPost), Qt::LeftButton);
  EXPECT_EQ(Stored(0, "NEV"), "Tej!");
  navigator.BtnClick(nbNext);
  EXPECT_TRUE(navigator.Button(nbFirst)->isEnabled());

  dialogs_.QueueAnswer(mrNo);
  navigator.BtnClick(nbDelete);
  EXPECT_EQ(table_.RowCount(), 3);
  dialogs_.QueueAnswer(mrYes);
  navigator.BtnClick(nbDelete);
  EXPECT_EQ(table_.RowCount(), 2);
  EXPECT_EQ(dialogs_.Texts("question"), (std::vector<std::string>{"Törli a rekordot?", "Törli a rekordot?"}));
  table_.Close();
  EXPECT_FALSE(navigator.Button(nbNext)->isEnabled());
}

}  // namespace
