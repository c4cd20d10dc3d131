// The invoice arithmetic on plain values and on datasets, without Qt: decimal rounding,
// per-rate totals, forint equivalents, cash rounding and the next invoice number.
#include "app/invoice/rules/invoice_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dataset/errors.h"
#include "platform/dataset/field.h"
#include "tests/support/memory_dataset.h"

namespace app {
namespace {

// Every decimal in these tests is parsed from text, so no value passes through a double unless a
// case asks for it. Malformed text raises EConvertError, as the last check of the first test
// requires.
TDecimal D(const char* text) { return TDecimal::Parse(text); }
// Reads a field in its text form. The tests use it to compare invoice numbers held in KOD.
std::string Field(platform::TDataSet& table, const char* name) { return table.FieldByName(name)->AsString(); }

TEST(Decimal, ExactSumsAndHalvesAwayFromZero) {
  // 0.1 x 3 + 0.2 is 0.5 exactly, so it rounds up; in binary it is 0.49999...
  EXPECT_EQ((D("0.1") * 3 + D("0.2")).Rounded(0), 1);
  // Each row gives a value, the places to round to, and the exact text expected. Halves go away
  // from zero, not to even: "2.5" gives "3" and "-2.5" gives "-3". "1.005" is held exactly, so at
  // 2 places it gives "1.01". The last row carries into a fifteenth whole digit.
  const struct {
    const char* value;
    int places;
    const char* rounded;
  } cases[] = {{"0.5", 0, "1"},        {"2.5", 0, "3"},        {"-2.5", 0, "-3"},     {"-250.5", 0, "-251"},
               {"3.5", 0, "4"},        {"2.4999", 0, "2"},     {"-0.4", 0, "0"},      {"1.005", 2, "1.01"},
               {"-1.005", 2, "-1.01"}, {"6.8399", 2, "6.84"},  {"12", 2, "12"},       {"0.125", 2, "0.13"},
               {"99999999999999.995", 2, "100000000000000.00"}};
  // The streamed value names the failing row, because the loop otherwise reports only the line of
  // the expectation.
  for (const auto& c : cases) EXPECT_EQ(D(c.value).Rounded(c.places).ToString(), c.rounded) << c.value;
  EXPECT_EQ((D("33.33") * D("3")).ToString(), "99.99");
  // Equality ignores how many places were written, so a trailing zero makes no difference.
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_TRUE(D("-0.01") < D("0"));
  // FromDouble rounds the double to the places given, and the printed text keeps all 8 of them.
  EXPECT_EQ(TDecimal::FromDouble(0.1 * 3 + 0.2, 8).ToString(), "0.50000000");
  EXPECT_DOUBLE_EQ(D("-1234567.89").ToDouble(), -1234567.89);
  // Refused inputs: empty text, a lone sign, two points, a trailing letter, and a comma as the
  // decimal separator.
  for (const char* bad : {"", "-", "1.2.3", "12a", "1,5"}) EXPECT_THROW(D(bad), platform::EConvertError) << bad;
}

// Every value the type holds has at most 38 digits, so each one negates, prints and compares
// exactly; a result beyond that raises, also one that a 128-bit integer would still hold
// (among them its smallest value, which has no negation).
TEST(Decimal, ThirtyEightDigitsEachWayAndNothingBeyond) {
  // Thirty-eight nines is the largest whole value in range; its negation is the smallest.
  const std::string nines(38, '9');
  // A null negated text means the expected negation is derived by adding or removing the leading
  // minus, as the next loop does.
  const struct {
    std::string value;
    const char* negated;
  } inRange[] = {
      {nines, nullptr},
      {"-" + nines, nullptr},
      {"0." + nines, nullptr},
      {"-9.9999999999999999999999999999999999999", "9.9999999999999999999999999999999999999"},
      {"0.00000000000000000000000000000000000001", "-0.00000000000000000000000000000000000001"},
  };
  for (const auto& c : inRange) {
    const TDecimal value = D(c.value.c_str());
    // For example, "-999…9" gives "999…9", and "0.999…9" gives "-0.999…9".
    const std::string negated = c.negated ? c.negated : c.value[0] == '-' ? c.value.substr(1) : "-" + c.value;
    EXPECT_EQ(value.ToString(), c.value);
    // Negation, double negation and subtraction from zero must all give the same exact text.
    EXPECT_EQ((-value).ToString(), negated) << c.value;
    EXPECT_EQ(-(-value), value) << c.value;
    EXPECT_EQ((TDecimal(0) - value).ToString(), negated) << c.value;
  }
  // 2^126: 38 digits.
  const TDecimal big = TDecimal(INT64_MIN) * TDecimal(INT64_MIN);
  // The product of two INT64_MIN values is positive and lies inside the 38-digit range, so it
  // prints every digit.
  EXPECT_EQ(big.ToString(), "85070591730234615865843651857942052864");
  EXPECT_EQ((-big).ToString(), "-85070591730234615865843651857942052864");

  // Each lambda must throw. They capture big and nines by reference. The "39 digits for its
  // places" sum is 38 whole nines plus a digit after the point, one digit too many even though the
  // whole part does not grow.
  const struct {
    const char* what;
    std::function<TDecimal()> compute;
  } beyond[] = {
      {"a product of -2^127, the smallest 128-bit value", [&] { return big * TDecimal(-2); }},
      {"a product of 2^127", [&] { return big * TDecimal(2); }},
      {"a sum of 10^38", [&] { return D(nines.c_str()) + TDecimal(1); }},
      {"a difference of -10^38", [&] { return D(("-" + nines).c_str()) - TDecimal(1); }},
      {"a sum that needs 39 digits for its places", [&] { return D(nines.c_str()) + D("0.5"); }},
      {"a text of 39 digits", [] { return D("100000000000000000000000000000000000000"); }},
      {"a text of 39 digits with a point", [] { return D("-1.00000000000000000000000000000000000000"); }},
      {"a double of 2 x 10^38", [] { return TDecimal::FromDouble(2e38, 0); }},
      {"a double of 10^30 with 9 places", [] { return TDecimal::FromDouble(1e30, 9); }},
  };
  // Every case is expected to throw platform::Exception, so the parse cases pass with an
  // EConvertError as long as that derives from it.
  for (const auto& c : beyond) EXPECT_THROW(c.compute(), platform::Exception) << c.what;
}

// Numbers of any two scales compare exactly, however far apart their places are.
TEST(Decimal, ComparesAcrossAnyPlaces) {
  const std::string nines(38, '9');
  const struct {
    std::string a, b;
    // 1 when a is larger, 0 when equal, -1 when smaller.
    int order;  // of a against b
  } cases[] = {
      {"123456789012345678", "0.00000000000000000000000000000000000001", 1},
      {"-123456789012345678", "0.00000000000000000000000000000000000001", -1},
      {"-123456789012345678", "-0.00000000000000000000000000000000000001", -1},
      {nines, "9.9999999999999999999999999999999999999", 1},
      {"-" + nines, "-9.9999999999999999999999999999999999999", -1},
      {"12345678901234567890", "12345678901234567890.000000000000000000", 0},
      {"1.5", "1.50000000000000000000000000000000000", 0},
      {"1", "0.99999999999999999999999999999999999999", 1},
      {"-1", "-0.99999999999999999999999999999999999999", -1},
      {"0", "-0.00000000000000000000000000000000000001", 1},
      {"-0.5", "0.3", -1},
      {"-1.5", "-1.2", -1},
      {"-0.5", "-1", 1},
      {"2", "1.99", 1},
      {"0", "0.000", 0},
  };
  for (const auto& c : cases) {
    // Names the pair in any failure, so a broken row can be found among the fifteen.
    SCOPED_TRACE(c.a + " against " + c.b);
    const TDecimal a = D(c.a.c_str()), b = D(c.b.c_str());
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(b == a, c.order == 0);
    EXPECT_EQ(a < b, c.order < 0);
    // This reads as (b < a) checked against (c.order > 0); the spacing is only formatting.
    EXPECT_EQ(b<a, c.order> 0);
    EXPECT_EQ(a != b, c.order != 0);
  }
}

TEST(VatRates, OneTableGivesThePickListTheBaseFieldsAndTheLabels) {
  // The pick list offers 27 but not 20, yet 20 still has a label below.
  EXPECT_EQ(VatRateChoices(), (std::vector<std::string>{"0", "5", "18", "25", "27"}));
  std::map<int, std::string> fields;
  // Only rates with a non-null base field go into the map. 27 has none, so it needs no ALAP27
  // column; the dataset tests below use the same four base fields.
  for (const TVatRate& r : VatRates())
    if (r.baseField) fields[r.rate] = r.baseField;
  EXPECT_EQ(fields, (std::map<int, std::string>{{0, "ALAP0"}, {5, "ALAP5"}, {18, "ALAP18"}, {25, "ALAP25"}}));
  // Rate 0 is labelled "TAM". Rate 5 is padded with a leading blank to three characters like the
  // two-digit rates.
  const std::map<int, std::string> labels = {{0, "TAM"}, {5, " 5%"}, {18, "18%"}, {20, "20%"}, {25, "25%"}, {27, "27%"}};
  for (const auto& [rate, label] : labels) EXPECT_EQ(VatRateLabel(rate), label);
}

TEST(CashRounding, EndingsGoToTheNearestFive) {
  // The amount added for each last digit of the whole forints, moving it to the nearest 0 or 5.
  // For example, 1233 gets +2 and becomes 1235, and 1237 gets -2 and becomes 1235.
  const int adjust[10] = {0, -1, -2, 2, 1, 0, -1, -2, 2, 1};
  // The ending of the whole forints decides, at any size the type holds.
  const std::string front[] = {"123", "0", std::string(37, '9')};
  for (const std::string& digits : front)
    for (int ending = 0; ending <= 9; ++ending) {
      // With the "0" front, the amount is the ending digit alone, without a leading zero.
      const std::string whole = (digits == "0" ? "" : digits) + std::to_string(ending);
      EXPECT_EQ(CashRounding(D(whole.c_str())), adjust[ending]) << whole;
      // A credit note is rounded as its absolute value.
      EXPECT_EQ(CashRounding(D(("-" + whole).c_str())), -adjust[ending]) << "-" << whole;
    }
  // An amount with fillér is taken to whole forints first; what that takes away is added too.
  const struct {
    const char* amount;
    const char* rounding;
  } withFiller[] = {{"1232.4", "-2.4"}, {"1232.5", "2.5"},   {"1237.5", "2.5"}, {"-1232.5", "-2.5"},
                    {"0.49", "-0.49"},  {"1234.99", "0.01"}, {"-0.5", "0.5"}};
  for (const auto& c : withFiller) EXPECT_EQ(CashRounding(D(c.amount)), D(c.rounding)) << c.amount;
  EXPECT_TRUE(IsCashPayment("Készpénz"));
  // Only the exact text counts: the lowercase spelling and the empty text are not cash.
  for (const char* other : {"Átutalás", "Bankkártya", "Csekk", "készpénz", ""}) EXPECT_FALSE(IsCashPayment(other)) << other;
}

// One invoice of the table: its lines, how it is paid and totalled, and what it must show.
struct InvoiceCase {
  // Shown through SCOPED_TRACE so a failure names its case.
  const char* kind;
  // Quantity and price are text so that they are parsed exactly; rate is a whole percent.
  struct Line {
    const char* quantity;
    const char* price;
    int rate;
  };
  std::vector<Line> lines;
  const char* payment = "Átutalás";
  bool roundCash = false;            // the setting LOGIKA4
  const char* exchangeRate = nullptr;  // set: a foreign-currency invoice
  // One expected row per VAT rate. The forint columns are compared only when a case gives them,
  // though the checks after the table tie them to the rate in every case.
  struct Row {
    int rate;
    const char* base;
    const char* vat;
    const char* baseHuf = nullptr;
    const char* vatHuf = nullptr;
  };
  // Rows are listed by ascending rate and compared by index, so the order that ComputeTotals
  // produces is part of what is tested.
  std::vector<Row> rows;
  const char* net;
  const char* vat;
  const char* gross;
  const char* payable;
};

const std::vector<InvoiceCase>& InvoiceCases() {
  // Built once on first call. Initializers are positional: kind, lines, payment, roundCash,
  // exchangeRate, rows, net, vat, gross, payable. Trace of the old example: 3 × 33.33 = 99.99 at
  // 5% rounds to base 100 with VAT 5. 2 × 100 at 25% gives 200 and 50, and 10 at 20% gives 2. That
  // makes net 310 and VAT 57.
  static const std::vector<InvoiceCase> cases = {
      {"one line at today's standard rate", {{"1", "1000", 27}}, "Átutalás", false, nullptr,
       {{27, "1000", "270"}}, "1000", "270", "1270", "1270"},
      {"the old example: 25, 5 and 20 per cent", {{"2", "100", 25}, {"3", "33.33", 5}, {"1", "10", 20}}, "Átutalás", false,
       nullptr, {{5, "100", "5"}, {20, "10", "2"}, {25, "200", "50"}}, "310", "57", "367", "367"},
      {"three rates with decimal prices",
       {{"120", "385.5", 25}, {"12.5", "8990", 25}, {"1", "15000", 25}, {"2", "4500", 5}, {"24", "120", 18}, {"1", "10000", 0}},
       "Átutalás", false, nullptr, {{0, "10000", "0"}, {5, "9000", "450"}, {18, "2880", "518"}, {25, "173635", "43409"}},
       "195515", "44377", "239892", "239892"},
      {"decimal quantities", {{"2.345", "1234.56", 27}, {"0.75", "99.9", 18}}, "Átutalás", false, nullptr,
       {{18, "75", "14"}, {27, "2895", "782"}}, "2970", "796", "3766", "3766"},
      {"VAT of half a forint", {{"1", "10", 5}}, "Átutalás", false, nullptr, {{5, "10", "1"}}, "10", "1", "11", "11"},
      {"VAT of two and a half forints", {{"1", "50", 5}}, "Átutalás", false, nullptr, {{5, "50", "3"}}, "50", "3", "53", "53"},
      {"credit note with a VAT half", {{"-1", "1002", 25}}, "Átutalás", false, nullptr, {{25, "-1002", "-251"}}, "-1002",
       "-251", "-1253", "-1253"},
      {"base that is a half in binary", {{"3", "0.1", 0}, {"1", "0.2", 0}}, "Átutalás", false, nullptr, {{0, "1", "0"}},
       "1", "0", "1", "1"},
      {"lines rounded per rate, not per line", {{"1", "0.4", 27}, {"1", "0.4", 27}, {"1", "0.4", 27}}, "Átutalás", false,
       nullptr, {{27, "1", "0"}}, "1", "0", "1", "1"},
      {"old rate 20 beside 27", {{"1", "1999.5", 20}, {"1", "1000.5", 27}}, "Átutalás", false, nullptr,
       {{20, "2000", "400"}, {27, "1001", "270"}}, "3001", "670", "3671", "3671"},
      {"very large amounts", {{"1000", "999999999.99", 27}, {"3", "123456789.123", 5}}, "Átutalás", false, nullptr,
       {{5, "370370367", "18518518"}, {27, "999999999990", "269999999997"}}, "1000370370357", "270018518515",
       "1270388888872", "1270388888872"},
      {"blank rows and a priced row without quantity", {{"0", "0", 0}, {"0", "500", 25}, {"2", "40", 0}}, "Átutalás", false,
       nullptr, {{0, "80", "0"}}, "80", "0", "80", "80"},
      {"free line at 0 per cent", {{"1", "0", 0}, {"1", "100", 27}}, "Átutalás", false, nullptr,
       {{0, "0", "0"}, {27, "100", "27"}}, "100", "27", "127", "127"},
      {"nothing on the invoice", {}, "Készpénz", true, nullptr, {}, "0", "0", "0", "0"},
      // Cash rounding: only cash invoices, only with the setting on, never the VAT figures.
      {"cash, rounding on, ending 3", {{"1", "971", 27}}, "Készpénz", true, nullptr, {{27, "971", "262"}}, "971", "262",
       "1233", "1235"},
      {"cash, rounding on, ending 4", {{"1", "970.5", 27}, {"1", "0.5", 0}}, "Készpénz", true, nullptr,
       {{0, "1", "0"}, {27, "971", "262"}}, "972", "262", "1234", "1235"},
      {"cash, rounding on, ending 8", {{"1", "1118", 0}}, "Készpénz", true, nullptr, {{0, "1118", "0"}}, "1118", "0",
       "1118", "1120"},
      {"cash credit note, rounding on", {{"-1", "1118", 0}}, "Készpénz", true, nullptr, {{0, "-1118", "0"}}, "-1118", "0",
       "-1118", "-1120"},
      {"cash, rounding off", {{"1", "971", 27}}, "Készpénz", false, nullptr, {{27, "971", "262"}}, "971", "262", "1233",
       "1233"},
      {"transfer, rounding on", {{"1", "971", 27}}, "Átutalás", true, nullptr, {{27, "971", "262"}}, "971", "262", "1233",
       "1233"},
      {"card, rounding on", {{"1", "971", 27}}, "Bankkártya", true, nullptr, {{27, "971", "262"}}, "971", "262", "1233",
       "1233"},
      // Foreign-currency invoices: cents of the currency, forints from the exact cents.
      {"foreign, one rate at 395.5", {{"10", "3.80", 18}}, "Készpénz", true, "395.5",
       {{18, "38.00", "6.84", "15029", "2705"}}, "38.00", "6.84", "44.84", "44.84"},
      {"foreign, three rates at a rate of eight decimals",
       {{"3", "12.345", 27}, {"1.5", "7.99", 5}, {"2", "100", 0}, {"-1", "0.015", 27}}, "Átutalás", false, "387.12345678",
       {{0, "200.00", "0.00", "77425", "0"}, {5, "11.99", "0.60", "4642", "232"}, {27, "37.02", "10.00", "14331", "3871"}},
       "249.01", "10.60", "259.61", "259.61"},
      {"foreign credit note with a cent half", {{"-1", "0.50", 5}, {"-1", "10", 27}}, "Átutalás", false, "1.5",
       {{5, "-0.50", "-0.03", "-1", "0"}, {27, "-10.00", "-2.70", "-15", "-4"}}, "-10.50", "-2.73", "-13.23", "-13.23"},
  };
  return cases;
}

TEST(InvoiceTotals, EveryKindOfInvoiceAddsUpAsAnAccountantChecksIt) {
  // Guards against the table being cut down unnoticed.
  ASSERT_GE(InvoiceCases().size(), 15u);
  for (const InvoiceCase& c : InvoiceCases()) {
    SCOPED_TRACE(c.kind);
    std::vector<TInvoiceLine> lines;
    // TInvoiceLine is filled positionally as rate, quantity, unit price.
    for (const auto& l : c.lines) lines.push_back({l.rate, D(l.quantity), D(l.price)});
    const bool foreign = c.exchangeRate != nullptr;
    // Foreign rules take only the exchange rate. Payment and the LOGIKA4 setting matter only for
    // forint invoices.
    const TTotalsRules rules = foreign ? ForeignRules(D(c.exchangeRate)) : DomesticRules(IsCashPayment(c.payment), c.roundCash);
    const TInvoiceTotals t = ComputeTotals(lines, rules);

    // The figures the invoice shows.
    ASSERT_EQ(t.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(c.rows[i].rate);
      EXPECT_EQ(t.rows[i].rate, c.rows[i].rate);
      // Streams the actual figure so a mismatch shows what was computed.
      EXPECT_EQ(t.rows[i].base, D(c.rows[i].base)) << t.rows[i].base.ToString();
      EXPECT_EQ(t.rows[i].vat, D(c.rows[i].vat)) << t.rows[i].vat.ToString();
      if (c.rows[i].baseHuf) {
        EXPECT_EQ(t.rows[i].baseHuf, D(c.rows[i].baseHuf)) << t.rows[i].baseHuf.ToString();
      }
      if (c.rows[i].vatHuf) {
        EXPECT_EQ(t.rows[i].vatHuf, D(c.rows[i].vatHuf)) << t.rows[i].vatHuf.ToString();
      }
    }
    EXPECT_EQ(t.net, D(c.net)) << t.net.ToString();
    EXPECT_EQ(t.vat, D(c.vat)) << t.vat.ToString();
    EXPECT_EQ(t.gross, D(c.gross)) << t.gross.ToString();
    EXPECT_EQ(t.payable, D(c.payable)) << t.payable.ToString();

    // What holds for every invoice: the rows add up to the totals, net + VAT = gross, every
    // figure is in whole units of the invoice's currency, each row's VAT is its base's.
    const int places = foreign ? 2 : 0;
    // Sums start from default-constructed decimals, which the comparisons below rely on being
    // zero.
    TDecimal net, vat, netHuf, vatHuf;
    for (const TVatRow& row : t.rows) {
      // A base is already in whole units: forints at 0 places, cents at 2.
      EXPECT_EQ(row.base.Rounded(places), row.base);
      // VAT is taken of the rounded base of the rate, not summed from lines. Three 0.4 lines at
      // 27% give base 1 and VAT 0, where per-line rounding would give a base of 0.
      EXPECT_EQ(row.vat, VatOf(row.base, row.rate, places));
      EXPECT_EQ(row.gross, row.base + row.vat);
      // Forints from the exact currency amounts, whole forints.
      EXPECT_EQ(row.baseHuf, (row.base * rules.exchangeRate).Rounded(0));
      EXPECT_EQ(row.vatHuf, (row.vat * rules.exchangeRate).Rounded(0));
      EXPECT_EQ(row.grossHuf, row.baseHuf + row.vatHuf);
      net += row.base;
      vat += row.vat;
      netHuf += row.baseHuf;
      vatHuf += row.vatHuf;
    }
    EXPECT_EQ(t.net, net);
    EXPECT_EQ(t.vat, vat);
    // Gross is checked against the sum of the totals as well as the rows, so a separately rounded
    // gross would fail.
    EXPECT_EQ(t.net + t.vat, t.gross);
    EXPECT_EQ(t.netHuf, netHuf);
    EXPECT_EQ(t.vatHuf, vatHuf);
    EXPECT_EQ(t.netHuf + t.vatHuf, t.grossHuf);
    if (!foreign) {
      EXPECT_EQ(t.grossHuf, t.gross);
    }
    // Cash rounding only with the setting on, only on forint cash invoices.
    const bool rounded = !foreign && c.roundCash && IsCashPayment(c.payment);
    // This holds for every case; rounding is zero whenever no cash rounding applies.
    EXPECT_EQ(t.payable, t.gross + t.rounding);
    if (rounded) {
      // Endings move by at most two forints either way, so the rounding stays within -2 to 2
      // inclusive.
      EXPECT_TRUE(D("-2") < t.rounding || t.rounding == D("-2"));
      EXPECT_TRUE(t.rounding < D("2") || t.rounding == D("2"));
      const std::string payable = t.payable.ToString();
      // A forint payable prints without a point, so its last character is its last digit.
      EXPECT_TRUE(payable.back() == '0' || payable.back() == '5') << payable;
    } else {
      EXPECT_TRUE(t.rounding.IsZero()) << t.rounding.ToString();
    }
  }
}

TEST(InvoiceNumber, FollowsTheHighestNumberAndTheBusinessYear) {
  // Each row gives the business year, the last stored number, and the expected next one. The
  // counter carries over a year change (41 to 42), pads to five digits, grows to six after 99999,
  // and ignores a trailing blank.
  const struct {
    const char* year;
    const char* last;
    const char* next;
  } cases[] = {{"2010", "", "2010-00001"},           {"2011", "2010-00041", "2011-00042"},
               {"2010", "2010- 0041", "2010-00001"}, {"2010", "2010-00009", "2010-00010"},
               {"2010", "2010-99999", "2010-100000"}, {"2010", "2010-00041 ", "2010-00042"}};
  for (const auto& c : cases) EXPECT_EQ(NextInvoiceNumber(c.year, c.last), c.next) << c.last;
  // A letter in the counter, or a number with no counter part, raises EConvertError.
  EXPECT_THROW(NextInvoiceNumber("2010", "2010-0004X"), platform::EConvertError);
  EXPECT_THROW(NextInvoiceNumber("2010", "2010"), platform::EConvertError);
}

// A header and a line table with the stored layouts' numeric fields.
class TotalsOnDatasets : public ::testing::Test {
 protected:
  // The header gets one empty row before Open, so each test can Edit it and write totals.
  void SetUp() override {
    for (const char* f : {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "ALAP0", "ALAP5", "ALAP18", "ALAP25"})
      header_.FieldDefs().Add(f, platform::ftFloat);
    header_.AddRow({});
    header_.Open();
    lines_.FieldDefs().Add("AFA", platform::ftInteger);
    // KESZLET holds the quantity and EGYSEGAR the unit price. KOD ties a line to its invoice; the
    // numbers used are exactly ten characters.
    lines_.FieldDefs().Add("KESZLET", platform::ftFloat);
    lines_.FieldDefs().Add("EGYSEGAR", platform::ftFloat);
    lines_.FieldDefs().Add("KOD", platform::ftString, 10);
  }
  // Reads a header field back as a double, as the stored layout keeps it.
  double Stored(const char* field) { return header_.FieldByName(field)->AsFloat(); }

