/*
 * Compiles expression text into a linked list of evaluation records and runs that list.
 * TranslateExpression runs the passes in a fixed order: SplitIntoWords turns text into words from
 * the sorted Words vocabulary, binding unknown names through BindUnknownName; CheckSyntax merges
 * signs and rejects missing operators; IndexTokens pairs brackets and builds a segment tree over
 * operator priority; BuildTree splits ranges recursively at their root operator or function call;
 * CheckArgumentTypes chooses an overload. Value addresses are then bound, constants are optionally
 * folded, and LinkEvalList flattens the tree into list_ for RunExpression to walk. facts_ and
 * rootTree_ are scratch state that lives for one compile only.
 */
#include "engine/expr/expr_compiler.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/expr/operator_words.h"
#include "platform/text/text.h"

namespace dbf {

using platform::TrimControls;

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

bool IsType(const TExprWord* word, TExpressionType type) { return word->ValueType() == type; }

bool IsSign(const TExprWord* word) { return word->Name() == "-" || word->Name() == "+"; }

bool IsBinaryOperator(const TExprWord* word) {
  return word->ActsAsOperator() && word->MostArgs() == 2;
}

int32_t ParseDecimalInt(const std::string& token) {
  int32_t value = 0;
  const char* end = token.data() + token.size();
  // from_chars refuses overflow and trailing characters, so "12a" and "3000000000" both raise the
  // parser error.
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (token.empty() || ec != std::errc() || ptr != end)
    throw EParserException("'" + token + "' is not a valid integer value");
  return value;
}

// "$1F" -> 31; up to eight hexadecimal digits, wrapping into 32 bits.
int32_t ParseHexInt(const std::string& token) {
  uint32_t value = 0;
  // The first character, the hex mark, is skipped; nine or more digits are refused even when they
  // begin with zeros.
  const std::string digits = token.substr(1);
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
  if (digits.empty() || digits.size() > 8 || ec != std::errc() || ptr != end)
    throw EParserException("'" + token + "' is not a valid integer value");
  // Values wrap: the digits FFFFFFFF give 4294967295 as unsigned, which becomes -1 here.
  return static_cast<int32_t>(value);
}

}  // namespace

TCustomExpressionParser::TCustomExpressionParser() = default;

// The qualified call runs this class's ForgetExpression directly, not through the virtual table.
TCustomExpressionParser::~TCustomExpressionParser() { TCustomExpressionParser::ForgetExpression(); }

std::unique_ptr<EvalRecord> TCustomExpressionParser::NewEvalRecord() {
  return std::make_unique<EvalRecord>();
}

TExpressionType TCustomExpressionParser::CompiledResultType() const {
  // LinkEvalList appends a record only after all its arguments, so the last record is the root and
  // its type is the result type.
  return LastRecord != nullptr ? LastRecord->Word->ValueType() : etUnknown;
}

void TCustomExpressionParser::ForgetExpression() {
  // -1 means the text width of the result is not known.
  textWidth_ = -1;
  list_.clear();
  FirstRecord = nullptr;
  LastRecord = nullptr;
}

bool TCustomExpressionParser::UsesWord(const std::function<bool(const TExprWord&)>& test) const {
  // Only the records left in list_ are searched, so words removed by constant folding are not
  // reported.
  for (const auto& record : list_)
    if (record->Word != nullptr && test(*record->Word)) return true;
  return false;
}

template <class Variable, class Address>
static TExprWord* AddVariable(TExpressList& words, const std::string& name, Address address) {
  // Once InsertSorted has run, Words owns the word; the returned pointer stays valid for as long
  // as Words keeps it.
  auto word = std::make_unique<Variable>(name, address);
  TExprWord* result = word.get();
  words.InsertSorted(word.release());
  return result;
}

TExprWord* TCustomExpressionParser::AddIntegerVariable(const std::string& name, const int32_t* address) {
  return AddVariable<TIntegerVariable>(Words, name, address);
}
TExprWord* TCustomExpressionParser::AddLargeIntVariable(const std::string& name, const int64_t* address) {
  return AddVariable<TLargeIntVariable>(Words, name, address);
}
TExprWord* TCustomExpressionParser::AddDateTimeVariable(const std::string& name, const double* address) {
  return AddVariable<TDateTimeVariable>(Words, name, address);
}
TExprWord* TCustomExpressionParser::AddBooleanVariable(const std::string& name, const uint8_t* address) {
  return AddVariable<TBooleanVariable>(Words, name, address);
}
TExprWord* TCustomExpressionParser::AddFloatVariable(const std::string& name, const double* address) {
  return AddVariable<TFloatVariable>(Words, name, address);
}
TExprWord* TCustomExpressionParser::AddStringVariable(const std::string& name,
                                                      const char* const* address) {
  return AddVariable<TStringVariable>(Words, name, address);
}

