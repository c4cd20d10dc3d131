// What the invoice forms show and keep is what is stored and printed: grids and boxes show
// every stored digit, the list's figures are the paper's on old header tables too, a copy
// shows the payable of the original, and an invoice that could not be stored whole, or that
// names no currency or exchange rate, is refused before anything of it is written.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/data/table_factory.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/main/fomenu.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_eladasok.h"
#include "ui_szamlaimp1.h"

namespace app {
// Failures show amounts as numbers.
void PrintTo(const TDecimal& amount, std::ostream* out) { *out << amount.ToString(); }
}  // namespace app

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::TDecimal;
using app::Teladasok;
using app::Tszamlaimp1;

// The text of a grid's cell in the column titled title.
std::string CellTitled(platform::TDBGrid& grid, int row, const std::string& title) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).Title == title) return grid.CellText(row, c);
  ADD_FAILURE() << "no column " << title;
  return {};
}

// Every cell of a grid's current row.
std::vector<std::string> CurrentRowTexts(platform::TDBGrid& grid) {
  std::vector<std::string> texts;
  for (int c = 0; c < grid.ColumnCount(); ++c) texts.push_back(grid.CellText(grid.CurrentRow(), c));
  return texts;
}

TDecimal Decimal(dbf::TDbfTable& table, const char* field) {
  return TDecimal::FromDouble(table.FieldByName(field)->AsFloat(), 2);
}

// Types text into a data edit as a user does, then leaves it.
void TypeInto(platform::TDBEdit& edit, const std::string& text) {
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, QString::fromStdString(text));
  edit.CommitOnExit();
}

