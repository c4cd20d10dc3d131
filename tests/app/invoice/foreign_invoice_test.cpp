// Foreign-currency invoices: their own number sequence and tables, the currency fields a new
// invoice starts with and stores, the unrounded totals, the forint equivalents of the list,
// and the title and template of a printed copy.
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/data/table_factory.h"
#include "app/main/fomenu.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::Tszamlaimp1;

// Owner name under which the foreign-currency list's tables are created, read and seeded by every
// test here.
constexpr const char* kList = "Teladasok_deviza";
// Class name that OnModal waits for when the foreign list opens its entry form.
constexpr const char* kEntry = "Tszamlaimp1_deviza";
// Stored as SettingsCache.EUBANK in SetUp; a new invoice is expected to carry it as BANK and as
// the only item of the bank box.
constexpr const char* kEuBank = "11773016-01234567-00000000 EUR";

// Each test starts with EUBANK set and one article in the article table, on top of what
// InvoiceTest::SetUp prepares.
class ForeignInvoiceTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    // Set before any list or form is built, so the new invoice's header takes it as its bank.
    app::SettingsCache.EUBANK = kEuBank;
    AppendRows("Tfforaktar", "table1",
               {{{"KOD", "00012"}, {"NEV", "Csavar M6"}, {"AFA", "25"}, {"ITJSZTJ", "7318"}, {"MEGYSEG", "db"},
                 {"ELADAR", "100"}, {"VONALKOD", "5990000000012"}}});
  }

  // A new foreign-currency invoice whose entry form runs body, then "Mégsem" unless body
  // closed it.
  void WithNewInvoice(Teladasok& list, const std::function<void(Tszamlaimp1&)>& body) {
    bool ran = false;
    // Registered before the click, because the modal form blocks inside BitBtn2Click and only this
    // handler can act on it.
    OnModal(kEntry, [&](QDialog& form) {
      Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
      // Activating and processing events first lets key clicks sent by body reach the form.
      QApplication::setActiveWindow(&form);
      QApplication::processEvents();
      body(entry);
      ran = true;
      // Done and the entry's own BitBtn2Click close the form, so Discard runs only when body left
      // it open.
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
    EXPECT_TRUE(ran);
  }
};

// Foreign numbering is drawn from the foreign header table alone, never from the domestic one.
TEST_F(ForeignInvoiceTest, NumberingFollowsOnlyTheForeignHeaders) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00011"}}, {{"KOD", "2010-00012"}}});
  {
    Teladasok list(app::ForeignInvoiceSide());
    // The foreign table is still empty, so the first number is 00001 even though domestic headers
    // reach 00012.
    EXPECT_EQ(list.NextInvoiceNumber(), "2010-00001");
  }
  AppendRows(kList, "table1", {{{"KOD", "2010-00003"}}});
  Teladasok foreign(app::ForeignInvoiceSide());
  // Foreign 00003 gives 00004, while the domestic list continues from its own 00012 to 00013.
  EXPECT_EQ(foreign.NextInvoiceNumber(), "2010-00004");
  Teladasok domestic;
  EXPECT_EQ(domestic.NextInvoiceNumber(), "2010-00013");
}

