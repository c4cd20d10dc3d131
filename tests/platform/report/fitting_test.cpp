// No character of a printed or previewed text is cut by its box: the layout engine fits every
// text, and the six templates hold the widest values their fields can, checked on the display
// list and on the pages drawn as images.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/report/fr_report.h"
#include "platform/report/layout_engine.h"
#include "tests/platform/report/invoice_data.h"
#include "tests/support/report_page_check.h"

namespace platform {
namespace {

using namespace report_test;

const TfrTextItem* TextShowing(const TfrPreparedPage& page, const QString& text) {
  for (const auto& item : page.items)
    if (const auto* t = std::get_if<TfrTextItem>(&item))
      if (t->lines.join("").contains(text)) return t;
  return nullptr;
}

std::string Listed(const std::vector<TfrOverflow>& overflows) {
  std::string out;
  for (const TfrOverflow& o : overflows)
    out += "\n  page " + std::to_string(o.page) + ": \"" + o.text + "\" takes " + std::to_string(o.width) + " mm of " +
           std::to_string(o.room) + " mm";
  return out;
}

TEST(TextFitting, TextsShrinkEndInAnEllipsisOrWrapButAreNeverCut) {
  EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="title" height="60">
    <text x="0" y="0" width="30" height="7" fontSize="11" bold="true" align="right" frame="all">[d."OSSZEG" #,##0.00] Ft</text>
    <text x="40" y="0" width="60" height="7" fontSize="11" bold="true" align="right">[d."OSSZEG" #,##0.00] Ft</text>
    <text x="0" y="10" width="12" height="5" align="right">[d."OSSZEG" #,##0.00]</text>
    <text x="40" y="10" width="30" height="5" fontSize="10" ellipsis="true">[d."NEV"]</text>
    <text x="80" y="10" width="10" height="5" wrap="true" shrink="true">[d."ME"]</text>
    <text x="100" y="10" width="10" height="5" wrap="true" shrink="true">[d."HOSSZU_ME"]</text>
    <text x="0" y="30" width="60" height="4">Első sor
Második sor
Harmadik sor</text>
    <text x="0" y="40" width="60" height="5">Lent</text>
  </band>
</report>)",
                                      "illesztes.lrf");
  VectorDataset data("d", {{{"OSSZEG", N(12344678)},
                            {"NEV", T("Kelvaran Árvíztűrő Tükörfúrógép Kereskedelmi és Szolgáltató Bt.")},
                            {"ME", T("alkalom")},
                            {"HOSSZU_ME", T("WWWWWWWWWWWWWWWWWWWW")}}});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&data);
  const TfrPreparedPages pages = engine.Prepare();
  ASSERT_EQ(pages.size(), 1u);
  const TfrPreparedPage& page = pages[0];
  kv_test::ExpectTextsFitTheirBoxes(pages, "illesztes.lrf");
  kv_test::ExpectNoTextCutOnImage(page, "illesztes.lrf");

  // The figure in a narrow box shrinks, whole, and keeps its size where it has room.
  std::vector<const TfrTextItem*> payable;
  for (const auto& item : page.items)
    if (const auto* text = std::get_if<TfrTextItem>(&item))
      if (text->lines == QStringList{"12 344 678,00 Ft"}) payable.push_back(text);
  ASSERT_EQ(payable.size(), 2u);
  EXPECT_LT(payable[0]->font.pointSizeF(), 11);
  EXPECT_GE(payable[0]->font.pointSizeF(), kMinFontSize);
  EXPECT_TRUE(payable[0]->font.bold());
  EXPECT_EQ(payable[1]->font.pointSizeF(), 11);

  // Too wide even at the smallest size: the figure wraps whole, and that is reported.
  const TfrTextItem* wrapped = nullptr;
  for (const auto& item : page.items)
    if (const auto* text = std::get_if<TfrTextItem>(&item))
      if (text->box.width() == 12) wrapped = text;
  ASSERT_TRUE(wrapped);
  EXPECT_GT(wrapped->lines.size(), 1);
  EXPECT_EQ(wrapped->lines.join("").remove(' '), "12344678,00");  // broken at blanks, then between digits
  ASSERT_EQ(engine.Overflows().size(), 1u) << Listed(engine.Overflows());
  EXPECT_EQ(engine.Overflows()[0].text, "12 344 678,00");
  EXPECT_EQ(engine.Overflows()[0].page, 1);
  EXPECT_GT(engine.Overflows()[0].width, engine.Overflows()[0].room);

  // A name ends visibly in "…" at the smallest size.
  const TfrTextItem* name = TextShowing(page, "Kelvaran");
  ASSERT_TRUE(name);
  ASSERT_EQ(name->lines.size(), 1);
  EXPECT_TRUE(name->lines[0].endsWith(QChar(0x2026))) << name->lines[0].toStdString();
  EXPECT_EQ(name->font.pointSizeF(), kMinFontSize);

  // A unit shrinks onto its one line when it can, and wraps at its own size when it cannot.
  const TfrTextItem* unit = TextShowing(page, "alkalom");
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->lines, QStringList{"alkalom"});
  EXPECT_LT(unit->font.pointSizeF(), 9);
  const TfrTextItem* longUnit = TextShowing(page, "WW");
  ASSERT_TRUE(longUnit);
  EXPECT_EQ(longUnit->lines.join(""), "WWWWWWWWWWWWWWWWWWWW");
  EXPECT_EQ(longUnit->font.pointSizeF(), 9);