// ---- compiling ----

void TCustomExpressionParser::TranslateExpression(const std::string& text) {
  // At the start only this class's state is cleared; on failure the virtual ForgetExpression below
  // runs as well.
  TCustomExpressionParser::ForgetExpression();
  // Text that is blank or only control characters leaves no expression and raises nothing, so
  // CompiledResultType gives etUnknown.
  if (TrimControls(text).empty()) return;
  TExprCollection tokens;
  // Starts the nesting count that BuildTree's DepthGuard compares with kMaxTreeDepth.
  treeDepth_ = 0;
  try {
    SplitIntoWords(text, tokens);
    CheckSyntax(tokens);
    IndexTokens(tokens);
    std::unique_ptr<EvalRecord> root = BuildTree(tokens, 0, tokens.Count() - 1);
    // BuildTree gives null when the brackets enclose nothing, for example "()": stripping moves
    // first past last.
    if (!root) throw EParserException("Empty expression");
    CheckArgumentTypes(root.get());
    BindValueAddresses(root.get());
    if (Folding) FoldConstants(root);
    textWidth_ = TextWidth(root.get());
    // Pos 0 and Linked false make the first record that writes into result_ rewind it on each run.
    FirstRecord = nullptr;
    result_.Pos = 0;
    result_.Linked = false;
    LinkEvalList(std::move(root), &result_);
    // The list stays empty when no record in the tree had a routine to link.
    if (list_.empty()) throw EParserException("Empty expression");
  } catch (...) {
    facts_.clear();
    rootTree_.clear();
    ForgetExpression();
    throw;
  }
  facts_.clear();
  rootTree_.clear();
}

void TCustomExpressionParser::SplitIntoWords(const std::string& source, TExprCollection& tokens) {
  const std::string text = TrimControls(source);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = 0;
    bool isConstant = false;
    // ReadToken moves pos past one token and reports where it began.
    ReadToken(text, pos, start, isConstant);
    const std::string token = TrimControls(text.substr(start, pos - start));
    // A token of blanks only adds nothing; ReadToken always advances pos, so the loop still ends.
    if (token.empty()) continue;
    if (isConstant) {
      AddConstantToken(token, tokens);
      continue;
    }
    int32_t position = 0;
    if (!Words.FindName(token, position)) {
      // Only a name can be a field: punctuation is a word of another dBase dialect that
      // this language lacks, and a name called as a function is no field either. (A byte
      // above ASCII stays a misspelt name.)
      const bool field = KnowsName(token);
      const auto first = static_cast<unsigned char>(token[0]);
      if (!field && first < 0x80 && !IsLetter(token[0]) && token[0] != '_') RaiseUnknownWord(token);
      // Looks past blanks for "(": for example, "FOO(1)" with FOO neither known nor a field raises
      // "Unknown function 'FOO'".
      const size_t next = text.find_first_not_of(' ', pos);
      if (!field && next != std::string::npos && text[next] == '(')
        throw EParserException("Unknown function '" + token + "'");
      // BindUnknownName may add a variable to Words; a second lookup tells whether it did.
      BindUnknownName(token);
      if (!Words.FindName(token, position))
        throw EParserException("Unknown variable '" + token + "' found.");
    }
    tokens.Add(Words.Word(position));
  }
}

void TCustomExpressionParser::RaiseUnknownWord(const std::string& token) const {
  // A word between two decimal marks, such as ".t." or ".N.", is reported as a logical constant
  // the language lacks.
  if (token.size() >= 3 && token.front() == DecimalMark && token.back() == DecimalMark) {
    const std::string word = platform::UpperAscii(token.substr(1, token.size() - 2));
    if (word == "T" || word == "F" || word == "Y" || word == "N")
      throw EParserException("The expression language has no logical constant '" + token + "'");
  }
  // "$" alone, or before a name ("'a'$NEV"): the substring operator of other dialects.
  throw EParserException("Unknown operator '" + (token[0] == HexMark ? std::string(1, HexMark) : token) + "'");
}