class StoredFiguresTest : public PrintingInvoiceTest {
 protected:
  // Makes a header table as an older program version did.
  void OldHeaderTable(const char* file) {
    app::TableLayout layout = app::TableLayoutOf(file);
    // Net and VAT in whole units; no mark of the cash rounding.
    std::erase_if(layout.fields, [](const app::FieldLayout& f) { return f.name == app::CashRoundedField; });
    for (app::FieldLayout& f : layout.fields)
      if (f.name == "SZAMLFT" || f.name == "AFA_ERTEK") f.decimals = 0;
    const std::string stem = fs::path(file).stem().string();
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (stem + ext));
    app::CreateTableFile(layout, dir_.string());
  }

  // Enters a new invoice through the entry form: its lines (quantity, unit price, rate), the
  // header's values, then "Kész".
  void Enter(Teladasok& list, const std::vector<std::tuple<const char*, const char*, const char*>>& lines,
             const TRow& header) {
    OnModal(list.Side().EntryClass, [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      int row = 1;
      for (const auto& [quantity, price, rate] : lines)
        SetRow(entry, row++, {{"KESZLET", quantity}, {"EGYSEGAR", price}, {"AFA", rate}, {"NEV", "Tétel"}});
      for (const auto& [field, value] : header) list.table1->FieldByName(field)->SetAsString(value);
      entry.BitBtn1Click();
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
  }

  // Prints the current invoice (to no printer) and returns what its paper says.
  app::TInvoiceTotals Print(Teladasok& list) {
    list.PrintPrepared = [](platform::TfrReport&) {};
    list.BitBtn3Click();
    return list.invoiceSummary.Figures();
  }
};

// No grid shows a stored amount in exponent form, and a grid shows the decimals stored: the
// list's gross, its finance grid's bases, the lines' quantities and unit prices, the entry
// grid's unit prices.
TEST_F(StoredFiguresTest, GridsShowEveryStoredDigit) {
  AppendRows("Teladasok", "table1",
             {{{"KOD", "2010-00001"},
               {"SZAMLFT", "500003763"},
               {"AFA_ERTEK", "125000941"},
               {"MINDOSSZESEN", "625004704"},
               {"ALAP25", "500003763"},
               {"FIZMOD", "Átutalás"}},
              {{"KOD", "2010-00002"},
               {"SZAMLFT", "3331543"},
               {"AFA_ERTEK", "832500"},
               {"MINDOSSZESEN", "4164043"},
               {"ALAP25", "3330000"},
               {"ALAP0", "1543,1875"},
               {"FIZMOD", "Átutalás"}}});
  AppendRows(
      "Teladasok", "table2",
      {{{"KOD", "2010-00001"}, {"NEV", "Ház"}, {"KESZLET", "1"}, {"EGYSEGAR", "500003763"}, {"AFA", "25"}},
       {{"KOD", "2010-00002"}, {"NEV", "Csavar"}, {"KESZLET", "0,333"}, {"EGYSEGAR", "9999999,99"}, {"AFA", "25"}},
       {{"KOD", "2010-00002"}, {"NEV", "Szeg"}, {"KESZLET", "12345,5"}, {"EGYSEGAR", "0,125"}, {"AFA", "0"}}});
  StartForms();
  Teladasok list;
  list.table1->First();
  platform::TDBGrid& headers = *list.Controls().DBGrid2;
  platform::TDBGrid& finance = *list.Controls().DBGrid3;
  platform::TDBGrid& lines = *list.Controls().DBGrid1;
  // Each on the grid's current row: the row of the current invoice, and of its current line.
  const auto cell = [](platform::TDBGrid& grid, const std::string& title) {
    return CellTitled(grid, grid.CurrentRow(), title);
  };
  EXPECT_EQ(cell(headers, "Bruttó érték"), "625004704");
  EXPECT_EQ(cell(headers, "ÁFA értéke"), "125000941");
  EXPECT_EQ(cell(finance, "Bruttó érték"), "625004704");
  EXPECT_EQ(cell(finance, "ALAP25"), "500003763");
  EXPECT_EQ(cell(lines, "Egységár"), "500003763,00");
  list.table1->Next();
  EXPECT_EQ(cell(finance, "ALAP0"), "1543,1875");
  list.table2->First();
  EXPECT_EQ(cell(lines, "Elad. me."), "0,333");
  EXPECT_EQ(cell(lines, "Egységár"), "9999999,99");
  list.table2->Next();
  EXPECT_EQ(cell(lines, "Elad. me."), "12345,5");
  EXPECT_EQ(cell(lines, "Egységár"), "0,125");

  bool shown = false;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    platform::TDBGrid& grid = *entry.Controls().DBGrid1;
    EXPECT_EQ(grid.CellText(0, Tszamlaimp1::colKeszlet), "0,333");
    EXPECT_EQ(grid.CellText(0, Tszamlaimp1::colEgysegar), "9999999,99");
    EXPECT_EQ(grid.CellText(1, Tszamlaimp1::colKeszlet), "12345,5");
    EXPECT_EQ(grid.CellText(1, Tszamlaimp1::colEgysegar), "0,125");
    shown = true;
    Discard(entry);
  });
  list.BitBtn4Click();
  EXPECT_TRUE(shown);
}

// The payable of a domestic cash invoice is that of its original on every copy, whatever
// the cash rounding setting says by then. A header table made before keeps no mark: its
// copies follow the setting, as they always did.
TEST_F(StoredFiguresTest, ACopyShowsThePayableOfTheOriginal) {
  const struct {
    bool oldTable;
    bool roundWhenStored, roundAtCopy;
    int original, copy;
  } cases[] = {{false, true, false, 1290, 1290}, {false, false, true, 1288, 1288}, {true, true, false, 1290, 1288}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.oldTable ? "old table " : "") + (c.roundWhenStored ? "rounded" : "not rounded"));
    TearDown();
    SetUp();
    if (c.oldTable) OldHeaderTable("mszkifej.dbf");
    StartForms();
    app::SettingsCache.LOGIKA4 = c.roundWhenStored;
    Teladasok list;
    Enter(list, {{"1", "1288", "0"}}, {});
    ASSERT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 1u);
    list.table1->Last();
    EXPECT_EQ(Print(list).payable, c.original);
    app::SettingsCache.LOGIKA4 = c.roundAtCopy;
    EXPECT_EQ(Print(list).payable, c.copy);
    EXPECT_EQ(Field(*list.table1, "POTL_FT"), "2");
  }
}

