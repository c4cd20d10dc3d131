// What the invoice forms show and keep is what is stored and printed: grids and boxes show
// every stored digit, the list's figures are the paper's on old header tables too, a copy
// shows the payable of the original, and an invoice that could not be stored whole, or that
// names no currency or exchange rate, is refused before anything of it is written.
#include <QApplication>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <map>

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
      Done(entry);
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
  }

  // Prints the current invoice (to no printer) and returns what its paper says.
  app::TInvoiceTotals Print(Teladasok& list) {
    list.PrintPrepared = [this](platform::TfrReport& report) {
      paper_.clear();
      for (const auto& page : report.PreparedPages()) paper_ += page.Text().toStdString() + "\n";
    };
    list.BitBtn3Click();
    return list.invoiceSummary.Figures();
  }
  std::string paper_;  // the text of the pages Print prepared
};

// No grid shows a stored amount in exponent form, and a grid shows the decimals stored: the
// list's gross, its finance grid's bases, the lines' quantities and unit prices, the entry
// grid's unit prices; the lines' figures grouped in thousands, as the paper prints them.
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
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Ház"}, {"KESZLET", "1"}, {"EGYSEGAR", "500003763"}, {"AFA", "25"}},
              {{"KOD", "2010-00002"},
               {"NEV", "Csavar"},
               {"KESZLET", "0,333"},
               {"EGYSEGAR", "99999999,99999999"},
               {"AFA", "25"}},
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
  EXPECT_EQ(cell(lines, "Egységár"), "500 003 763,00");
  list.table1->Next();
  EXPECT_EQ(cell(finance, "ALAP0"), "1543,1875");
  list.table2->First();
  EXPECT_EQ(cell(lines, "Elad. me."), "0,333");
  EXPECT_EQ(cell(lines, "Egységár"), "99 999 999,99999999");
  list.table2->Next();
  EXPECT_EQ(cell(lines, "Elad. me."), "12 345,5");
  EXPECT_EQ(cell(lines, "Egységár"), "0,125");

  bool shown = false;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    platform::TDBGrid& grid = *entry.Controls().DBGrid1;
    EXPECT_EQ(grid.CellText(0, Tszamlaimp1::colKeszlet), "0,333");
    EXPECT_EQ(grid.CellText(0, Tszamlaimp1::colEgysegar), "99 999 999,99999999");
    EXPECT_EQ(grid.CellText(1, Tszamlaimp1::colKeszlet), "12 345,5");
    EXPECT_EQ(grid.CellText(1, Tszamlaimp1::colEgysegar), "0,125");
    // What is typed over starts from every stored digit.
    entry.table1->First();
    EXPECT_EQ(entry.table1->FieldByName("EGYSEGAR")->Text(), "99999999,99999999");
    shown = true;
    Discard(entry);
  });
  list.BitBtn4Click();
  EXPECT_TRUE(shown);
}

// Whether a grid's cell shows its text whole, between the margins the grid paints it in.
bool ShownWhole(platform::TDBGrid& grid, int row, int column) {
  QTableView* view = grid.View();
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const QString text = QString::fromStdString(grid.CellText(row, column));
  return view->fontMetrics().horizontalAdvance(text) + 2 * margin <= view->columnWidth(column);
}