void TCustomExpressionParser::AddConstantToken(const std::string& source, TExprCollection& tokens) {
  std::string token = source;
  std::unique_ptr<TExprWord> constant;
  if (token[0] == HexMark) {
    // With the hex mark turned into '$', ParseHexInt skips it; the value comes back as decimal
    // text, so the mark followed by FFFFFFFF becomes "-1" and the integer branch below parses it.
    token[0] = '$';
    token = std::to_string(ParseHexInt(token));
  }
  if (token[0] == '\'' || token[0] == '"') {
    constant = std::make_unique<TStringConstant>(token);
  } else if (token.find(DecimalMark) != std::string::npos) {
    // The name keeps the text as written, while the number text has '.' in place of DecimalMark.
    std::string number = token;
    for (char& c : number)
      if (c == DecimalMark) c = '.';
    constant = std::make_unique<TFloatConstant>(token, number);
  } else {
    constant = std::make_unique<TIntegerConstant>(ParseDecimalInt(token));
  }
  // tokens only borrows the constant; Constants owns it from here on.
  tokens.Add(constant.get());
  Constants.Add(constant.release());
}

void TCustomExpressionParser::ReadNumber(const std::string& text, size_t& pos, bool hex) const {
  const size_t n = text.size();
  while (pos < n && (hex ? IsHexDigit(text[pos]) : IsDigit(text[pos]))) ++pos;
  if (pos < n && text[pos] == DecimalMark) {
    ++pos;
    while (pos < n && IsDigit(text[pos])) ++pos;
  }
  // Only a lowercase 'e' starts an exponent, and only when a digit follows it, perhaps after a
  // sign; in "1e" the 'e' is left for the next token.
  if (pos < n && text[pos] == 'e') {
    size_t p = pos + 1;
    if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
    if (p < n && IsDigit(text[p])) {
      pos = p;
      while (pos < n && IsDigit(text[pos])) ++pos;
    }
  }
}

void TCustomExpressionParser::ReadToken(const std::string& text, size_t& pos, size_t& start,
                                        bool& isConstant) const {
  const size_t n = text.size();
  while (pos + 1 < n && text[pos] == ' ') ++pos;
  start = pos;
  isConstant = false;
  const char c = text[pos];
  if (c == HexMark) {
    ++pos;
    const size_t digitsAt = pos;
    ReadNumber(text, pos, true);
    // The mark counts as a hex constant only when a hex digit follows; otherwise it and any name
    // after it become one token, which RaiseUnknownWord reports.
    if (pos > digitsAt && IsHexDigit(text[digitsAt])) {
      isConstant = true;
    } else {
      pos = digitsAt;
      while (pos < n && IsNameChar(text[pos])) ++pos;
    }
    return;
  }
  if (c == DecimalMark && pos + 1 < n && IsLetter(text[pos + 1])) {
    // ".T.", ".AND.": a word between two marks is no number (the language has no such
    // words; SplitIntoWords says so).
    size_t end = pos + 1;
    while (end < n && IsLetter(text[end])) ++end;
    if (end < n && text[end] == DecimalMark) {
      pos = end + 1;
      return;
    }
  }
  if (c == DecimalMark || IsDigit(c)) {
    ReadNumber(text, pos, false);
    if (pos == start) ++pos;  // A lone mark that starts no number
    isConstant = true;
    return;
  }
  if (c == '\'' || c == '"') {
    // There is no escape: the first quote of the same kind ends the string.
    const size_t close = text.find(c, pos + 1);
    // Without its closing quote the text would silently run to the end of the expression.
    if (close == std::string::npos) throw EParserException("Unterminated string constant");
    pos = close + 1;
    isConstant = true;
    return;
  }
  if (IsLetter(c) || c == '_') {
    while (pos < n && IsNameChar(text[pos])) ++pos;
    return;
  }
  const char next = pos + 1 < n ? text[pos + 1] : '\0';
  // These pairs are always read as one token, even when Words lacks them, for example "=>"; such a
  // token then fails as an unknown operator.
  bool pair = (c == '!' && next == '=') || (c == '&' && next == '&') || (c == '|' && next == '|') ||
              (c == ':' && next == '=') ||
              ((c == '<' || c == '>' || c == '=') && (next == '<' || next == '=' || next == '>'));
  // "++" and "--" are one token only when Words has them; otherwise "--5" gives two signs, which
  // CheckSyntax merges.
  if (!pair && ((c == '+' && next == '+') || (c == '-' && next == '-'))) {
    int32_t position = 0;
    pair = Words.FindName(std::string(2, c), position);
  }
  pos += pair ? 2 : 1;
}