// The foreign-currency list's figures are those of the paper: from the lines, in cents, each
// rate converted to forints on its own; on a header table that keeps net and VAT in whole
// units too, a credit note included.
TEST_F(StoredFiguresTest, TheForeignListsFiguresAreThePapers) {
  using Lines = std::vector<std::tuple<const char*, const char*, const char*>>;
  const struct {
    const char* kind;
    bool oldTable;
    Lines lines;
    const char* gross;  // the paper's, in EUR
    int netHuf;         // the paper's forints at 395.5
  } cases[] = {
      {"old table", true, {{"10", "3,80", "18"}}, "44.84", 15029},
      {"old table, credit note", true, {{"-10", "3,80", "18"}}, "-44.84", -15029},
      {"27 and the old 20 per cent", false, {{"1", "1,01", "27"}, {"1", "1,01", "20"}}, "2.49", 798},
      {"27 per cent and a rate outside the pick list", false, {{"1", "1,01", "27"}, {"1", "1,01", "12"}}, "2.41", 798},
      {"old table, 27 and 20 per cent", true, {{"1", "1,01", "27"}, {"1", "1,01", "20"}}, "2.49", 798},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TearDown();
    SetUp();
    if (c.oldTable) OldHeaderTable("mszkifej_deviza.dbf");
    StartForms();
    {
      Teladasok list(app::ForeignInvoiceSide());
      Enter(list, c.lines, {{"ARFOLYAM", "395,5"}, {"DEVIZAKOD", "EUR"}});
      ASSERT_EQ(Rows("Teladasok_deviza", "table1", {"KOD"}).size(), 1u);
      list.table1->Last();
      const app::TInvoiceTotals paper = Print(list);
      EXPECT_EQ(paper.gross, TDecimal::Parse(c.gross));
      EXPECT_EQ(paper.netHuf, c.netHuf);
      dbf::TDbfTable& h = *list.table1;
      EXPECT_EQ(Decimal(h, "brutto_ertek"), paper.gross);
      EXPECT_EQ(Decimal(h, "afa_osszesen"), paper.vat);
      EXPECT_EQ(Decimal(h, "szamlft_ft"), paper.netHuf);
      EXPECT_EQ(Decimal(h, "afa_ertek_ft"), paper.vatHuf);
      EXPECT_EQ(Decimal(h, "brutto_ertek_ft"), paper.grossHuf);
      std::string vat = paper.vat.ToString();
      std::replace(vat.begin(), vat.end(), '.', ',');
      EXPECT_EQ(CellTitled(*list.Controls().DBGrid2, list.Controls().DBGrid2->CurrentRow(), "ÁFA értéke"), vat);
    }
  }
}

// "Kész" refuses a foreign-currency invoice that names no currency or no positive exchange
// rate, an emptied rate too; the entry stays as it was, and once both are given it is stored.
TEST_F(StoredFiguresTest, AForeignInvoiceNeedsItsCurrencyAndAPositiveRate) {
  const struct {
    const char* code;
    const char* rate;
    const char* refusal;
  } cases[] = {{"", "395,5", Tszamlaimp1::NoCurrencyText},
               {"EUR", "", Tszamlaimp1::NoExchangeRateText},
               {"EUR", "0", Tszamlaimp1::NoExchangeRateText},
               {"EUR", "-2", Tszamlaimp1::NoExchangeRateText}};
  StartForms();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.rate);
    Teladasok list(app::ForeignInvoiceSide());
    bool refused = false;
    OnModal("Tszamlaimp1_deviza", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      SetRow(entry, 1, {{"KESZLET", "2"}, {"EGYSEGAR", "100"}, {"AFA", "27"}, {"NEV", "Munkadíj"}});
      TypeInto(*entry.ed_arfolyam1, c.code);
      TypeInto(*entry.ed_arfolyam, c.rate);
      dialogs_.Clear();
      entry.BitBtn1Click();
      EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{c.refusal}));
      refused = form.isVisible();
      EXPECT_TRUE(refused);
      EXPECT_EQ(list.table1->State(), platform::dsInsert);
      EXPECT_EQ(list.editMode, "INS");
      int rows = 0;
      for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next()) ++rows;
      EXPECT_EQ(rows, Teladasok::WorkRows);
      EXPECT_EQ(Field(*list.table1, "SZAMLFT"), "");
      TypeInto(*entry.ed_arfolyam1, "EUR");
      TypeInto(*entry.ed_arfolyam, "395,5");
      entry.BitBtn1Click();
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
    EXPECT_TRUE(refused);
    const auto stored = Rows("Teladasok_deviza", "table1", {"DEVIZAKOD", "ARFOLYAM", "MINDOSSZESEN"});
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), (TRow{{"DEVIZAKOD", "EUR"}, {"ARFOLYAM", "395,5"}, {"MINDOSSZESEN", "254"}}));
  }
}