  platform::TMemoryDataSet header_, lines_;
};

TEST_F(TotalsOnDatasets, LinesAreReadExactlyAndTheTotalsWrittenAndReadBack) {
  using platform::Variant;
  // Invoice 2010-00001 has four lines, one of them blank at 0%. The last row belongs to another
  // invoice and must never be counted with it.
  lines_.AddRow({Variant(int32_t{25}), Variant(2.0), Variant(100.0), Variant("2010-00001")});
  lines_.AddRow({Variant(int32_t{5}), Variant(3.0), Variant(33.33), Variant("2010-00001")});
  lines_.AddRow({Variant(int32_t{27}), Variant(1.0), Variant(10.0), Variant("2010-00001")});
  lines_.AddRow({Variant(int32_t{0}), Variant(0.0), Variant(0.0), Variant("2010-00001")});
  lines_.AddRow({Variant(int32_t{25}), Variant(9.0), Variant(9.0), Variant("2010-00002")});
  lines_.Open();
  std::vector<TInvoiceLine> lines;
  // The loop stops at the first row with another number, so it relies on the rows being grouped by
  // KOD.
  for (lines_.First(); !lines_.Eof() && Field(lines_, "KOD") == "2010-00001"; lines_.Next())
    lines.push_back(LineOf(lines_));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].Value(), D("99.99"));  // no binary drift from the stored doubles
  // 10 × 1.27 at 27%.
  EXPECT_EQ(lines[2].Gross(), D("12.7"));
  const TInvoiceTotals totals = ComputeTotals(lines, DomesticRules(false, false));