// The figure columns of the list's line grid and of the entry grid are as wide as their
// widest figures: nothing of a figure, nor of its currency, is cut off.
TEST_F(StoredFiguresTest, FigureColumnsShowTheWidestFiguresWhole) {
  const std::vector<TRow> widest = {
      {{"NEV", "Ház"},
       {"KESZLET", "99999999,99999999"},
       {"EGYSEGAR", "9,99"},
       {"AFA", "0"},
       {"MEGYSEG", "négyzetméter"}},
      {{"NEV", "Ház"}, {"KESZLET", "1"}, {"EGYSEGAR", "99999999,99999999"}, {"AFA", "0"}, {"MEGYSEG", "alkalom"}},
      {{"NEV", "Ház"}, {"KESZLET", "-99999999,99999999"}, {"EGYSEGAR", "-9,99"}, {"AFA", "0"}},
      {{"NEV", "Ház"}, {"KESZLET", "1"}, {"EGYSEGAR", "-99999999,99999999"}, {"AFA", "0"}}};
  for (const bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "foreign" : "domestic");
    TearDown();
    SetUp();
    const std::string listClass = foreign ? "Teladasok_deviza" : "Teladasok";
    TRow header{{"KOD", "2010-00001"}};
    if (foreign) header["DEVIZAKOD"] = "EUR";
    AppendRows(listClass, "table1", {header});
    std::vector<TRow> rows = widest;
    for (TRow& row : rows) row["KOD"] = "2010-00001";
    AppendRows(listClass, "table2", rows);
    StartForms();
    Teladasok list(foreign ? app::ForeignInvoiceSide() : app::DomesticInvoiceSide());
    list.table1->First();
    platform::TDBGrid& lines = *list.Controls().DBGrid1;
    int seen = 0;
    for (list.table2->First(); !list.table2->Eof(); list.table2->Next(), ++seen)
      for (const char* title : {"Elad. me.", "m.e.", "Egységár", "Értéke"}) {
        SCOPED_TRACE(std::string(title) + " " + std::to_string(seen));
        int column = 0;
        while (lines.Column(column).Title != title) ++column;
        EXPECT_TRUE(ShownWhole(lines, lines.CurrentRow(), column)) << lines.CellText(lines.CurrentRow(), column);
      }
    EXPECT_EQ(seen, 4);
    // The currency is shown with the value.
    list.table2->First();
    const std::string value = CellTitled(lines, lines.CurrentRow(), "Értéke");
    EXPECT_NE(value.find(foreign ? "EUR" : platform::FormatSettings().CurrencyString), std::string::npos) << value;
    bool shown = false;
    OnModal(list.Side().EntryClass, [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      platform::TDBGrid& grid = *entry.Controls().DBGrid1;
      for (int row = 0; row < 4; ++row)
        for (const int column : {Tszamlaimp1::colKeszlet, Tszamlaimp1::colEgysegar, Tszamlaimp1::colSzertek})
          EXPECT_TRUE(ShownWhole(grid, row, column)) << grid.CellText(row, column);
      shown = true;
      Discard(entry);
    });
    list.BitBtn4Click();
    EXPECT_TRUE(shown);
  }
}

// The figures of a forint invoice, worked out here in integer units of 10^-8 with no help from
// the program: per rate the sum of the line values rounded to forints, its VAT rounded, and
// the payable of a cash invoice with rounding on taken to five forints.
struct TExpected {
  long long net = 0, vat = 0, gross = 0, payable = 0;
};

TExpected ExpectedFigures(const std::vector<std::tuple<const char*, const char*, const char*>>& lines, bool cash) {
  using int128 = __int128;
  // "67108864,10" as units of 10^-8.
  const auto units = [](const std::string& text) {
    int128 whole = 0, fraction = 0;
    int places = 0;
    bool point = false;
    for (const char c : text) {
      if (c == ',' || c == '.') {
        point = true;
      } else if (!point) {
        whole = whole * 10 + (c - '0');
      } else {
        fraction = fraction * 10 + (c - '0');
        ++places;
      }
    }
    for (; places < 8; ++places) fraction *= 10;
    return whole * 100000000 + fraction;
  };
  // Halves away from zero, of a non-negative number.
  const auto rounded = [](int128 value, int128 unit) { return (value + unit / 2) / unit; };
  std::map<int, int128> sums;  // in units of 10^-16
  for (const auto& [quantity, price, rate] : lines) sums[std::atoi(rate)] += units(quantity) * units(price);
  TExpected e;
  for (const auto& [rate, sum] : sums) {
    const int128 base = rounded(sum, static_cast<int128>(10000000000000000LL));
    e.net += static_cast<long long>(base);
    e.vat += static_cast<long long>(rounded(base * rate, 100));
  }
  e.gross = e.net + e.vat;
  e.payable = e.gross;
  if (cash) {
    const long long last = e.gross % 10;
    e.payable = e.gross - last + (last <= 2 ? 0 : last <= 7 ? 5 : 10);
  }
  return e;
}

