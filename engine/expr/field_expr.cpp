/*
 * Binds table fields into expressions and evaluates them over record buffers. Each field variable
 * reads one field from a record into a value whose address a variable word holds. TDbfParser
 * creates these variables as names fail to match a word, refreshes them all before each run and
 * returns the result's address. Its source_ (codec, code page, collation) is shared by every field
 * variable, and its case mapping and text order follow from that source and the string mode.
 * Changing the case or partial-match setting rebuilds the word lists and re-binds the held text.
 */
#include "engine/expr/field_expr.h"

#include <cstring>

#include "engine/expr/operator_words.h"
#include "engine/file/engine_common.h"
#include "engine/file/table_file.h"
#include "engine/file/winapi_emulation.h"

namespace dbf {

namespace {
constexpr int32_t kProgramCodePage = 1252;  // The program's own text (UTF-8 here)
}

// ---- field variables ----

TFieldVar::TFieldVar(const TDbfFieldDef* fieldDef, const TFieldSource* source)
    : FieldDef(fieldDef), Source(source), VarFieldName(fieldDef->FieldName) {}

void TStringFieldVar::AttachWord(TExprWord* word) {
  VarWord = word;
  UpdateWordLength();
}

// A repeated mode returns early, keeping the buffer and the current text. Converting modes allow
// three bytes per field byte plus a NUL: a 10-byte field gets 31 bytes, so 30 are offered to the
// conversion. text_ is cleared so nothing points into a released buffer before the next refresh.
void TStringFieldVar::ApplyMode(TStringFieldMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  if (mode_ == smRaw) {
    buffer_.clear();
    buffer_.shrink_to_fit();
  } else {
    buffer_.assign(3 * static_cast<size_t>(FieldDef->Size()) + 1, '\0');
  }
  text_ = nullptr;
  UpdateWordLength();
}

// Trimmed text varies per record, so the word reads up to the NUL. smAnsi starts at the field size
// and is then set to each record's converted length.
void TStringFieldVar::UpdateWordLength() {
  if (VarWord != nullptr) VarWord->ApplyStringLength(mode_ == smAnsiTrim ? -1 : FieldDef->Size());
}

// In smRaw the word reads the record's own bytes, so the value lives only as long as that record
// buffer. Otherwise the trim drops trailing spaces: "AB  " in a 4-byte field leaves n = 2 before
// conversion.
void TStringFieldVar::RefreshFromRecord(const uint8_t* record) {
  const char* source = reinterpret_cast<const char*>(record) + FieldDef->FieldOffset;
  if (mode_ == smRaw) {
    text_ = source;
    return;
  }
  int32_t n = FieldDef->Size();
  if (mode_ == smAnsiTrim)
    while (n > 0 && source[n - 1] == ' ') --n;
  // One slot is kept back so the NUL at index m always fits.
  const auto capacity = static_cast<int32_t>(buffer_.size()) - 1;
  const int32_t m =
      ConvertCodePageText(Source->CodePage, kProgramCodePage, source, n, buffer_.data(), capacity);
  buffer_[static_cast<size_t>(m)] = '\0';
  text_ = buffer_.data();
  // Converted text may be longer than the field (one byte can become up to three):
  // the word reads exactly what the conversion gave.
  if (mode_ == smAnsi && VarWord != nullptr) VarWord->ApplyStringLength(m);
}

void TFloatFieldVar::RefreshFromRecord(const uint8_t* record) {
  // A failed decode gives 0 rather than the previous record's value.
  if (!DecodeFieldValue(Source->Codec, *FieldDef, FieldDef->FieldType(), record, &value_, false))
    value_ = 0.0;
}

void TIntegerFieldVar::RefreshFromRecord(const uint8_t* record) {
  // Reset first, so any failed decode below leaves 0.
  value_ = 0;
  if (FieldDef->FieldType() == platform::ftSmallint) {
    // A 16-bit value decoded into the low half would lose its sign.
    int16_t small = 0;
    if (DecodeFieldValue(Source->Codec, *FieldDef, platform::ftSmallint, record, &small, false))
      value_ = small;
    return;
  }
  if (!DecodeFieldValue(Source->Codec, *FieldDef, FieldDef->FieldType(), record, &value_, false))
    value_ = 0;
}

void TLargeIntFieldVar::RefreshFromRecord(const uint8_t* record) {
  if (!DecodeFieldValue(Source->Codec, *FieldDef, FieldDef->FieldType(), record, &value_, false))
    value_ = 0;
}

void TDateTimeFieldVar::RefreshFromRecord(const uint8_t* record) {
  // Date and date-time fields both decode as date-time, giving the double day count the word
  // expects.
  if (!DecodeFieldValue(Source->Codec, *FieldDef, platform::ftDateTime, record, &value_, false))
    value_ = 0.0;
}

void TBooleanFieldVar::RefreshFromRecord(const uint8_t* record) {
  int16_t flag = 0;
  if (!DecodeFieldValue(Source->Codec, *FieldDef, platform::ftBoolean, record, &flag, false)) flag = 0;
  // The decoded 16-bit flag is narrowed to exactly 0 or 1.
  value_ = flag != 0 ? 1 : 0;
}

// ---- TDbfParser ----

TDbfParser::TDbfParser(TDbfFile* tableFile) : tableFile_(tableFile) {
  RefreshSource();
  // The base cannot reach this override from its own constructor.
  FillWordLists();
}

TDbfParser::~TDbfParser() { TDbfParser::ForgetExpression(); }

void TDbfParser::SetTableFile(TDbfFile* tableFile) {
  // Only the source is refreshed here; the held expression keeps its old field variables until the
  // next ParseAndBind.
  tableFile_ = tableFile;
  RefreshSource();
}

void TDbfParser::SetFieldSource(const TDbfFieldDefs* fields, const TFieldSource& source) {
  // Clearing the table stops RefreshSource from replacing these fields and this source.
  tableFile_ = nullptr;
  fields_ = fields;
  source_ = source;
  UpdateTextRules();
}

void TDbfParser::RefreshSource() {
  if (tableFile_ != nullptr) {
    // The table rebuilds its definitions on every open: take them afresh.
    fields_ = &tableFile_->TableFields();
    source_.Codec.Version = tableFile_->FileVersion();
    source_.Codec.NullFlagsField = tableFile_->NullFlagsField();
    source_.Codec.DateTimeHandling = tableFile_->DateTimeHandling();
    source_.CodePage = tableFile_->ActiveCodePage();
    source_.Collation = CollationForLanguage(tableFile_->StoredLanguageId());
  } else if (fields_ == nullptr) {
    source_ = TFieldSource();
  }
  UpdateTextRules();
}

// Case mapping and text order follow the table's code page, its collation and how
// string fields are read (its bytes, or converted to program text).
void TDbfParser::UpdateTextRules() {
  ApplyCaseMapping(stringMode_ == smRaw ? TCaseMapping::ForCodePage(source_.CodePage)
                                         : TCaseMapping::ForConvertedText(source_.CodePage));
  // Converted text goes back to the table's bytes to be weighed (unless they are the same).
  const int32_t cp = source_.CodePage;
  // When no conversion back is needed, the text order is built with code page 0.
  const bool sameBytes = stringMode_ == smRaw || cp == kProgramCodePage || cp == OemCodePage() || cp == 0;
  ApplyTextOrder(TTextOrder(source_.Collation, sameBytes ? 0 : cp));
}

const TDbfFieldDef* TDbfParser::FieldDefByName(const std::string& name) const {
  return fields_ != nullptr ? fields_->FindFieldDef(name) : nullptr;
}

void TDbfParser::FillWordLists() {
  // Copied first, because ForgetExpression clears sourceText_.
  const std::string kept = sourceText_;
  ForgetExpression();
  Words.FreeEveryItem();
  const TOperatorWords& lists = OperatorWords();
  const auto copy = [this](const TExpressList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) Words.InsertSorted(list.Items(i));
  };
  // General words, then one ordering list and one equality list, chosen by ignoreCase_ and
  // allowPartial_.
  copy(lists.GeneralWords);
  copy(ignoreCase_ ? lists.IgnoreCaseOrderWords : lists.ExactCaseOrderWords);
  if (ignoreCase_)
    copy(allowPartial_ ? lists.IgnoreCasePartialEqualWords : lists.IgnoreCaseEqualWords);
  else
    copy(allowPartial_ ? lists.ExactCasePartialEqualWords : lists.ExactCaseEqualWords);
  // Re-binding can throw, leaving no expression held.
  if (!kept.empty()) ParseAndBind(kept);
}

