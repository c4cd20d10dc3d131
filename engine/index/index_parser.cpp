// Key expressions of index tags.
#include "engine/index/index_parser.h"

#include <cstring>

#include "engine/expr/operator_words.h"
#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"

namespace dbf {

// The string mode is set before any length is measured, because it decides how string fields are
// read during the blank-record evaluation below; smAnsi is chosen only when a compiled word lowers
// case or compares strings.
void TDbfIndexParser::ValidateCompiled(const std::string& text) {
  const bool translated =
      HasExpression() && UsesWord([](const TExprWord& w) { return IsLowerCaseWord(w) || IsStringComparisonWord(w); });
  ApplyStringFieldMode(translated ? smAnsi : smRaw);
  int32_t length = ExpressionResultLength();
  // A 64-bit integer result always takes an 8-byte key, whatever length the expression reports.
  if (ExpressionResultType() == etLargeInt) length = 8;
  // A text key is as long as the longest text the expression can give (STR without a
  // width is 11 or 18 wide, whatever the blank record's value gives).
  if (length < 0 && ExpressionResultType() == etString && HasExpression()) length = CompiledTextWidth();
  if (length < 0 && ExpressionResultType() == etString) {
    // Without a table file the stored blank record is used. With one, the record size plus one
    // byte of spaces is filled by CopyBlankRecord. With neither, the length stays 0.
    std::vector<uint8_t> blank = blankRecord_;
    if (TableFile()) {
      blank.assign(size_t(TableFile()->RecordSize()) + 1, ' ');
      TableFile()->CopyBlankRecord(blank.data());
    }
    length = 0;
    if (!blank.empty()) {
      // A null result also leaves the length at 0. strnlen caps the scan at 4096 bytes, so a
      // missing terminator cannot run past that.
      const char* result = EvaluateOnRecord(blank.data());
      if (result) length = int32_t(strnlen(result, 4096));
    }
  }
  if (length > kMaxKeyLength)
    throw EDbfError(FormatMessage(STRING_INDEX_EXPRESSION_TOO_LONG, {text, length}));
  // A length still negative here, such as a non-text result with no fixed width, is stored as 0.
  keyLength_ = length < 0 ? 0 : length;
}

// etDateTime is not listed here, so it gives 0, although Evaluate reports it as 'F'.
char TParserKeySource::ResultKind() const {
  switch (parser_.ExpressionResultType()) {
    case etString: return 'C';
    case etInteger:
    case etLargeInt:
    case etFloat: return 'N';
    default: return 0;
  }
}

// A null evaluation returns the default TKeyResult. Numeric results are copied out of the result
// bytes with memcpy, so the buffer needs no alignment.
TKeyResult TParserKeySource::Evaluate(const uint8_t* record) {
  TKeyResult result;
  const char* value = parser_.EvaluateOnRecord(record);
  if (!value) return result;
  switch (parser_.ExpressionResultType()) {
    case etString: {
      result.Kind = 'C';
      result.Text = reinterpret_cast<const uint8_t*>(value);
      const int32_t fixed = parser_.ExpressionResultLength();
      // The text length is the fixed result length when there is one. Otherwise the terminator is
      // searched for, within four times the largest key length.
      result.TextLength = fixed >= 0 ? fixed : int(strnlen(value, kMaxKeyLength * 4));
      break;
    }
    case etInteger: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      result.Kind = 'I';
      result.Integer = v;
      break;
    }
    case etLargeInt: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      result.Kind = 'I';
      result.Integer = v;
      break;
    }
    case etFloat:
    case etDateTime: {
      double v;
      std::memcpy(&v, value, sizeof v);
      result.Kind = 'F';
      result.Float = v;
      break;
    }
    default: break;
  }
  return result;
}

}  // namespace dbf
