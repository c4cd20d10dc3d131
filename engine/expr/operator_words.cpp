/*
 * Builds the process-wide table of operator and function words for the expression language, and
 * supplies the routines those words run. Each routine reads its arguments from an EvalRecord by
 * index and writes its result into record->Result. A result is either a fixed-size value (a
 * number, or a one-byte boolean) or appended text bytes. The TOperatorWords constructor pairs each
 * routine with a name, argument-type letters, a result type and a priority, and inserts it into
 * one of seven lists. Text comparisons go into separate lists by case and match mode. Case mapping
 * and text order come from the record when it carries them, otherwise from shared defaults.
 */
#include "engine/expr/operator_words.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/file/case_mapping.h"
#include "engine/expr/text_order.h"
#include "engine/file/engine_common.h"
#include "engine/file/field_def.h"
#include "engine/file/fixed_width.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

// ---- reading arguments and writing results ----

template <class T>
T ReadArg(const EvalRecord* record, int i) {
  // memcpy copies the argument's bytes into a local, so an argument stored at any alignment reads
  // correctly; T must match the type the argument was written as.
  T value;
  std::memcpy(&value, record->Arg(i), sizeof value);
  return value;
}

// A boolean argument is its first byte: any nonzero byte reads as true, matching the 1 or 0 that
// WriteBool stores.
bool ReadBool(const EvalRecord* record, int i) { return record->Arg(i)[0] != 0; }
const char* ReadText(const EvalRecord* record, int i) { return record->Arg(i); }

template <class T>
void WriteResult(EvalRecord* record, T value) {
  // Room is made first so that the copy at Position() stays inside the result buffer.
  record->Result->EnsureRoom(static_cast<int32_t>(sizeof value));
  std::memcpy(record->Result->Position(), &value, sizeof value);
}

void WriteBool(EvalRecord* record, bool value) { WriteResult<uint8_t>(record, value ? 1 : 0); }

const TCaseMapping& CaseMapOf(const EvalRecord* record) {
  // Records without a case mapping share one default-constructed mapping, created on first use.
  static const TCaseMapping utf8;
  return record->CaseMap != nullptr ? *record->CaseMap : utf8;
}

// ---- arithmetic ----

enum Op { kAdd, kSub, kMul, kDiv };

// Callers pass unsigned types, so overflow wraps modulo 2^N instead of being undefined; kDiv never
// reaches here because IntegerArith handles it first, so the default branch is multiplication.
template <class U>
U WrapOp(U a, U b, Op op) {
  switch (op) {
    case kAdd: return a + b;
    case kSub: return a - b;
    default: return a * b;
  }
}

// Integer arithmetic wraps on overflow (computed unsigned); division truncates.
template <class S>
S IntegerArith(S a, S b, Op op) {
  using U = std::make_unsigned_t<S>;
  if (op == kDiv) {
    if (b == 0) throw EDivByZero();
    // Negating through unsigned also serves ordinary values: 7 / -1 computes 0u - 7u, which casts
    // back to -7.
    if (b == -1) return static_cast<S>(U(0) - static_cast<U>(a));  // MIN / -1 wraps to MIN
    return a / b;
  }
  // Example: int32 2147483647 + 1 becomes 0x80000000 as unsigned and casts back to -2147483648.
  return static_cast<S>(WrapOp<U>(static_cast<U>(a), static_cast<U>(b), op));
}