void TDbfParser::ParseAndBind(const std::string& text) {
  // Drops the previous field variables and their words before anything new is bound.
  ForgetExpression();
  if (tableFile_ != nullptr) RefreshSource();
  try {
    // Text that is exactly a field name binds that field alone, so fieldVars_.front() is that
    // field.
    if (FieldDefByName(text) == nullptr) {
      hasExpression_ = true;
      TranslateExpression(text);
    } else {
      hasExpression_ = false;
      BindUnknownName(text);
      fieldResultType_ = fieldVars_.front().second->FieldValueType();
    }
    // Runs for both paths; a refusal clears everything like any other error.
    ValidateCompiled(text);
  } catch (...) {
    ForgetExpression();
    throw;
  }
  // Set only after success, so a failed text is never kept.
  sourceText_ = text;
}

void TDbfParser::BindUnknownName(const std::string& name) {
  const TDbfFieldDef* def = FieldDefByName(name);
  if (def == nullptr) throw EExprFieldError(FormatMessage(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, {name}));
  std::unique_ptr<TFieldVar> var;
  TExprWord* word = nullptr;
  switch (def->FieldType()) {
    case platform::ftString: {
      auto text = std::make_unique<TStringFieldVar>(def, &source_);
      word = AddStringVariable(name, static_cast<const char* const*>(text->FieldValueAddress()));
      // The word is attached before the mode is applied, so the length ApplyMode sets reaches the
      // word.
      text->AttachWord(word);
      text->ApplyMode(stringMode_);
      var = std::move(text);
      break;
    }
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftAutoInc:
      var = std::make_unique<TIntegerFieldVar>(def, &source_);
      word = AddIntegerVariable(name, static_cast<const int32_t*>(var->FieldValueAddress()));
      break;
    case platform::ftBoolean:
      var = std::make_unique<TBooleanFieldVar>(def, &source_);
      word = AddBooleanVariable(name, static_cast<const uint8_t*>(var->FieldValueAddress()));
      break;
    case platform::ftFloat:
      var = std::make_unique<TFloatFieldVar>(def, &source_);
      word = AddFloatVariable(name, static_cast<const double*>(var->FieldValueAddress()));
      break;
    case platform::ftDate:
    case platform::ftDateTime:
      var = std::make_unique<TDateTimeFieldVar>(def, &source_);
      word = AddDateTimeVariable(name, static_cast<const double*>(var->FieldValueAddress()));
      break;
    case platform::ftLargeint:
      var = std::make_unique<TLargeIntFieldVar>(def, &source_);
      word = AddLargeIntVariable(name, static_cast<const int64_t*>(var->FieldValueAddress()));
      break;
    default:
      throw EExprFieldError(FormatMessage(STRING_INDEX_BASED_ON_INVALID_FIELD, {name}));
  }
  // String variables attached their word above; all other types get it here.
  if (var->VarWord == nullptr) var->AttachWord(word);
  fieldVars_.emplace_back(name, std::move(var));
}

