// Invoices with three VAT rates entered through the forms, stored and printed to PDF: the
// figures read back from the paper add up as an accountant checks them.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/invoice/rules/invoice_rules.h"
#include "app/main/fomenu.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "tests/support/report_page_check.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::TDecimal;
using app::Teladasok;
using app::Tszamlaimp1;

// The PDF's text with its layout kept, so that a row of the paper is a line of the text.
std::string PdfLayoutText(const std::string& pdf) {
  QProcess process;
  process.start("pdftotext", {"-layout", "-enc", "UTF-8", QString::fromStdString(pdf), "-"});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().toStdString();
}

// An amount as printed with the Hungarian separators ("-2 469,00", "976 490").
const QString kAmount = QStringLiteral("(-?\\d{1,3}(?: \\d{3})*(?:,\\d{2})?)");

TDecimal Amount(const QString& printed) {
  QString text = printed;
  text.remove(' ').replace(',', '.');
  return TDecimal::Parse(text.toStdString());
}

// What the paper says.
struct Paper {
  struct Row {
    std::string rate;
    TDecimal base, vat, gross;
  };
  std::vector<Row> rows;                  // the VAT summary
  TDecimal net, vat, gross;               // its total row
  TDecimal netTotal, vatTotal, payable;   // the totals beside it
  bool roundingLine = false;
  TDecimal grossBeforeRounding, rounding;
  std::vector<std::pair<std::string, std::pair<TDecimal, TDecimal>>> forintRows;  // rate -> base, VAT
  TDecimal netHuf, vatHuf, grossHuf;
  std::vector<std::string> lineRates;     // the rate column of the invoice lines
};

Paper Read(const std::string& text) {
  Paper paper;
  const QString all = QString::fromStdString(text);
  const QString a = kAmount;
  const QRegularExpression row("^\\s*(TAM|\\d+%)\\s+" + a + "\\s+" + a + "\\s+" + a + "(?!\\d| Ft)",
                               QRegularExpression::MultilineOption);
  for (auto it = row.globalMatch(all); it.hasNext();) {
    const auto m = it.next();
    paper.rows.push_back({m.captured(1).toStdString(), Amount(m.captured(2)), Amount(m.captured(3)), Amount(m.captured(4))});
  }
  const QRegularExpression forint("^\\s*(TAM|\\d+%)\\s+" + a + " Ft\\s+" + a + " Ft", QRegularExpression::MultilineOption);
  for (auto it = forint.globalMatch(all); it.hasNext();) {
    const auto m = it.next();
    paper.forintRows.push_back({m.captured(1).toStdString(), {Amount(m.captured(2)), Amount(m.captured(3))}});
  }
  const QRegularExpression line("^\\s*\\d+\\.\\s.*\\s(TAM|\\d+%)\\s+" + a + "\\s*$", QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(all); it.hasNext();) paper.lineRates.push_back(it.next().captured(1).toStdString());
  auto one = [&](const QString& pattern, TDecimal& into) {
    const auto m = QRegularExpression(pattern).match(all);
    if (m.hasMatch()) into = Amount(m.captured(1));
    return m.hasMatch();
  };
  EXPECT_TRUE(one("Összesen\\s+" + a + "\\s+" + a, paper.net));
  const auto total = QRegularExpression("Összesen\\s+" + a + "\\s+" + a + "\\s+" + a).match(all);
  if (total.hasMatch()) {
    paper.vat = Amount(total.captured(2));
    paper.gross = Amount(total.captured(3));
  }
  EXPECT_TRUE(one("(?:Nettó összesen|Net total)[^\\d-]*" + a, paper.netTotal));
  EXPECT_TRUE(one("(?:ÁFA összesen)[^\\d-]*" + a, paper.vatTotal));
  EXPECT_TRUE(one("(?:Fizetendő összesen|Fizetendő / Total / Gesamt):\\s+" + a, paper.payable));
  paper.roundingLine = one("Kerekítés:\\s+" + a + " Ft", paper.rounding);
  one("Bruttó összesen:\\s+" + a + " Ft", paper.grossBeforeRounding);
  one("Nettó / Net / Netto:\\s+" + a + " Ft", paper.netHuf);
  one("ÁFA / VAT / MwSt.:\\s+" + a + " Ft", paper.vatHuf);
  one("Bruttó / Gross / Brutto:\\s+" + a + " Ft", paper.grossHuf);
  return paper;
}

// A line typed into the entry form.
struct PrintedLine {
  const char* name;
  double quantity, price;
  int rate;
  const char* unit = "db";
};

class PrintedTotalsTest : public PrintingInvoiceTest {
 protected:
  void SetUp() override {
    PrintingInvoiceTest::SetUp();
    StartForms();
  }

