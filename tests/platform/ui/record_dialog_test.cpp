#include "platform/ui/record_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "platform/dataset/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"
#include "tests/support/memory_dataset.h"
#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

class RecordDialogTest : public ::testing::Test, public kv_test::WithApp {
 protected:
  RecordDialogTest() : override_(dialogs_) {
    kv_test::App();
    data_.FieldDefs().Add("KOD", ftString, 5);
    data_.FieldDefs().Add("NEV", ftString, 20);
    data_.AddRow({Variant("00001"), Variant("Alma")});
    data_.AddRow({Variant("00002"), Variant("Körte")});
    data_.Open();
    dialog_.setObjectName("Tfrecord");
  }
  std::vector<std::string> Stored(const char* field) {
    std::vector<std::string> values;
    for (int32_t row = 0; row < data_.RowCount(); ++row) values.push_back(data_.RowValue(row, field).AsString());
    return values;
  }

  TScriptedDialogs dialogs_;
  TDialogServiceOverride override_;
  TMemoryDataSet data_;
  TForm dialog_;
};

TEST_F(RecordDialogTest, PostsOnOkAndLeavesTheTableAsItWasOtherwise) {
  enum Ending { Ok, CancelResult, CloseButton };
  struct Case {
    const char* name;
    TRecordOpen open;
    Ending ending;
    bool posted;
    std::vector<std::string> names;  // stored afterwards
    std::string current;             // the current record's name afterwards
  };
  const Case cases[] = {
      {"append, OK", TRecordOpen::Append, Ok, true, {"Alma", "Körte", "Szilva"}, "Szilva"},
      {"edit, OK", TRecordOpen::Edit, Ok, true, {"Alma", "Szilva"}, "Szilva"},
      {"append, Mégsem", TRecordOpen::Append, CancelResult, false, {"Alma", "Körte"}, "Körte"},
      {"edit, Mégsem", TRecordOpen::Edit, CancelResult, false, {"Alma", "Körte"}, "Körte"},
      {"append, close button", TRecordOpen::Append, CloseButton, false, {"Alma", "Körte"}, "Körte"},
      {"edit, close button", TRecordOpen::Edit, CloseButton, false, {"Alma", "Körte"}, "Körte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_.Last();
    std::string seenCode;
    dialogs_.OnModal = [&](QDialog&) {
      seenCode = data_.FieldByName("KOD")->AsString();
      data_.FieldByName("NEV")->SetAsString("Szilva");  // what the dialog's controls write
      if (c.ending == Ok) dialog_.SetModalResult(mrOk);
      if (c.ending == CancelResult) dialog_.SetModalResult(mrCancel);
      if (c.ending == CloseButton) dialog_.Close();
    };
    const bool posted =
        RunRecordDialog(data_, dialog_, c.open, [&] { data_.FieldByName("KOD")->SetAsString("00003"); });
    EXPECT_EQ(posted, c.posted);
    // The dialog sees the new record with its first values, or the record it edits; fill
    // is only for a new record.
    EXPECT_EQ(seenCode, c.open == TRecordOpen::Append ? "00003" : "00002");
    EXPECT_EQ(data_.State(), dsBrowse);
    EXPECT_EQ(Stored("NEV"), c.names);
    EXPECT_EQ(data_.FieldByName("NEV")->AsString(), c.current);
    // Back to the two records for the next case.
    data_.Close();
    data_.ClearRows();
    data_.AddRow({Variant("00001"), Variant("Alma")});
    data_.AddRow({Variant("00002"), Variant("Körte")});
    data_.Open();
  }
}

// A post that raises (a note the missing memo file cannot take, a damaged index) with the
// record still open loses nothing typed: the failure is shown, or taken by the program's
// error handler, and the dialog opens again on what was entered; given up, the table and
// the record it was on are as they were.
TEST_F(RecordDialogTest, APostThatRaisesOpensTheDialogAgainOnWhatWasEntered) {
  // As the lists call it: from a button's click handler, whose guard shows what escapes.
  QPushButton button;
  for (const bool handled : {false, true}) {
    for (const TRecordOpen open : {TRecordOpen::Append, TRecordOpen::Edit}) {
      SCOPED_TRACE(std::string(open == TRecordOpen::Append ? "append" : "edit") +
                   (handled ? ", taken by the handler" : ""));
      dialogs_.Clear();
      int offered = 0;
      SetErrorHandler([&](const std::exception&) {
        ++offered;
        return handled;
      });
      data_.Last();
      data_.SetFailPosts(true);
      std::vector<std::string> seen;
      dialogs_.OnModal = [&](QDialog&) {
        seen.push_back(data_.FieldByName("KOD")->AsString() + " " + data_.FieldByName("NEV")->AsString());
        if (seen.size() == 1) {
          data_.FieldByName("NEV")->SetAsString("Szilva");
          dialog_.SetModalResult(mrOk);
        } else {
          dialog_.SetModalResult(mrCancel);
        }
      };
      bool posted = true;
      QObject::disconnect(&button, nullptr, nullptr, nullptr);
      OnClick(&button, [&] {
        posted = RunRecordDialog(data_, dialog_, open, [&] { data_.FieldByName("KOD")->SetAsString("00003"); });
      });
      QTest::mouseClick(&button, Qt::LeftButton);
      data_.SetFailPosts(false);
      SetErrorHandler(nullptr);

      EXPECT_FALSE(posted);
      const std::string code = open == TRecordOpen::Append ? "00003" : "00002";
      EXPECT_EQ(seen, (std::vector<std::string>{code + " " + (open == TRecordOpen::Append ? "" : "Körte"),
                                                code + " Szilva"}));
      EXPECT_EQ(offered, 1);
      if (handled)
        EXPECT_TRUE(dialogs_.Texts("error").empty());
      else
        EXPECT_EQ(dialogs_.Texts("error"), std::vector<std::string>{std::string(NotStoredText) + "\n" +
                                                                    UserText(EDatabaseError("Post failed"))});
      // No half-made record is left for a later post: browse state, on the record it was on,
      // the table and that record as they were.
      EXPECT_EQ(data_.State(), dsBrowse);
      EXPECT_EQ(Stored("NEV"), (std::vector<std::string>{"Alma", "Körte"}));
      EXPECT_EQ(data_.FieldByName("KOD")->AsString(), "00002");
      EXPECT_EQ(data_.FieldByName("NEV")->AsString(), "Körte");
      EXPECT_FALSE(data_.EditLockHeld());
    }
  }
}

}  // namespace