int32_t TDbfParser::VariableTextWidth(const TExprWord& word) const {
  // The field's size, whatever length the word currently reads (-1 in smAnsiTrim, the converted
  // length in smAnsi).
  for (const auto& entry : fieldVars_)
    if (entry.second->VarWord == &word) return entry.second->FieldDef->Size();
  return word.StringLength();
}

void TDbfParser::ForgetExpression() {
  TCustomExpressionParser::ForgetExpression();
  for (auto& entry : fieldVars_) {
    TExprWord* word = entry.second->VarWord;
    // The check skips words that FillWordLists has already freed with the whole list.
    if (word != nullptr && Words.IndexOf(word) >= 0) Words.FreeOneItem(word);
  }
  fieldVars_.clear();
  hasExpression_ = false;
  fieldResultType_ = etUnknown;
  sourceText_.clear();
}

void TDbfParser::ValidateCompiled(const std::string&) {}

const char* TDbfParser::EvaluateOnRecord(const uint8_t* record) {
  // Every bound field is refreshed before the expression or the bare field is read.
  for (auto& entry : fieldVars_) entry.second->RefreshFromRecord(record);
  if (hasExpression_) {
    if (!IsCompiled()) return nullptr;
    RunExpression();
    return ResultStart();
  }
  if (fieldVars_.empty()) return nullptr;
  const void* address = fieldVars_.front().second->FieldValueAddress();
  // A string variable holds a text pointer, so its target is returned; other types return the
  // value itself.
  if (fieldResultType_ == etString) return *static_cast<const char* const*>(address);
  return static_cast<const char*>(address);
}

void TDbfParser::ApplyCaseInsensitive(bool flag) {
  if (flag == ignoreCase_) return;
  ignoreCase_ = flag;
  // Re-binds the current text with the new lists and may throw.
  FillWordLists();
}

void TDbfParser::ApplyPartialMatch(bool flag) {
  if (flag == allowPartial_) return;
  allowPartial_ = flag;
  FillWordLists();
}

void TDbfParser::ApplyStringFieldMode(TStringFieldMode mode) {
  if (mode == stringMode_) return;
  stringMode_ = mode;
  // Existing string variables change buffer and length now, without recompiling; the text rules
  // follow because the case mapping depends on the mode.
  for (auto& entry : fieldVars_)
    if (auto* text = dynamic_cast<TStringFieldVar*>(entry.second.get())) text->ApplyMode(mode);
  UpdateTextRules();
}

TExpressionType TDbfParser::ExpressionResultType() const {
  return hasExpression_ ? TCustomExpressionParser::CompiledResultType() : fieldResultType_;
}

int32_t TDbfParser::ExpressionResultLength() const {
  switch (ExpressionResultType()) {
    case etInteger: return 4;
    case etBoolean: return 1;
    case etFloat:
    case etDateTime: return 8;
    case etString:
      // Only a bare string field read untrimmed has a fixed length; trimmed or computed text is
      // -1.
      if (!hasExpression_ && !fieldVars_.empty() && stringMode_ != smAnsiTrim)
        return fieldVars_.front().second->FieldDef->Size();
      return -1;
    default: return -1;
  }
}

// ---- TDbfFilterParser ----

void TDbfFilterParser::ValidateCompiled(const std::string& text) {
  // A bare boolean field also passes, since its type comes from fieldResultType_.
  if (ExpressionResultType() != etBoolean)
    throw EParserException("Filter expression is not a logical expression: " + text);
}

bool TDbfFilterParser::RecordPasses(const uint8_t* record) {
  const char* result = EvaluateOnRecord(record);
  // Nothing bound passes every record; otherwise the boolean's single byte decides.
  return result == nullptr || result[0] != 0;
}

}  // namespace dbf
