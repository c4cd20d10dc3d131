// Small invoice, article and classification tables for the template tests, filled the way the
// application fills them (the list's calculated fields included).
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/report/fr_report.h"
#include "tests/platform/report/report_test_support.h"

namespace report_test {

struct InvoiceLine {
  std::string name, itj, unit;
  double quantity, price;
  int rate;
};

inline std::vector<VectorDataset::Row> LineRows(const std::vector<InvoiceLine>& lines) {
  std::vector<VectorDataset::Row> rows;
  for (const auto& l : lines) {
    const double net = l.quantity * l.price;
    const char* cafa = l.rate == 0 ? "TAM" : l.rate == 5 ? " 5%" : l.rate == 18 ? "18%" : l.rate == 25 ? "25%" : "";
    rows.push_back({{"KOD", T("2010-00042")}, {"NEV", T(l.name)}, {"ITJ", T(l.itj)}, {"MEGYSEG", T(l.unit)},
                    {"KESZLET", N(l.quantity)}, {"EGYSEGAR", N(l.price)}, {"AFA", N(l.rate)}, {"ertek", N(net)},
                    {"brutto_ertek", N(net * (1 + l.rate / 100.0))}, {"cafa", T(cafa)}});
  }
  return rows;
}

// The header of the invoice of these lines, with the totals and the list's calculated fields.
inline VectorDataset::Row HeaderRow(const std::vector<InvoiceLine>& lines, bool foreign) {
  double base[4] = {0, 0, 0, 0};
  const int rates[4] = {0, 5, 18, 25};
  double net = 0, vat = 0;
  for (const auto& l : lines) {
    const double value = l.quantity * l.price;
    net += value;
    vat += value * l.rate / 100.0;
    for (int r = 0; r < 4; ++r)
      if (l.rate == rates[r]) base[r] += value;
  }
  net = std::nearbyint(net);
  vat = std::nearbyint(vat);
  VectorDataset::Row row = {
      {"KOD", T("2010-00042")}, {"AVKOD", T("00007")}, {"AVNEV1", T("Őrségi Fűrészáru Kft.")},
      {"AVNEV2", T("Árvíztűrő tükörfúrógép részleg")}, {"AVIRSZAM", T("9941")}, {"AVVAROS", T("Őriszentpéter")},
      {"AVCIM", T("Fő utca 12.")}, {"AVADOSZAM", T("12345678-2-18")}, {"FIZMOD", T("Átutalás")},
      {"DATUM", T("2010.03.15")}, {"TELJ_DAT", T("2010.03.14")}, {"FIZ_HAT", T("2010.03.23")}, {"RENDMOD", T("")},
      {"MEGJEGYZES", T("A szállítás az ár része.")}, {"SZAMLFT", N(net)}, {"AFA_ERTEK", N(vat)},
      {"MINDOSSZESEN", N(net + vat)}, {"brutto_ertek", N(net + vat)}, {"STELJESITVE", T("")}, {"BANK", T("")},
      {"LEZARVA", T("")}, {"POTL_FT", N(0)}};
  for (int r = 0; r < 4; ++r) {
    const std::string k = std::to_string(rates[r]);
    row["ALAP" + k] = N(base[r]);
    row["afa" + k] = N(base[r] / 100 * rates[r]);
    row["ossz" + k] = N(base[r] / 100 * (100 + rates[r]));
  }
  if (foreign) {
    const double rate = 270.5;
    row["NYELV"] = T("Angol");
    row["ARFOLYAM"] = N(rate);
    row["DEVIZAKOD"] = T("EUR");
    row["BANK"] = T("HU42 1177 3016 1111 1018 0000 0000");
    row["szamlft_ft"] = N(net * rate);
    row["afa_ertek_ft"] = N(vat * rate);
    row["brutto_ertek_ft"] = N((net + vat) * rate);
    row["mindosszesen_ft"] = {};
    row["AVNEV1"] = T("Müller Holzhandel GmbH");
    row["AVVAROS"] = T("Graz");
    row["AVIRSZAM"] = T("A-8010");
    row["AVCIM"] = T("Straßgang 5");
  }
  return row;
}

inline double RoundedTo(double value, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;
}

// The VAT summary the invoice list hands the template (frAfaOsszesito): per rate the base
// rounded to the invoice's unit (forints, or cents of the currency), its VAT rounded the
// same way, and for a foreign-currency invoice both in whole forints at `exchangeRate`.
inline std::vector<VectorDataset::Row> VatSummaryRows(const std::vector<InvoiceLine>& lines, bool foreign,
                                                      double exchangeRate = 270.5) {
  std::map<int, double> bases;
  for (const auto& l : lines) bases[l.rate] += l.quantity * l.price;
  std::vector<VectorDataset::Row> rows;
  const int places = foreign ? 2 : 0;
  for (const auto& [rate, sum] : bases) {
    const double base = RoundedTo(sum, places), vat = RoundedTo(base * rate / 100, places);
    std::string label = rate == 0 ? "TAM" : std::to_string(rate) + "%";
    if (label.size() < 3) label.insert(0, 3 - label.size(), ' ');
    const double baseHuf = foreign ? RoundedTo(base * exchangeRate, 0) : base;
    const double vatHuf = foreign ? RoundedTo(vat * exchangeRate, 0) : vat;
    rows.push_back({{"KULCS", T(label)}, {"NETTO", N(base)}, {"AFA", N(vat)}, {"BRUTTO", N(base + vat)},
                    {"NETTO_FT", N(baseHuf)}, {"AFA_FT", N(vatHuf)}, {"BRUTTO_FT", N(baseHuf + vatHuf)}});
  }
  return rows;
}

// The totals of those rows (frOsszesen); `rounding` is the cash rounding of the payable.
inline VectorDataset::Row TotalsRow(const std::vector<VectorDataset::Row>& rows, double rounding = 0) {
  VectorDataset::Row totals;
  for (const char* field : {"NETTO", "AFA", "BRUTTO", "NETTO_FT", "AFA_FT", "BRUTTO_FT"}) {
    double sum = 0;
    for (const auto& row : rows) sum += row.at(field).number;
    totals[field] = N(sum);
  }
  totals["FIZETENDO"] = N(totals["BRUTTO"].number + rounding);
  return totals;
}

// The three summary datasets of an invoice, as the invoice list hands them to the invoice
// templates: frAfaOsszesito (the rows), frOsszesen (the totals), frKerekites (the cash
// rounding, a record only when there is one).
struct InvoiceSummary {
  InvoiceSummary(const std::vector<InvoiceLine>& lines, bool foreign, double rounding = 0)
      : rows("frAfaOsszesito", VatSummaryRows(lines, foreign)),
        totals("frOsszesen", {TotalsRow(VatSummaryRows(lines, foreign), rounding)}),
        cash("frKerekites", rounding != 0 ? std::vector<VectorDataset::Row>{{{"KEREKITES", N(rounding)}}}
                                          : std::vector<VectorDataset::Row>{}) {}
  void AddTo(platform::TfrReport& report) {
    for (VectorDataset* ds : {&rows, &totals, &cash}) report.AddDataSet(ds);
  }
  VectorDataset rows, totals, cash;
};

inline VectorDataset::Row SettingsRow() {
  return {{"TULAJDONOS", T("Kelvaran Árvíztűrő Bt.")}, {"TULAJDON1", T("")}, {"IRSZAM", T("1111")},
          {"VAROS", T("Budapest")}, {"CIM", T("Szőlő utca 5.")}, {"ADOSZAM", T("87654321-1-41")},
          {"BANK", T("11773016-11111018")}, {"TELEFON", T("+36 1 234 5678")}, {"EMAIL", T("iroda@kelvaran.hu")},
          {"ALAIRAS", T("Kiss Ödön")}, {"EUADOSZAM", T("HU87654321")}, {"EUBANK", T("HU42117730161111101800000000")},
          {"IBAN_CODE", T("HU42 1177 3016 1111 1018 0000 0000")}, {"SWIFTKOD", T("OTPVHUHB")}};
}

inline VectorDataset::Row PrintParameterRow(const std::string& title) {
  return {{"SOR1", T(" Eredeti példány.")}, {"SOR2", T("Késedelmes fizetés esetén a törvényes kamatot számítjuk fel.")},
          {"SOR3", T("")}, {"SOR4", T("Köszönjük, hogy minket választott!")}, {"SOR5", T(title)},
          {"SOR6", T("Készült 2 példányban.")}};
}

inline std::vector<InvoiceLine> SampleLines() {
  return {{"Gyalult lucfenyő léc 24×48 mm", "4407", "fm", 120, 385.5, 25},
          {"Tölgy parketta, lakkozott, első osztályú, hosszú megnevezéssel, ami két sorba tördelődik", "4409", "m2", 12.5, 8990, 25},
          {"Szállítási díj", "", "db", 1, 15000, 25},
          {"Szakkönyv: Fűrészáruk kézikönyve", "4901", "db", 2, 4500, 5},
          {"Ásványvíz", "2201", "db", 24, 120, 18},
          {"Exportszolgáltatás", "", "db", 1, 10000, 0}};
}

}  // namespace report_test