// Amounts a double cannot hold to the eighth decimal are stored, printed and listed to the
// cent: the figures of the paper, the stored header and the list are those worked out in
// decimal, on the invoice entered and again on a copy.
TEST_F(StoredFiguresTest, FiguresBeyondADoublesDigitsAreExact) {
  using Lines = std::vector<std::tuple<const char*, const char*, const char*>>;
  const struct {
    const char* kind;
    Lines lines;
    const char* payment;
  } cases[] = {
      {"2^26 and a tenth, cash", {{"5", "67108864,10", "27"}}, "Készpénz"},
      {"eight nines of decimals", {{"3", "99999999,99999999", "5"}}, "Átutalás"},
      {"both, cash",
       {{"5", "67108864,10", "27"},
        {"3", "99999999,99999999", "5"},
        {"0,5", "0,00000001", "0"},
        {"0,5", "500000000,00000001", "0"}},
       "Készpénz"},
  };
  // The figures the issue of this fault names, as a check of the model itself.
  const TExpected first = ExpectedFigures(cases[0].lines, true);
  EXPECT_EQ(std::vector<long long>({first.net, first.vat, first.gross, first.payable}),
            std::vector<long long>({335544321, 90596967, 426141288, 426141290}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TearDown();
    SetUp();
    StartForms();
    app::SettingsCache.LOGIKA4 = true;
    const TExpected e = ExpectedFigures(c.lines, std::string(c.payment) == "Készpénz");
    Teladasok list;
    Enter(list, c.lines, {{"FIZMOD", c.payment}});
    ASSERT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 1u);
    list.table1->Last();
    for (int copy = 0; copy < 2; ++copy) {
      const app::TInvoiceTotals paper = Print(list);
      EXPECT_EQ(paper.net, e.net);
      EXPECT_EQ(paper.vat, e.vat);
      EXPECT_EQ(paper.gross, e.gross);
      EXPECT_EQ(paper.payable, e.payable);
      // The paper prints each unit price by its "#,##0.00######": every stored digit.
      for (const auto& line : c.lines) {
        std::string price = std::get<1>(line);
        const size_t comma = price.find(',');
        for (size_t at = comma; at > 3; at -= 3) price.insert(at - 3, " ");
        EXPECT_NE(paper_.find(price), std::string::npos) << price << " not on\n" << paper_;
      }
    }
    // The lines are stored as typed, every digit.
    std::vector<std::string> prices, typed;
    for (const TRow& line : Rows("Teladasok", "table2", {"EGYSEGAR"})) prices.push_back(line.at("EGYSEGAR"));
    for (const auto& line : c.lines) {
      std::string price = std::get<1>(line);
      while (price.back() == '0') price.pop_back();
      typed.push_back(price);
    }
    EXPECT_EQ(prices, typed);
    const auto stored = Rows("Teladasok", "table1", {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN"});
    EXPECT_EQ(stored.back(), (TRow{{"SZAMLFT", std::to_string(e.net)},
                                   {"AFA_ERTEK", std::to_string(e.vat)},
                                   {"MINDOSSZESEN", std::to_string(e.gross)}}));
    platform::TDBGrid& headers = *list.Controls().DBGrid2;
    EXPECT_EQ(CellTitled(headers, headers.CurrentRow(), "Bruttó érték"), std::to_string(e.gross));
    EXPECT_EQ(CellTitled(headers, headers.CurrentRow(), "ÁFA értéke"), std::to_string(e.vat));
  }
}

// The payable of a domestic cash invoice is that of its original on every copy, whatever
// the cash rounding setting says by then; a header table made before gets the mark when the
// program opens it, so that an invoice stored then keeps its payable too.
TEST_F(StoredFiguresTest, ACopyShowsThePayableOfTheOriginal) {
  const struct {
    bool oldTable;
    bool roundWhenStored, roundAtCopy;
    int original, copy;
  } cases[] = {{false, true, false, 1290, 1290},
               {false, false, true, 1288, 1288},
               {true, true, false, 1290, 1290},
               {true, false, true, 1288, 1288}};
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

// A header table made before the cash rounding mark gets the field the first time the program
// opens it, once: its records, their memos and its index stay, and the old files are kept
// beside it. An invoice stored before keeps no mark and follows the setting.
TEST_F(StoredFiguresTest, AnOldHeaderTableGetsTheMarkWithItsRecordsAndIndex) {
  OldHeaderTable("mszkifej.dbf");
  {
    // Written as the older program did, without the program's components.
    dbf::TDbfTable old;
    old.SetFilePath(dir_.string() + "/");
    old.SetTableName("mszkifej.dbf");
    old.Open();
    for (const char* kod : {"2010-00002", "2010-00001"}) {
      old.Append();
      old.FieldByName("KOD")->SetAsString(kod);
      old.FieldByName("FIZMOD")->SetAsString("Készpénz");
      old.FieldByName("MINDOSSZESEN")->SetAsString("1288");
      old.FieldByName("MEGJEGYZES")->SetAsString(std::string("Megjegyzés ") + kod);
      old.Post();
    }
    old.Close();
  }
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"NEV", "Tétel"}, {"KESZLET", "1"}, {"EGYSEGAR", "1288"}, {"AFA", "0"}},
              {{"KOD", "2010-00002"}, {"NEV", "Tétel"}, {"KESZLET", "1"}, {"EGYSEGAR", "1288"}, {"AFA", "0"}}});
  StartForms();
  app::SettingsCache.LOGIKA4 = true;
  Teladasok list;
  ASSERT_NE(list.table1->FindField(app::CashRoundedField), nullptr);
  // The old table, kept whole under a numbered name.
  const auto backups = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      if (const std::string name = e.path().filename().string();
          name.starts_with("mszkifej_") && name.ends_with(".dbf") && std::isdigit(static_cast<unsigned char>(name[9])))
        names.push_back(name);
    return names;
  };
  ASSERT_EQ(backups().size(), 1u);
  {
    dbf::TDbfTable kept;
    kept.SetFilePath(dir_.string() + "/");
    kept.SetTableName(backups().front());
    kept.Open();
    EXPECT_EQ(kept.FindField(app::CashRoundedField), nullptr);
    std::vector<std::string> codes;
    for (kept.First(); !kept.Eof(); kept.Next()) codes.push_back(Field(kept, "KOD") + " " + Field(kept, "MEGJEGYZES"));
    EXPECT_EQ(codes,
              (std::vector<std::string>{"2010-00002 Megjegyzés 2010-00002", "2010-00001 Megjegyzés 2010-00001"}));
    kept.Close();
  }
  // The "kod" order of the list, the memos, and a look-up by number through the tag.
  std::vector<std::string> order;
  for (list.table1->First(); !list.table1->Eof(); list.table1->Next())
    order.push_back(Field(*list.table1, "KOD") + " " + Field(*list.table1, "MEGJEGYZES"));
  EXPECT_EQ(order, (std::vector<std::string>{"2010-00001 Megjegyzés 2010-00001", "2010-00002 Megjegyzés 2010-00002"}));
  ASSERT_TRUE(list.table1->Locate("KOD", platform::Variant(std::string("2010-00002")), 0));
  EXPECT_EQ(Print(list).payable, 1290);
  Enter(list, {{"1", "1288", "0"}}, {});
  list.table1->Last();
  EXPECT_EQ(Field(*list.table1, "KOD"), "2010-00003");
  EXPECT_EQ(Print(list).payable, 1290);
  app::SettingsCache.LOGIKA4 = false;
  EXPECT_EQ(Print(list).payable, 1290);
  ASSERT_TRUE(list.table1->Locate("KOD", platform::Variant(std::string("2010-00002")), 0));
  EXPECT_EQ(Print(list).payable, 1288);  // stored before: no mark
  // Once: a second list opens the table as it is now.
  { Teladasok again; }
  EXPECT_EQ(backups().size(), 1u);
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
               {"EUR", "-2", Tszamlaimp1::NoExchangeRateText},
               // Below the smallest rate the header keeps, which the refusal names.
               {"EUR", "0,000000004", Tszamlaimp1::NoExchangeRateText}};
  EXPECT_NE(std::string(Tszamlaimp1::NoExchangeRateText).find("0,00000001"), std::string::npos);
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
      Done(entry);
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
      Done(entry);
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
      for (const std::function<void()>& press :
           {std::function<void()>([&] { entry.BBTmennyiClick(); }), std::function<void()>([&] { Done(entry); })}) {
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