  // Three lines in a box one line high: the box grows to hold them and pushes what is below.
  const TfrTextItem* three = TextShowing(page, "Első sor");
  const TfrTextItem* below = TextShowing(page, "Lent");
  ASSERT_TRUE(three && below);
  EXPECT_GT(three->box.height(), 3 * three->lineHeight);
  EXPECT_GE(below->box.top() + 1e-6, three->box.bottom());
}

// ---- The six templates at the widest values of their fields ----------------------------

std::string Wide(size_t bytes) { return std::string(bytes, 'W'); }

// A long memo: words, and one that is longer than any line.
std::string WideNote() {
  std::string note;
  for (int i = 0; i < 20; ++i) note += "Megjegyzés WWWWWWWW ";
  return note + Wide(150);
}

// The figures of these invoices: the unit price and the quantity at the width and decimals
// of their fields (N 18,8: seventeen digits, or a minus sign and sixteen), the line values,
// bases, VAT and gross at the largest an invoice stores (999 999 999,99; negative down to
// -99 999 999,99), a gross of a line at 27 per cent of that, a cash payable rounded up to
// 1 000 000 000, and forint equivalents up to fifteen digits (the whole forints a double
// carries exactly).
constexpr double kWidestPrice = 123456789.12345678, kNegativePrice = -99999999.99999999;
constexpr double kWidestAmount = 999999999.99, kNegativeAmount = -99999999.99;
constexpr double kWidestForints = 999999999999999, kNegativeForints = -99999999999999;

std::vector<VectorDataset::Row> WidestLines() {
  std::vector<VectorDataset::Row> rows;
  for (bool negative : {false, true})
    rows.push_back({{"KOD", T(Wide(10))},
                    {"NEV", T(Wide(50))},
                    {"ITJ", T(Wide(20))},
                    {"MEGYSEG", T(Wide(20))},
                    {"KESZLET", N(negative ? kNegativePrice : kWidestPrice)},
                    {"EGYSEGAR", N(negative ? kNegativePrice : kWidestPrice)},
                    {"AFA", N(100)},
                    {"ertek", N(negative ? kNegativeAmount : kWidestAmount)},
                    {"brutto_ertek", N(negative ? kNegativeAmount * 1.27 : kWidestAmount * 1.27)},
                    {"cafa", T("100%")}});
  return rows;
}

VectorDataset::Row WidestHeader() {
  VectorDataset::Row row;
  for (const auto& [field, bytes] : std::vector<std::pair<const char*, size_t>>{{"KOD", 10},
                                                                                {"AVKOD", 5},
                                                                                {"AVNEV1", 50},
                                                                                {"AVNEV2", 50},
                                                                                {"AVIRSZAM", 6},
                                                                                {"AVVAROS", 30},
                                                                                {"AVCIM", 50},
                                                                                {"AVADOSZAM", 20},
                                                                                {"FIZMOD", 20},
                                                                                {"DATUM", 12},
                                                                                {"TELJ_DAT", 12},
                                                                                {"FIZ_HAT", 12},
                                                                                {"RENDMOD", 20},
                                                                                {"STELJESITVE", 12},
                                                                                {"BANK", 50},
                                                                                {"NYELV", 20},
                                                                                {"DEVIZAKOD", 6},
                                                                                {"LEZARVA", 1}})
    row[field] = T(Wide(bytes));
  row["MEGJEGYZES"] = T(WideNote());
  row["ARFOLYAM"] = N(kWidestPrice);
  for (const char* field :
       {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "brutto_ertek", "ALAP0", "ALAP5", "ALAP18", "ALAP25"})
    row[field] = N(kWidestAmount);
  row["POTL_FT"] = N(0);
  return row;
}

VectorDataset::Row WidestSettings() {
  VectorDataset::Row row;
  for (const auto& [field, bytes] : std::vector<std::pair<const char*, size_t>>{{"TULAJDONOS", 50},
                                                                                {"TULAJDON1", 50},
                                                                                {"IRSZAM", 6},
                                                                                {"VAROS", 20},
                                                                                {"CIM", 40},
                                                                                {"ADOSZAM", 13},
                                                                                {"BANK", 40},
                                                                                {"TELEFON", 40},
                                                                                {"EMAIL", 40},
                                                                                {"ALAIRAS", 40},
                                                                                {"EUADOSZAM", 13},
                                                                                {"IBAN_CODE", 40},
                                                                                {"SWIFTKOD", 40}})
    row[field] = T(Wide(bytes));
  return row;
}

// The print parameters are the program's own texts, the notes the user's (180 bytes).
VectorDataset::Row WidestPrintParameters() {
  return {{"SOR1", T("99999999. hiteles másolat.")},
          {"SOR2", T(WideNote().substr(0, 180))},
          {"SOR3", T("")},
          {"SOR4", T(Wide(180))},
          {"SOR5", T("Nyomtatási kép")},
          {"SOR6", T("Készült 9999 példányban.")}};
}

std::vector<VectorDataset::Row> WidestVatRows() {
  std::vector<VectorDataset::Row> rows;
  for (double amount : {kWidestAmount, kNegativeAmount})
    rows.push_back({{"KULCS", T("100%")},
                    {"NETTO", N(amount)},
                    {"AFA", N(amount)},
                    {"BRUTTO", N(amount)},
                    {"NETTO_FT", N(amount < 0 ? kNegativeForints : kWidestForints)},
                    {"AFA_FT", N(amount < 0 ? kNegativeForints : kWidestForints)},
                    {"BRUTTO_FT", N(amount < 0 ? kNegativeForints : kWidestForints)}});
  return rows;
}

VectorDataset::Row WidestTotals() {
  return {{"NETTO", N(kWidestAmount)},     {"AFA", N(kWidestAmount)},       {"BRUTTO", N(kWidestAmount)},
          {"FIZETENDO", N(1000000000)},    {"NETTO_FT", N(kWidestForints)}, {"AFA_FT", N(kWidestForints)},
          {"BRUTTO_FT", N(kWidestForints)}};
}

struct WidestCase {
  const char* file;
  std::vector<const char*> figures;  // printed whole somewhere on the pages
  const char* pattern = nullptr;     // and a line of the pages that matches this
};

// Lays the template out with the widest values of its fields and checks that no text is wider
// than its box, that the figures print whole and that no text is cut on the drawn pages.
void ExpectFitsAtItsWidest(const WidestCase& c) {
  EnsureApplication();
  SCOPED_TRACE(c.file);
  const std::string file = c.file;
  std::vector<std::unique_ptr<VectorDataset>> data;
  auto add = [&](const char* name, std::vector<VectorDataset::Row> rows) {
    data.push_back(std::make_unique<VectorDataset>(name, std::move(rows)));
  };
  if (file == "szamla.lrf" || file == "szamla_en.lrf") {
    add("frDBDataSet1", {WidestHeader()});
    add("frDBDataSet2", WidestLines());
    add("System", {WidestSettings()});
    add("ptabla", {WidestPrintParameters()});
    add("frAfaOsszesito", WidestVatRows());
    add("frOsszesen", {WidestTotals()});
    add("frKerekites", {{{"KEREKITES", N(-2)}}});
  } else if (file == "szamlak.lrf" || file == "szamlak_fizetetlen.lrf") {
    // As many invoices as one number sequence holds (99 999), at the largest an invoice
    // stores: the sums are the widest figures. The first invoice has the widest texts, the
    // last the widest negative figures; the ones between only their figures.
    VectorDataset::Row negative = WidestHeader(), figuresOnly = WidestHeader();
    for (const char* field : {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN"}) negative[field] = N(kNegativeAmount);
    figuresOnly.clear();  // only what the lists show, so that walking them stays quick
    for (const char* field : {"KOD", "DATUM", "TELJ_DAT", "FIZ_HAT", "AVKOD", "AVNEV1", "FIZMOD", "STELJESITVE"})
      figuresOnly[field] = T("");
    for (const char* field : {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN"}) figuresOnly[field] = N(kWidestAmount);
    std::vector<VectorDataset::Row> rows(99999, figuresOnly);
    rows.front() = WidestHeader();
    rows.back() = negative;
    add("frDBDataSet1", std::move(rows));
    add("System", {WidestSettings()});
  } else if (file == "raklistakod.lrf") {
    // Article prices are N 18,2; the list's gross price is a currency field (at most
    // 922 337 203 685 477,58).
    auto article = [](double price, double gross) {
      return VectorDataset::Row{{"KOD", T(Wide(5))},  {"NEV", T(Wide(50))},         {"MEGYSEG", T(Wide(5))},
                                {"AFA", T(Wide(2))},  {"ITJSZTJ", T(Wide(12))},     {"VONALKOD", T(Wide(13))},
                                {"ELADAR", N(price)}, {"brutto_egysegar", N(gross)}};
    };
    add("frDBDataSet1",
        {article(999999999999999.9, 922337203685477.58), article(-99999999999999.99, -922337203685477.58)});
  } else {
    add("frDBDataSet1", {{{"KOD", T(Wide(16))}, {"NEV", T(Wide(40))}}});
  }
  TfrReport report;
  report.AddVariable("soka");
  report.LoadFromFile(TemplatePath(file).string());
  for (const auto& ds : data) report.AddDataSet(ds.get());
  report.PrepareReport();
  const TfrPreparedPages& pages = report.PreparedPages();
  EXPECT_TRUE(report.Overflows().empty()) << "texts wider than their boxes:" << Listed(report.Overflows());
  // The first page and the last (the totals); a long list's pages between repeat them.
  const TfrPreparedPages ends = pages.size() > 2 ? TfrPreparedPages{pages.front(), pages.back()} : pages;
  kv_test::ExpectTextsFitTheirBoxes(ends, file);
  QString all;
  for (const TfrPreparedPage& page : ends) all += page.Text() + "\n";
  for (const char* figure : c.figures)
    EXPECT_TRUE(all.contains(QString::fromUtf8(figure))) << "\"" << figure << "\" is not printed whole";
  if (c.pattern) {
    EXPECT_TRUE(all.contains(QRegularExpression(c.pattern, QRegularExpression::MultilineOption)))
        << "no line matches " << c.pattern;
  }
  if (std::getenv("KV_REPORT_ARTIFACTS") && pages.size() <= 2) {
    TempDir dir;
    const std::string pdf = dir.File("widest_" + file + ".pdf");
    report.ExportToPdf(pdf);
    KeepArtifact(pdf);
  }
  // Drawn: nothing cut, the ink inside the boxes.
  kv_test::ExpectNoTextCutOnImage(pages.front(), file + ", first page");
  if (pages.size() > 1) kv_test::ExpectNoTextCutOnImage(pages.back(), file + ", last page");
}

TEST(TemplatesAtTheirWidest, InvoicesAndMasterDataListsHoldEveryFigureWhole) {
  const std::vector<WidestCase> cases = {
      {"szamla.lrf",
       {"123 456 789,12345678", "-99 999 999,99999999", "999 999 999,99", "-99 999 999,99", "1 269 999 999,99",
        "1 000 000 000,00 Ft", "999 999 999,99 Ft", "100%"}},
      {"szamla_en.lrf",
       {"123 456 789,12345678", "-99 999 999,99999999", "999 999 999,99 WWWWWW", "1 000 000 000,00 WWWWWW",
        "1 269 999 999,99", "999 999 999 999 999 Ft", "-99 999 999 999 999 Ft", "123 456 789,12345678 Ft"}},
      {"raklistakod.lrf", {"999 999 999 999 999,90", "-99 999 999 999 999,98", "922 337 203 685 477,60"}},
      {"vtszlista.lrf", {}},
  };
  for (const WidestCase& c : cases) ExpectFitsAtItsWidest(c);
}

TEST(TemplatesAtTheirWidest, InvoiceListsOfAWholeNumberSequenceHoldTheirSums) {
  // The sums: fourteen digits before the decimal comma.
  for (const char* file : {"szamlak.lrf", "szamlak_fizetetlen.lrf"})
    ExpectFitsAtItsWidest({file, {"999 999 999,99", "-99 999 999,99"}, "^\\d{2}( \\d{3}){4},\\d{2}$"});
}

}  // namespace
}  // namespace platform