void TCustomExpressionParser::CheckSyntax(TExprCollection& tokens) const {
  tokens.CheckBracketBalance();
  for (int32_t i = 0; i < tokens.Count(); ++i) {
    TExprWord* word = tokens.Word(i);
    // A sign is a prefix sign at the start, after a comma, after "(", or after a binary operator.
    const auto followsOperand = [&](int32_t at) {
      if (at == 0) return true;
      const TExprWord* prev = tokens.Word(at - 1);
      return IsType(prev, etComma) || IsType(prev, etLeftBracket) || IsBinaryOperator(prev);
    };
    // a. A run of leading signs becomes one sign word, when the words know one.
    if (IsSign(word) && followsOperand(i)) {
      int32_t end = i;
      int minuses = 0;
      while (end < tokens.Count() && IsSign(tokens.Word(end)) && followsOperand(end)) {
        if (tokens.Word(end)->Name() == "-") ++minuses;
        ++end;
      }
      // The rest of the run is always deleted, but the first sign is replaced only when Words has
      // "-@" or "+@": an odd number of minuses gives "-@", an even number gives "+@".
      for (int32_t k = end - 1; k > i; --k) tokens.Delete(k);
      int32_t position = 0;
      const std::string signName = (minuses % 2 == 1) ? "-@" : "+@";
      if (Words.FindName(signName, position)) tokens.SetItem(i, Words.Word(position));
      word = tokens.Word(i);
    }
    const bool last = (i == tokens.Count() - 1);
    TExprWord* next = last ? nullptr : tokens.Word(i + 1);
    // Two constants or variables side by side, such as "NEV 5", have no operator between them.
    if (IsValueCopyWord(word) && next != nullptr && IsValueCopyWord(next))
      throw EParserException("Missing operator between '" + word->Name() + "' and '" +
                             next->Name() + "'");
    if (IsType(word, etLeftBracket) && last) throw EParserException("Missing closing bracket");
    if (IsType(word, etRightBracket) && next != nullptr && IsType(next, etLeftBracket))
      throw EParserException("Missing operator between )(");
    if (IsType(word, etRightBracket) && next != nullptr && IsValueCopyWord(next))
      throw EParserException("Missing operator between ) and constant/variable");
    if (IsType(word, etLeftBracket) && i > 0 && IsValueCopyWord(tokens.Word(i - 1)))
      throw EParserException("Missing operator between constant/variable and (");
  }
}

void TCustomExpressionParser::IndexTokens(const TExprCollection& tokens) {
  const int32_t n = tokens.Count();
  facts_.assign(static_cast<size_t>(n), TTokenFacts());
  std::vector<int32_t> open;
  for (int32_t i = 0; i < n; ++i) {
    const TExprWord* word = tokens.Word(i);
    TTokenFacts& fact = facts_[static_cast<size_t>(i)];
    // A bracket gets the depth outside it, and its contents get one more: in "F(A+B)", F and both
    // brackets have depth 0, while A, + and B have depth 1.
    fact.Depth = static_cast<int32_t>(open.size());
    if (IsType(word, etLeftBracket)) {
      open.push_back(i);
    } else if (IsType(word, etRightBracket)) {
      // The counts balance (checked before); a ")" before its "(" pairs nothing.
      if (open.empty()) throw EParserException("Unequal brackets");
      fact.Match = open.back();
      facts_[static_cast<size_t>(open.back())].Match = i;
      open.pop_back();
      fact.Depth = static_cast<int32_t>(open.size());
    } else if (word->ActsAsOperator()) {
      fact.Priority = word->Priority();
      fact.Binary = IsBinaryOperator(word);
    }
  }
  if (!open.empty()) throw EParserException("Unequal brackets");
  // Leaves n..2n-1 hold the words; each inner node the better root of its two children.
  rootTree_.assign(2 * static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < n; ++i) rootTree_[static_cast<size_t>(n + i)] = i;
  for (int32_t i = n - 1; i >= 1; --i)
    rootTree_[static_cast<size_t>(i)] =
        BetterRoot(rootTree_[static_cast<size_t>(2 * i)], rootTree_[static_cast<size_t>(2 * i + 1)]);
}

