// Expressions over the fields of one table: TDbfParser takes every name that is
// not a word of the language as a field, reads the field from a record buffer into
// a variable before each evaluation, and hands back the address of the result.
// Index keys (TDbfIndexParser), filters (TDbfFilterParser) and master-detail keys
// use it. An expression that is one field name is not compiled: the field is read
// directly.
//
// Field types and the value an expression sees:
//   ftString (C)                      etString   (see TStringFieldMode)
//   ftSmallint, ftInteger, ftAutoInc  etInteger  ftLargeint  etLargeInt
//   ftFloat                           etFloat    ftBoolean   etBoolean
//   ftDate, ftDateTime                etDateTime (days since 1899-12-30; no value 0)
//   anything else (memo, currency, ...) cannot be named in an expression
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/expr_compiler.h"
#include "engine/file/collation_registry.h"
#include "engine/file/field_def.h"

namespace dbf {

class TDbfFile;

// An expression names a field the table does not have, or one expressions cannot read
// ("Index based on unknown field ...", "Field ... is an invalid field type ...").
class EExprFieldError : public EDbfError {
 public:
  using EDbfError::EDbfError;
};

// How string fields are read: the record's bytes as they are, converted from the
// table's code page to the program's (UTF-8) text, or converted and right-trimmed.
enum TStringFieldMode : uint8_t { smRaw = 0, smAnsi = 1, smAnsiTrim = 2 };

// What a field variable needs of its table.
struct TFieldSource {
  TFieldCodecContext Codec;
  int32_t CodePage = 1252;             // The table's code page in use
  PCollationTable Collation = nullptr; // The table's collation (nullptr: raw bytes)
};

// Reads one field of a record buffer into the value its variable word points at.
class TFieldVar {
 public:
  TFieldVar(const TDbfFieldDef* fieldDef, const TFieldSource* source);
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;
  virtual ~TFieldVar() = default;

  virtual const void* FieldValueAddress() const = 0;
  virtual TExpressionType FieldValueType() const = 0;
  virtual void AttachWord(TExprWord* word) { VarWord = word; }
  virtual void RefreshFromRecord(const uint8_t* record) = 0;

  const TDbfFieldDef* FieldDef;  // Not owned: the table's definition
  const TFieldSource* Source;    // The parser's view of the table
  std::string VarFieldName;
  TExprWord* VarWord = nullptr;  // The variable word this feeds (owned by the parser's words)
};

class TStringFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &text_; }
  TExpressionType FieldValueType() const override { return etString; }
  void AttachWord(TExprWord* word) override;
  void RefreshFromRecord(const uint8_t* record) override;

  // A converting mode gets its own buffer of 3 x size + 1 bytes; smRaw points into the record.
  void ApplyMode(TStringFieldMode mode);
  // The word's fixed length: -1 in smAnsiTrim (up to the NUL), else the field's size.
  void UpdateWordLength();
  TStringFieldMode Mode() const { return mode_; }

 private:
  const char* text_ = nullptr;  // The value the word reads
  TStringFieldMode mode_ = smRaw;
  std::vector<char> buffer_;    // Converted text (converting modes)
};

class TFloatFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &value_; }
  TExpressionType FieldValueType() const override { return etFloat; }
  void RefreshFromRecord(const uint8_t* record) override;

 private:
  double value_ = 0;
};

class TIntegerFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &value_; }
  TExpressionType FieldValueType() const override { return etInteger; }
  void RefreshFromRecord(const uint8_t* record) override;

 private:
  int32_t value_ = 0;
};

class TLargeIntFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &value_; }
  TExpressionType FieldValueType() const override { return etLargeInt; }
  void RefreshFromRecord(const uint8_t* record) override;

 private:
  int64_t value_ = 0;
};

class TDateTimeFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &value_; }
  TExpressionType FieldValueType() const override { return etDateTime; }
  void RefreshFromRecord(const uint8_t* record) override;

 private:
  double value_ = 0;
};

class TBooleanFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  const void* FieldValueAddress() const override { return &value_; }
  TExpressionType FieldValueType() const override { return etBoolean; }
  void RefreshFromRecord(const uint8_t* record) override;

 private:
  uint8_t value_ = 0;
};

