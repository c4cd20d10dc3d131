// The main window against fresh tables: the start-up work on empty and filled settings
// and colour tables, the status lines, the start-up failures, every route of the menu and
// the buttons (to its form, or to the under-development message), and the messages of the
// settings and colour routes. Dialogs go through the scripted service.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "app/main/fomenu.h"
#include "app/main/routes.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

using namespace app;
using platform::TScriptedDialogs;

class FomenuTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    CreateTable("System.DBF");
    CreateTable("szinek.dbf");
    CreateTable("hang.dbf");
    CreateTable("ptabla.dbf");
  }
  void TearDown() override {
    window_.reset();
    TableDirTest::TearDown();
  }

  Tfomenu& Start() {
    window_ = std::make_unique<Tfomenu>();
    return *window_;
  }
  // The text of a label of the main window.
  std::string Label(const char* name) {
    auto* label = window_->findChild<QLabel*>(name);
    return label ? label->text().toStdString() : "(no label " + std::string(name) + ")";
  }
  QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }

  std::unique_ptr<Tfomenu> window_;
};

TEST_F(FomenuTest, FirstStartAppendsOneSettingsRecordWithTheBusinessYear) {
  Tfomenu& w = Start();
  EXPECT_EQ(fomenu, &w);
  EXPECT_EQ(w.windowTitle().toStdString(), "Általános számlázó program V 2.0.0 (2010.03.20 )");
  EXPECT_EQ(SettingsCache.AKTEV, ThisYear());
  EXPECT_EQ(MainTables().table1->State(), platform::dsBrowse);  // posted, not left in insert state
  EXPECT_EQ(ApplicationHelpFile, "kelvaran.hlp");
  EXPECT_EQ(AppLocateOptions, platform::loCaseInsensitive | platform::loPartialKey);
  EXPECT_EQ(platform::DateToStr(platform::EncodeDate(2010, 3, 20)), "2010.03.20");
  window_.reset();
  EXPECT_EQ(fomenu, nullptr);
  EXPECT_EQ(mainTables, nullptr);  // the main window's tables go with it

  auto rows = Rows("Tfomenu", "table1");
  ASSERT_EQ(rows.size(), 1u);
  for (const auto& [field, value] : rows[0]) {
    if (field == "AKTEV")
      EXPECT_EQ(value, ThisYear());
    else if (field == "ID")
      continue;  // given by the engine
    else
      EXPECT_TRUE(value.empty() || value == "F" || value == "0") << field << " = " << value;
  }
  // A second start finds the record and appends nothing.
  Start();
  window_.reset();
  EXPECT_EQ(Rows("Tfomenu", "table1").size(), 1u);
}

