// The six templates prepared from small tables: their display lists and their PDFs.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/report/fr_report.h"
#include "tests/platform/report/invoice_data.h"

namespace platform {
namespace {

using namespace report_test;

// Joins every prepared page's text with newlines, so one substring search covers the whole report
// and a page break reads like any other line break.
QString AllText(const TfrPreparedPages& pages) {
  QStringList out;
  for (const auto& p : pages) out << p.Text();
  return out.join('\n');
}

// Each fragment is converted from UTF-8 because the literals hold accented text. EXPECT rather
// than ASSERT keeps the loop going, so one run reports every missing fragment, each tagged with
// `where` to name the template.
void ExpectTexts(const QString& text, std::initializer_list<const char*> expected, const char* where) {
  for (const char* e : expected) EXPECT_TRUE(text.contains(QString::fromUtf8(e))) << where << ": missing \"" << e << "\"";
}

// Writes the prepared report to PDF and checks that pdftotext reads the texts back.
void ExpectPdfTexts(TfrReport& report, const std::string& pdfName, std::initializer_list<const char*> expected) {
  // The PDF is written into a temporary directory made for this call, under the caller's file
  // name.
  TempDir dir;
  const std::string pdf = dir.File(pdfName);
  report.ExportToPdf(pdf);
  KeepArtifact(pdf);
  const std::string text = PdfText(pdf);
  // In a void helper, ASSERT returns from the helper only. An unreadable or empty PDF therefore
  // gives one failure here, not one failure per expected text.
  ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
  // The search runs byte by byte on the std::string that PdfText returns, so the UTF-8 literals
  // are compared as they stand, with no QString conversion as in ExpectTexts.
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << pdfName << ": missing \"" << e << "\" in\n" << text;
}

// gtest builds a new fixture for each test, so each test starts from an empty report_. SetUp calls
// EnsureApplication before any report or dataset work.
class InvoiceTemplate : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApplication(); }

  // Two headers, the second current; the line dataset holds the current invoice's lines, as
  // the detail table does.
  void Prepare(const std::string& templateName, const std::vector<InvoiceLine>& lines, bool foreign,
               const std::string& title, double rounding = 0) {
    // Delegates to PrepareInto with the fixture's own report, so the datasets and the report live
    // exactly as long as the test.
    PrepareInto(report_, templateName, lines, foreign, title, rounding);
  }
  // As Prepare, into a report of the caller's that must go before the next Prepare.
  void PrepareInto(TfrReport& report, const std::string& templateName, const std::vector<InvoiceLine>& lines,
                   bool foreign, const std::string& title, double rounding = 0) {
    // The extra header copies the current one but carries another number and buyer. It is placed
    // first, and Go(1) on the next lines makes the second row current, so a template that printed
    // the wrong row would show 2010-00041.
    VectorDataset::Row other = HeaderRow(lines, foreign);
    other["KOD"] = T("2010-00041");
    other["AVNEV1"] = T("Másik Vevő Zrt.");
    // Assigning a new make_unique frees the previous datasets, yet a report prepared earlier still
    // holds the raw pointers it was given. That is why a caller's report must be finished before
    // the next Prepare.
    headers_ = std::make_unique<VectorDataset>("frDBDataSet1", std::vector<VectorDataset::Row>{other, HeaderRow(lines, foreign)});
    headers_->Go(1);
    lines_ = std::make_unique<VectorDataset>("frDBDataSet2", LineRows(lines));
    system_ = std::make_unique<VectorDataset>("System", std::vector<VectorDataset::Row>{SettingsRow()});
    params_ = std::make_unique<VectorDataset>("ptabla", std::vector<VectorDataset::Row>{PrintParameterRow(title)});
    // The summary is computed from the same lines, currency flag and rounding as the datasets, so
    // the totals printed by the template agree with the line rows.
    summary_ = std::make_unique<InvoiceSummary>(lines, foreign, rounding);
    // The template is loaded first. Datasets, then the summary, are attached to the loaded report,
    // and only then does PrepareReport build the pages that PreparedPages and ExportToPdf read.
    report.LoadFromFile(TemplatePath(templateName).string());
    for (TfrDataset* ds : std::initializer_list<TfrDataset*>{headers_.get(), lines_.get(), system_.get(), params_.get()})
      report.AddDataSet(ds);
    summary_->AddTo(report);
    report.PrepareReport();
  }

