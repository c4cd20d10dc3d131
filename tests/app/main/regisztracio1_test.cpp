// The settings dialog against a fresh System.DBF beside a running main window: what it
// loads, what "Rendben" stores and refreshes (SettingsCache, the owner line), that every
// other way out stores nothing, the reload of the unbound check boxes on activation, a
// refused number of copies, and the main window's route around it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/common/app_state.h"
#include "app/data/table_factory.h"
#include "app/main/fomenu.h"
#include "app/main/regisztracio1.h"
#include "app/main/routes.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"
#include "tests/support/qt_test_app.h"

namespace app_test {
namespace {

using namespace app;
using platform::TScriptedDialogs;

class Regisztracio1Test : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    for (const char* table : {"System.DBF", "szinek.dbf", "hang.dbf", "ptabla.dbf"}) CreateTable(table);
    AppendRow("Tfomenu", "table1",
              {{"AKTEV", "2013"}, {"TULAJDONOS", "Minta Kft."}, {"ADOSZAM", "12345678-2-13"},
               {"IRSZAM", "1111"}, {"VAROS", "Budapest"}, {"CIM", "Fő u. 1."},
               {"TELEPHELYKOD", "T001"}, {"PELDANYSZ", "2"}, {"K_SZOVEG", "Késedelmi kamat"},
               {"KELLJELSZO", true}, {"KELLLOGO", true}, {"LOGIKA1", true}, {"LOGIKA2", false},
               {"LOGIKA4", true}, {"LEPORELLO", true}});
    window_ = std::make_unique<Tfomenu>();
  }
  void TearDown() override {
    window_.reset();
    TableDirTest::TearDown();
  }

  // Shows the dialog modally; `act` works on it while it is shown and active.
  void RunDialog(const std::function<void(Tregisztracio1&)>& act) {
    dialogs_.OnModal = [&](QDialog& form) {
      auto& dialog = static_cast<Tregisztracio1&>(form);
      QApplication::setActiveWindow(&dialog);
      dialog.activateWindow();
      QApplication::processEvents();
      act(dialog);
    };
    ShowSettingsDialog();
    dialogs_.OnModal = nullptr;
  }
  template <class T>
  static T* C(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) {
      if (c.unicode() < 128)
        QTest::keyClick(edit, c.toLatin1());
      else  // letters beyond ASCII come as text-only key events
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  std::map<std::string, std::string> Stored() {
    auto rows = Rows("Tregisztracio1", "table1");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::map<std::string, std::string>{} : rows[0];
  }

  TScriptedDialogs dialogs_;
  platform::TDialogServiceOverride scripted_{dialogs_};
  std::unique_ptr<Tfomenu> window_;
};

TEST_F(Regisztracio1Test, ActivationLoadsTheRecordAndTheUnboundBoxes) {
  RunDialog([](Tregisztracio1& d) {
    EXPECT_EQ(regisztracio1, &d);
    EXPECT_EQ(d.windowTitle().toStdString(), "Program beállítása");
    ASSERT_TRUE(d.table1->Active());
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEdit2")->Text(), "Minta Kft.");
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEadoszam")->Text(), "12345678-2-13");  // the whole stored tax number
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEtelephelykod")->Text(), "T001");
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEaktev")->Text(), "2013");
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEdit3")->Text(), "2");
    EXPECT_EQ(C<platform::TDBMemo>(d, "kesedelemszoveg")->Text(), "Késedelmi kamat");
    EXPECT_TRUE(C<QCheckBox>(d, "DBCheckBox3")->isChecked());
    // Never longer than the field the text goes into.
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEadoszam1")->maxLength(), 13);
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEtelephelykod")->maxLength(), 4);
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEdit2")->maxLength(), 50);
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEaktev")->maxLength(), 4);
    // Three boxes from the cache, three from the record.
    EXPECT_TRUE(C<QCheckBox>(d, "kelllogo")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(d, "kellhang")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "kelljelszo")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "grafikusszamla")->isChecked());
    EXPECT_FALSE(C<QCheckBox>(d, "chkvonalkodolvaso")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "ch_kerekites")->isChecked());
    d.Close();
  });
  EXPECT_EQ(regisztracio1, nullptr);
}

