// The expression compiler: text -> words -> checked word sequence -> priority tree ->
// overload choice -> constant folding -> flat evaluation list over shared result
// buffers. Subclasses say which words exist, what an unknown name is, and where the
// text lives (TDbfParser binds names to the fields of a table).
//
// Priorities (lower binds tighter; one group associates to the left):
//   30  * /      40  + -      80  comparisons      85  NOT      90  AND     100  OR
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/case_mapping.h"
#include "engine/expr/expr_words.h"
#include "engine/expr/text_order.h"

namespace dbf {

class TCustomExpressionParser {
 public:
  TCustomExpressionParser();
  TCustomExpressionParser(const TCustomExpressionParser&) = delete;
  TCustomExpressionParser& operator=(const TCustomExpressionParser&) = delete;
  virtual ~TCustomExpressionParser();

  // Compiles `text` into the evaluation list; empty text does nothing.
  // REQUIRES: no expression is compiled (call ForgetExpression first).
  // Raises EParserException for errors in the text; on failure nothing is compiled.
  void TranslateExpression(const std::string& text);
  // Runs the evaluation list; the value then lies at ResultStart() in its type's layout.
  void RunExpression();
  // Value type of the compiled expression; etUnknown when nothing is compiled.
  virtual TExpressionType CompiledResultType() const;
  // Frees the evaluation list.
  virtual void ForgetExpression();
  // The stored text of the current expression.
  virtual std::string ExpressionText() const = 0;

  // Variable words bound to a value outside the parser; inserted into Words.
  TExprWord* AddIntegerVariable(const std::string& name, const int32_t* address);
  TExprWord* AddLargeIntVariable(const std::string& name, const int64_t* address);
  TExprWord* AddDateTimeVariable(const std::string& name, const double* address);
  TExprWord* AddBooleanVariable(const std::string& name, const uint8_t* address);
  TExprWord* AddFloatVariable(const std::string& name, const double* address);
  TExprWord* AddStringVariable(const std::string& name, const char* const* address);

  bool IsCompiled() const { return FirstRecord != nullptr; }
  // The most bytes the compiled text expression can give, from its words (the key length
  // of an index); -1 when it is not a text or cannot be told.
  int32_t CompiledTextWidth() const { return textWidth_ > INT32_MAX ? -1 : static_cast<int32_t>(textWidth_); }
  const char* ResultStart() const { return result_.Bytes.data(); }
  // True when some word of the compiled expression satisfies `test`.
  bool UsesWord(const std::function<bool(const TExprWord&)>& test) const;
  // The case mapping UPPER, LOWER and case-ignoring comparisons use.
  void ApplyCaseMapping(const TCaseMapping& mapping) { caseMap_ = mapping; }
  // The order "<", ">", "<=", ">=" and "<>" put texts in.
  void ApplyTextOrder(const TTextOrder& order) { textOrder_ = order; }

  char HexMark = '$';
  char ListSeparator = ',';
  char DecimalMark = '.';
  bool Folding = true;

 protected:
  virtual std::unique_ptr<EvalRecord> NewEvalRecord();
  // Loads Words.
  virtual void FillWordLists() = 0;
  // Makes a word for a name Words does not know (inserting it into Words), or raises.
  virtual void BindUnknownName(const std::string& name) = 0;
  // True when BindUnknownName can make a word for `name` (a field of the table).
  virtual bool KnowsName(const std::string&) const { return false; }
  // The most bytes a text variable word gives (its fixed length, unless told otherwise).
  virtual int32_t VariableTextWidth(const TExprWord& word) const { return word.StringLength(); }

  TOCollection Constants;            // Constants made while compiling; owned
  EvalRecord* FirstRecord = nullptr; // First record of the evaluation list
  EvalRecord* LastRecord = nullptr;  // Root of the expression
  TExpressList Words;                // The words this parser knows

 private:
  void SplitIntoWords(const std::string& text, TExprCollection& tokens);
  void ReadToken(const std::string& text, size_t& pos, size_t& start, bool& isConstant) const;
  void ReadNumber(const std::string& text, size_t& pos, bool hex) const;
  void AddConstantToken(const std::string& token, TExprCollection& tokens);
  // Raises the error for a token that is no word and cannot be a name: an operator of
  // another dialect ("==", "$", ".AND.") or a logical constant (".T.").
  [[noreturn]] void RaiseUnknownWord(const std::string& token) const;
  int64_t TextWidth(const EvalRecord* record) const;
  void CheckSyntax(TExprCollection& tokens) const;
  void IndexTokens(const TExprCollection& tokens);
  int32_t BetterRoot(int32_t a, int32_t b) const;
  int32_t RootOperator(int32_t first, int32_t last) const;
  std::unique_ptr<EvalRecord> BuildTree(const TExprCollection& tokens, int32_t first, int32_t last);
  void CheckArgumentTypes(EvalRecord* record);
  int MatchArguments(EvalRecord* record);
  void BindValueAddresses(EvalRecord* record);
  bool FoldConstants(std::unique_ptr<EvalRecord>& record);
  void LinkEvalList(std::unique_ptr<EvalRecord> record, TValueBuffer* buffer);

  // What BuildTree asks of the words again and again, found once per expression so that
  // compiling stays close to linear in its length.
  struct TTokenFacts {
    int32_t Match = -1;      // Position of the matching bracket (brackets only)
    int32_t Depth = 0;       // Brackets open around the word
    int32_t Priority = -1;   // Operators: their priority; -1 for every other word
    bool Binary = false;     // A two-operand operator
  };

  static constexpr int32_t kMaxTreeDepth = 2000;   // Deepest tree BuildTree makes
  int32_t treeDepth_ = 0;                          // Current BuildTree recursion depth
  std::vector<TTokenFacts> facts_;                 // One per token of the expression
  std::vector<int32_t> rootTree_;                  // Segment tree of the best root operator
  std::vector<std::unique_ptr<EvalRecord>> list_;  // The evaluation list, owning
  TValueBuffer result_;                            // The expression's result buffer
  int64_t textWidth_ = -1;                         // CompiledTextWidth
  TCaseMapping caseMap_;                           // Records point here
  TTextOrder textOrder_;                           // Records point here
};

}  // namespace dbf