// An invoice whose gross reaches a thousand million (forints, or units of its currency)
// cannot be stored: "Kész" and "Számol" refuse it before anything is written, and the list
// shows what it showed. A change of a stored invoice keeps its stored figures.
TEST_F(StoredFiguresTest, AGrossOfAThousandMillionIsRefusedBeforeAnythingIsWritten) {
  AppendRows("Teladasok", "table1",
             {{{"KOD", "2010-00001"},
               {"SZAMLFT", "1000"},
               {"AFA_ERTEK", "250"},
               {"MINDOSSZESEN", "1250"},
               {"ALAP25", "1000"},
               {"FIZMOD", "Átutalás"},
               {"DATUM", "2010.03.15"},
               {"TELJ_DAT", "2010.03.15"},
               {"FIZ_HAT", "2010.03.15"}}});
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "1000"}, {"AFA", "25"}}});
  const struct {
    const char* kind;
    bool foreign, change;
    const char* quantity;
    const char* price;
    const char* rate;
  } cases[] = {{"domestic, new", false, false, "1", "800000000", "25"},
               {"domestic, changed", false, true, "1", "799999999,6", "25"},
               {"foreign, in euros", true, false, "1", "787401575", "27"}};
  StartForms();
  const char* const figures[] = {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "ALAP0", "ALAP5", "ALAP18", "ALAP25"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Teladasok list(c.foreign ? app::ForeignInvoiceSide() : app::DomesticInvoiceSide());
    list.table1->Last();
    const auto before = Rows(list.Side().ListClass, "table1", {"KOD", "SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN"});
    bool ran = false;
    OnModal(list.Side().EntryClass, [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      SetRow(entry, 2, {{"KESZLET", c.quantity}, {"EGYSEGAR", c.price}, {"AFA", c.rate}, {"NEV", "Ház"}});
      if (c.foreign) {
        list.table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
        list.table1->FieldByName("ARFOLYAM")->SetAsFloat(395.5);
      }
      std::vector<std::string> header;
      for (const char* f : figures) header.push_back(Field(*list.table1, f));
      const auto shown = CurrentRowTexts(*list.Controls().DBGrid2);
      for (const std::function<void()>& press : {std::function<void()>([&] { entry.BBTmennyiClick(); }),
                                                 std::function<void()>([&] { entry.BitBtn1Click(); })}) {
        dialogs_.Clear();
        press();
        EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{app::GrossLimitText}));
        EXPECT_TRUE(dialogs_.Texts("error").empty());
        EXPECT_TRUE(form.isVisible());
        std::vector<std::string> now;
        for (const char* f : figures) now.push_back(Field(*list.table1, f));
        EXPECT_EQ(now, header);
        EXPECT_EQ(CurrentRowTexts(*list.Controls().DBGrid2), shown);
      }
      ran = true;
      Discard(entry);
    });
    c.change ? list.BitBtn4Click() : list.BitBtn2Click();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Rows(list.Side().ListClass, "table1", {"KOD", "SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN"}), before);
  }
}

}  // namespace
}  // namespace invoice_test