  // WriteTotals is called between Edit and Post, which store its field values.
  header_.Edit();
  WriteTotals(header_, totals);
  header_.Post();
  // 200 + 100 (99.99 rounded at 5%) + 10.
  EXPECT_EQ(Stored("SZAMLFT"), 310);
  EXPECT_EQ(Stored("AFA_ERTEK"), 58);  // 50 + 5 + 3 (2.7 rounded): per rate
  // 310 + 58.
  EXPECT_EQ(Stored("MINDOSSZESEN"), 368);
  EXPECT_EQ(Stored("ALAP25"), 200);
  EXPECT_EQ(Stored("ALAP5"), 100);
  EXPECT_EQ(Stored("ALAP0"), 0);  // no line with a quantity at 0 per cent
  EXPECT_EQ(Stored("ALAP18"), 0);

  // The list reads the invoice's lines by its number, those of no other invoice: the rates
  // with base fields and the 27 per cent line give their rows.
  const TInvoiceTotals back = ComputeTotals(LinesOf(lines_, "2010-00001"), DomesticRules(false, false));
  // The blank 0% line has no quantity and gives no row, so only rates 5, 25 and 27 appear, in that
  // order.
  ASSERT_EQ(back.rows.size(), 3u);
  EXPECT_EQ(back.rows[0].vat, 5);
  EXPECT_EQ(back.rows[1].vat, 50);
  EXPECT_EQ(back.rows[2].vat, 3);
  EXPECT_EQ(back.net, 310);
  EXPECT_EQ(back.vat, 58);
  EXPECT_EQ(back.gross, totals.gross);
  EXPECT_EQ(back.grossHuf, totals.grossHuf);
  // LinesOf matches the number exactly: an unknown or empty number finds nothing.
  EXPECT_EQ(LinesOf(lines_, "2010-00002").size(), 1u);
  EXPECT_TRUE(LinesOf(lines_, "2010-00003").empty());
  EXPECT_TRUE(LinesOf(lines_, "").empty());
}

