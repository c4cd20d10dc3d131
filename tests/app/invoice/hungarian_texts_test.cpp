// The invoice forms speak Hungarian under any locale: typed values that are no quantity or
// no date, printing without a printer, and the money columns of the domestic and the
// foreign-currency list. The tests named BothLocales run under hu_HU.UTF-8 and C.UTF-8,
// with the formats the program starts with.
#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/main/system_locale.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "tests/support/qt_test_app.h"
#include "ui_eladasok.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::Tszamlaimp1;

const std::string kFailed = "Hiba történt, a művelet nem fejeződött be.\n";
const std::string kNbsp = "\xC2\xA0";

// The text of the list's line grid in the column of field, row by row.
std::vector<std::string> LineColumn(const Teladasok& list, const std::string& field) {
  std::vector<std::string> texts;
  for (int c = 0; c < list.Controls().DBGrid1->ColumnCount(); ++c) {
    if (list.Controls().DBGrid1->Column(c).FieldName != field) continue;
    for (int r = 0; r < list.Controls().DBGrid1->RowCount(); ++r) texts.push_back(list.Controls().DBGrid1->CellText(r, c));
  }
  return texts;
}

class HungarianTextsTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    AppendRows("Tfforaktar", "table1",
               {{{"KOD", "00012"}, {"NEV", "Csavar M6"}, {"AFA", "25"}, {"ITJSZTJ", "7318"}, {"MEGYSEG", "db"},
                 {"ELADAR", "100"}, {"VONALKOD", "5990000000012"}}});
    // The formats of the program's start-up under the locale of the test run.
    platform::FormatSettings() = app::SystemLocaleFormats();
    app::FixDateFormats(platform::FormatSettings());
  }
};

TEST_F(HungarianTextsTest, BothLocalesALetterInAQuantityAndAnImpossibleDateAreRefusedInHungarian) {
  StartForms();
  Teladasok list;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    auto& entry = static_cast<Tszamlaimp1&>(form);
    kv_test::ShowActive(form);
    // The number cells take the decimal separator in force (a comma, in both locales) or a
    // point, as the amount boxes do...
    const struct {
      int column;
      const char* typed;
      const char* field;
      double value;
    } numbers[] = {{Tszamlaimp1::colKeszlet, "1,5", "KESZLET", 1.5},
                   {Tszamlaimp1::colKeszlet, "2.5", "KESZLET", 2.5},
                   {Tszamlaimp1::colEgysegar, "1250.5", "EGYSEGAR", 1250.5},
                   {Tszamlaimp1::colEgysegar, "99,9", "EGYSEGAR", 99.9}};
    entry.table1->First();
    entry.Controls().DBGrid1->setFocus();
    for (const auto& n : numbers) {
      entry.Controls().DBGrid1->SetSelectedIndex(n.column);
      kv_test::Type(entry.Controls().DBGrid1, QString::fromUtf8(n.typed));
      kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Return);
      EXPECT_DOUBLE_EQ(entry.table1->FieldByName(n.field)->AsFloat(), n.value) << n.typed;
      entry.table1->Next();
    }
    EXPECT_TRUE(dialogs_.Texts("error").empty());
    // ...and refuses letters, saying so in Hungarian.
    entry.table1->Next();
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colKeszlet);
    kv_test::Type(entry.Controls().DBGrid1, QStringLiteral("abc"));
    kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Return);
    EXPECT_EQ(dialogs_.Texts("error"), (std::vector<std::string>{kFailed + "„abc” nem szám."}));

    entry.Controls().dbeszamlakelte->SetText("2026.13.45");
    EXPECT_FALSE(entry.dbeszamlakelteExit());
    EXPECT_EQ(dialogs_.Texts("message").back(), "Hibás dátum: 2026.13.45. A dátumot éééé.hh.nn alakban adja meg.");
    Discard(entry);
  });
  list.BitBtn2Click();
}

// Both invoice lists' "Számláz": the message says how to get a printer.
TEST_F(HungarianTextsTest, BothLocalesPrintingWithoutAPrinterSaysSoInHungarianAndHowToSetOneUp) {
  for (const char* t : {"szamla.lrf", "szamla_en.lrf"}) fs::copy_file(SourceDir() / "templates" / t, dir_ / t);
  for (const char* list : {"Teladasok", "Teladasok_deviza"}) {
    AppendRows(list, "table1",
               {{{"KOD", "2010-00001"},
                 {"AVNEV1", "Kovács Kft"},
                 {"DATUM", "2010.03.15"},
                 {"SZAMLFT", "1000"},
                 {"AFA_ERTEK", "250"},
                 {"MINDOSSZESEN", "1250"},
                 {"ALAP25", "1000"}}});
    AppendRows(list, "table2",
               {{{"KOD", "2010-00001"}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "1000"}, {"AFA", "25"}}});
  }
  app::ProcessStarter() = [](platform::TProcess&) { return true; };
  auto main = std::make_unique<app::Tfomenu>();
  // No print server, so no default printer.
  setenv("CUPS_SERVER", (dir_ / "no-such-cups.sock").c_str(), 1);
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  for (const app::TInvoiceSide* side : {&app::DomesticInvoiceSide(), &app::ForeignInvoiceSide()}) {
    dialogs_.Clear();
    Teladasok list(*side);
    list.table1->First();
    QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
    EXPECT_EQ(dialogs_.Texts("error"),
              (std::vector<std::string>{kFailed + "Nincs beállítva alapértelmezett nyomtató. Állítson be egyet a "
                                                  "rendszer nyomtatóbeállításaiban (az asztali környezet Beállítások → "
                                                  "Nyomtatók ablakában), majd próbálja újra."}))
        << side->ListClass;
    EXPECT_EQ(Field(*list.table1, "LEZARVA"), "");  // nothing printed, nothing counted
  }
  main.reset();
  app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
}

TEST_F(HungarianTextsTest, BothLocalesMoneyColumnsShowForintsOrTheInvoicesOwnCurrency) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"AVNEV1", "Kovács Kft"}}});
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Anyag"}, {"KESZLET", "1000"}, {"EGYSEGAR", "8500"}, {"AFA", "25"}}});
  AppendRows("Teladasok_deviza", "table1",
             {{{"KOD", "2010-00001"}, {"AVNEV1", "Müller GmbH"}, {"DEVIZAKOD", "EUR"}, {"ARFOLYAM", "270"}},
              {{"KOD", "2010-00002"}, {"AVNEV1", "Smith Ltd"}, {"DEVIZAKOD", "GBP"}, {"ARFOLYAM", "400"}}});
  AppendRows("Teladasok_deviza", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Munkadíj"}, {"KESZLET", "2"}, {"EGYSEGAR", "100"}, {"AFA", "0"}},
              {{"KOD", "2010-00002"}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "2500"}, {"AFA", "0"}}});
  {
    Teladasok list;
    list.table1->First();
    EXPECT_EQ(LineColumn(list, "ertek"), (std::vector<std::string>{"8" + kNbsp + "500" + kNbsp + "000,00 Ft"}));
  }
  Teladasok foreign(app::ForeignInvoiceSide());
  foreign.table1->First();
  EXPECT_EQ(LineColumn(foreign, "ertek"), (std::vector<std::string>{"200,00 EUR"}));
  foreign.table1->Next();
  EXPECT_EQ(LineColumn(foreign, "ertek"), (std::vector<std::string>{"2" + kNbsp + "500,00 GBP"}));
}

}  // namespace
}  // namespace invoice_test
