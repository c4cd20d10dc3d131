// The arithmetic of an invoice, without Qt: exact decimal amounts, the one table of VAT
// rates, per-rate totals, forint equivalents of a foreign-currency invoice, the five-forint
// rounding of cash payments, and the next invoice number. The forms, the lists and the
// printed invoice all total through here, so every figure on screen, on paper and in the
// tables comes from the same computation.
//
// The rules, as a Hungarian accountant checks them:
//   per VAT rate:  base = sum of the rate's line values, rounded to the invoice's unit
//                  (whole forints, or cents of the currency);
//                  VAT  = base x rate / 100, rounded the same way;
//   invoice:       net = sum of the bases, VAT = sum of the rates' VATs, gross = net + VAT;
//   foreign:       per rate, base and VAT in forints = the currency amounts x exchange rate,
//                  each rounded to whole forints; the forint totals add up the same way;
//   cash:          with the setting on, the payable of a forint cash invoice is the gross
//                  rounded to a multiple of five forints (endings 1, 2 -> 0; 3, 4, 6, 7 -> 5;
//                  8, 9 -> 10); the VAT figures are never touched.
// Every rounding takes halves away from zero, in decimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TDataSet;
class TField;
}

namespace app {

// An exact decimal number: an integer count of units of 10^-Scale(), of at most 38 digits
// either way, with at most 38 places. Sums and products are exact (a product has the places
// of both factors); only Rounded() drops places. Arithmetic, parsing or conversion that would
// leave the range raises platform::Exception; comparisons never raise.
class TDecimal {
 public:
  TDecimal() = default;
  TDecimal(int64_t whole) : units_(whole) {}  // NOLINT: whole numbers mix freely

  // "-1234.5678", digits as fields store them (blanks around allowed). Raises
  // platform::EConvertError when the text is no such number, platform::Exception when it has
  // more than 38 digits.
  static TDecimal Parse(std::string_view text);
  // The nearest number with `places` decimals to a floating-point value (the table engine
  // hands stored numbers over as doubles). Raises platform::Exception when not finite.
  static TDecimal FromDouble(double value, int places);

  // Rounded to `places` decimals, halves away from zero; a number with fewer places is
  // returned as it is.
  TDecimal Rounded(int places) const;
  int Scale() const { return scale_; }
  int Sign() const { return units_ > 0 ? 1 : units_ < 0 ? -1 : 0; }
  bool IsZero() const { return units_ == 0; }
  double ToDouble() const;
  // Digits with a "." point and Scale() decimals: "-12.50".
  std::string ToString() const;

  friend TDecimal operator+(const TDecimal& a, const TDecimal& b);
  friend TDecimal operator-(const TDecimal& a, const TDecimal& b);
  friend TDecimal operator*(const TDecimal& a, const TDecimal& b);
  TDecimal operator-() const;
  TDecimal& operator+=(const TDecimal& other) { return *this = *this + other; }
  // Equal values compare equal whatever their places (1.50 == 1.5).
  friend bool operator==(const TDecimal& a, const TDecimal& b);
  friend bool operator<(const TDecimal& a, const TDecimal& b);
  // Takes the last digit of the whole amount from its units.
  friend TDecimal CashRounding(const TDecimal& amount);

 private:
  // REQUIRES: |units| < 10^38 (every constructor and operation keeps to it).
  TDecimal(__int128 units, int scale) : units_(units), scale_(scale) {}
  TDecimal WithScale(int scale) const;  // REQUIRES scale >= Scale()
  // -1, 0 or 1 as a is below, equal to or above b.
  static int Compare(const TDecimal& a, const TDecimal& b);

  __int128 units_ = 0;
  int scale_ = 0;  // decimals
};

// One VAT rate the program knows: the rates offered by the line grid's pick list, and those
// whose net base the invoice header keeps in a field of its own. Any other integer rate is
// still a valid line rate: it is totalled, printed and summarised like these.
struct TVatRate {
  int32_t rate;           // per cent
  const char* baseField;  // header field of its net base ("ALAP25"), or nullptr
};
// The table, in ascending rate order.
std::span<const TVatRate> VatRates();
// The pick list of the line grid's VAT column: the rates of the table as text.
std::vector<std::string> VatRateChoices();
// How a line and the VAT summary name a rate: "TAM" for 0, otherwise the rate and "%",
// right-aligned in three characters (" 5%", "27%").
std::string VatRateLabel(int32_t rate);

// One invoice line as the totals see it.
struct TInvoiceLine {
  int32_t rate = 0;       // VAT per cent
  TDecimal quantity;
  TDecimal unitPrice;     // net, in the invoice's currency
  TDecimal Value() const { return quantity * unitPrice; }  // exact, unrounded
  TDecimal Gross() const;                                  // exact: value x (100 + rate) / 100
};

// What an invoice is totalled in.
struct TTotalsRules {
  int places = 0;              // 0: a forint invoice; 2: a foreign-currency invoice (cents)
  TDecimal exchangeRate = 1;   // forints per unit of the currency
  bool cashRounding = false;   // round the payable to five forints (see CashRoundingRules)
};
// The rules of a domestic (forint) invoice: the payable of a cash invoice is rounded to five
// forints when the setting `LOGIKA4` is on.
TTotalsRules DomesticRules(bool cashInvoice, bool roundCash);
// The rules of a foreign-currency invoice at its exchange rate: cents, never cash-rounded.
TTotalsRules ForeignRules(TDecimal exchangeRate);

// One row of the VAT summary.
struct TVatRow {
  int32_t rate = 0;
  TDecimal base, vat, gross;           // in the invoice's currency, rounded to its unit
  TDecimal baseHuf, vatHuf, grossHuf;  // in whole forints (a forint invoice: the same)
};

struct TInvoiceTotals {
  std::vector<TVatRow> rows;           // one per rate on the invoice, ascending
  TDecimal net, vat, gross;            // sums of the rows' base, VAT and gross
  TDecimal netHuf, vatHuf, grossHuf;   // sums of the rows' forint figures
  TDecimal rounding;                   // cash rounding, added to the gross
  TDecimal payable;                    // gross + rounding