TEST_F(FomenuTest, FilledSettingsRecordFillsTheCacheAndKeepsItsBusinessYear) {
  AppendRow("Tfomenu", "table1",
            {{"AKTEV", "2013"}, {"TULAJDONOS", "Kovács és Társa Bt."}, {"ADOSZAM", "12345678-2-13"},
             {"IRSZAM", "6720"}, {"VAROS", "Szeged"}, {"CIM", "Kárász u. 5."}, {"EUBANK", "HU42 1177"},
             {"PELDANYSZ", "3"}, {"K_SZOVEG", "Késedelmi kamat: 12%"}, {"SZ_SZOVEG", "Köszönjük!"},
             {"KELLKESES", true}, {"KELLSZOVEG", true}, {"LOGIKA4", true}, {"KELLLOGO", true},
             {"KELLJELSZO", true}});
  Start();
  const TSettingsCache& c = SettingsCache;
  EXPECT_EQ(c.AKTEV, "2013");
  EXPECT_EQ(c.TULAJDONOS, "Kovács és Társa Bt.");
  EXPECT_EQ(c.ADOSZAM, "12345678-2-13");
  EXPECT_EQ(c.IRSZAM, "6720");
  EXPECT_EQ(c.TownLine, "6720 Szeged");
  EXPECT_EQ(c.CIM, "Kárász u. 5.");
  EXPECT_EQ(c.EUBANK, "HU42 1177");
  EXPECT_EQ(c.PELDANYSZ, 3);
  EXPECT_EQ(c.K_SZOVEG, "Késedelmi kamat: 12%");
  EXPECT_EQ(c.SZ_SZOVEG, "Köszönjük!");
  EXPECT_TRUE(c.KELLKESES && c.KELLSZOVEG && c.LOGIKA4 && c.KELLLOGO && c.KELLJELSZO);
  EXPECT_FALSE(c.KELLSOUND || c.LEPORELLO || c.LOGIKA2 || c.LOGIKA5);
  EXPECT_EQ(Label("labtulajdonos"), "Kovács és Társa Bt. 6720 Szeged Kárász u. 5.");
  window_.reset();
  auto rows = Rows("Tfomenu", "table1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["AKTEV"], "2013");
}

TEST_F(FomenuTest, EmptyBusinessYearOfAFilledRecordBecomesTheCurrentYearAndTheRestStays) {
  AppendRow("Tfomenu", "table1", {{"TULAJDONOS", "Minta Kft."}, {"LEPORELLO", true}});
  Start();
  EXPECT_EQ(SettingsCache.AKTEV, ThisYear());
  window_.reset();
  auto rows = Rows("Tfomenu", "table1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["AKTEV"], ThisYear());
  EXPECT_EQ(rows[0]["TULAJDONOS"], "Minta Kft.");
  EXPECT_EQ(rows[0]["LEPORELLO"], "T");
}

TEST_F(FomenuTest, StatusLinesShowBothValuesOfEachFlag) {
  struct Case {
    const char* field;
    bool value;
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {"LOGIKA2", true, "lvonalkodolvaso", "Vonalkód keresés: bekapcsolva."},
      {"LOGIKA2", false, "lvonalkodolvaso", "Vonalkód keresés: kikapcsolva."},
      {"LEPORELLO", true, "lleporello", "Nyomtatás: egy lapos papirra. "},
      {"LEPORELLO", false, "lleporello", "Nyomtatás: leporellóra."},
      {"LOGIKA5", true, "lbizonylaton_kell_kedvezmenysor", "A kedvezmény: látható."},
      {"LOGIKA5", false, "lbizonylaton_kell_kedvezmenysor", "A kedvezmény: nem látható."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.value ? " true" : " false"));
    RecreateTable("System.DBF");
    AppendRow("Tfomenu", "table1", {{"AKTEV", "2011"}, {c.field, c.value}});
    Start();
    EXPECT_EQ(Label(c.label), c.text);
    window_.reset();
  }
}

TEST_F(FomenuTest, MissingSettingsTableStopsTheStartWithAMessageNamingIt) {
  std::filesystem::remove(dir_ / "System.DBF");
  try {
    Start();
    FAIL() << "the start-up went on without System.DBF";
  } catch (const EStartupError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("A beállítások táblája nem nyitható meg"), std::string::npos) << text;
    // The folder once, above; the file by its name, in the text and in the engine's reason.
    EXPECT_NE(text.find("A program mappájában (" + dir_.string() + ") nincs System.DBF."), std::string::npos) << text;
    EXPECT_EQ(error.Detail, "A fájl nem található: „System.DBF”.");
  }
  EXPECT_EQ(fomenu, nullptr);
}