  TfrReport report_;
  // Kept as fixture members so they outlive PrepareReport and stay valid for later PreparedPages
  // and ExportToPdf calls on report_.
  std::unique_ptr<VectorDataset> headers_, lines_, system_, params_;
  std::unique_ptr<InvoiceSummary> summary_;
};

TEST_F(InvoiceTemplate, DomesticInvoiceShowsHeaderLinesVatSummaryAndNotes) {
  Prepare("szamla.lrf", SampleLines(), false, "Számla");
  const TfrPreparedPages& pages = report_.PreparedPages();
  // Asserting a single page first makes the later pages[0] access valid and stops the test before
  // the text checks if the layout overflowed.
  ASSERT_EQ(pages.size(), 1u);
  const QString text = AllText(pages);
  ExpectTexts(text,
              {"Számla", "Sorszám: 2010-00042", " Eredeti példány.", "Készült 2 példányban.",
               // issuer from the settings table, buyer from the current header
               "Kelvaran Árvíztűrő Bt.", "1111 Budapest, Szőlő utca 5.", "Adószám: 87654321-1-41",
               "Bankszámla: 11773016-11111018", "Őrségi Fűrészáru Kft.", "9941 Őriszentpéter, Fő utca 12.",
               "Adószám: 12345678-2-18", "Átutalás", "2010.03.15", "2010.03.23",
               // lines: quantity, unit price, net value, rate and gross value
               "1.", "Gyalult lucfenyő léc", "46 260,00", "57 825,00", "12,5", "8 990,00", "112 375,00", "25%", " 5%",
               "18%", "TAM", "6.",
               // per-rate VAT summary in whole forints, and the totals it adds up to
               "173 635,00", "43 409,00", "217 044,00", "9 000,00", "450,00", "9 450,00", "2 880,00", "518,00",
               "3 398,00", "10 000,00", "Nettó összesen:", "195 515,00 Ft", "44 377,00 Ft", "239 892,00 Ft",
               "Megjegyzés: A szállítás az ár része.", "Késedelmes fizetés esetén a törvényes kamatot számítjuk fel.",
               "Köszönjük, hogy minket választott!", "Kiállító: Kiss Ödön", "1. oldal / 1"},
              "szamla.lrf");
  EXPECT_FALSE(text.contains("2010-00041"));      // only the current header
  EXPECT_FALSE(text.contains("Eredeti bizonylat"));  // empty reference hidden
  // Exactly one occurrence: the delivery fee line must be printed once, not repeated or missing.
  EXPECT_EQ(text.count("Szállítási díj"), 1);
  // The name may be split across lines inside its column, so newlines become spaces before
  // searching for the whole name.
  EXPECT_TRUE(QString(text).replace('\n', ' ').contains("Gyalult lucfenyő léc 24×48 mm"));
  // The long article name wraps inside its column instead of running over the numbers.
  bool wrapped = false;
  // Items are a variant. Only text items are inspected, and the check passes when a text item
  // beginning with the parquet article's name holds more than one line.
  for (const auto& item : pages[0].items)
    if (const auto* t = std::get_if<TfrTextItem>(&item))
      if (t->lines.size() > 1 && t->lines[0].startsWith("Tölgy parketta")) wrapped = true;
  EXPECT_TRUE(wrapped);

  ExpectPdfTexts(report_, "szamla.pdf",
                 {"Számla", "Kelvaran Árvíztűrő Bt.", "Őrségi Fűrészáru Kft.", "Őriszentpéter", "Gyalult lucfenyő léc",
                  "239 892,00 Ft", "Kiállító: Kiss Ödön", "Eredeti példány.", "ÁFA összesítő", "Fizetendő összesen:"});
}