// The result type follows the argument types: any floating argument gives a double, two int32 give
// int32, and any other integer pair gives int64, matching the etFloat, etInteger and etLargeInt
// results registered in the constructor.
template <class A, class B, Op op>
void Arithmetic(EvalRecord* record) {
  const A a = ReadArg<A>(record, 0);
  const B b = ReadArg<B>(record, 1);
  if constexpr (std::is_floating_point_v<A> || std::is_floating_point_v<B>) {
    const double x = static_cast<double>(a);
    const double y = static_cast<double>(b);
    double r = 0;
    switch (op) {
      case kAdd: r = x + y; break;
      case kSub: r = x - y; break;
      case kMul: r = x * y; break;
      case kDiv:
        // Floating division by zero raises EDivByZero like integer division, instead of yielding
        // an infinity or NaN.
        if (y == 0) throw EDivByZero();
        r = x / y;
        break;
    }
    WriteResult<double>(record, r);
  } else if constexpr (std::is_same_v<A, int32_t> && std::is_same_v<B, int32_t>) {
    WriteResult<int32_t>(record, IntegerArith<int32_t>(a, b, op));
  } else {
    WriteResult<int64_t>(record, IntegerArith<int64_t>(a, b, op));
  }
}

// ---- comparisons ----

enum Cmp { kEq, kLt, kGt, kLe, kGe, kNe };

// Turns a three-way result (negative, zero, positive) into one operator's answer; kNe is the
// default branch.
bool SignMatches(int c, Cmp cmp) {
  switch (cmp) {
    case kEq: return c == 0;
    case kLt: return c < 0;
    case kGt: return c > 0;
    case kLe: return c <= 0;
    case kGe: return c >= 0;
    default: return c != 0;
  }
}

template <class A, class B, Cmp cmp>
void NumericCompare(EvalRecord* record) {
  const A a = ReadArg<A>(record, 0);
  const B b = ReadArg<B>(record, 1);
  int c = 0;
  if constexpr (std::is_floating_point_v<A> || std::is_floating_point_v<B>) {
    const double x = static_cast<double>(a);
    const double y = static_cast<double>(b);
    c = x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));  // 2: unordered (NaN) equals nothing
    // With a NaN on either side, every operator is false except <>, which is true.
    if (c == 2) {
      WriteBool(record, cmp == kNe);
      return;
    }
  } else {
    // Both integer kinds widen to int64, so an int32 compares exactly against any int64.
    const int64_t x = a;
    const int64_t y = b;
    c = x < y ? -1 : (x > y ? 1 : 0);
  }
  WriteBool(record, SignMatches(c, cmp));
}

// Works on a copy so the argument bytes in the record stay unchanged; ToUpper maps in place over
// the same size.
std::string Upper(const EvalRecord* record, const char* text) {
  std::string copy(text);
  CaseMapOf(record).ToUpper(copy.data(), copy.size());
  return copy;
}

// The table's collation orders (never the process's locale); "=" is equal bytes,
// which that order agrees with.
int CompareTexts(const EvalRecord* record, const char* a, const char* b, Cmp cmp) {
  // When the record carries no text order, this shared default-constructed order is used.
  static const TTextOrder bytes;
  if (cmp == kEq) return std::strcmp(a, b);
  return (record->TextOrder != nullptr ? *record->TextOrder : bytes).Compare(a, b);
}

template <Cmp cmp, bool ignoreCase>
void StringCompare(EvalRecord* record) {
  // Both texts are uppercased with the record's case mapping before comparing, so with ignoreCase
  // "abc" = "ABC" holds.
  if constexpr (ignoreCase) {
    const std::string a = Upper(record, ReadText(record, 0));
    const std::string b = Upper(record, ReadText(record, 1));
    WriteBool(record, SignMatches(CompareTexts(record, a.c_str(), b.c_str(), cmp), cmp));
  } else {
    WriteBool(record, SignMatches(CompareTexts(record, ReadText(record, 0), ReadText(record, 1), cmp), cmp));
  }
}