// A damaged file is said first, with its own way out, never as a missing table or the rights.
TEST_F(FomenuTest, DamagedSettingsFileStopsTheStartWithItsCauseFirst) {
  const struct {
    const char* file;
    const char* cause;
  } cases[] = {{"System.DBF", "A(z) „System.DBF” tábla sérült"}, {"System.DBT", "A(z) „System.DBT” memófájl sérült"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RecreateTable("System.DBF");
    std::filesystem::resize_file(dir_ / c.file, 10);
    try {
      Start();
      ADD_FAILURE() << "the start-up went on with a damaged " << c.file;
      window_.reset();
    } catch (const EStartupError& error) {
      const std::string text = error.what();
      const size_t lineBreak = text.find('\r');
      ASSERT_NE(lineBreak, std::string::npos) << text;
      EXPECT_EQ(text.compare(lineBreak + 1, std::string(c.cause).size(), c.cause), 0) << text;
      EXPECT_NE(text.find("töltse vissza a legutóbbi adatmentést"), std::string::npos) << text;
      EXPECT_EQ(text.find("jog"), std::string::npos) << text;
      EXPECT_EQ(text.find("nincs System.DBF"), std::string::npos) << text;
    }
  }
}

// A handle of "another workstation" on a table of the directory.
class TElsewhere {
 public:
  TElsewhere(const std::filesystem::path& dir, const char* file) {
    table.SetFilePath(dir.string() + "/");
    table.SetTableName(file);
    table.Open();
  }
  dbf::TDbfTable table;
};

// Waiting for a lock as a test scripts it: what the other workstation does once the wait has
// begun, then short pauses.
class TScriptedLockWaiting : public TLockWaiting {
 public:
  explicit TScriptedLockWaiting(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {
    SetLockWaiting(this);
  }
  ~TScriptedLockWaiting() override { SetLockWaiting(nullptr); }
  void Begin() override {
    ++begun;
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
  }
  void Pause(int) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  void End() override {}
  int begun = 0;

 private:
  std::function<void()> meanwhile_;
};

// The settings dialog of another workstation holds the record whose business year is empty: the
// start goes on with the current year in memory alone, says nothing, and leaves the record to
// that dialog; the next start stores the year.
TEST_F(FomenuTest, ASettingsRecordEditedElsewhereStartsWithTheYearInMemory) {
  AppendRow("Tfomenu", "table1", {{"TULAJDONOS", "Minta Kft."}});
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  {
    TElsewhere dialog(dir_, "System.DBF");
    dialog.table.First();
    dialog.table.Edit();
    ASSERT_NO_THROW(Start());
    EXPECT_EQ(SettingsCache.AKTEV, ThisYear());
    EXPECT_EQ(SettingsCache.TULAJDONOS, "Minta Kft.");
    EXPECT_TRUE(dialogs.Records().empty());
    window_.reset();
    dialog.table.Cancel();
  }
  ASSERT_EQ(Rows("Tfomenu", "table1").size(), 1u);
  EXPECT_EQ(Rows("Tfomenu", "table1")[0]["AKTEV"], "");
  Start();
  window_.reset();
  EXPECT_EQ(Rows("Tfomenu", "table1")[0]["AKTEV"], ThisYear());
  EXPECT_TRUE(dialogs.Records().empty());
}

// Two workstations starting at once on a fresh folder: the one that finds the table still empty
// makes the record under the table's lock, and the other, waiting for that lock, finds the record
// made and takes it instead of making a second.
TEST_F(FomenuTest, TwoFirstStartsAtOnceMakeOneSettingsRecord) {
  TElsewhere other(dir_, "System.DBF");
  auto making = std::make_unique<TTableMark>(other.table, 0);
  ASSERT_TRUE(making->Held());
  TScriptedLockWaiting waiting([&] {
    other.table.Append();
    other.table.FieldByName("AKTEV")->SetAsString("2031");
    other.table.FieldByName("TULAJDONOS")->SetAsString("Másik munkahely");
    other.table.Post();
    making.reset();
  });
  Start();
  EXPECT_EQ(waiting.begun, 1);
  EXPECT_EQ(SettingsCache.AKTEV, "2031");
  EXPECT_EQ(SettingsCache.TULAJDONOS, "Másik munkahely");
  window_.reset();
  const auto rows = Rows("Tfomenu", "table1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("AKTEV"), "2031");
}

// A domestic invoice table made before invoices kept their cash rounding gets the field at
// start-up, before any list opens it. While another workstation has it open, the start says once
// that the field waits until the program is closed everywhere, and goes on with the table as it
// was; a later start with the table free gives it the field. (The table that cannot be rewritten
// for a full disk: TableFactory's test.)
TEST_F(FomenuTest, AnOlderInvoiceTableGetsTheRoundingMarkAtStartOrTheStartSaysItWaits) {
  AppendRow("Tfomenu", "table1", {{"AKTEV", "2026"}});
  TableLayout older = TableLayoutOf("mszkifej.dbf");
  std::erase_if(older.fields, [](const FieldLayout& f) { return f.optional; });
  const auto hasMark = [&] {
    TElsewhere reader(dir_, "mszkifej.dbf");
    return reader.table.FieldDefs().Find("KEREKITVE") != nullptr;
  };
  for (const bool heldElsewhere : {true, false}) {
    SCOPED_TRACE(heldElsewhere ? "held elsewhere" : "free");
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) std::filesystem::remove(dir_ / (std::string("mszkifej") + ext));
    CreateTableFile(older, dir_.string() + "/");
    TScriptedDialogs dialogs;
    platform::TDialogServiceOverride scripted(dialogs);
    {
      std::unique_ptr<TElsewhere> other;
      if (heldElsewhere) other = std::make_unique<TElsewhere>(dir_, "mszkifej.dbf");
      Start();
      window_.reset();
    }
    EXPECT_EQ(dialogs.Texts("message"), heldElsewhere ? std::vector<std::string>{std::string(RoundingMarkWaitsText) +
                                                                                 "\r" + RoundingMarkMeanwhileText}
                                                      : std::vector<std::string>{});
    EXPECT_EQ(dialogs.Records().size(), heldElsewhere ? 1u : 0u);
    EXPECT_EQ(hasMark(), !heldElsewhere);
    // Once free, the next start gives the field, without a word.
    dialogs.Clear();
    Start();
    window_.reset();
    EXPECT_TRUE(dialogs.Records().empty());
    EXPECT_TRUE(hasMark());
  }
}

// ------------------------------------------------------------------ colours

TEST_F(FomenuTest, EmptyColourTableGivesTheDefaultsAndStaysEmpty) {
  AppColours = {};
  Tfomenu& w = Start();
  EXPECT_EQ(AppColours, DefaultAppColours);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0x3D, 0x5E, 0x81));
  EXPECT_TRUE(MainTables().tszinek->Active());  // stays open
  window_.reset();
  EXPECT_TRUE(Rows("Tfomenu", "tszinek").empty());
}

