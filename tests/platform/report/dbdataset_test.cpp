// Report datasets over table datasets of the dataset framework (the in-memory test dataset).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/dataset/dataset.h"
#include "platform/report/fr_dbdataset.h"
#include "platform/report/fr_report.h"
#include "platform/report/report_errors.h"
#include "tests/platform/report/invoice_data.h"
#include "tests/support/memory_dataset.h"

namespace platform {
namespace {

using namespace report_test;

// The temporary stream is flushed and closed at the end of this statement, so the whole template
// is on disk before LoadFromFile reads it.
void WriteTemplate(const std::string& file, const std::string& bands) {
  std::ofstream(file) << "<report>" << bands << "</report>";
}

// Articles: KOD, NEV, AFA (text), ELADAR (float), KESZLET (integer), DATUM (date), SZURO (boolean).
void FillArticles(TMemoryDataSet& ds) {
  // Fields are defined in the same order as the values each AddRow below supplies, one value per
  // field.
  ds.FieldDefs().Add("KOD", ftString, 5);
  ds.FieldDefs().Add("NEV", ftString, 50);
  ds.FieldDefs().Add("ELADAR", ftFloat);
  ds.FieldDefs().Add("KESZLET", ftInteger);
  ds.FieldDefs().Add("DATUM", ftDate);
  ds.FieldDefs().Add("SZURO", ftBoolean);
  // The day number 40179 prints as 2010.01.01 under the Hungarian short date format the expected
  // page text uses.
  ds.AddRow({Variant("A0001"), Variant("Szög 50 mm"), Variant(1234.5), Variant(int32_t{7}),
             Value::FromDateTime(40179), Variant(true)});
  // A null price, stock and date print as empty text, except under the "#,##0.00" mask, which
  // prints 0,00; the false flag prints False.
  ds.AddRow({Variant("A0002"), Variant("Űrmérték"), Variant(), Variant(), Variant(), Variant(false)});
  // A null flag prints nothing instead of False, so the third line ends with two empty columns.
  ds.AddRow({Variant("A0003"), Variant("Ólomzár"), Variant(0.5), Variant(int32_t{-3}), Variant(), Variant()});
}

// A dataset bound with AddDataSet is walked from its first record to its last, one master band per
// record. A table added with AddTable is only read at its current record. LINE# counts the printed
// records from 1.
TEST(DBDataSet, WalksATableFromFirstToLastAndReadsNamedTables) {
  EnsureApplication();
  TempDir dir;
  WriteTemplate(dir.File("cikk.lrf"),
                R"(<band kind="title" height="5"><text x="0" y="0" width="150" height="5">[System."TULAJDONOS"] / [Cikk."NEV"]</text></band>
<band kind="masterData" dataset="frDBDataSet1" height="5"><text x="0" y="0" width="180" height="5">[LINE#]|[frDBDataSet1."KOD"]|[frDBDataSet1."NEV"]|[frDBDataSet1."ELADAR" #,##0.00]|[frDBDataSet1."ELADAR"]|[frDBDataSet1."KESZLET"]|[frDBDataSet1."DATUM"]|[frDBDataSet1."SZURO"]</text></band>)");
  TMemoryDataSet articles;
  FillArticles(articles);
  TMemoryDataSet settings;
  settings.FieldDefs().Add("TULAJDONOS", ftString, 50);
  settings.AddRow({Variant("Kelvaran Bt.")});
  // This second copy of the articles is opened and moved to its second record. The title reads
  // Cikk."NEV" there ("Űrmérték"), and the record is still current after the report.
  TMemoryDataSet other;
  FillArticles(other);
  other.Open();
  other.Next();  // a named table is read where it stands

  // The name given here is the one the template's dataset attribute and field expressions refer
  // to.
  TfrDBDataSet frDBDataSet1("frDBDataSet1", &articles);
  TfrReport report;
  report.LoadFromFile(dir.File("cikk.lrf"));
  report.AddDataSet(&frDBDataSet1);
  report.AddTable("System", &settings);
  report.AddTable("Cikk", &other);
  // The table is still closed here, so the check after PrepareReport shows that preparing the
  // report opened it.
  ASSERT_FALSE(articles.Active());
  report.PrepareReport();
  EXPECT_TRUE(articles.Active());  // a closed table is opened for the report
  EXPECT_TRUE(settings.Active());
  EXPECT_EQ(other.FieldByName("KOD")->AsString(), "A0002");
  // Masked prices are grouped and use the decimal comma, while unmasked prices take the shortest
  // form (1234,5). Band lines are joined by newlines with none after the last.
  EXPECT_EQ(report.PreparedPages()[0].Text().toStdString(),
            "Kelvaran Bt. / Űrmérték\n"
            "1|A0001|Szög 50 mm|1 234,50|1234,5|7|2010.01.01|True\n"
            "2|A0002|Űrmérték|0,00||||False\n"
            "3|A0003|Ólomzár|0,50|0,5|-3||");
}

// OnCheckEOF runs before each record with the engine's own end test in eof, and whatever the
// handler leaves there decides whether the walk goes on.
TEST(DBDataSet, EndOfDataHandlerSeesTheDatasetsAnswerAndMayChangeIt) {
  EnsureApplication();
  TempDir dir;
  WriteTemplate(dir.File("lista.lrf"),
                R"(<band kind="masterData" dataset="frDBDataSet1" height="5"><text x="0" y="0" width="90" height="5">[frDBDataSet1."KOD"]</text></band>)");
  TMemoryDataSet articles;
  FillArticles(articles);
  TfrDBDataSet frDBDataSet1("frDBDataSet1", &articles);
  TfrReport report;
  report.LoadFromFile(dir.File("lista.lrf"));
  report.AddDataSet(&frDBDataSet1);

  std::vector<bool> answers;
  // The handler records each answer unchanged. With three rows it is asked four times: false for
  // each record, then true once past the last.
  frDBDataSet1.OnCheckEOF = [&](TfrDBDataSet& sender, bool& eof) {
    EXPECT_EQ(&sender, &frDBDataSet1);
    answers.push_back(eof);
  };
  report.PrepareReport();  // an empty handler leaves the engine's own test
  EXPECT_EQ(report.PreparedPages()[0].Text().toStdString(), "A0001\nA0002\nA0003");
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true}));