TEST_F(ForeignInvoiceTest, NewInvoiceStartsInTheCurrencyDefaultsAndStoresWhatIsEntered) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00012"}}});
  StartForms();
  Teladasok domestic;
  Teladasok list(app::ForeignInvoiceSide());
  EXPECT_EQ(list.Caption(), "Devizás számlák növekvő sorrendben");
  EXPECT_EQ(app::eladasok_deviza, &list);
  EXPECT_EQ(app::eladasok, &domestic);
  WithNewInvoice(list, [&](Tszamlaimp1& entry) {
    EXPECT_EQ(app::szamlaimp1_deviza, &entry);
    EXPECT_EQ(entry.Caption(), "Devizás számla tételeit megjelenítő ablak");
    // The list's header table holds the new invoice's row while the entry form is open, so its
    // fields can be read and set here.
    dbf::TDbfTable& h = *list.table1;
    EXPECT_EQ(Field(h, "KOD"), "2010-00001");
    EXPECT_EQ(Field(h, "NYELV"), "Angol");
    EXPECT_DOUBLE_EQ(h.FieldByName("ARFOLYAM")->AsFloat(), 1);
    EXPECT_EQ(Field(h, "DEVIZAKOD"), "");
    EXPECT_EQ(Field(h, "BANK"), kEuBank);
    EXPECT_EQ(Field(h, "FIZMOD"), "Készpénz");
    EXPECT_EQ(Field(h, "DATUM"), Today());
    EXPECT_EQ(Field(h, "TELJ_DAT"), Today());
    EXPECT_EQ(Field(h, "FIZ_HAT"), Today());
    ASSERT_NE(entry.ed_nyelv, nullptr);
    EXPECT_EQ(entry.ed_nyelv->Text(), "Angol");
    EXPECT_EQ(entry.ed_nyelv->Items(), (std::vector<std::string>{"Angol", "Német"}));
    EXPECT_EQ(entry.ed_arfolyam->text().toStdString(), "1");
    EXPECT_EQ(entry.ed_arfolyam1->text().toStdString(), "");
    EXPECT_EQ(entry.ed_arfolyam1->maxLength(), 6);
    EXPECT_EQ(entry.ed_bank->Text(), kEuBank);
    EXPECT_EQ(entry.ed_bank->Items(), (std::vector<std::string>{kEuBank}));

    // A barcode line carries the foreign-currency number into the form's own work table.
    entry.Controls().ed_vonalkod->setText("5990000000012");
    QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
    entry.table1->First();
    EXPECT_EQ(Field(*entry.table1, "KOD"), "2010-00001");
    EXPECT_EQ(Field(*entry.table1, "CIKKSZAM"), "00012");
    // The lines go to a work table of the foreign side, not to the domestic one.
    EXPECT_NE(entry.table1->TableName().find("mktetwork_deviza"), std::string::npos);

    h.FieldByName("NYELV")->SetAsString("Német");
    h.FieldByName("ARFOLYAM")->SetAsFloat(395.5);
    h.FieldByName("DEVIZAKOD")->SetAsString("EUR");
    Done(entry);
  });
  // Only the foreign list records the insert; the domestic list keeps its empty mode.
  EXPECT_EQ(list.editMode, "INS");
  EXPECT_EQ(domestic.editMode, "");
  const auto headers = Rows(kList, "table1", {"KOD", "NYELV", "ARFOLYAM", "DEVIZAKOD", "BANK", "SZAMLFT", "AFA_ERTEK"});
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].at("KOD"), "2010-00001");
  EXPECT_EQ(headers[0].at("NYELV"), "Német");
  EXPECT_DOUBLE_EQ(std::stod(headers[0].at("ARFOLYAM")), 395.5);
  EXPECT_EQ(headers[0].at("DEVIZAKOD"), "EUR");
  EXPECT_EQ(headers[0].at("BANK"), kEuBank);
  // Prices are copied unconverted: the rate takes no part in the totals.
  EXPECT_EQ(headers[0].at("SZAMLFT"), "100");
  EXPECT_EQ(headers[0].at("AFA_ERTEK"), "25");
  const auto lines = Rows(kList, "table2", {"KOD", "CIKKSZAM"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("KOD"), "2010-00001");
  // The domestic tables are untouched.
  EXPECT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 1u);
  EXPECT_TRUE(Rows("Teladasok", "table2", {"KOD"}).empty());
}

TEST_F(ForeignInvoiceTest, CancelMarksOnlyTheForeignListAndStoresNothing) {
  StartForms();
  Teladasok domestic;
  // A non-empty mode on the domestic list shows that cancelling the foreign form leaves it alone.
  domestic.editMode = "MOD";
  Teladasok list(app::ForeignInvoiceSide());
  // The entry's BitBtn2Click closes the form itself, so WithNewInvoice does not call Discard as
  // well.
  WithNewInvoice(list, [&](Tszamlaimp1& entry) { entry.BitBtn2Click(); });
  // The foreign list records the cancel as "xxx".
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(domestic.editMode, "MOD");
  EXPECT_TRUE(Rows(kList, "table1", {"KOD"}).empty());
}

// In cents of the currency per rate, whatever the cash rounding setting.
TEST_F(ForeignInvoiceTest, TotalsAreNeverRoundedWhateverTheSetting) {
  StartForms();
  // Both values of LOGIKA4 must give the same unrounded totals.
  for (const bool rounding : {false, true}) {
    SCOPED_TRACE(rounding);
    app::SettingsCache.LOGIKA4 = rounding;
    Teladasok list(app::ForeignInvoiceSide());
    WithNewInvoice(list, [&](Tszamlaimp1& entry) {
      SetRow(entry, 1, {{"EGYSEGAR", "100"}, {"KESZLET", "2"}, {"AFA", "25"}});
      SetRow(entry, 2, {{"EGYSEGAR", "33.33"}, {"KESZLET", "3"}, {"AFA", "5"}});
      SetRow(entry, 3, {{"EGYSEGAR", "10"}, {"KESZLET", "1"}, {"AFA", "20"}});
      // Recomputes the header totals from the three rows set above.
      entry.BBTmennyiClick();
      dbf::TDbfTable& h = *list.table1;
      // Net is 2 x 100 + 3 x 33.33 + 1 x 10 = 200 + 99.99 + 10 = 309.99, not rounded to whole
      // units.
      EXPECT_DOUBLE_EQ(h.FieldByName("SZAMLFT")->AsFloat(), 309.99);
      EXPECT_DOUBLE_EQ(h.FieldByName("AFA_ERTEK")->AsFloat(), 57);  // 50.00 + 5.00 (4.9995) + 2.00
      // Gross is 309.99 + 57 = 366.99.
      EXPECT_DOUBLE_EQ(h.FieldByName("MINDOSSZESEN")->AsFloat(), 366.99);
      // Each base collects the net of the rows at that rate: 200 at 25%, 99.99 at 5%.
      EXPECT_DOUBLE_EQ(h.FieldByName("ALAP25")->AsFloat(), 200);
      EXPECT_DOUBLE_EQ(h.FieldByName("ALAP5")->AsFloat(), 99.99);
      EXPECT_EQ(entry.Controls().edalap->text().toStdString(), "   309.99");  // as the gross
    });
  }
}