// The root of a range is the loosest-binding operator outside every bracket; among equal
// ones the rightmost two-operand operator, so that 10-2-3 is (10-2)-3, and the leftmost
// prefix operator (NOT), so that NOT NOT A nests. -1 for words that are no operator.
int32_t TCustomExpressionParser::BetterRoot(int32_t a, int32_t b) const {
  if (a < 0 || facts_[static_cast<size_t>(a)].Priority < 0) return b;
  if (b < 0 || facts_[static_cast<size_t>(b)].Priority < 0) return a;
  const TTokenFacts& x = facts_[static_cast<size_t>(a)];
  const TTokenFacts& y = facts_[static_cast<size_t>(b)];
  // A shallower operator wins first, then a larger Priority value, which binds more loosely. Every
  // tie falls to depth, kind or index, so the choice does not depend on the order of the
  // arguments.
  if (x.Depth != y.Depth) return x.Depth < y.Depth ? a : b;
  if (x.Priority != y.Priority) return x.Priority > y.Priority ? a : b;
  if (x.Binary != y.Binary) return x.Binary ? a : b;
  return (x.Binary ? a > b : a < b) ? a : b;
}

int32_t TCustomExpressionParser::RootOperator(int32_t first, int32_t last) const {
  const auto n = static_cast<int32_t>(facts_.size());
  int32_t best = -1;
  // Bottom-up query over the leaves first+n .. last+n, the end excluded; since BetterRoot is
  // symmetric, the order in which nodes combine does not matter.
  for (int32_t l = first + n, r = last + n + 1; l < r; l >>= 1, r >>= 1) {
    if (l & 1) best = BetterRoot(best, rootTree_[static_cast<size_t>(l++)]);
    if (r & 1) best = BetterRoot(best, rootTree_[static_cast<size_t>(--r)]);
  }
  if (best < 0 || facts_[static_cast<size_t>(best)].Priority < 0) return -1;
  // Inside brackets it belongs to a deeper range.
  return facts_[static_cast<size_t>(best)].Depth == facts_[static_cast<size_t>(first)].Depth ? best : -1;
}

std::unique_ptr<EvalRecord> TCustomExpressionParser::BuildTree(const TExprCollection& tokens,
                                                               int32_t first, int32_t last) {
  // Every later pass recurses over the tree as well; a bound keeps the stack safe.
  struct DepthGuard {
    int32_t& depth;
    explicit DepthGuard(int32_t& d) : depth(d) {
      if (++depth > kMaxTreeDepth) throw EParserException("Expression nested too deeply");
    }
    ~DepthGuard() { --depth; }
  } guard(treeDepth_);
  const auto isLeft = [&](int32_t i) { return IsType(tokens.Word(i), etLeftBracket); };
  const auto match = [&](int32_t i) { return facts_[static_cast<size_t>(i)].Match; };
  // 1. Strip the brackets that enclose the whole range.
  while (first < last && isLeft(first) && match(first) == last) {
    ++first;
    --last;
  }
  if (last < first) return nullptr;

  std::unique_ptr<EvalRecord> record = NewEvalRecord();
  int32_t argCount = 0;
  const auto addArg = [&](std::unique_ptr<EvalRecord> arg) {
    if (argCount >= kMaxArgs) throw EParserException("Function or operand has too many arguments");
    record->ArgRecords[argCount++] = std::move(arg);
  };
  if (first == last) {
    record->Word = tokens.Word(first);
    record->Routine = record->Word->EvalRoutine();
    return record;
  }
  const int32_t root = RootOperator(first, last);
  if (root >= 0) {
    // A prefix operator (NOT) takes its operand from the right: one standing last has none,
    // whatever stands before it ("QTY > 0 NOT" is no postfix negation).
    if (root == last && !facts_[static_cast<size_t>(root)].Binary)
      throw EParserException("Function or operand has too few arguments");
    record->Word = tokens.Word(root);
    record->Routine = record->Word->EvalRoutine();
    // An operator standing first gets only a right argument, so "*3" reaches MatchArguments with
    // one argument and fails as too few.
    if (root > first) addArg(BuildTree(tokens, first, root - 1));
    if (root < last) addArg(BuildTree(tokens, root + 1, last));
    return record;
  }
  TExprWord* function = tokens.Word(first);
  if (!function->ActsAsFunction()) throw EParserException("Operator/function missing");
  record->Word = function;
  record->Routine = function->EvalRoutine();
  record->CalledAsFunction = true;
  if (!isLeft(first + 1)) return record;
  const int32_t close = match(first + 1);
  int32_t argStart = first + 2;
  bool separated = false;
  // Commas split arguments only at the call's own depth; a bracketed group such as (2+3) in
  // SUBSTR(NEV,1,(2+3)) is skipped as a whole.
  for (int32_t pos = first + 2; pos < close; ++pos) {
    if (isLeft(pos)) {
      pos = match(pos);  // a bracketed group belongs to one argument
      continue;
    }
    if (IsType(tokens.Word(pos), etComma)) {
      // An empty argument between commas stores a null here, leaving a gap that MatchArguments
      // counts.
      addArg(BuildTree(tokens, argStart, pos - 1));
      argStart = pos + 1;
      separated = true;
    }
  }
  std::unique_ptr<EvalRecord> lastArg = BuildTree(tokens, argStart, close - 1);
  // "UPPER(NEV,)": a comma promises an argument that never comes.
  if (!lastArg && separated) throw EParserException("Function or operand has too few arguments");
  if (lastArg) addArg(std::move(lastArg));
  // Words after the closing bracket would otherwise be dropped without a word.
  if (close < last) throw EParserException("Operator/function missing");
  return record;
}

