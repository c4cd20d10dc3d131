// The colour settings form against a fresh szinek.dbf: the edits filled from AppColours,
// colours picked in the (scripted) colour dialog or typed, stored as text in the first
// record, a text that is no colour, the defaults, leaving without saving, and the main
// window's route with its restart message.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "app/main/szinbeallitas.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

using namespace app;
using platform::TScriptedDialogs;

using TTexts = std::vector<std::string>;

// The scripted dialogs, also noting the colour each colour dialog opens at.
class TColourDialogs : public TScriptedDialogs {
 public:
  bool ExecuteColor(platform::TColor& color) override {
    opened.push_back(platform::ColorToString(color));
    return TScriptedDialogs::ExecuteColor(color);
  }
  TTexts opened;
};

class SzinbeallitasTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    CreateTable("szinek.dbf");
  }

  // Shows the form modally through the route; `act` works on it while it is shown.
  void RunForm(const std::function<void(Tszinbeallitas&)>& act) {
    dialogs_.OnModal = [&](QDialog& form) { act(static_cast<Tszinbeallitas&>(form)); };
    ShowColourSettings();
    dialogs_.OnModal = nullptr;
  }
  static void Click(QWidget& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  static TTexts EditTexts(const Tszinbeallitas& form) {
    TTexts texts;
    for (int n = 1; n <= 9; ++n) texts.push_back(form.ColourEdit(n)->text().toStdString());
    return texts;
  }
  // SZIN01..SZIN09 of every stored record.
  std::vector<TTexts> Stored() {
    std::vector<TTexts> records;
    for (auto& row : Rows("Tszinbeallitas", "table1")) {
      TTexts texts;
      for (int n = 1; n <= 9; ++n) texts.push_back(row["SZIN0" + std::to_string(n)]);
      records.push_back(texts);
    }
    return records;
  }

  const TTexts defaultTexts_ = {"$00815E3D", "$0094683E", "clSilver", "clWhite", "clBlack",
                                "$00CFCFCF", "clWhite",   "clBlack",  "clBlue"};
  TColourDialogs dialogs_;
  platform::TDialogServiceOverride scripted_{dialogs_};
};

