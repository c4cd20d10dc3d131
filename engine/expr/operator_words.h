// The vocabulary of the expression language: every operator and function word
// with its argument types, result type, priority and routine, kept in seven
// process-wide word lists. A parser copies the general list, one order-comparison
// list and one equality list, chosen by its case and partial-match settings.
//
//   arithmetic  + - * /   FF FI IF II FL IL LF LL LI   (and "+" SS: concatenation)
//   comparisons = < > <= >= <>   the nine numeric type pairs, and SS per list
//   logic       NOT B, AND BB, OR BB
//   functions   STR(F[,I[,I]]) STR(I[,I[,I]]) DTOS(D) SUBSTR|SUBS(S,I,I)
//               UPPERCASE|UPPER(S) LOWERCASE|LOWER(S)
#pragma once

#include <cstdint>

#include "engine/expr/expr_words.h"

namespace dbf {

// Priorities: a higher value binds more loosely; one group associates to the left.
inline constexpr int32_t kPriorityMultiply = 30;  // * /
inline constexpr int32_t kPriorityAdd = 40;       // + -
inline constexpr int32_t kPriorityCompare = 80;
inline constexpr int32_t kPriorityNot = 85;
inline constexpr int32_t kPriorityAnd = 90;
inline constexpr int32_t kPriorityOr = 100;

// STR width and decimals outside 0..kMaxStrWidth raise EParserException.
inline constexpr int32_t kMaxStrWidth = 255;

struct TOperatorWords {
  TOperatorWords();
  TExpressList GeneralWords;                 // brackets, comma, arithmetic, numeric
                                             // comparisons, NOT AND OR, functions
  TExpressList IgnoreCaseOrderWords;         // < > <= >= <> on texts, ignoring case
  TExpressList ExactCaseOrderWords;          // the same, case-sensitive
  TExpressList ExactCaseEqualWords;          // = on whole texts, case-sensitive
  TExpressList IgnoreCaseEqualWords;         // = on whole texts, ignoring case
  TExpressList ExactCasePartialEqualWords;   // = with "*" wildcards, case-sensitive
  TExpressList IgnoreCasePartialEqualWords;  // = with "*" wildcards, ignoring case
};

// The one table, built on first use and freed at process end.
const TOperatorWords& OperatorWords();

// True for the words that compare two texts (any of the six operators, any list).
bool IsStringComparisonWord(const TExprWord& word);
// True for LOWERCASE.
bool IsLowerCaseWord(const TExprWord& word);

}  // namespace dbf