// Value (left) against a pattern (right) with "*" at its start and/or end.
template <bool ignoreCase>
void PartialEqual(EvalRecord* record) {
  std::string value = ReadText(record, 0);
  std::string pattern = ReadText(record, 1);
  if constexpr (ignoreCase) {
    CaseMapOf(record).ToUpper(value.data(), value.size());
    CaseMapOf(record).ToUpper(pattern.data(), pattern.size());
  }
  const size_t n = pattern.size();
  const bool starts = n > 0 && pattern.front() == '*';
  const bool ends = n > 0 && pattern.back() == '*';
  bool result = false;
  // A pattern of just "*" counts as both starting and ending with a star; its inner text is empty,
  // and find("") returns 0, so it matches every value.
  if (starts && ends) {
    const std::string_view inner = n >= 2 ? std::string_view(pattern).substr(1, n - 2) : std::string_view();
    result = value.find(inner) != std::string::npos;
  } else if (starts) {
    // With a leading star, the value's last n-1 bytes must equal the pattern after the star: for
    // example, "xab" against "*ab" compares "ab" with "ab" and matches.
    result = value.size() >= n - 1 && value.compare(value.size() - (n - 1), n - 1, pattern, 1) == 0;
  } else if (ends) {
    // With a trailing star, the first n-1 bytes must match: "abc" against "ab*" matches, while "a"
    // fails the size check.
    result = value.size() >= n - 1 && value.compare(0, n - 1, pattern, 0, n - 1) == 0;
  } else {
    // Without an end star, or with an empty pattern, the whole texts must be equal; a "*" in the
    // middle is compared as an ordinary character.
    result = value == pattern;
  }
  WriteBool(record, result);
}

// ---- logic ----

void NotRoutine(EvalRecord* record) { WriteBool(record, !ReadBool(record, 0)); }
// Both arguments are values already stored in the record, so short-circuiting only skips reading
// the second one.
void AndRoutine(EvalRecord* record) { WriteBool(record, ReadBool(record, 0) && ReadBool(record, 1)); }
void OrRoutine(EvalRecord* record) { WriteBool(record, ReadBool(record, 0) || ReadBool(record, 1)); }

// ---- functions ----

int32_t StrArgument(const EvalRecord* record, int i, int32_t absent) {
  // An argument left out of the call yields the default, with no range check.
  if (!record->HasArg(i)) return absent;
  const int32_t value = ReadArg<int32_t>(record, i);
  // A width or decimals outside this range would index outside the text or ask for
  // gigabytes; refuse it like any other error in the expression.
  if (value < 0 || value > kMaxStrWidth)
    throw EParserException("STR width or decimals out of range: " + std::to_string(value));
  return value;
}

void StrFloat(EvalRecord* record) {
  const double value = ReadArg<double>(record, 0);
  // hasWidth is taken before defaulting: only an explicit width pads the text on the left, while
  // the default width of 18 only cuts longer text.
  const bool hasWidth = record->HasArg(1);
  const int32_t width = StrArgument(record, 1, 18);
  const int32_t decimals = StrArgument(record, 2, 0);
  std::string text;
  if (std::isfinite(value)) {
    // Rounded like numeric fields are written: halves away from zero, "." as the point.
    constexpr int32_t kRoom = 700;  // 309 integer digits, the point, 255 decimals, sign
    // The number is formatted into a wide blank-filled buffer, and its leading blanks are then
    // stripped, leaving only the digits, sign and point.
    text.assign(kRoom, ' ');
    FormatDotDecimal(value, kRoom, decimals, text.data());
    text.erase(0, text.find_first_not_of(' '));
  } else {
    // Infinities and NaN bypass the formatter and get fixed words.
    text = std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  }
  const auto len = static_cast<int32_t>(text.size());
  // Example: STR(2.5, 6, 1) formats "2.5", and three blanks pad it to "   2.5"; a width of 2 would
  // keep only the first two bytes, "2.".
  if (hasWidth && len < width) text.insert(0, static_cast<size_t>(width - len), ' ');
  else if (len > width) text.resize(static_cast<size_t>(width));
  record->Result->AppendBytes(text.data(), static_cast<int32_t>(text.size()));
}