// Net and VAT of a foreign-currency invoice are stored in cents; a header table made before,
// with whole-number net and VAT fields, still opens and takes invoices (its fields round).
TEST_F(ForeignInvoiceTest, HeaderTablesOldAndNewStoreTheTotals) {
  const app::TableLayout& current = app::TableLayoutOf("mszkifej_deviza.dbf");
  // The current layout of the header table keeps two decimals in both fields.
  for (const char* field : {"SZAMLFT", "AFA_ERTEK"}) EXPECT_EQ(current.Field(field)->decimals, 2) << field;
  struct Case {
    bool oldTable;
    const char* net;
    const char* vat;
  } cases[] = {{false, "38", "6.84"}, {true, "38", "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldTable);
    // The table's files are removed so that CreateTableFile builds it from the chosen layout, and
    // StartForms then opens that file.
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (std::string("mszkifej_deviza") + ext));
    // The layout is copied; only the two fields of the old-table case lose their decimals.
    app::TableLayout layout = current;
    if (c.oldTable)
      for (app::FieldLayout& f : layout.fields)
        if (f.name == "SZAMLFT" || f.name == "AFA_ERTEK") f.decimals = 0;
    app::CreateTableFile(layout, dir_.string());
    StartForms();
    Teladasok list(app::ForeignInvoiceSide());
    WithNewInvoice(list, [&](Tszamlaimp1& entry) {
      SetRow(entry, 1, {{"EGYSEGAR", "3.80"}, {"KESZLET", "10"}, {"AFA", "18"}});
      list.table1->FieldByName("ARFOLYAM")->SetAsFloat(395.5);
      list.table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
      Done(entry);
    });
    const auto headers = Rows(kList, "table1", {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "ALAP18"});
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].at("SZAMLFT"), c.net);
    EXPECT_EQ(headers[0].at("AFA_ERTEK"), c.vat);
    EXPECT_EQ(headers[0].at("MINDOSSZESEN"), "44.84");
    EXPECT_EQ(headers[0].at("ALAP18"), "38");
  }
}

// The list derives forint amounts as amount times ARFOLYAM: 10 x 300 = 3000, 2 x 300 = 600, gross
// 3600.
TEST_F(ForeignInvoiceTest, ListComputesTheForintEquivalents) {
  AppendRows(kList, "table1",
             {{{"KOD", "2010-00001"}, {"SZAMLFT", "10"}, {"AFA_ERTEK", "2"}, {"ARFOLYAM", "300"}},
              {{"KOD", "2010-00002"}, {"SZAMLFT", "7"}, {"AFA_ERTEK", "0"}, {"ARFOLYAM", "1.5"}}});
  AppendRows(kList, "table2",
             {{{"KOD", "2010-00001"}, {"EGYSEGAR", "10"}, {"KESZLET", "1"}, {"AFA", "20"}},
              {{"KOD", "2010-00002"}, {"EGYSEGAR", "3.5"}, {"KESZLET", "2"}, {"AFA", "0"}}});
  Teladasok list(app::ForeignInvoiceSide());
  struct Case {
    double net, vat, gross;
  } cases[] = {{3000, 600, 3600}, {11, 0, 11}};  // whole forints: 7 x 1.5 = 10.5 -> 11
  // The cases follow the order in which the table is walked from First.
  list.table1->First();
  for (const Case& c : cases) {
    SCOPED_TRACE(Field(*list.table1, "KOD"));
    EXPECT_DOUBLE_EQ(list.table1->FieldByName("szamlft_ft")->AsFloat(), c.net);
    EXPECT_DOUBLE_EQ(list.table1->FieldByName("afa_ertek_ft")->AsFloat(), c.vat);
    EXPECT_DOUBLE_EQ(list.table1->FieldByName("brutto_ertek_ft")->AsFloat(), c.gross);
    // The total-in-forints field stays null; the gross in forints is held in brutto_ertek_ft.
    EXPECT_TRUE(list.table1->FieldByName("mindosszesen_ft")->IsNull());
    list.table1->Next();
  }
}

