/*
 * Builds the three report datasets that the printed invoice's template reads. Each one is a TTable
 * whose record count and field values come from closures over totals_ and rounded_, so nothing is
 * copied when a table is made. Compute reads every line record, totals the lines by the given
 * rules and records whether cash rounding applies. The tables only read those members, so Compute
 * must run before the report walks them.
 */
#include "app/invoice/invoice_summary.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/text/text.h"

namespace app {

// A report dataset over a number of records whose fields are read from the summary.
class TInvoiceSummary::TTable : public platform::TfrDataset {
 public:
  using TField = std::function<platform::TfrValue(size_t record)>;
  // The count is a function, so the number of records follows totals_ after each Compute rather
  // than staying at its size when the table was built.
  TTable(std::string name, std::function<size_t()> count, std::vector<std::pair<std::string, TField>> fields)
      : name_(std::move(name)), count_(std::move(count)), fields_(std::move(fields)) {}

  std::string Name() const override { return name_; }
  void Open() override {}
  void First() override { at_ = 0; }
  void Next() override {
    if (at_ < count_()) ++at_;
  }
  // Eof asks for the count on every call. With zero records a fresh walk ends at once, as
  // frKerekites does when rounded_ is false.
  bool Eof() override { return at_ >= count_(); }
  bool HasField(std::string_view field) override { return Find(field) != nullptr; }
  platform::TfrValue Value(std::string_view field) override {
    const TField* f = Find(field);
    const size_t count = count_();
    // Past the end the last record stays current, as in a table dataset.
    if (!f || count == 0) return {};
    // For example, with two VAT rows and at_ at 2 after the last Next, the field reads row 1.
    return (*f)(std::min(at_, count - 1));
  }

 private:
  const TField* Find(std::string_view field) const {
    for (const auto& [name, read] : fields_)
      if (platform::SameAsciiText(name, field)) return &read;
    return nullptr;
  }
  std::string name_;
  std::function<size_t()> count_;
  std::vector<std::pair<std::string, TField>> fields_;
  size_t at_ = 0;
};

namespace {

platform::TfrValue Number(const TDecimal& value) {
  // With its digits: the paper prints the figure worked out, not its nearest double.
  return platform::TfrValue::Number(value.ToDouble(), value.ToString());
}

}  // namespace

TInvoiceSummary::TInvoiceSummary() {
  using platform::TfrValue;
  // Builds a reader for one TVatRow member. The closures hold this, so the tables must not outlive
  // the summary that owns them.
  auto row = [this](TDecimal TVatRow::*member) {
    return [this, member](size_t i) { return Number(totals_.rows[i].*member); };
  };
  rows_ = std::make_unique<TTable>(
      "frAfaOsszesito", [this] { return totals_.rows.size(); },
      std::vector<std::pair<std::string, TTable::TField>>{
          {"KULCS", [this](size_t i) { return TfrValue::Text(VatRateLabel(totals_.rows[i].rate)); }},
          {"NETTO", row(&TVatRow::base)},
          {"AFA", row(&TVatRow::vat)},
          {"BRUTTO", row(&TVatRow::gross)},
          {"NETTO_FT", row(&TVatRow::baseHuf)},
          {"AFA_FT", row(&TVatRow::vatHuf)},
          {"BRUTTO_FT", row(&TVatRow::grossHuf)}});
  auto sum = [this](TDecimal TInvoiceTotals::*member) {
    return [this, member](size_t) { return Number(totals_.*member); };
  };
  sums_ = std::make_unique<TTable>(
      "frOsszesen", [] { return size_t{1}; },
      std::vector<std::pair<std::string, TTable::TField>>{{"NETTO", sum(&TInvoiceTotals::net)},
                                                          {"AFA", sum(&TInvoiceTotals::vat)},
                                                          {"BRUTTO", sum(&TInvoiceTotals::gross)},
                                                          {"FIZETENDO", sum(&TInvoiceTotals::payable)},
                                                          {"NETTO_FT", sum(&TInvoiceTotals::netHuf)},
                                                          {"AFA_FT", sum(&TInvoiceTotals::vatHuf)},
                                                          {"BRUTTO_FT", sum(&TInvoiceTotals::grossHuf)}});
  // KEREKITES reuses the sum reader on totals_.rounding. Only rounded_ decides whether the single
  // record exists.
  rounding_ = std::make_unique<TTable>(
      "frKerekites", [this] { return rounded_ ? size_t{1} : size_t{0}; },
      std::vector<std::pair<std::string, TTable::TField>>{{"KEREKITES", sum(&TInvoiceTotals::rounding)}});
}

TInvoiceSummary::~TInvoiceSummary() = default;

void TInvoiceSummary::Compute(platform::TDataSet& lines, const TTotalsRules& rules) {
  std::vector<TInvoiceLine> read;
  // Leaves the line dataset at its end; restoring its position is up to the caller.
  for (lines.First(); !lines.Eof(); lines.Next()) read.push_back(LineOf(lines));
  totals_ = ComputeTotals(read, rules);
  // Taken from the same rules as totals_, so frKerekites agrees with the payable that was
  // computed.
  rounded_ = rules.cashRounding;
}

platform::TfrDataset& TInvoiceSummary::Rows() { return *rows_; }
platform::TfrDataset& TInvoiceSummary::Totals() { return *sums_; }
platform::TfrDataset& TInvoiceSummary::Rounding() { return *rounding_; }

}  // namespace app