void StrInteger(EvalRecord* record) {
  const int32_t value = ReadArg<int32_t>(record, 0);
  std::string text;
  if (record->HasArg(1)) {
    // The integer text comes from Int64ToFixedWidth, which fills exactly width bytes with a blank
    // as the fill character.
    const int32_t width = StrArgument(record, 1, 0);
    const int32_t decimals = StrArgument(record, 2, 0);
    text.resize(static_cast<size_t>(width));
    Int64ToFixedWidth(value, width, text.data(), ' ');
    // Decimals are added only when a third argument is given, always as zeros after the width:
    // width 4 with decimals 2 gives 4 bytes plus ".00", 7 bytes in all.
    if (record->HasArg(2)) text += "." + std::string(static_cast<size_t>(decimals), '0');
  } else {
    // With no width, the plain decimal text is used: -42 gives "-42".
    text = std::to_string(value);
  }
  record->Result->AppendBytes(text.data(), static_cast<int32_t>(text.size()));
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Subtracting before the division makes it round down for negative z instead of toward zero, so
  // doe stays non-negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // The month index mp counts from March (mp 0 gives month 3), so January and February (mp 10 and
  // 11) belong to the next calendar year, hence the ++y.
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

void DtosRoutine(EvalRecord* record) {
  const double value = ReadArg<double>(record, 0);
  // Years 1..9999; anything else (or no number at all) gives an empty date. Date-time 0 is
  // how an empty date field reads: other dBase programs key it as eight blanks, and an index
  // they share with us must hold the same key.
  if (value == 0.0 || !(value > -693594.0 && value < 2958466.0)) {
    record->Result->AppendBytes("        ", 8);
    return;
  }
  // Fractions (times of day) are dropped: 25569.75 gives day 25569, which the shift below turns
  // into 0 days since 1970-01-01 and the text "19700101".
  const auto days = static_cast<int64_t>(std::trunc(value));
  int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days - 25569, y, m, d);  // 25569 = days from 1899-12-30 to 1970-01-01
  char text[8];
  FormatYearMonthDay(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), text);
  record->Result->AppendBytes(text, 8);
}

void SubstrRoutine(EvalRecord* record) {
  const char* text = ReadText(record, 0);
  // Start and count are 1-based byte positions read as int32 and widened, so the sums below cannot
  // overflow.
  const int64_t start = ReadArg<int32_t>(record, 1);
  const int64_t count = ReadArg<int32_t>(record, 2);
  const auto length = static_cast<int64_t>(std::strlen(text));
  // A start outside 1..length+1 or a count below 1 gives an empty text.
  if (start < 1 || start > length + 1 || count < 1) {
    record->Result->AppendBytes("", 0);
    return;
  }
  // Example: "hello" with start 2 and count 10 leaves rest 4, so n is 4 and the result is "ello";
  // start 6 is allowed and gives rest 0, an empty text.
  const int64_t rest = length - (start - 1);
  int64_t n = count < rest ? count : rest;
  const char* from = text + start - 1;
  if (CaseMapOf(record).IsUtf8()) {
    // Cuts never split a UTF-8 character: partial characters at either end are dropped.
    const std::string_view whole(text, static_cast<size_t>(length));
    const auto begin = platform::Utf8NextBoundary(whole, static_cast<size_t>(start - 1));
    const auto end = static_cast<size_t>(start - 1 + n);
    from = text + begin;
    // When moving begin forward to a boundary passes end, nothing is left and n becomes 0.
    n = end > begin ? static_cast<int64_t>(platform::Utf8CutLength(whole.substr(begin), end - begin)) : 0;
  }
  record->Result->AppendBytes(from, static_cast<int32_t>(n));
}

template <bool upper>
void CaseRoutine(EvalRecord* record) {
  const char* text = ReadText(record, 0);
  const auto n = static_cast<int32_t>(std::strlen(text));
  // The text is appended first and then mapped in place; Position() - n points back at the
  // appended bytes, which relies on AppendBytes leaving Position() just after them.
  record->Result->AppendBytes(text, n);
  char* at = record->Result->Position() - n;
  if (upper) CaseMapOf(record).ToUpper(at, static_cast<size_t>(n));
  else CaseMapOf(record).ToLower(at, static_cast<size_t>(n));
}