// 1 233 Ft in cash: rounded to 1 235 Ft with the rounding lines; without it no such lines.
void ExpectCashRounding(const TfrPreparedPage& page, double rounding) {
  // Worked numbers: one coffee at 971 net and 27 per cent gives 262,17, printed as 262. The gross
  // is 971 + 262 = 1 233, and a rounding of 2 raises the payable to 1 235.
  const QString text = page.Text();
  EXPECT_TRUE(text.contains("971,00 Ft") && text.contains("262,00 Ft"));  // net and VAT
  // The gross and rounding labels sit in one text item, one per line, so the newline between them
  // is only there when the rounding lines are printed.
  EXPECT_EQ(text.contains("Bruttó összesen:\nKerekítés:"), rounding != 0);
  EXPECT_EQ(text.contains("1 233,00 Ft\n2,00 Ft"), rounding != 0);
  EXPECT_TRUE(text.contains(rounding != 0 ? "1 235,00 Ft" : "1 233,00 Ft"));
  // The payable's box sits below the rounding lines, never on them.
  const TfrTextItem* payable = nullptr;
  const TfrTextItem* roundingLines = nullptr;
  for (const auto& item : page.items)
    if (const auto* t = std::get_if<TfrTextItem>(&item)) {
      // join("") compares an item's lines without separators. The rounding labels' item therefore
      // reads as the two labels run together.
      if (t->lines.join("") == "Fizetendő összesen:") payable = t;
      if (t->lines.join("") == "Bruttó összesen:Kerekítés:") roundingLines = t;
    }
  // ASSERT guards the dereference of payable below. roundingLines may legitimately be null when no
  // rounding is applied.
  ASSERT_TRUE(payable);
  EXPECT_EQ(roundingLines != nullptr, rounding != 0);
  if (roundingLines) {
    // The 1e-6 allows the payable's top to coincide with the rounding item's bottom despite
    // floating-point error. Overlap is what fails.
    EXPECT_GE(payable->box.top() + 1e-6, roundingLines->box.bottom());
  }
}

TEST_F(InvoiceTemplate, CashRoundingStandsBetweenTheGrossAndThePayable) {
  // The fields are name, code, unit, quantity, unit price and VAT rate. The last Prepare argument,
  // 2, is the cash rounding.
  Prepare("szamla.lrf", {{"Kávé", "0901", "db", 1, 971, 27}}, false, "Számla", 2);
  ExpectCashRounding(report_.PreparedPages().at(0), 2);
  ExpectPdfTexts(report_, "szamla_kerekites.pdf", {"Bruttó összesen:", "Kerekítés:", "2,00 Ft", "1 235,00 Ft"});
}

TEST_F(InvoiceTemplate, WithoutCashRoundingThereIsNoRoundingLine) {
  Prepare("szamla.lrf", {{"Kávé", "0901", "db", 1, 971, 27}}, false, "Számla", 0);
  ExpectCashRounding(report_.PreparedPages().at(0), 0);
}