// Adds to each test one printable foreign invoice in EUR at rate 270, the English template, and a
// main menu.
class ForeignPrintingTest : public ForeignInvoiceTest {
 protected:
  void SetUp() override {
    ForeignInvoiceTest::SetUp();
    fs::copy_file(SourceDir() / "templates" / "szamla_en.lrf", dir_ / "szamla_en.lrf");
    // Printing starts no outside process while this stub is in place; TearDown puts the executing
    // starter back.
    app::ProcessStarter() = [](platform::TProcess&) { return true; };
    AppendRows(kList, "table1",
               {{{"KOD", "2010-00001"}, {"AVNEV1", "Müller GmbH"}, {"DATUM", "2010.03.15"}, {"SZAMLFT", "100"},
                 {"AFA_ERTEK", "25"}, {"MINDOSSZESEN", "125"}, {"ALAP25", "100"}, {"NYELV", "Német"},
                 {"ARFOLYAM", "270"}, {"DEVIZAKOD", "EUR"}}});
    AppendRows(kList, "table2",
               {{{"KOD", "2010-00001"}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "100"}, {"AFA", "25"}}});
    main_ = std::make_unique<app::Tfomenu>();
    // Continuous-form printing and two copies are set for every printing test.
    app::SettingsCache.LEPORELLO = true;
    app::SettingsCache.PELDANYSZ = 2;
  }
  void TearDown() override {
    // The hook is cleared before the test's locals go away, so a later preview cannot call a
    // lambda that captured them.
    platform::TfrReport::SetPreviewHook(nullptr);
    // The main menu is destroyed before the process starter is restored.
    main_.reset();
    app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
    ForeignInvoiceTest::TearDown();
  }

  std::unique_ptr<app::Tfomenu> main_;
};

TEST_F(ForeignPrintingTest, PrintCarriesTheBilingualTitleAndCountsTheCopy) {
  Teladasok list(app::ForeignInvoiceSide());
  list.table1->First();
  std::vector<std::string> titles;
  size_t pages = 0;
  // Captures SOR5 and SOR1 of the main print table at the moment the report has been prepared.
  list.PrintPrepared = [&](platform::TfrReport& report) {
    titles.push_back(Field(*app::MainTables().tptabla, "SOR5"));
    EXPECT_EQ(Field(*app::MainTables().tptabla, "SOR1"), " Eredeti példány.");
    pages = report.PreparedPages().size();
  };
  list.BitBtn3Click();
  // A single title means the hook ran once for this print, carrying the two-language title.
  EXPECT_EQ(titles, (std::vector<std::string>{"Számla/Invoice"}));
  EXPECT_GE(pages, 1u);
  const auto stored = Rows(kList, "table1", {"POTL_FT", "LEZARVA"});
  ASSERT_EQ(stored.size(), 1u);
  // A print closes the invoice with "L" and counts one copy in POTL_FT.
  EXPECT_EQ(stored[0].at("LEZARVA"), "L");
  EXPECT_DOUBLE_EQ(std::stod(stored[0].at("POTL_FT")), 1);
}

TEST_F(ForeignPrintingTest, PreviewCarriesThePreviewTitleAndChangesNothing) {
  Teladasok list(app::ForeignInvoiceSide());
  list.table1->First();
  std::vector<std::string> titles;
  // The preview hook sees the prepared report and the title placed in SOR5 for the preview.
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool) {
    EXPECT_GE(report.PreparedPages().size(), 1u);
    titles.push_back(Field(*app::MainTables().tptabla, "SOR5"));
  });
  list.BitBtn6Click();
  EXPECT_EQ(titles, (std::vector<std::string>{"Nyomtatási kép"}));
  // A preview does not close the invoice.
  EXPECT_EQ(Field(*list.table1, "LEZARVA"), "");
}

TEST_F(ForeignPrintingTest, PrintNeedsTheEnglishTemplateNotTheDomesticOne) {
  // Only the domestic template is present, so printing the foreign invoice throws before the
  // report is prepared, and LEZARVA stays empty.
  fs::copy_file(SourceDir() / "templates" / "szamla.lrf", dir_ / "szamla.lrf");
  fs::remove(dir_ / "szamla_en.lrf");
  Teladasok list(app::ForeignInvoiceSide());
  list.table1->First();
  bool printed = false;
  list.PrintPrepared = [&](platform::TfrReport&) { printed = true; };
  EXPECT_ANY_THROW(list.BitBtn3Click());
  EXPECT_FALSE(printed);
  EXPECT_EQ(Field(*list.table1, "LEZARVA"), "");
}

}  // namespace
}  // namespace invoice_test