// ---- registration ----

// The list takes its share of the word; the last list to release it frees it.
void AddWord(TExpressList& list, std::unique_ptr<TExprWord> word) { list.InsertSorted(word.release()); }

void AddOperator(TExpressList& list, const char* name, const char* types, TExpressionType result,
                 TExprFunc routine, int32_t priority) {
  AddWord(list, std::make_unique<TFunction>(name, types, result, routine, priority));
}

template <class A, class B>
void AddArithmetic(TExpressList& list, const char* types, TExpressionType result, const char* name) {
  const std::string_view op(name);
  // Any name other than "+", "-" or "*" selects division; the constructor passes only the four
  // operator names.
  TExprFunc routine = op == "+"   ? Arithmetic<A, B, kAdd>
                      : op == "-" ? Arithmetic<A, B, kSub>
                      : op == "*" ? Arithmetic<A, B, kMul>
                                  : Arithmetic<A, B, kDiv>;
  const int32_t priority = (op == "*" || op == "/") ? kPriorityMultiply : kPriorityAdd;
  AddOperator(list, name, types, result, routine, priority);
}

template <class A, class B>
void AddNumericComparisons(TExpressList& list, const char* types) {
  // Each of the six operators is registered once per type pair, all at comparison priority.
  AddOperator(list, "=", types, etBoolean, NumericCompare<A, B, kEq>, kPriorityCompare);
  AddOperator(list, "<", types, etBoolean, NumericCompare<A, B, kLt>, kPriorityCompare);
  AddOperator(list, ">", types, etBoolean, NumericCompare<A, B, kGt>, kPriorityCompare);
  AddOperator(list, "<=", types, etBoolean, NumericCompare<A, B, kLe>, kPriorityCompare);
  AddOperator(list, ">=", types, etBoolean, NumericCompare<A, B, kGe>, kPriorityCompare);
  AddOperator(list, "<>", types, etBoolean, NumericCompare<A, B, kNe>, kPriorityCompare);
}

template <bool ignoreCase>
void AddOrderComparisons(TExpressList& list) {
  // Text "=" is not in this group; it goes into the separate equality lists, so the order list and
  // the equality list can be chosen independently.
  AddOperator(list, "<", "SS", etBoolean, StringCompare<kLt, ignoreCase>, kPriorityCompare);
  AddOperator(list, ">", "SS", etBoolean, StringCompare<kGt, ignoreCase>, kPriorityCompare);
  AddOperator(list, "<=", "SS", etBoolean, StringCompare<kLe, ignoreCase>, kPriorityCompare);
  AddOperator(list, ">=", "SS", etBoolean, StringCompare<kGe, ignoreCase>, kPriorityCompare);
  AddOperator(list, "<>", "SS", etBoolean, StringCompare<kNe, ignoreCase>, kPriorityCompare);
}

using F = double;
using I = int32_t;
using L = int64_t;

}  // namespace