TEST_F(InvoiceTemplate, LongInvoiceFlowsOntoMorePagesWithTheHeaderRepeated) {
  std::vector<InvoiceLine> lines;
  // Line i has quantity i at 12,50, so the article names are distinct and the last line's net
  // value is 120 × 12,50 = 1 500,00.
  for (int i = 1; i <= 120; ++i) lines.push_back({"Csavar M" + std::to_string(i), "7318", "db", 1.0 * i, 12.5, 25});
  Prepare("szamla.lrf", lines, false, "Számla");
  const TfrPreparedPages& pages = report_.PreparedPages();
  ASSERT_GE(pages.size(), 2u);
  const int count = static_cast<int>(pages.size());
  int linesSeen = 0;
  for (int p = 0; p < count; ++p) {
    const QString text = pages[static_cast<size_t>(p)].Text();
    ExpectTexts(text, {"Megnevezés", "Egységár", "Bruttó érték"}, "page header");
    // Each page's footer must carry the final page count, e.g. "2. oldal / 3" on the second of
    // three.
    EXPECT_TRUE(text.contains(QString("%1. oldal / %2").arg(p + 1).arg(count))) << p;
    EXPECT_EQ(text.contains("Sorszám:"), p == 0) << p;           // the title only on the first page
    EXPECT_EQ(text.contains("Fizetendő összesen:"), p == count - 1) << p;
    // Counting names that stand alone on a line, summed over all pages, must give exactly 120. A
    // line lost or duplicated at a page break changes the total.
    linesSeen += static_cast<int>(text.count(QRegularExpression("^Csavar M\\d+$", QRegularExpression::MultilineOption)));
  }
  EXPECT_EQ(linesSeen, 120);
  // The newline keeps "Csavar M1" from matching M10 to M19 or M100 and above.
  EXPECT_TRUE(pages[0].Text().contains("Csavar M1\n"));
  EXPECT_FALSE(pages[0].Text().contains("Csavar M120"));
  EXPECT_TRUE(pages[1].Text().contains("Csavar M")) << "page 2 carries lines";
  EXPECT_TRUE(pages.back().Text().contains("120."));
  EXPECT_TRUE(pages.back().Text().contains("1 500,00"));  // 120 x 12,50
  // The trailing space serves the same purpose as the newline above: it rules out M10 and the
  // other longer numbers.
  ExpectPdfTexts(report_, "szamla_120.pdf", {"Csavar M1 ", "Csavar M120", "Fizetendő összesen:", "2. oldal /"});
}

// The line table's head stands on a page exactly when lines do: whatever the number of lines,
// a page that holds only the totals (the summary pushed over) carries no head without lines.
TEST_F(InvoiceTemplate, TheLineTableHeadStandsOnlyAboveLines) {
  // Sweeping 30 to 110 lines moves the page breaks through every position, including the case
  // where only the totals spill onto a new page.
  for (const char* name : {"szamla.lrf", "szamla_en.lrf"}) {
    int summaryAlone = 0;
    for (int count = 30; count <= 110; ++count) {
      std::vector<InvoiceLine> lines;
      for (int i = 1; i <= count; ++i)
        lines.push_back({"Csavar M" + std::to_string(i), "7318", "db", 1.0 * i, 12.5, 25});
      // A fresh report for each count, declared in the loop, so it is finished before the next
      // PrepareInto replaces the datasets it points to.
      TfrReport report;
      // The English template is prepared as a foreign-currency invoice, and the Hungarian one as
      // domestic.
      PrepareInto(report, name, lines, std::string(name) == "szamla_en.lrf", "Számla");
      const TfrPreparedPages& pages = report.PreparedPages();
      for (size_t p = 0; p < pages.size(); ++p) {
        const QString text = pages[p].Text();
        const bool hasLines = text.contains(QRegularExpression("^Csavar M\\d+$", QRegularExpression::MultilineOption));
        EXPECT_EQ(text.contains("Megnevezés"), hasLines) << name << ", " << count << " lines, page " << p + 1;
        if (!hasLines) ++summaryAlone;
      }
    }
    // Guards the sweep itself: if no count left a page without lines, the head check above would
    // never have faced the case it is meant for.
    EXPECT_GT(summaryAlone, 0) << name << ": no line count left the totals alone on a page";
  }
}

