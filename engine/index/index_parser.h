// TDbfIndexParser: the key expression of one index tag, compiled over the fields
// of its table. After each compilation it checks the expression
// (CheckIndexExpression): how string fields are read, and the key length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/field_expr.h"
#include "engine/index/index_file.h"

namespace dbf {

class TDbfIndexParser : public TDbfParser {
 public:
  explicit TDbfIndexParser(TDbfFile* tableFile = nullptr) : TDbfParser(tableFile) {}

  // Bytes of the key: the result's fixed length, or, when not fixed, the longest text
  // the expression can give (failing that, the length of its text for a blank record).
  int32_t KeyLength() const { return keyLength_; }
  // The blank record used without a table file (SetFieldSource).
  void SetBlankRecord(std::vector<uint8_t> record) { blankRecord_ = std::move(record); }

 protected:
  // Reads string fields converted (smAnsi) when the expression lowers case or compares
  // texts, raw otherwise; sets the key length; refuses keys longer than 100 bytes.
  void ValidateCompiled(const std::string& text) override;

 private:
  int32_t keyLength_ = 0;
  std::vector<uint8_t> blankRecord_;
};

// A tag's key source over a TDbfIndexParser (what TIndexFile uses by default).
class TParserKeySource : public TIndexKeySource {
 public:
  explicit TParserKeySource(TDbfFile* table) : parser_(table) {}
  void Compile(const std::string& text) override { parser_.ParseAndBind(text); }
  char ResultKind() const override;
  int KeyLength() const override { return parser_.KeyLength(); }
  TKeyResult Evaluate(const uint8_t* record) override;
  bool TranslatesText() const override { return parser_.StringMode() != smRaw; }
  TDbfIndexParser& Parser() { return parser_; }

 private:
  TDbfIndexParser parser_;
};

}  // namespace dbf