TEST_F(TotalsOnDatasets, StoredForeignTotalsGiveTheForintsOfThePrintedInvoice) {
  using platform::Variant;
  // Sums at 395.5: 38.00 at 18%, 7.77 at 5% and 2.22 at 27%.
  const std::vector<TInvoiceLine> lines = {{18, D("10"), D("3.80")}, {5, D("1"), D("7.77")}, {27, D("2"), D("1.11")}};
  // Lines are stored as doubles, as the table keeps them. The read-back below must still give the
  // forints computed from the exact values.
  for (const TInvoiceLine& l : lines)
    lines_.AddRow(
        {Variant(l.rate), Variant(l.quantity.ToDouble()), Variant(l.unitPrice.ToDouble()), Variant("2010-00001")});
  lines_.Open();
  const TTotalsRules rules = ForeignRules(D("395.5"));
  const TInvoiceTotals totals = ComputeTotals(lines, rules);
  header_.Edit();
  WriteTotals(header_, totals);
  header_.Post();
  EXPECT_DOUBLE_EQ(Stored("SZAMLFT"), 47.99);   // 38.00 + 7.77 + 2.22
  EXPECT_DOUBLE_EQ(Stored("AFA_ERTEK"), 7.83);  // 6.84 + 0.39 + 0.60, in cents
  // A foreign header's base field holds the base in the currency, 38.00, not its forints.
  EXPECT_DOUBLE_EQ(Stored("ALAP18"), 38);
  // Recomputing from the stored doubles with the same rate must reproduce every forint total.
  const TInvoiceTotals back = ComputeTotals(LinesOf(lines_, "2010-00001"), rules);
  EXPECT_EQ(back.netHuf, totals.netHuf);
  EXPECT_EQ(back.vatHuf, totals.vatHuf);
  EXPECT_EQ(back.grossHuf, totals.grossHuf);
}