  // Enters an invoice (by default of three rates, 5, 18 and 27 per cent, with decimal
  // quantities and prices) through the entry form, stores it with "Kész", prints it and reads
  // the PDF back; the printed pages stay in printed_, the PDF in pdf_, its text in text_.
  Paper EnterAndPrint(Teladasok& list, const std::string& payment, const char* exchangeRate,
                      const std::vector<PrintedLine>& rows = {
                          {"Szakkönyv", 2, 1234.50, 5}, {"Tej", 3, 333.33, 18}, {"Kávé", 1.5, 999.99, 27}}) {
    const std::string entryName = list.Side().Foreign ? "Tszamlaimp1_deviza" : "Tszamlaimp1";
    OnModal(entryName, [&](QDialog& form) {
      Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
      entry.table1->First();
      for (const auto& row : rows) {
        entry.table1->Edit();
        entry.table1->FieldByName("NEV")->SetAsString(row.name);
        entry.table1->FieldByName("MEGYSEG")->SetAsString(row.unit);
        entry.table1->FieldByName("KESZLET")->SetAsFloat(row.quantity);
        entry.table1->FieldByName("EGYSEGAR")->SetAsFloat(row.price);
        entry.table1->FieldByName("AFA")->SetAsInteger(row.rate);
        entry.table1->Post();
        entry.table1->Next();
      }
      list.table1->FieldByName("FIZMOD")->SetAsString(payment);
      if (exchangeRate) {
        list.table1->FieldByName("ARFOLYAM")->SetAsFloat(std::stod(exchangeRate));
        list.table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
      }
      Done(entry);
    });
    list.BitBtn2Click();
    pdf_ = (dir_ / (list.Side().Foreign ? "szamla_en.pdf" : "szamla.pdf")).string();
    list.PrintPrepared = [&](platform::TfrReport& report) {
      report.ExportToPdf(pdf_);
      printed_ = report.PreparedPages();
      overflows_ = report.Overflows();
    };
    list.BitBtn3Click();
    text_ = PdfLayoutText(pdf_);
    EXPECT_FALSE(text_.empty()) << "pdftotext could not read " << pdf_;
    return Read(text_);
  }

  // What holds on every printed invoice: the rows add up to the total row, the totals beside
  // it are the same, net + VAT = gross, and the payable is the gross plus the rounding.
  static void ExpectAddsUp(const Paper& p) {
    ASSERT_EQ(p.rows.size(), 3u);
    TDecimal net, vat;
    for (const Paper::Row& row : p.rows) {
      EXPECT_EQ(row.base + row.vat, row.gross) << row.rate;
      net += row.base;
      vat += row.vat;
    }
    EXPECT_EQ(net, p.net);
    EXPECT_EQ(vat, p.vat);
    EXPECT_EQ(p.net + p.vat, p.gross);
    EXPECT_EQ(p.netTotal, p.net);
    EXPECT_EQ(p.vatTotal, p.vat);
    if (p.roundingLine) {
      EXPECT_EQ(p.grossBeforeRounding, p.gross);
      EXPECT_EQ(p.gross + p.rounding, p.payable);
    } else {
      EXPECT_EQ(p.payable, p.gross);
    }
    EXPECT_EQ(p.lineRates, (std::vector<std::string>{"5%", "18%", "27%"}));
  }

  std::string pdf_, text_;
  platform::TfrPreparedPages printed_;
  std::vector<platform::TfrOverflow> overflows_;
};

TEST_F(PrintedTotalsTest, DomesticInvoiceWithThreeRatesAddsUpOnPaper) {
  struct Case {
    const char* payment;
    bool roundCash;
    bool rounded;
  } cases[] = {{"Készpénz", true, true}, {"Készpénz", false, false}, {"Átutalás", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payment) + (c.roundCash ? " LOGIKA4" : ""));
    app::SettingsCache.LOGIKA4 = c.roundCash;
    Teladasok list;
    const Paper p = EnterAndPrint(list, c.payment, nullptr);
    ExpectAddsUp(p);
    // Whole forints per rate: 2 469 -> 123 (123.45), 999.99 -> 1 000 -> 180, 1 499.985 -> 1 500 -> 405.
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0].rate, "5%");
    EXPECT_EQ(p.rows[0].vat, 123);
    EXPECT_EQ(p.rows[1].base, 1000);
    EXPECT_EQ(p.rows[2].base, 1500);
    EXPECT_EQ(p.gross, 5677);
    // The cash rounding only on a cash invoice with the setting on: 5 677 -> 5 675.
    EXPECT_EQ(p.roundingLine, c.rounded);
    EXPECT_EQ(p.payable, c.rounded ? 5675 : 5677);
    // The stored header holds the printed figures, the gross unrounded.
    dbf::TDbfTable& h = *list.table1;
    EXPECT_EQ(TDecimal::FromDouble(h.FieldByName("SZAMLFT")->AsFloat(), 2), p.net);
    EXPECT_EQ(TDecimal::FromDouble(h.FieldByName("AFA_ERTEK")->AsFloat(), 2), p.vat);
    EXPECT_EQ(TDecimal::FromDouble(h.FieldByName("MINDOSSZESEN")->AsFloat(), 2), p.gross);
  }
}