TEST_F(InvoiceTemplate, ForeignCurrencyInvoiceAddsCurrencyAndEnglishGermanTexts) {
  Prepare("szamla_en.lrf", SampleLines(), true, "Számla/Invoice");
  const QString text = AllText(report_.PreparedPages());
  // Worked number: 43 408,75 × 270,50 = 11 742 066,875, and 173 635 × 270,50 = 46 968 267,5. These
  // round to the whole forints 11 742 067 and 46 968 268, and 52 886 808 + 12 004 019 gives the 64
  // 890 827 total.
  ExpectTexts(text,
              {"Számla/Invoice", "Sorszám / Number / Nummer: 2010-00042", "Eladó / Seller / Verkäufer",
               "Vevő / Buyer / Käufer", "Müller Holzhandel GmbH", "A-8010 Graz, Straßgang 5", "EUR · 270,50 Ft",
               "Nyelv / Language / Sprache: Angol", "IBAN: HU42 1177 3016 1111 1018 0000 0000", "SWIFT/BIC: OTPVHUHB",
               "EU adószám / EU VAT No. / USt-IdNr.: HU87654321", "Description", "Bezeichnung", "195 515,00 EUR",
               "43 408,75", "239 892,15 EUR",  // VAT in cents
               // forints per rate from the cents, whole forints: 173 635 and 43 408,75 at 25 per cent
               "46 968 268 Ft", "11 742 067 Ft",
               "52 886 808 Ft",  // the rates' forint bases added up
               "12 004 019 Ft",  // 11 742 067 + 121 725 + 140 227: the rates' forint VAT added up
               "64 890 827 Ft",
               "VAT summary", "Oldal / Page / Seite 1 / 1"},
              "szamla_en.lrf");
  ExpectPdfTexts(report_, "szamla_en.pdf",
                 {"Számla/Invoice", "Verkäufer", "Müller Holzhandel GmbH", "Straßgang 5", "Kelvaran Árvíztűrő Bt.",
                  "239 892,15 EUR"});
}

// Three headers whose amounts scale with the index: net 10 000, 20 000 and 30 000, totalling 60
// 000; VAT and gross scale the same way. Only the second is paid, in cash, with a completion date.
// unpaidOnly drops it, leaving net 40 000, VAT 10 000 and gross 50 000.
std::vector<VectorDataset::Row> InvoiceHeaders(bool unpaidOnly) {
  std::vector<VectorDataset::Row> rows;
  const char* names[] = {"Őrségi Fűrészáru Kft.", "Bükki Üveggyár Zrt.", "Kőszegi Ácsműhely Bt."};
  for (int i = 0; i < 3; ++i) {
    const bool paid = i == 1;
    if (unpaidOnly && paid) continue;
    auto row = HeaderRow(SampleLines(), false);
    row["KOD"] = T("2010-0000" + std::to_string(i + 1));
    row["AVNEV1"] = T(names[i]);
    row["SZAMLFT"] = N(10000.0 * (i + 1));
    row["AFA_ERTEK"] = N(2500.0 * (i + 1));
    row["MINDOSSZESEN"] = N(12500.0 * (i + 1));
    row["FIZMOD"] = T(paid ? "Készpénz" : "Átutalás");
    // Unpaid rows carry an empty completion date.
    row["STELJESITVE"] = T(paid ? "2010.03.15" : "");
    rows.push_back(row);
  }
  return rows;
}

TEST(ListTemplates, IssuedAndUnpaidInvoiceListsTotalTheirRows) {
  EnsureApplication();
  // absent is null when nothing must be missing from the list.
  struct Case { const char* file; bool unpaid; std::initializer_list<const char*> texts; const char* absent; };
  const Case cases[] = {
      {"szamlak.lrf", false,
       {"Kiállított számlák", "Kelvaran Árvíztűrő Bt.", "Számlaszám", "Vevő neve", "2010-00001", "2010-00002",
        "2010-00003", "Bükki Üveggyár Zrt.", "Készpénz", "2010.03.15", "10 000,00", "37 500,00",
        "Összesen: 3 számla", "60 000,00", "15 000,00", "75 000,00", "1. oldal / 1"},
       nullptr},
      {"szamlak_fizetetlen.lrf", true,
       {"Kifizetetlen számlák", "2010-00001", "2010-00003", "Kőszegi Ácsműhely Bt.", "Összesen: 2 számla",
        "40 000,00", "10 000,00", "50 000,00"},
       "2010-00002"},
  };
  for (const Case& c : cases) {
    // The datasets are declared before the report, so they are destroyed after it and the report's
    // pointers stay valid for its whole life.
    VectorDataset headers("frDBDataSet1", InvoiceHeaders(c.unpaid));
    VectorDataset system("System", {SettingsRow()});
    TfrReport report;
    report.LoadFromFile(TemplatePath(c.file).string());
    report.AddDataSet(&headers);
    report.AddDataSet(&system);
    report.PrepareReport();
    const QString text = AllText(report.PreparedPages());
    ExpectTexts(text, c.texts, c.file);
    if (c.absent) {
      EXPECT_FALSE(text.contains(c.absent)) << c.file;
    }
    // Both lists contain the first and third buyers, so the same PDF texts fit both cases.
    ExpectPdfTexts(report, std::string(c.file) + ".pdf", {"Kőszegi Ácsműhely Bt.", "Őrségi Fűrészáru Kft.", "számla"});
  }
}

