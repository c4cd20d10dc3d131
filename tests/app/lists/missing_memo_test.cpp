// A table whose memo file is missing: the list that opens it says which file is missing and
// what it means, once in a run; a note stored through the record dialog is refused, and the
// dialog opens again with everything typed into it, the note included.
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <functional>

#include "app/common/index_recovery.h"
#include "app/data/table_factory.h"
#include "app/lists/fcikkimp.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/record_dialog.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_bevelaimp.h"
#include "ui_fcikkimp.h"
#include "ui_fforaktar.h"
#include "ui_fugyfelek.h"

namespace lists_test {
namespace {

namespace fs = std::filesystem;

class MissingMemoTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    app::InstallDamageHandling();
  }
  void TearDown() override {
    platform::SetErrorHandler(nullptr);
    app::SetMissingMemoNotice(nullptr);
    ListsTest::TearDown();
  }
};

TEST_F(MissingMemoTest, IsSaidAtTheOpenAndANoteRefusedKeepsTheDialogsText) {
  const struct {
    const char* owner;
    const char* memo;
    const char* nameField;
    std::function<std::unique_ptr<QWidget>(dbf::TDbfTable*&)> make;
    std::function<void(QWidget& list)> change;  // "Javít" on the current record
    const char* dialog;
    std::function<QPlainTextEdit*(QDialog&)> note;
    std::function<QWidget*(QDialog&)> name;
    std::function<void(QDialog&)> store;
  } cases[] = {
      {"Tfforaktar", "cikktorzs.dbt", "NEV",
       [](dbf::TDbfTable*& table) {
         auto list = std::make_unique<app::Tfforaktar>();
         table = list->table1;
         return std::unique_ptr<QWidget>(std::move(list));
       },
       [](QWidget& list) { QTest::mouseClick(static_cast<app::Tfforaktar&>(list).Controls().button2, Qt::LeftButton); },
       "Tfcikkimp", [](QDialog& d) { return static_cast<app::Tfcikkimp&>(d).Controls().DBMemo1; },
       [](QDialog& d) { return static_cast<app::Tfcikkimp&>(d).Controls().EditNEV; },
       [](QDialog& d) { QTest::mouseClick(static_cast<app::Tfcikkimp&>(d).Controls().btenter, Qt::LeftButton); }},
      {"Tfugyfelek", "ugyfelek.dbt", "NEV1",
       [](dbf::TDbfTable*& table) {
         auto list = std::make_unique<app::Tfugyfelek>();
         table = list->table1;
         return std::unique_ptr<QWidget>(std::move(list));
       },
       [](QWidget& list) { QTest::mouseClick(static_cast<app::Tfugyfelek&>(list).Controls().BitBtn3, Qt::LeftButton); },
       "Tbevelaimp", [](QDialog& d) { return static_cast<app::Tbevelaimp&>(d).Controls().DBMemo1; },
       [](QDialog& d) { return static_cast<app::Tbevelaimp&>(d).Controls().DBEdit2; },
       [](QDialog& d) { QTest::mouseClick(static_cast<app::Tbevelaimp&>(d).Controls().button1, Qt::LeftButton); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    AppendRows(c.owner, {{{"KOD", "00001"}, {"INFORMACIO", "régi megjegyzés"}}});
    const std::vector<TRow> before = Rows(c.owner, {"KOD", c.nameField});
    ASSERT_TRUE(fs::remove(dir_ / c.memo));
    dialogs_.Clear();

    dbf::TDbfTable* table = nullptr;
    std::unique_ptr<QWidget> list = c.make(table);
    const std::string memo = (dir_ / c.memo).string();
    EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{app::MissingMemoText(memo)});
    // Once in a run: the list's second handle on the table opens without saying it again.
    app::TComponentOwner other;
    dbf::TDbfTable& again = app::MakeTable(c.owner, "table1", other);
    again.Open();
    again.Close();
    EXPECT_EQ(dialogs_.Texts("message").size(), 1u);

    // The note and a name typed, "Kész": refused, and the dialog again holds both.
    int shown = 0;
    OnModal(c.dialog, [&](QDialog& dialog) {
      ++shown;
      QPlainTextEdit* note = c.note(dialog);
      auto* name = qobject_cast<QLineEdit*>(c.name(dialog));
      ASSERT_NE(name, nullptr);
      if (shown == 1) {
        note->setFocus();
        note->selectAll();
        Type(note, QString::fromUtf8("új megjegyzés"));
        name->setFocus();
        name->selectAll();
        Type(name, QString::fromUtf8("Új név"));
        c.store(dialog);
        return;
      }
      EXPECT_EQ(note->toPlainText(), QString::fromUtf8("új megjegyzés"));
      EXPECT_EQ(name->text(), QString::fromUtf8("Új név"));
      dialog.reject();
    });
    c.change(*list);
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
    EXPECT_EQ(dialogs_.Texts("error")[0].substr(0, std::string(platform::NotStoredText).size()),
              platform::NotStoredText);
    EXPECT_NE(dialogs_.Texts("error")[0].find("„" + std::string(c.memo) + "” memófájl hiányzik"), std::string::npos)
        << dialogs_.Texts("error")[0];
    EXPECT_EQ(table->State(), platform::dsBrowse);
    list.reset();
    // Given up: the record is as it was (its old note unread, not lost).
    EXPECT_EQ(Rows(c.owner, {"KOD", c.nameField}), before);
  }
}

}  // namespace
}  // namespace lists_test