TEST_F(Regisztracio1Test, RendbenStoresTheRecordAndRefreshesCacheAndOwnerLine) {
  RunDialog([](Tregisztracio1& d) {
    TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Új Név Bt.");
    TypeInto(C<platform::TDBEdit>(d, "DBeirszam"), "6720");
    TypeInto(C<platform::TDBEdit>(d, "DBEvaros"), "Szeged");
    TypeInto(C<platform::TDBEdit>(d, "DBcim"), "Kárász u. 5.");
    TypeInto(C<platform::TDBEdit>(d, "DBEbank3"), "GIBAHUHB");
    TypeInto(C<platform::TDBMemo>(d, "Megjegyzesszoveg"), "Köszönjük a vásárlást!");
    C<QCheckBox>(d, "DBCheckBox2")->click();  // general note wanted
    C<QCheckBox>(d, "kelljelszo")->setChecked(false);
    C<QCheckBox>(d, "kellhang")->setChecked(true);
    C<QCheckBox>(d, "kelllogo")->setChecked(false);
    C<QCheckBox>(d, "grafikusszamla")->setChecked(false);
    C<QCheckBox>(d, "chkvonalkodolvaso")->setChecked(true);
    C<QCheckBox>(d, "ch_kerekites")->setChecked(false);
    TypeInto(C<platform::TDBEdit>(d, "DBEaktev"), "2014");  // the focus stays here: its text still goes in
    C<QPushButton>(d, "button2")->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.table1->Active());
  });
  EXPECT_TRUE(dialogs_.Texts("error").empty());

  const TSettingsCache& c = SettingsCache;
  EXPECT_EQ(c.TULAJDONOS, "Új Név Bt.");
  EXPECT_EQ(c.TownLine, "6720 Szeged");
  EXPECT_EQ(c.CIM, "Kárász u. 5.");
  EXPECT_EQ(c.SZ_SZOVEG, "Köszönjük a vásárlást!");
  EXPECT_EQ(c.K_SZOVEG, "Késedelmi kamat");
  EXPECT_TRUE(c.KELLSZOVEG);
  EXPECT_FALSE(c.KELLKESES);
  EXPECT_TRUE(c.KELLSOUND);
  EXPECT_FALSE(c.KELLJELSZO);
  EXPECT_FALSE(c.KELLLOGO);
  // Refreshed at the next start only.
  EXPECT_EQ(c.AKTEV, "2013");
  EXPECT_EQ(c.IRSZAM, "1111");
  EXPECT_TRUE(c.LOGIKA4);
  EXPECT_EQ(C<QLabel>(*window_, "labtulajdonos")->text().toStdString(),
            "Új Név Bt. 6720 Szeged Kárász u. 5.");

  window_.reset();
  auto row = Stored();
  EXPECT_EQ(row["TULAJDONOS"], "Új Név Bt.");
  EXPECT_EQ(row["IRSZAM"], "6720");
  EXPECT_EQ(row["VAROS"], "Szeged");
  EXPECT_EQ(row["CIM"], "Kárász u. 5.");
  EXPECT_EQ(row["SWIFTKOD"], "GIBAHUHB");
  EXPECT_EQ(row["SZ_SZOVEG"], "Köszönjük a vásárlást!");
  EXPECT_EQ(row["AKTEV"], "2014");
  EXPECT_EQ(row["ADOSZAM"], "12345678-2-13");
  for (auto [field, value] : std::vector<std::pair<const char*, const char*>>{
           {"KELLSZOVEG", "T"}, {"KELLSOUND", "T"}, {"KELLJELSZO", "F"}, {"KELLLOGO", "F"},
           {"LOGIKA1", "F"}, {"LOGIKA2", "T"}, {"LOGIKA4", "F"}, {"LEPORELLO", "T"}})
    EXPECT_EQ(row[field], value) << field;

  // The next start shows the password box unchecked.
  window_ = std::make_unique<Tfomenu>();
  RunDialog([](Tregisztracio1& d) {
    EXPECT_FALSE(C<QCheckBox>(d, "kelljelszo")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "kellhang")->isChecked());
    d.Close();
  });
}