TEST(ListTemplates, ArticleAndClassificationListsShowEveryRecord) {
  EnsureApplication();
  // Gross unit price = price / 100 × (100 + rate). For example, 1016 at 25 gives 1 270, and
  // 12000,5 at 5 gives 12 600,525, shown as 12 600,53. The rate is parsed from its text with atoi.
  auto article = [](const char* kod, const char* nev, const char* me, const char* afa, double ar) {
    return VectorDataset::Row{{"KOD", T(kod)}, {"NEV", T(nev)}, {"MEGYSEG", T(me)}, {"AFA", T(afa)},
                              {"ITJSZTJ", T("7317")}, {"VONALKOD", T("5991234567890")}, {"ELADAR", N(ar)},
                              {"brutto_egysegar", N(ar / 100 * (100 + std::atoi(afa)))}};
  };
  VectorDataset articles("frDBDataSet1", {article("A0001", "Szög 50 mm, horganyzott", "kg", "25", 1016),
                                          article("A0002", "Űrtartalommérő edény", "db", "18", 2500),
                                          article("S0001", "Kiszállás díja", "alk", "5", 12000.5)});
  TfrReport report;
  report.AddVariable("soka");  // the article list names this variable before loading
  report.LoadFromFile(TemplatePath("raklistakod.lrf").string());
  report.AddDataSet(&articles);
  report.PrepareReport();
  ExpectTexts(AllText(report.PreparedPages()),
              {"Számlatétel szótár", "Kód", "Megnevezés", "Bruttó ár", "A0001", "Szög 50 mm, horganyzott", "kg", "25",
               "1 016,00", "1 270,00", "Űrtartalommérő edény", "2 950,00", "12 000,50", "12 600,53",
               "Összesen: 3 cikk", "1. oldal / 1"},
              "raklistakod.lrf");
  ExpectPdfTexts(report, "raklistakod.pdf", {"Számlatétel szótár", "Űrtartalommérő edény", "12 600,53"});

  // The classification list needs only code and name columns.
  VectorDataset codes("frDBDataSet1", {{{"KOD", T("4407")}, {"NEV", T("Fűrészáru, hosszában fűrészelt")}},
                                       {{"KOD", T("2201 10")}, {"NEV", T("Ásványvíz és szénsavas víz")}}});
  // A separate report for the second template, so nothing from the article list carries over.
  TfrReport vtsz;
  vtsz.LoadFromFile(TemplatePath("vtszlista.lrf").string());
  vtsz.AddDataSet(&codes);
  vtsz.PrepareReport();
  ExpectTexts(AllText(vtsz.PreparedPages()),
              {"VTSZ számok listája", "Azonosító", "Megnevezése", "4407", "Fűrészáru, hosszában fűrészelt", "2201 10",
               "Ásványvíz és szénsavas víz", "Összesen: 2 VTSZ szám"},
              "vtszlista.lrf");
  ExpectPdfTexts(vtsz, "vtszlista.pdf", {"VTSZ számok listája", "Fűrészáru, hosszában fűrészelt", "Ásványvíz"});
}

}  // namespace
}  // namespace platform