TEST_F(FomenuTest, FilledColourTableGivesItsColoursAndBadTextsTheirDefaults) {
  AppendRow("Tfomenu", "tszinek",
            {{"SZIN01", "clRed"}, {"SZIN02", "$00112233"}, {"SZIN03", "255"}, {"SZIN04", "clmoneygreen"},
             {"SZIN05", "no colour"}, {"SZIN06", ""}, {"SZIN07", "$0000FF00"}, {"SZIN08", "clNavy"},
             {"SZIN09", "$XYZ"}});
  Tfomenu& w = Start();
  const platform::TAppColourSet expected = {platform::clRed, 0x112233, 255, platform::clMoneyGreen,
                                            DefaultAppColours[4], DefaultAppColours[5], platform::clLime,
                                            platform::clNavy, DefaultAppColours[8]};
  EXPECT_EQ(AppColours, expected);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xFF, 0, 0));
}

TEST_F(FomenuTest, MissingColourTableGivesTheDefaultsAndTheStartGoesOn) {
  std::filesystem::remove(dir_ / "szinek.dbf");
  AppColours = {};
  Start();
  EXPECT_EQ(AppColours, DefaultAppColours);
  EXPECT_EQ(SettingsCache.AKTEV, ThisYear());
  EXPECT_FALSE(MainTables().tszinek->Active());
}

// ------------------------------------------------------------------ sounds

TEST_F(FomenuTest, StartAndEndSoundsPlayOnlyWhenSoundsAreOn) {
  for (bool soundsOn : {false, true}) {
    SCOPED_TRACE(soundsOn ? "sounds on" : "sounds off");
    RecreateTable("System.DBF");
    AppendRow("Tfomenu", "table1", {{"AKTEV", "2010"}, {"KELLSOUND", soundsOn}});
    std::vector<std::string> started;
    ProcessStarter() = [&](platform::TProcess& p) {
      EXPECT_FALSE(p.WaitOnExit);
      std::string line = p.Executable;
      for (const auto& a : p.Parameters) line += " " + a;
      started.push_back(line);
      return true;
    };
    TScriptedDialogs dialogs;
    platform::TDialogServiceOverride scripted(dialogs);
    Tfomenu& w = Start();
    w.show();
    w.findChild<QAction*>("MenuItem3")->trigger();  // "Befejezés"
    EXPECT_FALSE(w.isVisible());
    if (soundsOn)
      EXPECT_EQ(started, (std::vector<std::string>{platform::SystemProgram("play") + " start.wav",
                                                   platform::SystemProgram("play") + " vege.wav"}));
    else
      EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialogs.Records().empty());
    window_.reset();
  }
}