int TCustomExpressionParser::MatchArguments(EvalRecord* record) {
  const TExprWord* word = record->Word;
  // Result codes: 0 means fit, 1 too few, 2 type mismatch, 3 too many, 4 called with brackets when
  // it must not be, or without them when it must.
  if (record->CalledAsFunction != (word->ActsAsFunction() && !word->ActsAsOperator())) return 4;
  int32_t count = 0;
  // count is one past the last argument present, so for "F(A,,B)" it is 3 while the check below
  // stops at 1, giving error 1.
  for (int32_t i = 0; i < kMaxArgs; ++i)
    if (record->ArgRecords[i]) count = i + 1;
  int error = 0;
  int32_t i = 0;
  const std::string& letters = word->ArgTypeLetters();
  // Arguments are typed first, by recursion, then compared with the word's letters; ArgTypeLetters
  // must hold at least MostArgs letters.
  while (i < word->MostArgs() && record->ArgRecords[i] && error == 0) {
    CheckArgumentTypes(record->ArgRecords[i].get());
    if (TypeLetterToExprType(letters[static_cast<size_t>(i)]) !=
        record->ArgRecords[i]->Word->ValueType())
      error = 2;
    ++i;
  }
  if (error == 0 && i < word->FewestArgs()) error = 1;
  // An argument left out between commas.
  if (error == 0 && i < count && i < word->MostArgs()) error = 1;
  if (error == 0 && count > word->MostArgs()) error = 3;
  return error;
}

void TCustomExpressionParser::CheckArgumentTypes(EvalRecord* record) {
  // Every try of a parent's overloads asks again; the answer does not change.
  if (record->TypesChecked) return;
  int error = MatchArguments(record);
  int32_t position = -1;
  while (error != 0) {
    // Words is sorted by name, so words sharing a name stand next to each other; each one after
    // the current word is tried in turn until one fits or the name changes.
    if (position < 0) position = Words.PositionOf(record->Word);
    if (position < 0 || position + 1 >= Words.Count()) break;
    TExprWord* next = Words.Word(position + 1);
    if (platform::CompareAsciiText(next->Name(), record->Word->Name()) != 0) break;
    ++position;
    record->Word = next;
    record->Routine = next->EvalRoutine();
    error = MatchArguments(record);
  }
  // A field may share its name with a function when written without brackets.
  const std::string& name = record->Word->Name();
  const bool nameLike = !name.empty() && (IsLetter(name[0]) || name[0] == '_');
  // The last resort is to bind the name as a field; it applies only when no overload fit, the word
  // was not called with brackets and it is a word of Words.
  if (error != 0 && !record->CalledAsFunction && nameLike && KnowsName(name) && Words.PositionOf(record->Word) >= 0) {
    const int32_t before = Words.Count();
    BindUnknownName(name);
    if (Words.Count() > before) {
      // The new variable went before the first word of its name; it moves after it.
      int32_t at = 0;
      Words.FindName(name, at);
      TExprWord* variable = Words.Word(at);
      if (IsValueCopyWord(variable)) {
        if (at + 1 < Words.Count()) Words.Exchange(at, at + 1);
        record->Word = variable;
        record->Routine = variable->EvalRoutine();
        error = MatchArguments(record);
      }
    }
  }
  switch (error) {
    case 0: break;
    case 1: throw EParserException("Function or operand has too few arguments");
    case 2: throw EParserException("Argument type mismatch");
    case 3: throw EParserException("Function or operand has too many arguments");
    default: throw EParserException("No function with this name, remove brackets for variable");
  }
  // Brackets or a comma standing where a value belongs ("," alone).
  if (record->Word->ValueType() >= etLeftBracket) throw EParserException("Operator/function missing");
  record->TypesChecked = true;
}