TEST_F(SzinbeallitasTest, UnchangedSaveOnAnEmptyTableStoresTheCurrentColoursOnce) {
  RunForm([&](Tszinbeallitas& f) {
    EXPECT_EQ(szinbeallitas, &f);
    EXPECT_EQ(f.windowTitle().toStdString(), "Színek beállítása");
    EXPECT_EQ(EditTexts(f), defaultTexts_);
    EXPECT_EQ(f.ColourEdit(1)->palette().color(f.ColourEdit(1)->backgroundRole()),
              platform::ToQColor(0x815E3D));
    Click(f, "button1");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(szinbeallitas, nullptr);
  EXPECT_EQ(Stored(), (std::vector<TTexts>{defaultTexts_}));
  EXPECT_EQ(AppColours, DefaultAppColours);

  // A second save changes the one record, it appends none.
  AppColours[0] = platform::clTeal;
  RunForm([&](Tszinbeallitas& f) { Click(f, "button1"); });
  TTexts expected = defaultTexts_;
  expected[0] = "clTeal";
  EXPECT_EQ(Stored(), (std::vector<TTexts>{expected}));
}

TEST_F(SzinbeallitasTest, PickedAndTypedColoursAreStoredAsTheirText) {
  AppendRow("Tszinbeallitas", "table1", {{"SZIN01", "clBlack"}, {"SZIN10", "megmarad"}});
  dialogs_.QueueColor(platform::clRed);    // colour 1
  dialogs_.QueueColor(std::nullopt);       // colour 2: cancelled
  dialogs_.QueueColor(0x123456);           // colour 9
  dialogs_.QueueColor(std::nullopt);       // colour 4: cancelled after a pick
  RunForm([&](Tszinbeallitas& f) {
    Click(f, "Button41");
    EXPECT_EQ(f.ColourEdit(1)->text().toStdString(), "clRed");
    EXPECT_EQ(f.ColourEdit(1)->palette().color(f.ColourEdit(1)->backgroundRole()), QColor(255, 0, 0));
    Click(f, "Button42");
    EXPECT_EQ(f.ColourEdit(2)->text().toStdString(), "$0094683E");  // a cancel changes nothing
    Click(f, "Button49");
    EXPECT_EQ(f.ColourEdit(9)->text().toStdString(), "$00123456");
    Click(f, "Button44");
    EXPECT_EQ(f.ColourEdit(4)->text().toStdString(), "clWhite");
    // Typed texts: any spelling of a colour, stored in the conversion's form. The dialog
    // opens at a typed colour too, and at the shown one when the text is no colour.
    f.ColourEdit(3)->setText("clLime");
    dialogs_.QueueColor(std::nullopt);
    Click(f, "Button43");
    f.ColourEdit(7)->setText("rózsaszín");
    dialogs_.QueueColor(std::nullopt);
    Click(f, "Button47");
    f.ColourEdit(7)->setText("clWhite");
    f.ColourEdit(3)->setText("$000000FF");
    f.ColourEdit(5)->setText(" clnavy ");
    f.ColourEdit(6)->setText("255");
    Click(f, "button1");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(dialogs_.Texts("color"), (TTexts{"clRed", "", "$00123456", "", "", ""}));
  // Each dialog opened at its edit's colour, not at black or the last pick.
  EXPECT_EQ(dialogs_.opened, (TTexts{"$00815E3D", "$0094683E", "clBlue", "clWhite", "clLime", "clWhite"}));
  const TTexts expected = {"clRed", "$0094683E", "clRed", "clWhite", "clNavy",
                           "clRed", "clWhite",   "clBlack", "$00123456"};
  EXPECT_EQ(Stored(), (std::vector<TTexts>{expected}));
  EXPECT_EQ(Rows("Tszinbeallitas", "table1")[0]["SZIN10"], "megmarad");
  const platform::TAppColourSet colours = {platform::clRed,  0x94683E, platform::clRed,
                                           platform::clWhite, platform::clNavy, platform::clRed,
                                           platform::clWhite, platform::clBlack, 0x123456};
  EXPECT_EQ(AppColours, colours);
}

TEST_F(SzinbeallitasTest, TextThatIsNoColourIsRefusedAndNothingChanges) {
  AppendRow("Tszinbeallitas", "table1", {{"SZIN01", "clBlack"}});
  const std::vector<TTexts> before = Stored();
  RunForm([&](Tszinbeallitas& f) {
    f.ColourEdit(1)->setText("clAqua");
    f.ColourEdit(5)->setText("zöld");
    Click(f, "button1");
    EXPECT_TRUE(f.isVisible());  // stays open for a correction
    // The message names the colour that is wrong.
    const TTexts errors = dialogs_.Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Az 5. szín (Adatbeviteli panel: Betű) szövege nem szín", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("zöld"), std::string::npos) << errors[0];
    f.ColourEdit(5)->setText("clGreen");
    f.ColourEdit(8)->setText("pink");
    Click(f, "button1");
    EXPECT_EQ(dialogs_.Texts("error").back().rfind("A 8. szín (Adatmegjelenítő ablak: Betű)", 0), 0u);
    Click(f, "button2");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(AppColours, DefaultAppColours);  // colour 1 was not taken either
  EXPECT_EQ(Stored(), before);
}

TEST_F(SzinbeallitasTest, LeavingWithoutSavingChangesNothing) {
  AppColours[5] = platform::clCream;
  const platform::TAppColourSet colours = AppColours;
  dialogs_.QueueColor(platform::clLime);
  RunForm([&](Tszinbeallitas& f) {
    EXPECT_EQ(f.ColourEdit(6)->text().toStdString(), "clCream");
    Click(f, "Button46");
    f.ColourEdit(2)->setText("clRed");
    Click(f, "button2");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(AppColours, colours);
  EXPECT_TRUE(Stored().empty());
}

TEST_F(SzinbeallitasTest, DefaultsLeaveExactlyOneRecordOfTheDefaultTexts) {
  for (const char* first : {"clRed", "$00ABCDEF", "clLime"})
    AppendRow("Tszinbeallitas", "table1", {{"SZIN01", first}, {"SZIN09", "clYellow"}});
  AppColours.fill(platform::clGray);
  RunForm([&](Tszinbeallitas& f) {
    f.ColourEdit(1)->setText("nem szín");  // the defaults do not read the edits
    Click(f, "button3");
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(AppColours, DefaultAppColours);
  EXPECT_EQ(Stored(), (std::vector<TTexts>{defaultTexts_}));
}

// Two workstations with the colour form open on a fresh folder, both seeing no record, save one
// after the other: the second finds the first one's record under the table's lock and writes
// into it, so the table keeps one record, the last save's. So also when either resets to the
// defaults.
TEST_F(SzinbeallitasTest, TwoSavesAtOnceOnAFreshFolderLeaveOneRecord) {
  TTexts maroon = defaultTexts_;
  maroon[0] = "clMaroon";
  const struct {
    const char* what;
    const char* first;   // the button the first workstation presses
    const char* second;  // the second one's
    TTexts stored;
  } cases[] = {
      {"two saves", "button1", "button1", maroon},
      {"a save, then the defaults", "button1", "button3", defaultTexts_},
      {"the defaults, then a save", "button3", "button1", maroon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecreateTable("szinek.dbf");
    AppColours = DefaultAppColours;
    Tszinbeallitas first;
    Tszinbeallitas second;
    first.ColourEdit(1)->setText("clTeal");
    second.ColourEdit(1)->setText("clMaroon");
    Click(first, c.first);
    Click(second, c.second);
    EXPECT_EQ(Stored(), (std::vector<TTexts>{c.stored}));
    EXPECT_TRUE(dialogs_.Records().empty());
  }
}

TEST_F(SzinbeallitasTest, ColourRouteSaysRestartFirstAndTheProgramGoesOn) {
  for (const char* table : {"System.DBF", "hang.dbf", "ptabla.dbf"}) CreateTable(table);
  Tfomenu window;
  window.show();
  MainRoutes().ColourSettings = ShowColourSettings;
  TTexts messagesBeforeForm;
  dialogs_.OnModal = [&](QDialog& form) {
    messagesBeforeForm = dialogs_.Texts("message");
    EXPECT_EQ(form.objectName().toStdString(), "Tszinbeallitas");
    Click(form, "button2");
  };
  Click(window, "BitBtn4");
  EXPECT_EQ(messagesBeforeForm,
            (TTexts{" A beállítások érvényesítéséhez \r a programot újra kell indítani."}));
  EXPECT_EQ(dialogs_.Texts("modal"), (TTexts{"Tszinbeallitas"}));
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace app_test
