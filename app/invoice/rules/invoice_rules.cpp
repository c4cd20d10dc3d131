#include "app/invoice/rules/invoice_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "platform/dataset/data_set.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/field.h"
#include "platform/dataset/format_settings.h"

namespace app {
namespace {

using int128 = __int128;

// 10^38 still fits a signed 128-bit integer; amounts never need more places than this.
constexpr int kMaxScale = 38;

constexpr std::array<int128, kMaxScale + 1> kPowers = [] {
  std::array<int128, kMaxScale + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kMaxScale; ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Every count of units has at most 38 digits: the range is the same both ways, so every
// value negates (a 128-bit integer's smallest value does not).
constexpr int128 kMaxUnits = kPowers[kMaxScale] - 1;

int128 Pow10(int n) {
  if (n < 0 || n > kMaxScale) throw platform::Exception("Az összeg túl sok tizedesjegyet kívánna.");
  return kPowers[static_cast<size_t>(n)];
}

[[noreturn]] void TooLarge() { throw platform::Exception("Az összeg túl nagy a számításhoz."); }

int128 InRange(int128 units) {
  if (units > kMaxUnits || units < -kMaxUnits) TooLarge();
  return units;
}

int128 Add(int128 a, int128 b) {
  int128 r;
  if (__builtin_add_overflow(a, b, &r)) TooLarge();
  return InRange(r);
}

int128 Mul(int128 a, int128 b) {
  int128 r;
  if (__builtin_mul_overflow(a, b, &r)) TooLarge();
  return InRange(r);
}

// Quotient of a / d rounded half away from zero. REQUIRES d > 0.
int128 DivideRounded(int128 a, int128 d) {
  int128 q = a / d;
  const int128 r = a % d < 0 ? -(a % d) : a % d;
  if (r >= d - r) q += a < 0 ? -1 : 1;
  return q;
}

}  // namespace

// ---- TDecimal -------------------------------------------------------------------------

TDecimal TDecimal::Parse(std::string_view text) {
  const auto bad = [&]() -> TDecimal {
    throw platform::EConvertError("'" + std::string(text) + "' nem érvényes szám.");
  };
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  platform::TDecimalDigits digits;
  if (!platform::ParseDecimalDigits(text.substr(begin, end - begin), digits)) return bad();
  if (digits.fraction.size() > static_cast<size_t>(kMaxScale)) return bad();
  int128 units = 0;
  for (const char c : digits.whole + digits.fraction) units = Add(Mul(units, 10), c - '0');
  return TDecimal(digits.negative ? -units : units, static_cast<int>(digits.fraction.size()));
}

TDecimal TDecimal::FromDouble(double value, int places) {
  if (!std::isfinite(value)) throw platform::Exception("Az összeg nem szám.");
  const long double scaled = std::roundl(static_cast<long double>(value) * static_cast<long double>(Pow10(places)));
  // Checked before the conversion, which is undefined for a value beyond 128 bits.
  if (std::fabs(scaled) >= 1e38L) TooLarge();
  return TDecimal(InRange(static_cast<int128>(scaled)), places);
}

TDecimal TDecimal::Rounded(int places) const {
  if (places >= scale_) return *this;
  return TDecimal(DivideRounded(units_, Pow10(scale_ - places)), places);
}

TDecimal TDecimal::WithScale(int scale) const { return TDecimal(Mul(units_, Pow10(scale - scale_)), scale); }

double TDecimal::ToDouble() const {
  // Whole part and fraction apart, so that a large amount keeps every digit a double can hold.
  const int128 p = Pow10(scale_);
  const int128 whole = units_ / p, fraction = units_ % p;
  return static_cast<double>(static_cast<long double>(whole) +
                             static_cast<long double>(fraction) / static_cast<long double>(p));
}

std::string TDecimal::ToString() const {
  int128 v = units_ < 0 ? -units_ : units_;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  if (scale_ > 0) {
    if (digits.size() <= static_cast<size_t>(scale_)) digits.insert(0, static_cast<size_t>(scale_) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale_), ".");
  }
  return units_ < 0 ? "-" + digits : digits;
}

TDecimal operator+(const TDecimal& a, const TDecimal& b) {
  const int scale = std::max(a.scale_, b.scale_);
  return TDecimal(Add(a.WithScale(scale).units_, b.WithScale(scale).units_), scale);
}

TDecimal operator-(const TDecimal& a, const TDecimal& b) { return a + (-b); }

TDecimal operator*(const TDecimal& a, const TDecimal& b) {
  if (a.scale_ + b.scale_ > kMaxScale) throw platform::Exception("Az összeg túl sok tizedesjegyet kívánna.");
  return TDecimal(Mul(a.units_, b.units_), a.scale_ + b.scale_);
}

TDecimal TDecimal::operator-() const { return TDecimal(-units_, scale_); }

int TDecimal::Compare(const TDecimal& a, const TDecimal& b) {
  // Whole parts first, then the fractions at the places of the finer one. Neither step can
  // overflow, however far apart the places are: a fraction has fewer digits than its places.
  // Both parts are cut toward zero and keep the sign of their number, so the order of the
  // whole parts is the numbers' order where they differ, and the fractions' where not.
  const int128 pa = Pow10(a.scale_), pb = Pow10(b.scale_);
  const int128 wholeA = a.units_ / pa, wholeB = b.units_ / pb;
  if (wholeA != wholeB) return wholeA < wholeB ? -1 : 1;
  const int scale = std::max(a.scale_, b.scale_);
  const int128 fractionA = (a.units_ % pa) * Pow10(scale - a.scale_);
  const int128 fractionB = (b.units_ % pb) * Pow10(scale - b.scale_);
  return fractionA < fractionB ? -1 : fractionA > fractionB ? 1 : 0;
}

bool operator==(const TDecimal& a, const TDecimal& b) { return TDecimal::Compare(a, b) == 0; }

bool operator<(const TDecimal& a, const TDecimal& b) { return TDecimal::Compare(a, b) < 0; }

// ---- VAT rates ------------------------------------------------------------------------

namespace {

// The one table of VAT rates. 27 is today's standard rate; its base has no header field of
// its own, so it is summarised from the lines.
constexpr TVatRate kVatRates[] = {
    {0, "ALAP0"}, {5, "ALAP5"}, {18, "ALAP18"}, {25, "ALAP25"}, {27, nullptr},
};

}  // namespace

std::span<const TVatRate> VatRates() { return kVatRates; }

std::vector<std::string> VatRateChoices() {
  std::vector<std::string> choices;
  for (const TVatRate& r : kVatRates) choices.push_back(std::to_string(r.rate));
  return choices;
}

std::string VatRateLabel(int32_t rate) {
  if (rate == 0) return "TAM";
  std::string label = std::to_string(rate) + "%";
  if (label.size() < 3) label.insert(0, 3 - label.size(), ' ');
  return label;
}

// ---- Totals ---------------------------------------------------------------------------

namespace {

const TDecimal& OnePercent() {
  static const TDecimal percent = TDecimal::Parse("0.01");
  return percent;
}

}  // namespace

TDecimal TInvoiceLine::Gross() const {
  const TDecimal value = Value();
  return value + value * TDecimal(rate) * OnePercent();
}

TTotalsRules DomesticRules(bool cashInvoice, bool roundCash) {
  TTotalsRules rules;
  rules.places = 0;
  rules.cashRounding = cashInvoice && roundCash;
  return rules;
}

TTotalsRules ForeignRules(TDecimal exchangeRate) {
  TTotalsRules rules;
  rules.places = 2;
  rules.exchangeRate = exchangeRate;
  return rules;
}

TDecimal VatOf(const TDecimal& base, int32_t rate, int places) {
  return (base * TDecimal(rate) * OnePercent()).Rounded(places);
}

TDecimal ToForint(const TDecimal& amount, const TDecimal& exchangeRate) { return (amount * exchangeRate).Rounded(0); }

TDecimal CashRounding(const TDecimal& amount) {
  const TDecimal whole = amount.Rounded(0);
  // The last digit of the whole forints (a number without places, whose units are forints)
  // decides: 1, 2 down to 0; 3, 4 up and 6, 7 down to 5; 8, 9 up to 10. The remainder keeps
  // the amount's sign, and a negative amount is rounded as its absolute value.
  static constexpr int kAdjust[10] = {0, -1, -2, 2, 1, 0, -1, -2, 2, 1};
  const int digit = static_cast<int>(whole.units_ % 10);
  const TDecimal adjust(digit < 0 ? -kAdjust[-digit] : kAdjust[digit]);
  return adjust + (whole - amount);
}

TDecimal TInvoiceTotals::BaseOf(int32_t rate) const {
  for (const TVatRow& row : rows)
    if (row.rate == rate) return row.base;
  return 0;
}

namespace {

void AddUp(TInvoiceTotals& totals, const TTotalsRules& rules) {
  for (const TVatRow& row : totals.rows) {
    totals.net += row.base;
    totals.vat += row.vat;
    totals.netHuf += row.baseHuf;
    totals.vatHuf += row.vatHuf;
  }
  totals.gross = totals.net + totals.vat;
  totals.grossHuf = totals.netHuf + totals.vatHuf;
  totals.rounding = rules.cashRounding ? CashRounding(totals.gross) : TDecimal(0);
  totals.payable = totals.gross + totals.rounding;
}

TVatRow MakeRow(int32_t rate, const TDecimal& base, const TTotalsRules& rules) {
  TVatRow row;
  row.rate = rate;
  row.base = base;
  row.vat = VatOf(row.base, rate, rules.places);
  row.gross = row.base + row.vat;
  row.baseHuf = ToForint(row.base, rules.exchangeRate);
  row.vatHuf = ToForint(row.vat, rules.exchangeRate);
  row.grossHuf = row.baseHuf + row.vatHuf;
  return row;
}

}  // namespace

TInvoiceTotals ComputeTotals(std::span<const TInvoiceLine> lines, const TTotalsRules& rules) {
  std::map<int32_t, TDecimal> sums;
  for (const TInvoiceLine& line : lines)
    if (!line.quantity.IsZero()) sums[line.rate] += line.Value();
  TInvoiceTotals totals;
  for (const auto& [rate, sum] : sums) totals.rows.push_back(MakeRow(rate, sum.Rounded(rules.places), rules));
  AddUp(totals, rules);
  return totals;
}

bool IsCashPayment(std::string_view paymentMode) { return !paymentMode.empty() && paymentMode[0] == 'K'; }

// ---- Numbering ------------------------------------------------------------------------

std::string NextInvoiceNumber(std::string_view businessYear, std::string_view lastNumber) {
  std::string sequence = "00000";
  if (!lastNumber.empty() && !(lastNumber.size() > 5 && lastNumber[5] == ' '))
    sequence = lastNumber.size() > 5 ? std::string(lastNumber.substr(5, 5)) : std::string();
  std::string next = std::to_string(platform::StrToInt(sequence) + 1);
  if (next.size() < 5) next.insert(0, 5 - next.size(), '0');
  return std::string(businessYear) + "-" + next;
}

// ---- Datasets -------------------------------------------------------------------------

namespace {

// Stored numbers have at most eight decimals.
constexpr int kStoredPlaces = 8;

}  // namespace

TDecimal StoredDecimal(const platform::TField& field) {
  // The digits as stored: a double cannot hold the eighth decimal from 2^26 up.
  if (std::string digits; field.StoredDigits(digits)) {
    if (platform::TrimBlanks(digits).empty()) return 0;
    try {
      return TDecimal::Parse(digits);
    } catch (const platform::EConvertError&) {
      // Digits of another program's own form ("1e5"): read as the table engine reads them.
    }
  }
  return TDecimal::FromDouble(field.AsFloat(), kStoredPlaces);
}

namespace {

TDecimal Stored(platform::TDataSet& table, const char* field) { return StoredDecimal(*table.FieldByName(field)); }

}  // namespace

TTotalsRules IssueRules(platform::TDataSet& header, bool foreign, bool roundCash) {
  if (foreign) return ForeignRules(Stored(header, "ARFOLYAM"));
  return DomesticRules(IsCashPayment(header.FieldByName("FIZMOD")->AsString()), roundCash);
}

TTotalsRules HeaderRules(platform::TDataSet& header, bool foreign, bool roundCash) {
  TTotalsRules rules = IssueRules(header, foreign, roundCash);
  const platform::TField* kept = foreign ? nullptr : header.FindField(CashRoundedField);
  if (kept && !kept->IsNull()) rules.cashRounding = kept->AsBoolean();
  return rules;
}

void KeepCashRounding(platform::TDataSet& header, const TTotalsRules& rules) {
  if (platform::TField* kept = header.FindField(CashRoundedField)) kept->SetAsBoolean(rules.cashRounding);
}

TInvoiceLine LineOf(platform::TDataSet& lines) {
  TInvoiceLine line;
  line.rate = lines.FieldByName("AFA")->AsInteger();
  line.quantity = Stored(lines, "KESZLET");
  line.unitPrice = Stored(lines, "EGYSEGAR");
  return line;
}

std::vector<TInvoiceLine> LinesOf(platform::TDataSet& lines, const std::string& number) {
  std::vector<TInvoiceLine> read;
  // No stored line is without a number; a header without one has no lines.
  if (platform::TrimBlanks(number).empty() || !lines.Locate("KOD", platform::Variant(number), 0)) return read;
  for (; !lines.Eof() && lines.FieldByName("KOD")->AsString() == number; lines.Next()) read.push_back(LineOf(lines));
  return read;
}

namespace {

// What a field of 18 places with 8 decimals holds: nine whole digits, eight with a minus sign.
bool FitsEighteenEight(const TDecimal& amount) {
  static const TDecimal top(1000000000), bottom(-100000000);
  return amount < top && bottom < amount;
}

}  // namespace

std::string TotalsBeyondHeader(const TInvoiceTotals& totals) {
  static const TDecimal top(1000000000);
  if (!(totals.gross < top)) return GrossLimitText;
  if (!FitsEighteenEight(totals.gross)) return "A számla végösszege legalább -99 999 999,99 lehet.";
  for (const TVatRate& r : VatRates())
    if (r.baseField && !FitsEighteenEight(totals.BaseOf(r.rate)))
      return "Egy ÁFA-kulcs nettó összege -99 999 999,99 és 999 999 999,99 között lehet.";
  return "";
}

void WriteTotals(platform::TDataSet& header, const TInvoiceTotals& totals) {
  // Checked first: a field that refuses its value would leave the others written.
  if (const std::string beyond = TotalsBeyondHeader(totals); !beyond.empty()) throw platform::Exception(beyond);
  header.FieldByName("SZAMLFT")->SetAsFloat(totals.net.ToDouble());
  header.FieldByName("AFA_ERTEK")->SetAsFloat(totals.vat.ToDouble());
  header.FieldByName("MINDOSSZESEN")->SetAsFloat(totals.gross.ToDouble());
  for (const TVatRate& r : VatRates())
    if (r.baseField) header.FieldByName(r.baseField)->SetAsFloat(totals.BaseOf(r.rate).ToDouble());
}

}  // namespace app