void TCustomExpressionParser::BindValueAddresses(EvalRecord* record) {
  for (auto& arg : record->ArgRecords)
    if (arg) BindValueAddresses(arg.get());
  if (IsValueCopyWord(record->Word)) {
    // Constants and variables get their value address and their string-length address as argument
    // slots 0 and 1.
    record->ArgValues[0] = record->Word->ValueAddress();
    record->ArgValues[1] = record->Word->StringLengthAddress();
  }
}

// Folds from the leaves up, so that each sub-tree is looked at once; true when the
// sub-tree may change between runs (it then stays as it is, its constant parts folded).
bool TCustomExpressionParser::FoldConstants(std::unique_ptr<EvalRecord>& record) {
  bool mayChange = record->Word->MayChange();
  for (auto& arg : record->ArgRecords)
    if (arg && FoldConstants(arg)) mayChange = true;
  // A sub-tree folds only when neither its word nor any word below it MayChange; constants and
  // variables are leaves already and stay as they are.
  if (mayChange || IsValueCopyWord(record->Word)) return mayChange;
  const TExpressionType type = record->Word->ValueType();
  // 64-bit and date-time results stay unfolded: there are no constants of those types.
  if (type != etString && type != etBoolean && type != etFloat && type != etInteger) return false;

  // Folding borrows the run machinery: the compiled list and its ends are saved, the sub-tree is
  // linked and run alone, and the saved list is put back afterwards.
  std::vector<std::unique_ptr<EvalRecord>> saved;
  saved.swap(list_);
  EvalRecord* savedFirst = FirstRecord;
  EvalRecord* savedLast = LastRecord;
  const auto restore = [&] {
    list_.swap(saved);
    FirstRecord = savedFirst;
    LastRecord = savedLast;
  };
  std::unique_ptr<TExprWord> constant;
  try {
    FirstRecord = nullptr;
    LastRecord = nullptr;
    result_.Pos = 0;
    result_.Linked = false;
    // After the restore, the sub-tree's records sit in saved and are freed when this function
    // returns.
    LinkEvalList(std::move(record), &result_);
    RunExpression();
    const char* value = result_.Bytes.data();
    switch (type) {
      case etString:
        // A string result is read up to its first NUL byte.
        constant = TStringConstant::WithValue(std::string(value));
        break;
      case etBoolean:
        constant = std::make_unique<TBooleanConstant>(value[0] != 0 ? "TRUE" : "FALSE", value[0] != 0);
        break;
      case etFloat: {
        double d = 0;
        std::memcpy(&d, value, sizeof d);
        // Only the name uses to_string's six decimals; the value keeps the full double.
        constant = std::make_unique<TFloatConstant>(std::to_string(d), d);
        break;
      }
      default: {
        int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        constant = std::make_unique<TIntegerConstant>(v);
        break;
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  record = NewEvalRecord();
  record->Word = constant.get();
  record->Routine = constant->EvalRoutine();
  // BindValueAddresses has already run, so the new constant's address is bound here.
  record->ArgValues[0] = constant->ValueAddress();
  Constants.Add(constant.release());
  return false;
}

// The most bytes a text sub-tree can give, from its words alone: constants and
// variables their lengths, the functions of the standard vocabulary (operator_words)
// what their routines can write. -1 when not known (or not a text).
int64_t TCustomExpressionParser::TextWidth(const EvalRecord* record) const {
  const TExprWord* word = record->Word;
  if (word->ValueType() != etString) return -1;
  if (IsValueCopyWord(word)) {
    // A variable text gets its width from VariableTextWidth; a constant gets the length of its
    // value.
    if (word->MayChange()) return VariableTextWidth(*word);
    return static_cast<int64_t>(std::strlen(static_cast<const char*>(word->ValueAddress())));
  }
  const auto arg = [&](int i) { return record->ArgRecords[i].get(); };
  const auto constant = [&](int i, int32_t& value) {
    const EvalRecord* a = arg(i);
    if (a == nullptr || a->Word->ValueType() != etInteger || !IsValueCopyWord(a->Word) || a->Word->MayChange())
      return false;
    std::memcpy(&value, a->Word->ValueAddress(), sizeof value);
    return true;
  };
  const std::string& name = word->Name();
  // A routine of null marks concatenation, so widths add up: 'AB'+NEV, with NEV 10 wide, gives 12;
  // any operand of unknown width makes the sum unknown.
  if (word->EvalRoutine() == nullptr) {  // "+": concatenation
    int64_t sum = 0;
    for (int i = 0; i < kMaxArgs; ++i) {
      if (!arg(i)) continue;
      const int64_t w = TextWidth(arg(i));
      if (w < 0) return -1;
      sum += w;
    }
    return sum;
  }
  if (name == "UPPERCASE" || name == "LOWERCASE") return arg(0) ? TextWidth(arg(0)) : -1;
  if (name == "DTOS") return 8;
  if (name == "SUBSTR") {
    const int64_t whole = arg(0) ? TextWidth(arg(0)) : -1;
    int32_t start = 0, count = 0;
    // Without constant start and count, the width of the whole text is the bound.
    if (whole < 0 || !constant(1, start) || !constant(2, count)) return whole;
    if (start < 1 || start > whole + 1 || count < 1) return 0;
    // SUBSTR('HELLO',2,10) gives min(10, 5-1) = 4; a start of 7 lies beyond 5+1 and gives 0.
    return std::min<int64_t>(count, whole - (start - 1));
  }
  if (name == "STR") {
    // Without a width a float gives at most 18 characters, an integer at most 11 (its
    // sign and ten digits); with one, exactly that many (and an integer's decimals after
    // a point).
    const bool integer = arg(0) && arg(0)->Word->ValueType() == etInteger;
    int32_t width = kMaxStrWidth, decimals = kMaxStrWidth;
    // A width or decimals argument that is not an integer constant leaves kMaxStrWidth in place:
    // STR(n,10,2) on an integer gives 13, and a float with width 10 gives 10.
    if (!arg(1)) return integer ? 11 : 18;
    constant(1, width);
    if (!integer) return width;
    if (!arg(2)) return width;
    constant(2, decimals);
    return int64_t{width} + 1 + decimals;
  }
  return -1;
}

void TCustomExpressionParser::LinkEvalList(std::unique_ptr<EvalRecord> record, TValueBuffer* buffer) {
  // A concatenation gets no record of its own: its operands are linked straight into the parent's
  // buffer, one after the other, so 'A'+'B' writes A and then B.
  if (record->Routine == nullptr) {
    // String concatenation: the operands write one after the other into this buffer.
    for (auto& arg : record->ArgRecords)
      if (arg) LinkEvalList(std::move(arg), buffer);
    return;
  }
  // Only the first record linked to a buffer rewinds it on each run; later ones append to what is
  // already there.
  record->ResetsResult = !buffer->Linked;
  buffer->Linked = true;
  for (int i = 0; i < kMaxArgs; ++i) {
    if (!record->ArgRecords[i]) continue;
    record->ArgTypes[i] = record->ArgRecords[i]->Word->ValueType();
    record->ArgBuffers[i] = std::make_unique<TValueBuffer>();
    // Each argument gets its own buffer and is linked before its parent, so every argument runs
    // before the record that reads it.
    LinkEvalList(std::move(record->ArgRecords[i]), record->ArgBuffers[i].get());
  }
  record->Result = std::make_unique<TDynamicType>(buffer);
  record->CaseMap = &caseMap_;
  record->TextOrder = &textOrder_;
  EvalRecord* raw = record.get();
  if (FirstRecord == nullptr) FirstRecord = raw;
  else LastRecord->Next = raw;
  LastRecord = raw;
  list_.push_back(std::move(record));
}

void TCustomExpressionParser::RunExpression() {
  for (EvalRecord* record = FirstRecord; record != nullptr; record = record->Next) {
    // Rewinding here, at the start of each buffer's writes, stops a second run from appending to
    // the first run's bytes.
    if (record->ResetsResult) record->Result->Rewind();
    record->Routine(record);
  }
}

}  // namespace dbf
