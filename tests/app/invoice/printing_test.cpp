// Printing and previewing an invoice: the print-parameter row (copy captions, copies line,
// notes, title), the copy counter and the lock, the tables opened for the template.
#include <cstdlib>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;

// The fixture gives the print tests one invoice, 2010-00001: 1000 net + 250 VAT = 1250, with one
// line.
class PrintingTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    // The template has to sit in the working directory for printing. One test renames it away to
    // make printing fail.
    fs::copy_file(SourceDir() / "templates" / "szamla.lrf", dir_ / "szamla.lrf");
    app::ProcessStarter() = [](platform::TProcess&) { return true; };
    AppendRows("Teladasok", "table1",
               {{{"KOD", "2010-00001"}, {"AVNEV1", "Kovács Kft"}, {"DATUM", "2010.03.15"}, {"SZAMLFT", "1000"},
                 {"AFA_ERTEK", "250"}, {"MINDOSSZESEN", "1250"}, {"ALAP25", "1000"}}});
    AppendRows("Teladasok", "table2",
               {{{"KOD", "2010-00001"}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "1000"}, {"AFA", "25"}}});
    // The main window is kept for the whole test and is destroyed in TearDown before the process
    // starter is restored.
    main_ = std::make_unique<app::Tfomenu>();
    // The defaults are single sheets, 2 copies, and both notes switched off. Individual tests
    // override these.
    app::SettingsCache.LEPORELLO = true;
    app::SettingsCache.PELDANYSZ = 2;
    app::SettingsCache.KELLKESES = false;
    app::SettingsCache.KELLSZOVEG = false;
  }
  void TearDown() override {
    // The preview hook is cleared because its lambdas capture locals of the finished test.
    platform::TfrReport::SetPreviewHook(nullptr);
    main_.reset();
    app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
    InvoiceTest::TearDown();
  }

  // The print-parameter row as the template reads it.
  TRow Parameters() {
    // Reads the current row of the print-parameter table. SOR1 is the copy caption, SOR2 the
    // late-payment note, SOR4 the general note, SOR5 the title and SOR6 the copies line.
    dbf::TDbfTable& p = *app::MainTables().tptabla;
    return {{"SOR1", Field(p, "SOR1")}, {"SOR2", Field(p, "SOR2")}, {"SOR4", Field(p, "SOR4")},
            {"SOR5", Field(p, "SOR5")}, {"SOR6", Field(p, "SOR6")}};
  }

  std::unique_ptr<app::Tfomenu> main_;
};

// The rows of the expected table are copies (PELDANYSZ) and the columns are prints so far
// (POTL_FT). The first print is the original. Prints 1 to n-1 are numbered copies, and after that
// come certified copies counted from 1. For example, n=2, p=2 gives "1. hiteles másolat.", and n=0
// gives only certified copies.
TEST_F(PrintingTest, CopyCaptionsOnSingleSheetsByCopiesAndPrintsSoFar) {
  const std::string E = " Eredeti példány.";
  auto P = [](int k) { return std::to_string(k) + ". példány."; };
  auto H = [](int k) { return std::to_string(k) + ". hiteles másolat."; };
  const std::vector<std::vector<std::string>> expected = {
      {H(1), H(2), H(3), H(4)}, {E, H(1), H(2), H(3)}, {E, P(1), H(1), H(2)}, {E, P(1), P(2), H(1)}};
  Teladasok list;
  list.table1->First();
  for (int n = 0; n <= 3; ++n) {
    app::SettingsCache.PELDANYSZ = n;
    for (int p = 0; p <= 3; ++p) {
      SCOPED_TRACE("n=" + std::to_string(n) + " p=" + std::to_string(p));
      list.table1->Edit();
      list.table1->FieldByName("POTL_FT")->SetAsFloat(p);
      list.table1->Post();
      // The counter is posted first because the caption is derived from the stored POTL_FT. This
      // call writes the row without printing.
      list.WritePrintParameters("Számla");
      const TRow row = Parameters();
      EXPECT_EQ(row.at("SOR1"), expected[n][p]);
      EXPECT_EQ(row.at("SOR6"), "Készült " + std::to_string(n) + " példányban.");
      EXPECT_EQ(row.at("SOR5"), "Számla");
    }
  }
  // The table holds the one row of the last print.
  EXPECT_EQ(Rows("Tfomenu", "tptabla", {"SOR1"}).size(), 1u);
}