  // Forcing eof on the second record stops the walk before that record prints, so only A0001 is
  // left.
  frDBDataSet1.OnCheckEOF = [&](TfrDBDataSet& sender, bool& eof) {
    if (sender.DataSet()->FieldByName("KOD")->AsString() == "A0002") eof = true;
  };
  report.PrepareReport();
  EXPECT_EQ(report.PreparedPages()[0].Text().toStdString(), "A0001");

  // A report dataset with no table behind it makes PrepareReport throw EReportError instead of
  // printing.
  TfrDBDataSet unbound("frDBDataSet1");
  TfrReport second;
  second.LoadFromFile(dir.File("lista.lrf"));
  second.AddDataSet(&unbound);
  EXPECT_THROW(second.PrepareReport(), EReportError);
}

// A dataset that keeps its prices as decimal text, as a table file does: the double it gives
// is the nearest one, the digits are those stored (by the record's KOD; none for a missing KOD).
class StoredDigitsDataSet : public TMemoryDataSet {
 public:
  // The stored map takes a record's KOD to the decimal text kept for its EGYSEGAR.
  std::map<std::string, std::string> stored;
  // Returning false, whether for another field or for a KOD with no entry, makes the report fall
  // back to the field's double.
  bool GetFieldDigits(TField* field, std::string& digits) override {
    if (field->FieldName() != "EGYSEGAR") return false;
    const auto it = stored.find(FieldByName("KOD")->AsString());
    if (it == stored.end()) return false;
    digits = it->second;
    return true;
  }
};

// A number field prints its stored digits by the template's mask: a unit price of
// 99 999 999,99999999 reads as 100 000 000 through a double.
TEST(DBDataSet, NumberFieldsPrintTheirStoredDigits) {
  EnsureApplication();
  TempDir dir;
  WriteTemplate(
      dir.File("ar.lrf"),
      R"(<band kind="masterData" dataset="frDBDataSet1" height="5"><text x="0" y="0" width="280" height="5">[frDBDataSet1."EGYSEGAR" #,##0.00######]|[frDBDataSet1."EGYSEGAR" #,##0.00]|[frDBDataSet1."EGYSEGAR" #,##0.########]|[frDBDataSet1."EGYSEGAR"]</text></band>)");
  struct Case {
    std::string kod, digits;
    double value;
    std::string printed;
  };
  // A1 at two places rounds .99999999 up and carries to 100 000 000,00. A3 rounds to zero and
  // loses its minus sign. A4 rounds to 1 000 000 000,00, while the longer masks keep ,995.
  const std::vector<Case> cases = {
      {"A1", "99999999.99999999", 99999999.99999999,
       "99 999 999,99999999|100 000 000,00|99 999 999,99999999|99999999,99999999"},
      {"A2", "67108864.10000000", 67108864.10000000, "67 108 864,10|67 108 864,10|67 108 864,1|67108864,1"},
      {"A3", "-0.00000001", -0.00000001, "-0,00000001|0,00|-0,00000001|-0,00000001"},
      {"A4", "999999999.995", 999999999.995, "999 999 999,995|1 000 000 000,00|999 999 999,995|999999999,995"},
      {"A5", "", 1234.5, "1 234,50|1 234,50|1 234,5|1234,5"},  // no digits kept: from the double
  };
  StoredDigitsDataSet prices;
  prices.FieldDefs().Add("KOD", ftString, 5);
  prices.FieldDefs().Add("EGYSEGAR", ftFloat);
  std::string expected;
  for (const Case& c : cases) {
    prices.AddRow({Variant(c.kod), Variant(c.value)});
    // A5's digits are empty, so it gets no map entry and prints from its double.
    if (!c.digits.empty()) prices.stored[c.kod] = c.digits;
    // Rows are joined by newlines in the order they were added, matching the page text.
    expected += (expected.empty() ? "" : "\n") + c.printed;
  }
  TfrDBDataSet frDBDataSet1("frDBDataSet1", &prices);
  TfrReport report;
  report.LoadFromFile(dir.File("ar.lrf"));
  report.AddDataSet(&frDBDataSet1);
  report.PrepareReport();
  EXPECT_EQ(report.PreparedPages()[0].Text().toStdString(), expected);
}

// A SUM adds stored digits up as they are: three unit prices of 99 999 999,99999999 make
// 299 999 999,99999997, not the double's 300 000 000. A value without digits makes it the
// double sum.
TEST(DBDataSet, SumsAddStoredDigitsUpExactly) {
  EnsureApplication();
  TempDir dir;
  WriteTemplate(
      dir.File("osszeg.lrf"),
      R"(<band kind="masterData" dataset="frDBDataSet1" height="5"></band>)"
      R"(<band kind="summary" height="5"><text x="0" y="0" width="280" height="5">)"
      R"([SUM(frDBDataSet1."EGYSEGAR") #,##0.00######]|[SUM(frDBDataSet1."EGYSEGAR") #,##0.00]</text></band>)");
  const struct {
    std::vector<std::string> digits;  // "" for a value kept as a double only
    std::string printed;
  } cases[] = {
      {{"99999999.99999999", "99999999.99999999", "99999999.99999999"}, "299 999 999,99999997|300 000 000,00"},
      {{"999999999.99", "0.01", "-0.00000001", "12"}, "1 000 000 011,99999999|1 000 000 012,00"},
      {{}, "0,00|0,00"},
      {{"0.5", "", "0.25"}, "1,75|1,75"},  // the value without digits is 1
      // A sum that taking eighteen more places would carry beyond 128 bits: the double sum, not
      // digits wrapped around.
      {[] {
         // 340 values just under 10^18 add up to about 3.4×10^20. The last value's eighteenth
         // decimal place scales that total by 10^18, to about 3.4×10^38.
         std::vector<std::string> digits(340, "999999999999999999");
         digits.push_back("0.000000000000000001");
         return digits;
       }(),
       "340 000 000 000 000 000 000,00|340 000 000 000 000 000 000,00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    StoredDigitsDataSet prices;
    prices.FieldDefs().Add("KOD", ftString, 5);
    prices.FieldDefs().Add("EGYSEGAR", ftFloat);
    for (size_t i = 0; i < c.digits.size(); ++i) {
      const std::string kod = "A" + std::to_string(i);
      // An empty entry is stored as the double 1 with no digits, which switches that case to the
      // double sum.
      const double value = c.digits[i].empty() ? 1 : std::stod(c.digits[i]);
      prices.AddRow({Variant(kod), Variant(value)});
      if (!c.digits[i].empty()) prices.stored[kod] = c.digits[i];
    }
    TfrDBDataSet frDBDataSet1("frDBDataSet1", &prices);
    TfrReport report;
    report.LoadFromFile(dir.File("osszeg.lrf"));
    report.AddDataSet(&frDBDataSet1);
    report.PrepareReport();
    // The summary closes the last page.
    EXPECT_EQ(report.PreparedPages().back().Text().toStdString(), c.printed);
  }
}

// "Számláz" with no invoice in the list prints the template without an invoice.
TEST(DBDataSet, EmptyTablesPrintAnEmptyForm) {
  // The four tables get the invoice fields but no rows. Number values become float fields and the
  // rest become text fields.
  EnsureApplication();
  TMemoryDataSet headers, lines, settings, params;
  for (const auto& [name, value] : HeaderRow(SampleLines(), false))
    headers.FieldDefs().Add(name, value.kind == TfrValue::Kind::Number ? ftFloat : ftString, 60);
  const auto lineRows = LineRows(SampleLines());
  for (const auto& [name, value] : lineRows[0])
    lines.FieldDefs().Add(name, value.kind == TfrValue::Kind::Number ? ftFloat : ftString, 100);
  for (const auto& [name, value] : SettingsRow()) settings.FieldDefs().Add(name, ftString, 50);
  for (const auto& [name, value] : PrintParameterRow("Számla")) params.FieldDefs().Add(name, ftString, 180);
  TfrDBDataSet frDBDataSet1("frDBDataSet1", &headers), frDBDataSet2("frDBDataSet2", &lines);
  TfrReport report;
  report.LoadFromFile(TemplatePath("szamla.lrf").string());
  report.AddDataSet(&frDBDataSet1);
  report.AddDataSet(&frDBDataSet2);
  report.AddTable("System", &settings);
  report.AddTable("ptabla", &params);
  // A summary over no lines still fills the totals, which print as 0,00 Ft.
  InvoiceSummary summary({}, false);
  summary.AddTo(report);
  report.PrepareReport();
  ASSERT_EQ(report.PreparedPages().size(), 1u);
  const QString text = report.PreparedPages()[0].Text();
  // The invoice number prints as empty text followed by the line break.
  EXPECT_TRUE(text.contains("Sorszám: \n"));
  EXPECT_TRUE(text.contains("Fizetési mód"));
  EXPECT_TRUE(text.contains("0,00 Ft"));
}

// The domestic invoice from datasets: the line table shows only the current header's lines
// (a filter stands in for the master-detail link), the header table is not walked.
TEST(DBDataSet, InvoiceFromTableDatasetsPrintsOnlyTheCurrentInvoice) {
  EnsureApplication();
  TMemoryDataSet headers, lines, settings, params;
  const auto headerRow = HeaderRow(SampleLines(), false);
  for (const auto& [name, value] : headerRow)
    headers.FieldDefs().Add(name, value.kind == TfrValue::Kind::Number ? ftFloat : ftString, 60);
  // Three headers share every value except KOD.
  for (const char* kod : {"2010-00041", "2010-00042", "2010-00043"}) {
    std::vector<Variant> row;
    for (const auto& [name, value] : headerRow)
      row.push_back(name == "KOD" ? Variant(kod)
                    : value.kind == TfrValue::Kind::Number ? Variant(value.number) : Variant(value.text));
    headers.AddRow(row);
  }
  const auto lineRows = LineRows(SampleLines());
  for (const auto& [name, value] : lineRows[0])
    lines.FieldDefs().Add(name, value.kind == TfrValue::Kind::Number ? ftFloat : ftString, 100);
  // Lines exist only for 2010-00041 and 2010-00042. The NEV of each 2010-00041 line is replaced,
  // so any of those lines leaking onto the page shows up in the text.
  for (const char* kod : {"2010-00041", "2010-00042"})
    for (const auto& r : lineRows) {
      std::vector<Variant> row;
      for (const auto& [name, value] : r)
        row.push_back(name == "KOD" ? Variant(kod)
                      : value.kind == TfrValue::Kind::Number ? Variant(value.number)
                                                             : Variant(std::string(kod) == "2010-00041" && name == "NEV"
                                                                           ? "Másik számla tétele" : value.text));
      lines.AddRow(row);
    }
  for (const auto& [name, value] : SettingsRow()) settings.FieldDefs().Add(name, ftString, 50);
  std::vector<Variant> settingsRow;
  for (const auto& [name, value] : SettingsRow()) settingsRow.push_back(Variant(value.text));
  settings.AddRow(settingsRow);
  for (const auto& [name, value] : PrintParameterRow("Számla")) params.FieldDefs().Add(name, ftString, 180);
  std::vector<Variant> paramsRow;
  for (const auto& [name, value] : PrintParameterRow("Számla")) paramsRow.push_back(Variant(value.text));
  params.AddRow(paramsRow);

  // Opening the headers and stepping once makes 2010-00042 the current header. The checks below
  // expect the report to print that header alone and leave it current.
  headers.Open();
  headers.Next();  // the invoice 2010-00042
  // The filter keeps a line only when its KOD equals the KOD of the header that is current when
  // the filter runs.
  lines.OnFilterRecord = [&](TDataSet& ds, bool& accept) {
    accept = ds.FieldByName("KOD")->AsString() == headers.FieldByName("KOD")->AsString();
  };
  lines.SetFiltered(true);

  TfrDBDataSet frDBDataSet1("frDBDataSet1", &headers), frDBDataSet2("frDBDataSet2", &lines);
  TfrReport report;
  report.LoadFromFile(TemplatePath("szamla.lrf").string());
  report.AddDataSet(&frDBDataSet1);
  report.AddDataSet(&frDBDataSet2);
  report.AddTable("System", &settings);
  report.AddTable("ptabla", &params);
  InvoiceSummary summary(SampleLines(), false);
  summary.AddTo(report);
  report.PrepareReport();
  const QString text = report.PreparedPages()[0].Text();
  EXPECT_TRUE(text.contains("Sorszám: 2010-00042"));
  // The article name may be wrapped across lines in its column, so newlines are turned into spaces
  // before the search.
  EXPECT_TRUE(QString(text).replace('\n', ' ').contains("Gyalult lucfenyő léc 24×48 mm"));  // wrapped in its column
  EXPECT_TRUE(text.contains("239 892,00 Ft"));
  EXPECT_TRUE(text.contains("Kelvaran Árvíztűrő Bt."));
  EXPECT_FALSE(text.contains("Másik számla tétele"));
  EXPECT_FALSE(text.contains("2010-00041"));
  EXPECT_FALSE(text.contains("2010-00043"));
  EXPECT_EQ(headers.FieldByName("KOD")->AsString(), "2010-00042");  // the header stays current

  TempDir dir;
  // The same report is exported to PDF, and the text read back from the file must contain the same
  // key phrases.
  report.ExportToPdf(dir.File("szamla_dataset.pdf"));
  const std::string pdf = PdfText(dir.File("szamla_dataset.pdf"));
  for (const char* e : {"Sorszám: 2010-00042", "Őrségi Fűrészáru Kft.", "Kelvaran Árvíztűrő Bt.", "239 892,00 Ft"})
    EXPECT_NE(pdf.find(e), std::string::npos) << e;
}

}  // namespace
}  // namespace platform
