/*
 * Tests for TfrLayoutEngine, which turns a parsed report template and in-memory VectorDatasets
 * into prepared pages. Each test parses a template, registers datasets with AddDataset, calls
 * Prepare, and then inspects the text, image, line and rectangle items on the resulting pages. The
 * tests cover page breaking and page numbering, placement of the header and summary, greedy and
 * shaped text wrapping, band growth, hiding of empty fields, master and detail records, drawing
 * items, and the errors raised for non-finite numbers and unknown names. Positions are in
 * millimetres on an A4 page that is 297 mm tall.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/report/layout_engine.h"
#include "platform/report/page_renderer.h"
#include "platform/report/report_errors.h"
#include "tests/platform/report/report_test_support.h"

namespace platform {
namespace {

using report_test::N;
using report_test::T;
using report_test::HungarianFormats;
using report_test::VectorDataset;

// Filters the page's variant items down to its text items, keeping the page's order and skipping
// images, lines and rectangles.
std::vector<const TfrTextItem*> Texts(const TfrPreparedPage& page) {
  std::vector<const TfrTextItem*> out;
  for (const auto& item : page.items)
    if (const auto* t = std::get_if<TfrTextItem>(&item)) out.push_back(t);
  return out;
}

// Returns the first text in page order whose lines, joined by newlines, contain the substring, or
// null when none does. Because this is a substring match, callers add a trailing colon or other
// context where a shorter key could match a longer one.
const TfrTextItem* FindText(const TfrPreparedPage& page, const QString& text) {
  for (const TfrTextItem* t : Texts(page))
    if (t->lines.join('\n').contains(text)) return t;
  return nullptr;
}

// Rows are numbered from 1, so row i carries "Tétel i" and the price i * 1000.5. For example, row
// 3 has AR 3001.5.
std::vector<VectorDataset::Row> Rows(int count) {
  std::vector<VectorDataset::Row> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({{"NEV", T("Tétel " + std::to_string(i))}, {"AR", N(i * 1000.5)}});
  return rows;
}

// Band heights are: title 20, page header 10, master rows 10, summary 10 and page footer 10, with
// 10 mm margins at the top and bottom. The summary prints the sum twice, once with a grouped mask
// and once with the mask "0", together with the final LINE#.
const char* kListTemplate = R"(<report marginTop="10" marginBottom="10">
  <band kind="title" height="20"><text x="0" y="0" width="100" height="8">Árlista</text></band>
  <band kind="pageHeader" height="10"><text x="0" y="0" width="100" height="8">Fejléc</text></band>
  <band kind="masterData" dataset="adat" height="10">
    <text x="0" y="0" width="100" height="8">Sor [LINE#]: [adat."NEV"]</text>
    <text x="100" y="0" width="40" height="8" align="right">[adat."AR" #,##0.00]</text>
  </band>
  <band kind="summary" height="10"><text x="0" y="0" width="180" height="8">Összesen: [SUM(adat."AR") #,##0.00] ([LINE#] tétel) [SUM(adat."AR") 0]</text></band>
  <band kind="pageFooter" height="10"><text x="0" y="2" width="100" height="8">Oldal [PAGE#]/[TOTALPAGES]</text></band>
</report>)";

TEST(LayoutEngine, BreaksPagesRepeatsHeadersAndNumbersPages) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(kListTemplate, "lista.lrf");
  VectorDataset data("adat", Rows(60));
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&data);
  const TfrPreparedPages pages = engine.Prepare();

  // Page 1: rows from 40 mm (margin, title, header) down to 277 mm (above the footer) leave
  // room for 23 rows of 10 mm; then 25 rows a page; the summary follows the last row on page 3.
  ASSERT_EQ(pages.size(), 3u);
  // The title band is printed only on the first page.
  EXPECT_TRUE(FindText(pages[0], "Árlista"));
  EXPECT_FALSE(FindText(pages[1], "Árlista"));
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(FindText(pages[p], "Fejléc")) << p;
    EXPECT_TRUE(FindText(pages[p], QString("Oldal %1/3").arg(p + 1))) << p;
    for (const TfrTextItem* text : Texts(pages[p])) {
      if (text->lines.join("").startsWith("Sor ")) {
        // Rows must end above the footer, whose top is 297 - 10 - 10 = 277 mm. The 1e-6 allows for
        // floating-point rounding in the summed band heights.
        EXPECT_LE(text->box.bottom(), 297 - 10 - 10 + 1e-6);
      }
    }
  }
  // Row 23 ends page 1 at 40 + 23 * 10 = 270 mm, so row 24 has to start page 2.
  EXPECT_TRUE(FindText(pages[0], "Sor 23: Tétel 23"));
  EXPECT_TRUE(FindText(pages[1], "Sor 24: Tétel 24"));
  const TfrTextItem* firstOnPage2 = FindText(pages[1], "Sor 24:");
  const TfrTextItem* header2 = FindText(pages[1], "Fejléc");
  EXPECT_DOUBLE_EQ(header2->box.top(), 10);  // header at the top margin, then the rows
  // 20 mm is the 10 mm top margin plus the 10 mm header that sits above the first row.
  EXPECT_DOUBLE_EQ(firstOnPage2->box.top(), 20);
  // Pages 1 and 2 hold 23 + 25 = 48 rows, so rows 49 to 60 fill 20 to 140 mm on page 3, and the
  // summary still fits at 140 to 150 mm.
  EXPECT_TRUE(FindText(pages[2], "Sor 60: Tétel 60"));
  EXPECT_TRUE(FindText(pages[2], "60 030,00"));  // 60 * 1000.5, grouped, decimal comma
  // 1000.5 * (1 + ... + 60) = 1 830 915; the record count after the walk.
  EXPECT_TRUE(FindText(pages[2], "Összesen: 1 830 915,00 (60 tétel) 1830915"));
  // Texts keep the page's reading order: header, rows, footer.
  const QString page3 = pages[2].Text();
  // Text() concatenates the page's texts in item order, so comparing indexOf positions checks the
  // reading order.
  EXPECT_LT(page3.indexOf("Fejléc"), page3.indexOf("Sor 49:"));
  EXPECT_LT(page3.indexOf("Összesen"), page3.indexOf("Oldal 3/3"));
}

// With no records, no master band is printed, yet the title, header, summary and footer still make
// one page.
TEST(LayoutEngine, EmptyDataGivesOnePageWithTitleAndSummary) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(kListTemplate, "lista.lrf");
  VectorDataset data("adat", {});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&data);
  const TfrPreparedPages pages = engine.Prepare();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(FindText(pages[0], "Árlista"));
  // The sum over no records formats as zero, and LINE# after an empty walk is 0.
  EXPECT_TRUE(FindText(pages[0], "Összesen: 0,00 (0 tétel)"));
  EXPECT_TRUE(FindText(pages[0], "Oldal 1/1"));
}

// The page header heads the rows: on a page that the summary reaches alone it is left out,
// while a list without rows still shows it once on its first page.
TEST(LayoutEngine, ThePageHeaderStandsOnlyAboveRows) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(kListTemplate, "lista.lrf");
  struct Case {
    int rows;
    std::vector<bool> headers;  // per page
  };
  // 23 rows fill page 1 and 25 page 2, so with 48 the summary goes to page 3 alone.
  const Case cases[] = {{0, {true}}, {23, {true, false}}, {48, {true, true, false}}, {49, {true, true, true}}};
  // In the 23-row case, page 1 ends at 270 mm. The 10 mm summary would reach 280 mm, past 277, so
  // it moves to page 2 alone and that page gets no header.
  for (const Case& c : cases) {
    VectorDataset data("adat", Rows(c.rows));
    TfrLayoutEngine engine(t, HungarianFormats());
    engine.AddDataset(&data);
    const TfrPreparedPages pages = engine.Prepare();
    ASSERT_EQ(pages.size(), c.headers.size()) << c.rows;
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(FindText(pages[p], "Fejléc") != nullptr, c.headers[p]) << c.rows << " rows, page " << p + 1;
      // TOTALPAGES is resolved after layout, so each case checks it against its own page count.
      EXPECT_TRUE(FindText(pages[p], QString("Oldal %1/%2").arg(p + 1).arg(pages.size())));
    }
    EXPECT_TRUE(FindText(pages.back(), "Összesen:")) << c.rows;
    // Only a last page that holds the summary alone is checked for the summary's position.
    if (c.headers.back() || pages.size() == 1) continue;
    // The summary takes the header's place at the top margin.
    EXPECT_DOUBLE_EQ(FindText(pages.back(), "Összesen:")->box.top(), 10) << c.rows;
  }
}

// A word longer than its box breaks between characters, each line as long as fits; a word of
// 100,000 characters wraps in about the time its length takes to measure.
TEST(LayoutEngine, AVeryLongWordBreaksBetweenCharactersInLinearTime) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="summary" height="5">
    <text x="0" y="0" width="60" height="5" wrap="true">[adat."MEGJ"]</text>
  </band>
</report>)",
                                      "szo.lrf");
  // These font settings are paired with metrics on TextMeasureDevice, so that widths below are
  // measured in the same device pixels as room.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(9);
  font.setHintingPreference(QFont::PreferNoHinting);
  const QFontMetricsF fm(font, &TextMeasureDevice());
  // The usable width is the 60 mm box minus 0.8 mm on each side, which is 58.4 mm, converted to
  // pixels at kTextDpi.
  const double room = (60 - 2 * 0.8) * kTextDpi / 25.4;
  for (const int length : {3000, 100000}) {
    std::string word;
    // Cycling wide, narrow, accented, digit and punctuation characters makes each line's break
    // point depend on actual glyph widths.
    const char* const pieces[] = {"a", "W", "i", "ő", "0", "."};
    for (int i = 0; i < length; ++i) word += pieces[i % 6];
    // The short words on either side force the long word onto its own lines, so the first line
    // must be "Elöl" alone.
    VectorDataset data("adat", {{{"MEGJ", T("Elöl " + word + " hátul")}}});
    TfrLayoutEngine engine(t, HungarianFormats());
    engine.AddDataset(&data);
    QElapsedTimer timer;
    timer.start();
    const TfrPreparedPages pages = engine.Prepare();
    // Only Prepare is timed; building the word and the checks afterwards are left out.
    const qint64 elapsed = timer.elapsed();
    QStringList lines;
    for (const auto& page : pages)
      for (const TfrTextItem* text : Texts(page)) lines << text->lines;
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "Elöl");
    EXPECT_TRUE(lines.back().endsWith("hátul"));
    // The word has no spaces, so stripping spaces and joining all lines must give back the exact
    // input. This shows that breaking neither drops nor duplicates characters.
    EXPECT_EQ(lines.join("").remove(' '), QString::fromStdString("Elöl" + word + "hátul")) << length;
    // Every broken line is the longest that fits: one more character would not.
    const QString all = QString::fromStdString(word);
    qsizetype at = 0;
    // The loop starts at k = 1 to skip the "Elöl" line and stops two lines before the end. That
    // excludes the word's last, possibly short, piece and the line ending in "hátul", which need
    // not be full. The variable at is the offset in the word where the current line starts.
    for (qsizetype k = 1; k + 2 < lines.size(); ++k) {
      const QString& line = lines[k];
      ASSERT_EQ(all.mid(at, line.size()), line) << k;
      EXPECT_LE(fm.horizontalAdvance(line), room) << k;
      // Adding the next character of the word must exceed the room; this is what makes each break
      // the longest one that fits.
      EXPECT_GT(fm.horizontalAdvance(all.mid(at, line.size() + 1)), room) << k;
      at += line.size();
      if (length > 3000 && k > 50) break;  // the rest by the join above
    }
    // The limit of 2000 ms for 100,000 characters would be missed by a wrapper whose cost grows
    // with the square of the word's length.
    EXPECT_LT(elapsed, 2000) << length << " characters took " << elapsed << " ms";
  }
}

// Whether a text fits its box is decided as the shaper measures it, also where widths are
// summed from characters and kerned pairs: a box a hair wider than the shaped text holds it
// on one line, a hair narrower does not (the text wraps and is reported).
TEST(LayoutEngine, ATextFitsItsBoxExactlyAsShaped) {
  report_test::EnsureApplication();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(9);
  font.setHintingPreference(QFont::PreferNoHinting);
  const QFontMetricsF fm(font, &TextMeasureDevice());
  const char* const texts[] = {
      "2010.03.15", "-99 999 999,99", "AVAVAV Tóth Tivadar", "Őrségi Fűrészáru Kft.", "office affix fl",
      "ffi-ffl-fj", "Ελληνικά",       "Мясо-молочный",       "L'Été «été» … – „x”",   "T.Y.A.V.W.",
  };
  for (const char* text : texts) {
    const QString shown = QString::fromUtf8(text);
    // This is the shaped advance of the whole string, including kerning and ligatures, in device
    // pixels.
    const double px = fm.horizontalAdvance(shown);
    for (const double extra : {0.25, -0.25}) {
      // The box width in mm is (px + extra) * 25.4 / kTextDpi, plus the 0.8 mm padding on each
      // side. This gives a margin of 0.25 px either way around the shaped width.
      const double width = (px + extra) * 25.4 / kTextDpi + 2 * 0.8;
      char box[160];
      // Nine decimals keep the 0.25 px margin intact when the width passes through the template
      // text.
      std::snprintf(box, sizeof box, "<text x=\"0\" y=\"0\" width=\"%.9f\" height=\"5\" shrink=\"false\">", width);
      const TfrTemplate t = ParseTemplate(std::string("<report fontSize=\"9\"><band kind=\"title\" height=\"5\">") +
                                              box + "[adat.\"T\"]</text></band></report>",
                                          "hajszal.lrf");
      VectorDataset data("adat", {{{"T", T(text)}}});
      TfrLayoutEngine engine(t, HungarianFormats());
      engine.AddDataset(&data);
      const TfrPreparedPages pages = engine.Prepare();
      const TfrTextItem* item = Texts(pages[0]).at(0);
      // The text stays on one line exactly when the box is the wider one of the pair.
      EXPECT_EQ(item->lines.size() == 1, extra > 0) << text << " in " << px + extra << " px";
      // A text that does not fit is also reported through Overflows, and a fitting one is not.
      EXPECT_EQ(engine.Overflows().empty(), extra > 0) << text;
    }
  }
}

TEST(LayoutEngine, WrappedTextGrowsItsBandAndPushesObjectsBelow) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="masterData" dataset="adat" height="5">
    <text x="0" y="0" width="30" height="5" wrap="true" frame="bottom" stretch="true">[adat."NEV"]</text>
    <text x="30" y="0" width="20" height="5" align="right" frame="bottom" stretch="true">[adat."AR" 0.00]</text>
  </band>
  <band kind="summary" height="20">
    <text x="0" y="0" width="40" height="5" wrap="true" hideIfEmpty="true">Megjegyzés: [adat."MEGJ"]</text>
    <text x="0" y="5" width="40" height="5">Aláírás</text>
  </band>
</report>)",
                                      "no.lrf");
  // This name is far longer than a 30 mm column can hold, so it wraps to several lines.
  const std::string longName = "Nagyon hosszú megnevezésű áru, amely több sorba tördelődik a keskeny oszlopban";
  VectorDataset data("adat", {{{"NEV", T(longName)}, {"AR", N(1)}, {"MEGJ", T(longName)}},
                              {{"NEV", T("Rövid")}, {"AR", N(2)}, {"MEGJ", T(longName)}}});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&data);
  const TfrPreparedPages pages = engine.Prepare();
  ASSERT_EQ(pages.size(), 1u);
  const TfrTextItem* name = FindText(pages[0], "Nagyon");
  const TfrTextItem* price = FindText(pages[0], "1,00");
  const TfrTextItem* next = FindText(pages[0], "Rövid");
  ASSERT_TRUE(name && price && next);
  EXPECT_GE(name->lines.size(), 3);
  EXPECT_EQ(name->lines.join(' '), QString::fromStdString(longName));  // words kept, only wrapped
  // The wrapped name grows past the band's 5 mm height.
  EXPECT_GT(name->box.height(), 5);
  EXPECT_DOUBLE_EQ(price->box.height(), name->box.height());  // the stretching neighbour follows
  EXPECT_DOUBLE_EQ(next->box.top(), name->box.bottom());      // the next record starts below
  // In the summary the grown note pushes the signature down; the last record's note is read.
  const TfrTextItem* note = FindText(pages[0], "Megjegyzés");
  const TfrTextItem* signature = FindText(pages[0], "Aláírás");
  ASSERT_TRUE(note && signature);
  // The note and the signature are in the same summary band, so the note's growth moves the
  // signature to its new bottom.
  EXPECT_DOUBLE_EQ(signature->box.top(), note->box.bottom());
}

TEST(LayoutEngine, TextWithADatasetListsEveryRecordAndPushesObjectsBelow) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="summary" height="30">
    <text x="0" y="0" width="30" height="5">Kulcs</text>
    <text x="0" y="5" width="30" height="5" dataset="sor" hideIfEmpty="true">[sor."KULCS"]</text>
    <text x="30" y="5" width="30" height="5" dataset="sor" align="right">[sor."AR" #,##0.00]</text>
    <text x="0" y="10" width="60" height="5">Összesen</text>
    <text x="70" y="10" width="30" height="5">Mellette</text>
    <text x="0" y="20" width="30" height="5" dataset="ures">[ures."KULCS"]</text>
  </band>
</report>)",
                                      "sorok.lrf");
  // The second record has an empty KULCS. Only the KULCS column is marked hideIfEmpty, so the
  // rates list keeps two lines while the amounts list keeps three.
  VectorDataset rows("sor", {{{"KULCS", T("5%")}, {"AR", N(1000.5)}},
                             {{"KULCS", T("")}, {"AR", N(2)}},
                             {{"KULCS", T("27%")}, {"AR", N(-3)}}});
  // The empty "ures" dataset must be registered, because the last text names it.
  VectorDataset none("ures", {});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&rows);
  engine.AddDataset(&none);
  const TfrPreparedPages pages = engine.Prepare();
  ASSERT_EQ(pages.size(), 1u);
  const TfrTextItem* rates = FindText(pages[0], "5%");
  const TfrTextItem* amounts = FindText(pages[0], "1 000,50");
  const TfrTextItem* total = FindText(pages[0], "Összesen");
  ASSERT_TRUE(rates && amounts && total);
  // One line per record (the empty one dropped where marked), in the dataset's order.
  EXPECT_EQ(rates->lines, QStringList({"5%", "27%"}));
  // The amounts keep every record, including the one whose key was dropped, so the two columns no
  // longer line up row for row.
  EXPECT_EQ(amounts->lines, QStringList({"1 000,50", "2,00", "-3,00"}));
  EXPECT_GT(amounts->box.height(), 5);
  // What starts below the list moves down by its growth; a column beside it stays.
  EXPECT_DOUBLE_EQ(total->box.top(), amounts->box.bottom());
  const TfrTextItem* beside = FindText(pages[0], "Mellette");
  ASSERT_TRUE(beside);
  EXPECT_DOUBLE_EQ(beside->box.top(), 10 + 10);  // the top margin and its place
  // A repeated text names a dataset that must exist.
  const TfrTemplate wrong = ParseTemplate(R"(<report><band kind="title" height="5">
    <text x="0" y="0" width="9" height="5" dataset="nincs">x</text></band></report>)",
                                          "nincs.lrf");
  // No dataset named "nincs" is added, so Prepare has to throw instead of printing the text.
  TfrLayoutEngine failing(wrong, HungarianFormats());
  EXPECT_THROW(failing.Prepare(), EReportError);
}

TEST(LayoutEngine, HidesTextsWhoseFieldsAreEmpty) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="title" height="20">
    <text x="0" y="0" width="90" height="5" hideIfEmpty="true">Telefon: [System."TELEFON"]</text>
    <text x="0" y="5" width="90" height="5" hideIfEmpty="true">E-mail: [System."EMAIL"]</text>
    <text x="0" y="10" width="90" height="5" hideIfEmpty="true">[System."CIM"] [System."VAROS"]</text>
    <text x="0" y="15" width="90" height="5">Fax: [System."FAX"]</text>
    <text x="100" y="0" width="90" height="20" hideIfEmpty="true">Tel.: [System."TELEFON"]
Posta: [System."EMAIL"]
[System."CIM"], [System."VAROS"]
Vége</text>
  </band>
</report>)",
                                      "rejt.lrf");
  // TELEFON is only blanks and still counts as empty. CIM and VAROS are both empty, so their
  // shared line hides. FAX is empty but its text is not marked.
  VectorDataset system("System", {{{"TELEFON", T("  ")}, {"EMAIL", T("iroda@példa.hu")}, {"CIM", T("")},
                                   {"VAROS", T("")}, {"FAX", T("")}}});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&system);
  const QString text = engine.Prepare()[0].Text();
  EXPECT_FALSE(text.contains("Telefon"));
  EXPECT_TRUE(text.contains("E-mail: iroda@példa.hu"));
  EXPECT_TRUE(text.contains("Fax:"));  // not marked: shown with its empty field
  // Line by line in a text of several lines: the empty ones drop out, the rest close up.
  EXPECT_TRUE(text.contains("Posta: iroda@példa.hu\nVége"));
  // Three newlines result: two separate the three shown texts (E-mail, Fax and the multi-line
  // one), and one is inside the multi-line text.
  EXPECT_EQ(text.count('\n'), 3);
}

TEST(LayoutEngine, DetailRecordsFollowEachMaster) {
  report_test::EnsureApplication();
  const TfrTemplate t = ParseTemplate(R"(<report>
  <band kind="masterData" dataset="fej" height="5"><text x="0" y="0" width="90" height="5">Számla [fej."KOD"]</text></band>
  <band kind="detailData" dataset="tet" height="5"><text x="5" y="0" width="90" height="5">[LINE#]. [tet."NEV"]</text></band>
</report>)",
                                      "md.lrf");
  VectorDataset heads("fej", {{{"KOD", T("2010-00001")}}, {{"KOD", T("2010-00002")}}});
  VectorDataset lines("tet", {{{"NEV", T("Alma")}}, {{"NEV", T("Körte")}}});
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&heads);
  engine.AddDataset(&lines);
  // LINE# restarts at 1 under each master. Both masters list both detail records, because nothing
  // in this template links the datasets by key.
  EXPECT_EQ(engine.Prepare()[0].Text(),
            "Számla 2010-00001\n1. Alma\n2. Körte\nSzámla 2010-00002\n1. Alma\n2. Körte");
}

TEST(LayoutEngine, LinesRectanglesAndImagesKeepTheirPlaces) {
  report_test::EnsureApplication();
  report_test::TempDir dir;
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("logo.png"))));
  // All coordinates shift by marginLeft 15 and marginTop 12.
  const TfrTemplate t = ParseTemplate("<report marginLeft=\"15\" marginTop=\"12\"><band kind=\"title\" height=\"30\">"
                                      "<image x=\"1\" y=\"2\" width=\"30\" height=\"15\" file=\"" + dir.File("logo.png") + "\"/>"
                                      "<line x1=\"0\" y1=\"20\" x2=\"180\" y2=\"20\" lineWidth=\"0.5\"/>"
                                      "<rect x=\"100\" y=\"0\" width=\"80\" height=\"18\" fill=\"#eeeeee\"/></band></report>",
                                      "kep.lrf");
  TfrLayoutEngine engine(t, HungarianFormats());
  const TfrPreparedPages pages = engine.Prepare();
  ASSERT_EQ(pages.size(), 1u);
  // The display list keeps the template's order: image, then line, then rectangle.
  ASSERT_EQ(pages[0].items.size(), 3u);
  const auto& image = std::get<TfrImageItem>(pages[0].items[0]);
  // The image's box is (1 + 15, 2 + 12) with its size kept, and the PNG keeps its own 40×20
  // pixels.
  EXPECT_EQ(image.box, QRectF(16, 14, 30, 15));  // margins added
  EXPECT_EQ(image.image.size(), QSize(40, 20));
  const auto& line = std::get<TfrLineItem>(pages[0].items[1]);
  // The line's y is 20 + 12 = 32 and its ends are 0 + 15 and 180 + 15.
  EXPECT_EQ(line.from, QPointF(15, 32));
  EXPECT_EQ(line.to, QPointF(195, 32));
  const auto& rect = std::get<TfrRectItem>(pages[0].items[2]);
  EXPECT_EQ(rect.box, QRectF(115, 12, 80, 18));
  EXPECT_TRUE(rect.hasFill);
  EXPECT_EQ(rect.fill, 0xeeeeeeu);
  // Drawn where the display list says: the image's middle is red at 100 dpi.
  const QImage page = RenderPageImage(pages[0], 100);
  // The image spans 16 to 46 mm across and 14 to 29 mm down, so its middle is at (31, 21.5) mm. At
  // 100 dpi that is pixel (122, 84).
  EXPECT_EQ(page.pixelColor(static_cast<int>(31 / 25.4 * 100), static_cast<int>(21.5 / 25.4 * 100)), QColor(Qt::red));
  // Pixel (5, 5) is within the top-left margin, where nothing is drawn, so it stays white.
  EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::white));
}

// A stored number that is infinite or not a number stops the report with the field, the
// source and the value named, shown or only summed.
TEST(LayoutEngine, ANumberThatIsNotFiniteNamesItsFieldAndValue) {
  report_test::EnsureApplication();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {"[adat.\"AR\"]", inf, "végtelen (inf)"},
      {"[adat.\"AR\" #,##0.00]", -inf, "mínusz végtelen (-inf)"},
      {"[adat.\"AR\" 0]", std::nan(""), "nem szám (NaN)"},
      {"[SUM(adat.\"AR\") #,##0.00]", inf, "végtelen (inf)"},
  };
  for (const Case& c : cases) {
    const TfrTemplate t = ParseTemplate(std::string("<report><band kind=\"masterData\" dataset=\"adat\" height=\"5\">"
                                                    "<text x=\"0\" y=\"0\" width=\"90\" height=\"5\">") +
                                            c.text + "</text></band></report>",
                                        "nemszam.lrf");
    std::vector<VectorDataset::Row> rows = Rows(3);
    // Only the middle of three records is non-finite, so the error has to come from that record,
    // whether the field is shown or only summed.
    rows[1]["AR"] = N(c.value);
    VectorDataset data("adat", rows);
    TfrLayoutEngine engine(t, HungarianFormats());
    engine.AddDataset(&data);
    try {
      engine.Prepare();
      ADD_FAILURE() << c.text << " prepared";
    } catch (const EReportError& e) {
      // The message names the template file, the dataset and field, and a Hungarian word for the
      // value, with its standard spelling in parentheses.
      EXPECT_EQ(std::string(e.what()), std::string("A(z) \"nemszam.lrf\" jelentés nem készíthető el: a(z) adat.\"AR\" "
                                                   "mező értéke ") +
                                           c.shown + ".");
    }
  }
}

TEST(LayoutEngine, UnknownNamesAreTemplateErrors) {
  report_test::EnsureApplication();
  struct Case { const char* text; const char* name; };
  // The four cases are an unknown field, an unknown dataset, an unknown field inside SUM, and a
  // variable that was never set.
  const Case cases[] = {
      {"[adat.\"NINCS\"]", "\"NINCS\""},
      {"[Nincs.\"NEV\"]", "\"Nincs\""},
      {"[SUM(adat.\"SEHOL\")]", "\"SEHOL\""},
      {"[soka]", "[soka]"},
  };
  for (const Case& c : cases) {
    const TfrTemplate t = ParseTemplate(std::string("<report><band kind=\"masterData\" dataset=\"adat\" height=\"5\">"
                                                    "<text x=\"0\" y=\"0\" width=\"9\" height=\"5\">") +
                                            c.text + "</text></band></report>",
                                        "ismeretlen.lrf");
    VectorDataset data("adat", Rows(2));
    TfrLayoutEngine engine(t, HungarianFormats());
    engine.AddDataset(&data);
    try {
      engine.Prepare();
      ADD_FAILURE() << c.text << " prepared";
    } catch (const EReportError& e) {
      const std::string message = e.what();
      // Each message must name the template file and the unknown name.
      EXPECT_NE(message.find("ismeretlen.lrf"), std::string::npos) << message;
      EXPECT_NE(message.find(c.name), std::string::npos) << message;
    }
  }
  // A variable made known resolves; names compare without case.
  const TfrTemplate t = ParseTemplate("<report><band kind=\"title\" height=\"5\"><text x=\"0\" y=\"0\" width=\"90\" "
                                      "height=\"5\">[SOKA]|[ADAT.\"nev\"]|[DATE yyyy]</text></band></report>",
                                      "v.lrf");
  VectorDataset data("adat", Rows(1));
  TfrLayoutEngine engine(t, HungarianFormats());
  engine.AddDataset(&data);
  // The variable is set in lower case and used as [SOKA] in the template, so variable names match
  // regardless of case, as ADAT."nev" does for dataset and field names.
  engine.SetVariable("soka", "sok");
  // Serial day 40179 is 2010-01-01, counting days since 1899-12-30, so [DATE yyyy] prints 2010.
  engine.SetToday(40179);
  EXPECT_EQ(engine.Prepare()[0].Text(), "sok|Tétel 1|2010");
}

}  // namespace
}  // namespace platform