TEST_F(FomenuTest, SoundRoutinePlaysOnlyItsTwoNames) {
  Tfomenu& w = Start();
  std::vector<std::string> played;
  ProcessStarter() = [&](platform::TProcess& p) {
    played.push_back(p.Parameters.empty() ? "" : p.Parameters[0]);
    return false;  // a player that does not start is not reported
  };
  w.hang("üdv");
  w.hang("vége");
  w.hang("valami");
  EXPECT_EQ(played, (std::vector<std::string>{"start.wav", "vege.wav"}));
}

// ------------------------------------------------------------------ routes

struct RouteCase {
  const char* control;         // button or menu item
  TRoute TMainRoutes::*route;  // the route it follows; null: under development here
};

const RouteCase kRoutes[] = {
    {"Button5", &TMainRoutes::DomesticInvoices},
    {"MenuItem2", &TMainRoutes::DomesticInvoices},
    {"BitBtn6", &TMainRoutes::ForeignInvoices},
    {"Button1", &TMainRoutes::ArticleList},
    {"MenuItem5", &TMainRoutes::ArticleList},
    {"BitBtn1", &TMainRoutes::Customers},
    {"MenuItem6", &TMainRoutes::Customers},
    {"Button3", &TMainRoutes::Towns},
    {"MenuItem7", &TMainRoutes::Towns},
    {"Button4", &TMainRoutes::ClassificationNumbers},
    {"MenuItem8", &TMainRoutes::ClassificationNumbers},
    {"MenuItem4", &TMainRoutes::NameDayCalendar},
    {"MenuItem11", &TMainRoutes::IssuedInvoicesReport},
    {"MenuItem12", &TMainRoutes::UnpaidInvoicesReport},
    {"MenuItem18", &TMainRoutes::ClearInvoices},
    {"MenuItem14", &TMainRoutes::Backup},
    {"MenuItem15", nullptr},
    {"BitBtn5", nullptr},
    // Routes of hooks of their own (the event card, settings, colours: tested below), unset here.
    {"Button2", nullptr},
    {"BitBtn2", nullptr},
    {"BitBtn4", nullptr},
};

// Presses a button or triggers a menu item of the main window by its name.
void Use(Tfomenu& w, const char* control) {
  if (auto* button = w.findChild<QPushButton*>(control)) {
    button->click();
    return;
  }
  auto* item = w.findChild<QAction*>(control);
  ASSERT_NE(item, nullptr) << control;
  item->trigger();
}

// Every control of the table, first before any form exists (each says that its part is under
// development), then with every route's form: each control follows its own route, no other,
// and the parts without a form still say so.
TEST_F(FomenuTest, EveryRouteLeadsToItsFormOnceItExistsAndIsUnderDevelopmentUntilThen) {
  Tfomenu& w = Start();
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::vector<std::string> followed;
  for (const bool formsExist : {false, true}) {
    SCOPED_TRACE(formsExist ? "with the forms" : "before the forms");
    TMainRoutes& routes = MainRoutes();
    if (formsExist) {
      auto mark = [&](const char* name) { return [&followed, name] { followed.push_back(name); }; };
      routes.DomesticInvoices = mark("Teladasok");
      routes.ForeignInvoices = mark("Teladasok_deviza");
      routes.ArticleList = mark("fforaktar");
      routes.Customers = mark("fugyfelek");
      routes.Towns = mark("varosok");
      routes.ClassificationNumbers = mark("itjsztj");
      routes.NameDayCalendar = mark("Tnaptar");
      routes.IssuedInvoicesReport = mark("issued");
      routes.UnpaidInvoicesReport = mark("unpaid");
      routes.ClearInvoices = mark("clear");
      routes.Backup = mark("Tmentes");
    }
    for (const RouteCase& c : kRoutes) {
      SCOPED_TRACE(c.control);
      followed.clear();
      dialogs.Clear();
      Use(w, c.control);
      if (formsExist && c.route) {
        ASSERT_EQ(followed.size(), 1u);
        (routes.*c.route)();
        EXPECT_EQ(followed[0], followed[1]);  // the route of this control, no other
        EXPECT_TRUE(dialogs.Records().empty());
      } else {
        EXPECT_TRUE(followed.empty());
        EXPECT_EQ(dialogs.Texts("message"), std::vector<std::string>{UnderDevelopmentText});
        EXPECT_EQ(dialogs.Records().size(), 1u);
      }
    }
  }
  EXPECT_EQ(fomenu, &w);
}

