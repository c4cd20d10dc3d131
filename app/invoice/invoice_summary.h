// TInvoiceSummary: the figures of the invoice being printed, for its template, totalled from
// its lines by the invoice rules (rules/invoice_rules.h), so that the paper adds up whatever
// an older program stored in the header:
//   frAfaOsszesito  one record per VAT rate on the invoice: KULCS (" 5%", "TAM"), NETTO, AFA,
//                   BRUTTO, and their forint equivalents NETTO_FT, AFA_FT, BRUTTO_FT
//   frOsszesen      one record: NETTO, AFA, BRUTTO, FIZETENDO (the payable), NETTO_FT, AFA_FT,
//                   BRUTTO_FT
//   frKerekites     one record (KEREKITES, the cash rounding) when the payable of a cash
//                   invoice is rounded to five forints, none otherwise
#pragma once

#include <memory>

#include "app/invoice/rules/invoice_rules.h"
#include "platform/report/report_data.h"

namespace platform {
class TDataSet;
}

namespace app {

class TInvoiceSummary {
 public:
  TInvoiceSummary();
  ~TInvoiceSummary();
  TInvoiceSummary(const TInvoiceSummary&) = delete;
  TInvoiceSummary& operator=(const TInvoiceSummary&) = delete;

  // Totals every record of `lines` (walked from the first; the caller keeps its position if
  // it needs it) by `rules`.
  void Compute(platform::TDataSet& lines, const TTotalsRules& rules);
  const TInvoiceTotals& Figures() const { return totals_; }

  // The three report datasets, named as above.
  platform::TfrDataset& Rows();
  platform::TfrDataset& Totals();
  platform::TfrDataset& Rounding();

 private:
  class TTable;
  TInvoiceTotals totals_;
  bool rounded_ = false;  // the cash rounding applies
  std::unique_ptr<TTable> rows_, sums_, rounding_;
};

}  // namespace app