// With 2 copies, four prints give the original, one numbered copy and two certified copies. The
// counter reaches 4 and the invoice is locked with "L".
TEST_F(PrintingTest, FourPrintsAreCountedAndLockTheInvoice) {
  Teladasok list;
  list.table1->First();
  std::vector<std::string> captions;
  size_t pages = 0;
  // The hook receives the prepared report instead of a printer. The parameter table is read here
  // because after the click it is closed.
  list.PrintPrepared = [&](platform::TfrReport& report) {
    captions.push_back(Field(*app::MainTables().tptabla, "SOR1"));
    EXPECT_EQ(Field(*app::MainTables().tptabla, "SOR6"), "Készült 2 példányban.");
    pages = report.PreparedPages().size();
  };
  for (int i = 0; i < 4; ++i) list.BitBtn3Click();
  EXPECT_EQ(captions, (std::vector<std::string>{" Eredeti példány.", "1. példány.", "1. hiteles másolat.",
                                                "2. hiteles másolat."}));
  EXPECT_GE(pages, 1u);
  EXPECT_DOUBLE_EQ(list.table1->FieldByName("POTL_FT")->AsFloat(), 4);
  EXPECT_EQ(Field(*list.table1, "LEZARVA"), "L");
  EXPECT_FALSE(app::MainTables().table1->Active());
  EXPECT_FALSE(app::MainTables().tptabla->Active());
  const auto stored = Rows("Teladasok", "table1", {"POTL_FT", "LEZARVA"});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("LEZARVA"), "L");
  // A printed invoice can no longer be changed.
  list.BitBtn4Click();
  EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Teladasok::LockedText}));
}

// On continuous forms the copies line moves into SOR1 and SOR6 stays empty. The caption is the
// same on every print.
TEST_F(PrintingTest, ContinuousFormsCarryTheCopiesLineInTheCaption) {
  app::SettingsCache.LEPORELLO = false;
  app::SettingsCache.PELDANYSZ = 3;
  Teladasok list;
  list.table1->First();
  std::vector<TRow> rows;
  list.PrintPrepared = [&](platform::TfrReport&) { rows.push_back(Parameters()); };
  list.BitBtn3Click();
  list.BitBtn3Click();
  ASSERT_EQ(rows.size(), 2u);
  for (const TRow& row : rows) {
    EXPECT_EQ(row.at("SOR1"), "Készült 3 példányban.");
    EXPECT_EQ(row.at("SOR6"), "");
  }
}

// Preview shows the caption the next print would get, under the title "Nyomtatási kép". It counts
// nothing, so the second preview still shows the original.
TEST_F(PrintingTest, PreviewShowsTheNextCaptionAndChangesNothing) {
  Teladasok list;
  list.table1->First();
  std::vector<TRow> shown;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool modal) {
    EXPECT_TRUE(modal);
    EXPECT_GE(report.PreparedPages().size(), 1u);
    shown.push_back(Parameters());
  });
  list.BitBtn6Click();
  list.BitBtn6Click();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].at("SOR1"), " Eredeti példány.");
  EXPECT_EQ(shown[1].at("SOR5"), "Nyomtatási kép");
  EXPECT_DOUBLE_EQ(list.table1->FieldByName("POTL_FT")->AsFloat(), 0);
  EXPECT_EQ(Field(*list.table1, "LEZARVA"), "");
  EXPECT_FALSE(app::MainTables().tptabla->Active());
}

// SOR2 is filled only with its switch on and a text present. SOR4 takes the general note cut to
// 180 characters.
TEST_F(PrintingTest, NotesFollowTheirSwitches) {
  Teladasok list;
  list.table1->First();
  const std::string longNote(200, 'a');
  struct Case {
    bool late;
    std::string lateText;
    bool general;
    std::string generalText;
    std::string sor2, sor4;
  } cases[] = {
      {false, "Késedelmi kamat", false, "Köszönjük", "", ""},
      {true, "Késedelmi kamat", true, "Köszönjük", "Késedelmi kamat", "Köszönjük"},
      {true, "", true, longNote, "", longNote.substr(0, 180)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sor2);
    app::SettingsCache.KELLKESES = c.late;
    app::SettingsCache.K_SZOVEG = c.lateText;
    app::SettingsCache.KELLSZOVEG = c.general;
    app::SettingsCache.SZ_SZOVEG = c.generalText;
    list.WritePrintParameters("Számla");
    EXPECT_EQ(Parameters().at("SOR2"), c.sor2);
    EXPECT_EQ(Parameters().at("SOR4"), c.sor4);
  }
}