// Totals that a header's fields of 18 places with 8 decimals cannot hold are refused before
// any field is written: nine whole digits, eight below zero.
TEST_F(TotalsOnDatasets, TotalsBeyondTheHeaderFieldsAreRefusedBeforeAnythingIsWritten) {
  // A null refusal means the totals fit. Traces: 999999999.49 rounds to a base of 999999999, which
  // is stored, while 999999999.5 rounds up to 1000000000 and is refused. In the last case the net
  // is 100000000, but the 25% base of 1000000000 alone is beyond the limit.
  const struct {
    const char* kind;
    std::vector<TInvoiceLine> lines;
    const char* refusal;  // nullptr: stored
  } cases[] = {
      {"largest gross", {{27, D("1"), D("787401574")}}, nullptr},  // 787 401 574 + 212 598 425
      {"gross a thousand million", {{25, D("1"), D("800000000")}}, GrossLimitText},
      {"gross of one base", {{0, D("1"), D("999999999.49")}}, nullptr},
      {"gross rounded up to the limit", {{0, D("1"), D("999999999.5")}}, GrossLimitText},
      {"credit note", {{0, D("-1"), D("99999999.49")}}, nullptr},
      {"credit note too large", {{0, D("-1"), D("100000000")}}, "A számla végösszege legalább -99 999 999,99 lehet."},
      {"base too large behind a credit line",
       {{25, D("1"), D("1000000000")}, {27, D("-1"), D("900000000")}},
       "Egy ÁFA-kulcs nettó összege -99 999 999,99 és 999 999 999,99 között lehet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const TInvoiceTotals totals = ComputeTotals(c.lines, DomesticRules(false, false));
    // An empty text means the totals fit the header.
    EXPECT_EQ(TotalsBeyondHeader(totals), c.refusal ? c.refusal : "");
    header_.Edit();
    // Every checked field is set to 7 first, so any field a refused write touched would show.
    for (const char* f : {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "ALAP0", "ALAP25"})
      header_.FieldByName(f)->SetAsFloat(7);
    if (c.refusal) {
      EXPECT_THROW(WriteTotals(header_, totals), platform::Exception);
      for (const char* f : {"SZAMLFT", "AFA_ERTEK", "MINDOSSZESEN", "ALAP0", "ALAP25"}) EXPECT_EQ(Stored(f), 7) << f;
    } else {
      WriteTotals(header_, totals);
      // Read back at 2 places, the stored gross matches the computed decimal.
      EXPECT_EQ(TDecimal::FromDouble(Stored("MINDOSSZESEN"), 2), totals.gross);
    }
    // Cancel drops the 7s and any written totals, so each case starts from the same row.
    header_.Cancel();
  }
}

// A domestic invoice keeps whether its payable is cash-rounded; its paper follows that mark
// whatever the setting is later. A header without the mark (an older table, or none written)
// follows the setting; a foreign-currency invoice is never cash-rounded.
TEST(HeaderRules, TheKeptCashRoundingOutlivesTheSetting) {
  using platform::Variant;
  // withField: whether the header has the mark column. kept: its stored value, where an empty
  // Variant is null. A null mark, like a missing column, follows the setting; a foreign invoice is
  // never rounded, even with a true mark.
  const struct {
    bool withField;
    Variant kept;
    const char* payment;
    bool settingNow;
    bool foreign;
    bool rounded;
  } cases[] = {
      {true, Variant(true), "Készpénz", false, false, true}, {true, Variant(false), "Készpénz", true, false, false},
      {true, Variant(), "Készpénz", true, false, true},      {true, Variant(), "Készpénz", false, false, false},
      {false, Variant(), "Készpénz", true, false, true},     {false, Variant(), "Átutalás", true, false, false},
      {true, Variant(true), "Készpénz", true, true, false},
  };
  // Numbers the cases for the trace, since the rows have no names.
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    platform::TMemoryDataSet header;
    header.FieldDefs().Add("FIZMOD", platform::ftString, 20);
    header.FieldDefs().Add("ARFOLYAM", platform::ftFloat);
    if (c.withField) header.FieldDefs().Add(CashRoundedField, platform::ftBoolean);
    // The values fill FIZMOD and ARFOLYAM. The mark is appended only when its column exists.
    std::vector<Variant> row = {Variant(c.payment), Variant(300.0)};
    if (c.withField) row.push_back(c.kept);
    header.AddRow(row);
    header.Open();
    EXPECT_EQ(HeaderRules(header, c.foreign, c.settingNow).cashRounding, c.rounded);
    // Stored now, the mark is what the setting says now.
    header.Edit();
    // Stores the mark that the current setting gives. Without the column, nothing is kept.
    KeepCashRounding(header, IssueRules(header, c.foreign, c.settingNow));
    header.Post();
    const bool now = !c.foreign && c.settingNow && IsCashPayment(c.payment);
    const bool later = !c.foreign && !c.settingNow && IsCashPayment(c.payment);
    // The setting is then flipped. With the column, a domestic invoice keeps what was stored, so a
    // true mark still rounds after the setting is off. Without it, the flipped setting decides.
    EXPECT_EQ(HeaderRules(header, c.foreign, !c.settingNow).cashRounding, c.withField && !c.foreign ? now : later);
  }
}

}  // namespace
}  // namespace app