TEST_F(PrintedTotalsTest, ForeignInvoiceWithThreeRatesAddsUpInTheCurrencyAndInForints) {
  app::SettingsCache.LOGIKA4 = true;
  Teladasok list(app::ForeignInvoiceSide());
  const Paper p = EnterAndPrint(list, "Készpénz", "395.5");
  ExpectAddsUp(p);
  EXPECT_FALSE(p.roundingLine);  // a foreign-currency invoice is never cash-rounded
  // Cents per rate: 1 499.985 -> 1 499.99, its VAT 404.9973 -> 405.00.
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[2].base, TDecimal::Parse("1499.99"));
  EXPECT_EQ(p.gross, TDecimal::Parse("5677.43"));
  // Forints per rate from the cents at 395.5, whole forints, adding up the same way.
  ASSERT_EQ(p.forintRows.size(), 3u);
  TDecimal net, vat;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(p.rows[i].rate);
    EXPECT_EQ(p.forintRows[i].first, p.rows[i].rate);
    EXPECT_EQ(p.forintRows[i].second.first, (p.rows[i].base * TDecimal::Parse("395.5")).Rounded(0));
    EXPECT_EQ(p.forintRows[i].second.second, (p.rows[i].vat * TDecimal::Parse("395.5")).Rounded(0));
    net += p.forintRows[i].second.first;
    vat += p.forintRows[i].second.second;
  }
  EXPECT_EQ(p.forintRows[0].second.first, 976490);  // 976 489.5: the half goes up
  EXPECT_EQ(p.netHuf, net);
  EXPECT_EQ(p.vatHuf, vat);
  EXPECT_EQ(p.netHuf + p.vatHuf, p.grossHuf);
  EXPECT_EQ(p.grossHuf, 2245424);
}

// A line can be recomputed from the paper: its quantity and unit price print with the decimals
// they are stored with (a quantity without its trailing zeros), beside the value in cents.
TEST_F(PrintedTotalsTest, QuantitiesAndUnitPricesPrintWithTheirStoredDecimals) {
  const std::vector<PrintedLine> rows = {
      {"Tej", 0.333, 3, 18, "l"}, {"Csavar", 0.005, 1234.5678, 27}, {"Léc", 2, 1234.5, 5, "fm"}};
  // quantity, unit, unit price, value: one row of the paper.
  const char* printed[] = {"0,333\\s+l\\s+3,00\\s+1,00", "0,005\\s+db\\s+1 234,5678\\s+6,17",
                           "2\\s+fm\\s+1 234,50\\s+2 469,00"};
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "foreign" : "domestic");
    Teladasok list(foreign ? app::ForeignInvoiceSide() : app::DomesticInvoiceSide());
    EnterAndPrint(list, "Átutalás", foreign ? "395.5" : nullptr, rows);
    for (const char* row : printed)
      EXPECT_TRUE(QString::fromStdString(text_).contains(QRegularExpression(row))) << row << " in\n" << text_;
  }
}

// An invoice of 12 344 678 Ft with a seven-digit unit price of a line in "alkalom", printed
// and looked at as an image: every digit of every figure shows, where it belongs.
TEST_F(PrintedTotalsTest, InvoiceOfTwelveMillionForintsShowsEveryDigitOnThePrintedPage) {
  Teladasok list;
  // 9 720 219 + 27 % (2 624 459,13 -> 2 624 459) = 12 344 678.
  const Paper p = EnterAndPrint(list, "Átutalás", nullptr, {{"Tanácsadás", 1, 9720219, 27, "alkalom"}});
  EXPECT_EQ(p.payable, 12344678);
  ASSERT_EQ(printed_.size(), 1u);
  for (const char* figure : {"12 344 678,00 Ft", "9 720 219,00 Ft", "2 624 459,00 Ft", "alkalom", "9 720 219,00",
                             "12 344 678,13", "2 624 459,00", "12 344 678,00"})
    EXPECT_TRUE(printed_[0].Text().contains(QString::fromUtf8(figure))) << figure;
  EXPECT_TRUE(overflows_.empty());
  kv_test::ExpectTextsFitTheirBoxes(printed_, "szamla.lrf");
  kv_test::ExpectNoTextCutOnImage(printed_[0], "szamla.lrf");
  const std::string png = kv_test::ExpectPdfShowsEveryFigure(pdf_, 0, printed_[0], "szamla.pdf");
  if (!png.empty())
    fs::copy_file(png, fs::path(kv_test::ArtefactDir().toStdString()) / "szamla_12344678.png",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace invoice_test