// Two workstations: a list of its own handles holds the invoice in edit while "Számláz" is
// pressed on the other. Nothing is printed and nothing counted until the other lets it go.
TEST_F(PrintingTest, AnInvoiceHeldElsewhereIsNotPrintedAndItsCounterStays) {
  // The foreign invoice already counts one print. Its next caption with 2 copies is therefore "1.
  // példány.", and its counter goes from 1 to 2.
  fs::copy_file(SourceDir() / "templates" / "szamla_en.lrf", dir_ / "szamla_en.lrf");
  AppendRows("Teladasok_deviza", "table1",
             {{{"KOD", "2010-00001"},
               {"AVNEV1", "Smith Ltd"},
               {"DATUM", "2010.03.15"},
               {"DEVIZAKOD", "EUR"},
               {"ARFOLYAM", "300"},
               {"POTL_FT", "1"}}});
  AppendRows("Teladasok_deviza", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Work"}, {"KESZLET", "1"}, {"EGYSEGAR", "10"}, {"AFA", "0"}}});
  // The stored counter (an empty field holds none).
  const auto counter = [](const std::string& text) { return text.empty() ? 0.0 : std::stod(text); };
  for (const app::TInvoiceSide* side : {&app::DomesticInvoiceSide(), &app::ForeignInvoiceSide()}) {
    SCOPED_TRACE(side->ListClass);
    const double before = side->Foreign ? 1 : 0;
    Teladasok list(*side);
    list.table1->First();
    std::vector<std::string> printed;
    list.PrintPrepared = [&](platform::TfrReport&) { printed.push_back(Field(*app::MainTables().tptabla, "SOR1")); };
    {
      // While this list holds the row in edit, the print is refused with PrintHeldElsewhereText.
      // The printing list stays in browse and nothing stored changes.
      Teladasok other(*side);  // the other workstation, changing the payment of this invoice
      other.table1->First();
      other.table1->Edit();
      dialogs_.Clear();
      list.BitBtn3Click();
      EXPECT_TRUE(printed.empty());
      EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Teladasok::PrintHeldElsewhereText}));
      EXPECT_EQ(list.table1->State(), platform::dsBrowse);
      EXPECT_FALSE(app::MainTables().tptabla->Active());
      const auto stored = Rows(side->ListClass, "table1", {"POTL_FT", "LEZARVA"});
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_DOUBLE_EQ(counter(stored[0].at("POTL_FT")), before);
      EXPECT_EQ(stored[0].at("LEZARVA"), "");
      // Cancelling releases the row before the second list prints it.
      other.table1->Cancel();
    }
    // Let go, the invoice prints with the caption of the copy it counts.
    list.BitBtn3Click();
    EXPECT_EQ(printed, (std::vector<std::string>{side->Foreign ? "1. példány." : " Eredeti példány."}));
    const auto stored = Rows(side->ListClass, "table1", {"POTL_FT", "LEZARVA"});
    EXPECT_DOUBLE_EQ(counter(stored[0].at("POTL_FT")), before + 1);
    EXPECT_EQ(stored[0].at("LEZARVA"), "L");
  }
}

// A copy counted at another workstation after this list read the invoice: the caption
// follows the counter as it stands when the invoice is taken for printing.
TEST_F(PrintingTest, ThePrintCaptionFollowsCopiesCountedElsewhere) {
  // The other list prints first and raises the stored counter to 1. This list read the row at 0,
  // yet it prints "1. példány." and leaves the counter at 2, because the counter is read again
  // when printing starts.
  Teladasok list;
  list.table1->First();
  Teladasok other;
  other.table1->First();
  other.PrintPrepared = [](platform::TfrReport&) {};
  other.BitBtn3Click();
  std::vector<std::string> printed;
  list.PrintPrepared = [&](platform::TfrReport&) { printed.push_back(Field(*app::MainTables().tptabla, "SOR1")); };
  list.BitBtn3Click();
  EXPECT_EQ(printed, (std::vector<std::string>{"1. példány."}));
  EXPECT_DOUBLE_EQ(std::stod(Rows("Teladasok", "table1", {"POTL_FT"})[0].at("POTL_FT")), 2);
}

// Each case makes the click throw, either through a missing template or through a throwing hook.
// The counter, the lock and the browse state stay unchanged. The print tables close and frReport1
// is reset, while the parameter row keeps the title of the attempted action.
TEST_F(PrintingTest, FailedPrintOrPreviewCountsNothingAndCleansUp) {
  struct Case {
    const char* name;
    bool templateThere, printFails, preview;
  } cases[] = {{"missing template, print", false, false, false},
               {"missing template, preview", false, false, true},
               {"printer fails", true, true, false},
               {"preview fails", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.templateThere) fs::rename(dir_ / "szamla.lrf", dir_ / "szamla.lrf.away");
    Teladasok list;
    list.table1->First();
    list.PrintPrepared = [&](platform::TfrReport&) {
      if (c.printFails) throw platform::Exception("printer on fire");
    };
    platform::TfrReport::SetPreviewHook([&](platform::TfrReport&, bool) {
      if (c.printFails) throw platform::Exception("preview on fire");
    });
    EXPECT_ANY_THROW(c.preview ? list.BitBtn6Click() : list.BitBtn3Click());
    // Cleared at once because the hook captures this iteration's case.
    platform::TfrReport::SetPreviewHook(nullptr);
    EXPECT_DOUBLE_EQ(list.table1->FieldByName("POTL_FT")->AsFloat(), 0);
    EXPECT_EQ(Field(*list.table1, "LEZARVA"), "");
    EXPECT_EQ(list.table1->State(), platform::dsBrowse);
    // The print tables are closed and the report is gone; the parameter row stays written.
    EXPECT_FALSE(app::MainTables().table1->Active());
    EXPECT_FALSE(app::MainTables().tptabla->Active());
    EXPECT_EQ(list.frReport1, nullptr);
    EXPECT_EQ(Rows("Tfomenu", "tptabla", {"SOR5"}),
              (std::vector<TRow>{{{"SOR5", c.preview ? "Nyomtatási kép" : "Számla"}}}));
    // Restores the template for the next case.
    if (!c.templateThere) fs::rename(dir_ / "szamla.lrf.away", dir_ / "szamla.lrf");
  }
}

}  // namespace
}  // namespace invoice_test