TEST_F(Regisztracio1Test, LeavingWithoutRendbenStoresNothing) {
  const std::map<std::string, std::string> before = Stored();
  const TSettingsCache cacheBefore = SettingsCache;
  struct Way {
    const char* name;
    std::function<void(Tregisztracio1&)> leave;
  };
  const Way ways[] = {
      {"window close control", [](Tregisztracio1& d) { d.close(); }},
      {"Mégse", [](Tregisztracio1& d) { C<QPushButton>(d, "button1")->click(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    RunDialog([&](Tregisztracio1& d) {
      TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Más Név");
      C<QCheckBox>(d, "DBCheckBox1")->click();
      C<QCheckBox>(d, "kellhang")->setChecked(true);
      C<platform::TDBEdit>(d, "DBcim")->setFocus();  // the typed name is in the record now, not yet stored
      way.leave(d);
      EXPECT_FALSE(d.isVisible());
      EXPECT_FALSE(d.table1->Active());
    });
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(SettingsCache.TULAJDONOS, cacheBefore.TULAJDONOS);
    EXPECT_EQ(SettingsCache.KELLSOUND, cacheBefore.KELLSOUND);
    EXPECT_EQ(C<QLabel>(*window_, "labtulajdonos")->text().toStdString(),
              "Minta Kft. 1111 Budapest Fő u. 1.");
  }
}

TEST_F(Regisztracio1Test, ReactivationKeepsWhatTheUserSet) {
  RunDialog([](Tregisztracio1& d) {
    TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Átmeneti Név");
    C<QCheckBox>(d, "kelljelszo")->setChecked(false);
    C<QCheckBox>(d, "chkvonalkodolvaso")->setChecked(true);
    d.FormActivate();  // as when the user comes back from another window
    EXPECT_FALSE(C<QCheckBox>(d, "kelljelszo")->isChecked());
    EXPECT_TRUE(C<QCheckBox>(d, "chkvonalkodolvaso")->isChecked());
    EXPECT_EQ(C<platform::TDBEdit>(d, "DBEdit2")->Text(), "Átmeneti Név");
    d.Close();
  });
}

// The user's case on a real display: the error box of a refused number of copies
// re-activates the dialog when it closes; the tick set before stays, and is stored once the
// copies are mended. "Mégse" then closes at the first click, whatever the copies hold.
TEST_F(Regisztracio1Test, OnDisplayTicksSurviveAnErrorBoxAndMegseChecksNothing) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  platform::TQtDialogService realBoxes;
  platform::TDialogServiceOverride shown(realBoxes);
  SettingsCache.KELLLOGO = false;
  // The user reads every error box and closes it.
  int boxes = 0;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
      ++boxes;
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  reader.start(20);
  kv_test::WhenModalOpens([&](QWidget& window) {
    auto& d = static_cast<Tregisztracio1&>(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    C<QCheckBox>(d, "kelllogo")->click();
    TypeInto(C<platform::TDBEdit>(d, "DBEdit3"), "abc");
    QTest::mouseClick(C<QPushButton>(d, "button2"), Qt::LeftButton);  // "Rendben"
    EXPECT_GE(boxes, 1);
    // The box is gone and the window manager has given the dialog back the activation (Qt
    // delivers the activation, which runs the dialog's handler, as it marks the window
    // active); then what that queued runs: a close or a reloaded tick would come now.
    (void)QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &d && d.isActiveWindow(); }, 5000);
    kv_test::DrainEvents();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(C<QCheckBox>(d, "kelllogo")->isChecked());
    TypeInto(C<platform::TDBEdit>(d, "DBEdit3"), "3");
    QTest::mouseClick(C<QPushButton>(d, "button2"), Qt::LeftButton);
  });
  ShowSettingsDialog();
  EXPECT_EQ(Stored().at("KELLLOGO"), "T");
  EXPECT_EQ(Stored().at("PELDANYSZ"), "3");
  EXPECT_TRUE(SettingsCache.KELLLOGO);

  const std::map<std::string, std::string> before = Stored();
  bool closed = false;
  kv_test::WhenModalOpens([&](QWidget& window) {
    auto& d = static_cast<Tregisztracio1&>(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    TypeInto(C<platform::TDBEdit>(d, "DBEdit3"), "abc");
    boxes = 0;
    QTest::mouseClick(C<QPushButton>(d, "button1"), Qt::LeftButton);  // "Mégse"
    EXPECT_EQ(boxes, 0);
    closed = !d.isVisible();
    if (!closed) d.close();
  });
  ShowSettingsDialog();
  EXPECT_TRUE(closed);
  EXPECT_EQ(Stored(), before);
}

// Two workstations: another one holds the settings record in edit. The dialog says so once,
// as it opens, and shows the settings without taking keys; with nobody else editing it
// holds the record itself until it closes, and a typed word is stored whole.
TEST_F(Regisztracio1Test, OnDisplaySettingsEditedElsewhereAreSaidOnceAtOpenNotDuringTyping) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  platform::TQtDialogService realBoxes;
  platform::TDialogServiceOverride shown(realBoxes);
  std::vector<std::string> boxTexts;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
      boxTexts.push_back(box->text().toStdString());
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  reader.start(20);
  const auto backAtTheDialog = [](Tregisztracio1& d) {
    (void)QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &d && d.isActiveWindow(); }, 5000);
    kv_test::DrainEvents();
  };
  const std::map<std::string, std::string> before = Stored();
  {
    TComponentOwner otherTables;
    dbf::TDbfTable& other = MakeTable("Tregisztracio1", "table1", otherTables);
    other.Open();
    other.Edit();
    kv_test::WhenModalOpens([&](QWidget& window) {
      auto& d = static_cast<Tregisztracio1&>(window);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
      (void)QTest::qWaitFor([&] { return !boxTexts.empty(); }, 5000);
      backAtTheDialog(d);
      // Said before any typing.
      EXPECT_EQ(boxTexts, (std::vector<std::string>{Tregisztracio1::HeldElsewhereText}));
      EXPECT_TRUE(d.ReadOnly());
      EXPECT_FALSE(C<QPushButton>(d, "button2")->isEnabled());
      TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Más Név");
      backAtTheDialog(d);
      EXPECT_EQ(C<platform::TDBEdit>(d, "DBEdit2")->Text(), "Minta Kft.");
      EXPECT_EQ(boxTexts.size(), 1u);
      d.close();
    });
    ShowSettingsDialog();
    other.Cancel();
  }
  EXPECT_EQ(Stored(), before);

  boxTexts.clear();
  kv_test::WhenModalOpens([&](QWidget& window) {
    auto& d = static_cast<Tregisztracio1&>(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    backAtTheDialog(d);
    EXPECT_FALSE(d.ReadOnly());
    TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Új Név Bt.");
    // Meanwhile another workstation is the one told.
    TComponentOwner otherTables;
    dbf::TDbfTable& other = MakeTable("Tregisztracio1", "table1", otherTables);
    other.Open();
    EXPECT_ANY_THROW(other.Edit());
    QTest::mouseClick(C<QPushButton>(d, "button2"), Qt::LeftButton);  // "Rendben"
  });
  ShowSettingsDialog();
  EXPECT_TRUE(boxTexts.empty());
  EXPECT_EQ(Stored().at("TULAJDONOS"), "Új Név Bt.");
}