TOperatorWords::TOperatorWords() {
  // The lists are filled only here, once, when the single table is constructed.
  TExpressList& g = GeneralWords;
  AddWord(g, std::make_unique<TLeftBracket>());
  AddWord(g, std::make_unique<TRightBracket>());
  AddWord(g, std::make_unique<TComma>());

  AddOperator(g, "+", "SS", etString, nullptr, kPriorityAdd);  // concatenation, linked away
  // Each operator gets nine type pairs: any pair with F yields etFloat, II yields etInteger, and
  // the other integer pairs yield etLargeInt, 36 arithmetic words in all.
  for (const char* op : {"+", "-", "*", "/"}) {
    AddArithmetic<F, F>(g, "FF", etFloat, op);
    AddArithmetic<F, I>(g, "FI", etFloat, op);
    AddArithmetic<I, F>(g, "IF", etFloat, op);
    AddArithmetic<I, I>(g, "II", etInteger, op);
    AddArithmetic<F, L>(g, "FL", etFloat, op);
    AddArithmetic<I, L>(g, "IL", etLargeInt, op);
    AddArithmetic<L, F>(g, "LF", etFloat, op);
    AddArithmetic<L, L>(g, "LL", etLargeInt, op);
    AddArithmetic<L, I>(g, "LI", etLargeInt, op);
  }

  // Comparisons cover the same nine pairs and always yield etBoolean.
  AddNumericComparisons<F, F>(g, "FF");
  AddNumericComparisons<F, I>(g, "FI");
  AddNumericComparisons<I, I>(g, "II");
  AddNumericComparisons<I, F>(g, "IF");
  AddNumericComparisons<L, L>(g, "LL");
  AddNumericComparisons<L, F>(g, "LF");
  AddNumericComparisons<L, I>(g, "LI");
  AddNumericComparisons<F, L>(g, "FL");
  AddNumericComparisons<I, L>(g, "IL");

  // Under the header's rule that a higher value binds more loosely, comparisons bind tighter than
  // NOT, NOT tighter than AND, and AND tighter than OR.
  AddOperator(g, "NOT", "B", etBoolean, NotRoutine, kPriorityNot);
  AddOperator(g, "AND", "BB", etBoolean, AndRoutine, kPriorityAnd);
  AddOperator(g, "OR", "BB", etBoolean, OrRoutine, kPriorityOr);

  // The two STR words share a name and differ only in the first argument letter, F or I, which
  // selects StrFloat or StrInteger.
  AddWord(g, std::make_unique<TFunction>("STR", "", "FII", 1, etString, StrFloat, "Converts a number to text"));
  AddWord(g, std::make_unique<TFunction>("STR", "", "III", 1, etString, StrInteger, "Converts a number to text"));
  AddWord(g, std::make_unique<TFunction>("DTOS", "", "D", 1, etString, DtosRoutine, "Date as yyyymmdd"));
  AddWord(g, std::make_unique<TFunction>("SUBSTR", "SUBS", "SII", 3, etString, SubstrRoutine, "Characters of a text from a position"));
  AddWord(g, std::make_unique<TFunction>("UPPERCASE", "UPPER", "S", 1, etString, CaseRoutine<true>, "Text in capitals"));
  AddWord(g, std::make_unique<TFunction>("LOWERCASE", "LOWER", "S", 1, etString, CaseRoutine<false>, "Text in small letters"));

  // These lists hold only text words; the same operator names in GeneralWords take numbers and are
  // told apart by their argument letters.
  AddOrderComparisons<true>(IgnoreCaseOrderWords);
  AddOperator(IgnoreCaseEqualWords, "=", "SS", etBoolean, StringCompare<kEq, true>, kPriorityCompare);
  AddOperator(IgnoreCasePartialEqualWords, "=", "SS", etBoolean, PartialEqual<true>, kPriorityCompare);
  AddOrderComparisons<false>(ExactCaseOrderWords);
  AddOperator(ExactCaseEqualWords, "=", "SS", etBoolean, StringCompare<kEq, false>, kPriorityCompare);
  AddOperator(ExactCasePartialEqualWords, "=", "SS", etBoolean, PartialEqual<false>, kPriorityCompare);
}

const TOperatorWords& OperatorWords() {
  // A function-local static is initialized only once, even when several threads make the first
  // call at the same time.
  static const TOperatorWords words;
  return words;
}

bool IsStringComparisonWord(const TExprWord& word) {
  // The etBoolean check leaves out the "SS" concatenation "+", whose result is etString.
  return word.ActsAsOperator() && word.ArgTypeLetters() == "SS" && word.ValueType() == etBoolean;
}

bool IsLowerCaseWord(const TExprWord& word) { return word.Name() == "LOWERCASE"; }

}  // namespace dbf