class TDbfParser : public TCustomExpressionParser {
 public:
  // A parser over the fields of `tableFile` (or none: set one before binding).
  explicit TDbfParser(TDbfFile* tableFile = nullptr);
  ~TDbfParser() override;

  // The table whose fields expressions name; takes effect at the next ParseAndBind.
  TDbfFile* TableFile() const { return tableFile_; }
  void SetTableFile(TDbfFile* tableFile);
  // Binds to field definitions without a table file (its code page and record
  // codec given directly). `fields` must outlive the parser's expression.
  void SetFieldSource(const TDbfFieldDefs* fields, const TFieldSource& source);

  // Makes `text` the current expression: a bare field name binds the field, anything
  // else is compiled. Raises EParserException (text), EExprFieldError (unknown field:
  // "Index based on unknown field "%s".", unusable field: "Field "%s" is an invalid
  // field type to base index on."), EDivByZero (a constant part divides by zero).
  // After a failure no expression is held.
  virtual void ParseAndBind(const std::string& text);
  // Reads the fields from `record` and evaluates; returns the address of the value
  // in its type's layout (a bare string field in smRaw gives
  // the field's bytes in the record, ExpressionResultLength of them, no NUL).
  // Valid until the next evaluation or binding. nullptr when nothing is bound.
  virtual const char* EvaluateOnRecord(const uint8_t* record);

  // String comparisons ignore case (default true); re-binds the current text.
  void ApplyCaseInsensitive(bool flag);
  // "=" between texts accepts "*" at the ends of its right operand (default false).
  void ApplyPartialMatch(bool flag);
  // How string fields are read (default smRaw); takes effect at the next evaluation.
  void ApplyStringFieldMode(TStringFieldMode mode);

  bool IgnoreCase() const { return ignoreCase_; }
  bool AllowPartial() const { return allowPartial_; }
  TStringFieldMode StringMode() const { return stringMode_; }
  bool HasExpression() const { return hasExpression_; }

  // Value type of the result (of the bare field when nothing was compiled).
  TExpressionType ExpressionResultType() const;
  // Bytes of the result: 4 integer, 1 boolean, 8 float/date-time, the field's size
  // for a bare string field not read in smAnsiTrim; -1 when not fixed.
  int32_t ExpressionResultLength() const;
  std::string ExpressionText() const override { return sourceText_; }
  TExpressionType CompiledResultType() const override { return ExpressionResultType(); }
  void ForgetExpression() override;

 protected:
  void FillWordLists() override;
  void BindUnknownName(const std::string& name) override;
  bool KnowsName(const std::string& name) const override { return FieldDefByName(name) != nullptr; }
  // A field's size, whichever way its text is read.
  int32_t VariableTextWidth(const TExprWord& word) const override;
  // Runs after every successful binding; raise to refuse the expression.
  virtual void ValidateCompiled(const std::string& text);

 private:
  const TDbfFieldDef* FieldDefByName(const std::string& name) const;
  void RefreshSource();
  void UpdateTextRules();

  TDbfFile* tableFile_ = nullptr;
  const TDbfFieldDefs* fields_ = nullptr;  // The fields names bind to
  TFieldSource source_;                    // Shared with the field variables
  std::vector<std::pair<std::string, std::unique_ptr<TFieldVar>>> fieldVars_;  // In binding order
  bool hasExpression_ = false;
  TExpressionType fieldResultType_ = etUnknown;  // Bare field's type
  bool ignoreCase_ = true;
  TStringFieldMode stringMode_ = smRaw;
  bool allowPartial_ = false;
  std::string sourceText_;
};

// A filter: its expression must give a logical value, refused when compiled
// otherwise (a text field would else be read as a logical from its first byte).
class TDbfFilterParser : public TDbfParser {
 public:
  using TDbfParser::TDbfParser;
  // True when the record passes the compiled filter (true when nothing is bound).
  bool RecordPasses(const uint8_t* record);

 protected:
  void ValidateCompiled(const std::string& text) override;
};

}  // namespace dbf