  // The row's base of a rate, 0 when the invoice has no line at it.
  TDecimal BaseOf(int32_t rate) const;
};

// Totals the lines. A line of quantity 0 is no invoice line (a blank row of the entry form)
// and makes no row; any other line makes its rate's row, a line worth 0 included.
TInvoiceTotals ComputeTotals(std::span<const TInvoiceLine> lines, const TTotalsRules& rules);

// The VAT of a rate's (rounded) base, rounded to `places` decimals.
TDecimal VatOf(const TDecimal& base, int32_t rate, int places);
// An amount of the currency in whole forints at the exchange rate.
TDecimal ToForint(const TDecimal& amount, const TDecimal& exchangeRate);
// What the Hungarian cash rule adds to a forint amount to make it a multiple of five
// (-2 to +2; of a negative amount the same as of its absolute value, negated). The amount
// is taken to whole forints first.
TDecimal CashRounding(const TDecimal& amount);

// A payment mode that means cash: "Készpénz" (the program's convention: the first
// character is "K", case-sensitive).
bool IsCashPayment(std::string_view paymentMode);

// The number after the highest stored one: the business year, "-" and the sequence part
// of `lastNumber` (characters 6 to 10) plus one, five digits. An empty `lastNumber` (no
// invoice yet) or one whose sixth character is a blank starts the sequence at 00001.
// Raises platform::EConvertError when the sequence part is no integer.
std::string NextInvoiceNumber(std::string_view businessYear, std::string_view lastNumber);
// The length of the invoice number field; a longer number cannot be stored.
inline constexpr size_t InvoiceNumberLength = 10;

// The field of a domestic header that keeps whether the invoice's payable is rounded to five
// forints (logical), written when the invoice is stored. Header tables made before have none.
inline constexpr const char* CashRoundedField = "KEREKITVE";

// The rules an invoice is issued by now, for the header being entered: a foreign-currency
// header totals in cents at its exchange rate ARFOLYAM; a domestic one in forints, its
// payable rounded to five forints when it is paid in cash (FIZMOD) and `roundCash` (the
// setting LOGIKA4) is on.
TTotalsRules IssueRules(platform::TDataSet& header, bool foreign, bool roundCash);
// The rules of a stored invoice, for its paper and the list: those it was issued by. A
// domestic header that keeps whether it is cash-rounded is rounded so whatever the setting
// says now; one without that mark (an older table) follows IssueRules.
TTotalsRules HeaderRules(platform::TDataSet& header, bool foreign, bool roundCash);
// Marks in the header whether its payable is cash-rounded, when it has the field for it.
void KeepCashRounding(platform::TDataSet& header, const TTotalsRules& rules);

// A stored number field's value, exactly: the decimal digits it is stored as when its dataset
// keeps them, else its value to eight decimals.
TDecimal StoredDecimal(const platform::TField& field);
// The current record of a line table (AFA, KESZLET, EGYSEGAR) as an invoice line.
TInvoiceLine LineOf(platform::TDataSet& lines);
// The lines of invoice `number` in a line table whose order keeps an invoice's lines
// together (the tag on KOD): found by key and read to the last one. Moves the table.
std::vector<TInvoiceLine> LinesOf(platform::TDataSet& lines, const std::string& number);

// The header's fields of 18 places with 8 decimals (MINDOSSZESEN and the base fields) hold
// -99 999 999,99999999 to 999 999 999,99999999.
inline constexpr const char* GrossLimitText = "A számla végösszege legfeljebb 999 999 999,99 lehet.";
// Why the header cannot store the totals (GrossLimitText for a gross of a thousand million or
// more), or "" when it can.
std::string TotalsBeyondHeader(const TInvoiceTotals& totals);
// Writes the totals into an invoice header: SZAMLFT net, AFA_ERTEK VAT, MINDOSSZESEN gross
// and the base field of every rate of the table (0 for a rate the invoice lacks). Totals the
// header cannot store raise platform::Exception (TotalsBeyondHeader) before any field is
// written.
void WriteTotals(platform::TDataSet& header, const TInvoiceTotals& totals);

}  // namespace app