// The two notes print in lines of 180 bytes: the boxes keep to that, at a character
// boundary, so what the user types is what is stored and printed.
TEST_F(Regisztracio1Test, PrintNotesKeepToTheBytesThePrintKeeps) {
  const std::string fits = std::string(170, 'x') + "őőőőő";  // 180 bytes
  RunDialog([&](Tregisztracio1& d) {
    for (const char* memo : {"kesedelemszoveg", "Megjegyzesszoveg"}) {
      SCOPED_TRACE(memo);
      TypeInto(C<platform::TDBMemo>(d, memo), QString::fromUtf8(fits + "őő"));
      EXPECT_EQ(C<platform::TDBMemo>(d, memo)->Text(), fits);
    }
    C<QPushButton>(d, "button2")->click();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(SettingsCache.K_SZOVEG, fits);
  EXPECT_EQ(SettingsCache.SZ_SZOVEG, fits);
  window_.reset();
  EXPECT_EQ(Stored().at("K_SZOVEG"), fits);
  EXPECT_EQ(Stored().at("SZ_SZOVEG"), fits);
}

TEST_F(Regisztracio1Test, CopiesThatAreNotAWholeNumberAreRefusedAndNothingChanges) {
  const std::map<std::string, std::string> before = Stored();
  RunDialog([](Tregisztracio1& d) {
    TypeInto(C<platform::TDBEdit>(d, "DBEdit2"), "Más Név");
    TypeInto(C<platform::TDBEdit>(d, "DBEdit3"), "két");
    C<QCheckBox>(d, "kellhang")->setChecked(true);
    C<QPushButton>(d, "button2")->click();
    EXPECT_TRUE(d.isVisible());  // the dialog stays open for a correction
    d.close();
  });
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_EQ(SettingsCache.TULAJDONOS, "Minta Kft.");
  EXPECT_FALSE(SettingsCache.KELLSOUND);
  EXPECT_EQ(Stored(), before);
}

TEST_F(Regisztracio1Test, ASettingsTableThatCannotBeOpenedIsReportedOnceAndTheDialogCloses) {
  window_.reset();
  std::filesystem::remove(dir_ / "System.DBF");
  RunDialog([](Tregisztracio1& d) {
    d.FormActivate();  // activated again when the error box closes
    QApplication::processEvents();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
}

TEST_F(Regisztracio1Test, SettingsRouteShowsTheDialogThenTheRestartMessageAndEnds) {
  MainRoutes().SettingsDialog = ShowSettingsDialog;
  window_->show();
  dialogs_.OnModal = [](QDialog& form) {
    EXPECT_EQ(form.objectName().toStdString(), "Tregisztracio1");
    form.close();
  };
  C<QPushButton>(*window_, "BitBtn2")->click();
  EXPECT_EQ(dialogs_.Texts("modal"), (std::vector<std::string>{"Tregisztracio1"}));
  EXPECT_EQ(dialogs_.Texts("message"),
            (std::vector<std::string>{
                "Az esetleges változtatások érvényesítéséhez a programot ujra kell indítani."}));
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
}  // namespace app_test