TEST_F(FomenuTest, SettingsRouteSaysRestartAfterTheDialogAndEndsTheProgram) {
  Tfomenu& w = Start();
  w.show();
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::vector<std::string> order;
  dialogs.OnShow = [&](const TScriptedDialogs::TRecord& r) { order.push_back(r.Text); };
  MainRoutes().SettingsDialog = [&] { order.push_back("Tregisztracio1"); };
  Button("BitBtn2")->click();
  EXPECT_EQ(order, (std::vector<std::string>{
                       "Tregisztracio1",
                       "Az esetleges változtatások érvényesítéséhez a programot ujra kell indítani."}));
  EXPECT_FALSE(w.isVisible());  // the main window closed: the program ends
}

TEST_F(FomenuTest, ColourRouteSaysRestartBeforeTheColourFormAndGoesOn) {
  Tfomenu& w = Start();
  w.show();
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::vector<std::string> order;
  dialogs.OnShow = [&](const TScriptedDialogs::TRecord& r) { order.push_back(r.Text); };
  MainRoutes().ColourSettings = [&] { order.push_back("Tszinbeallitas"); };
  Button("BitBtn4")->click();
  EXPECT_EQ(order, (std::vector<std::string>{" A beállítások érvényesítéséhez \r a programot újra kell indítani.",
                                             "Tszinbeallitas"}));
  EXPECT_TRUE(w.isVisible());
}

TEST_F(FomenuTest, AboutBoxShowsModallyAndClosesWithItsButton) {
  Start();
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::string caption;
  bool closed = false;
  dialogs.OnModal = [&](QDialog& box) {
    caption = box.windowTitle().toStdString();
    auto* close = box.findChild<QPushButton*>("BitBtn1");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text().toStdString(), "Bezárás");
    close->click();
    closed = !box.isVisible();
  };
  Button("BitBtn3")->click();
  EXPECT_EQ(dialogs.Texts("modal"), std::vector<std::string>{"Tabout"});
  EXPECT_EQ(caption, "Impresszum");
  EXPECT_TRUE(closed);
}

// ------------------------------------------------------------------ event card

TEST_F(FomenuTest, EventCardShowsThePickedArticleAndNothingWhenThePickIsCancelled) {
  Start();
  bool picks = false;     // what the user does in the article list
  std::string current;    // the list's current article then
  int cardsMade = 0;
  MainRoutes().PickArticle = [&] { return picks; };
  MainRoutes().CurrentArticle = [&] { return std::make_pair(current, "Tej " + current); };
  MainRoutes().CreateEventCard = [&] {
    ++cardsMade;
    auto card = std::make_unique<QDialog>();
    card->setObjectName("Tforakkarton");
    return card;
  };
  TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::vector<std::string> cardShows;
  dialogs.OnModal = [&](QDialog& card) {
    cardShows.push_back(PickedArticleCode + "/" + PickedArticleName);
    card.close();  // the user closes the card
  };

  struct Step {
    bool picks;
    std::string current;
    std::vector<std::string> cards;
  };
  const Step steps[] = {
      {false, "A0001", {}},  // "Mégse", Escape or the close button: no card
      {true, "A0002", {"A0002/Tej A0002"}},
      {true, "A0003", {"A0002/Tej A0002", "A0003/Tej A0003"}},
  };
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    picks = s.picks;
    current = s.current;
    Button("Button2")->click();
    EXPECT_EQ(cardShows, s.cards);
  }
  EXPECT_EQ(cardsMade, 3);  // made for every use, shown only for a pick
}

}  // namespace
}  // namespace app_test
