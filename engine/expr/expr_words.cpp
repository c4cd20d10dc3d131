/*
 * Implements the words of the expression language and the lists that hold them. Constants and
 * variables are words whose routine copies a stored value into the record's result buffer, and
 * TDynamicType grows that buffer as text is appended. Functions and operators take their argument
 * counts from a string of type letters. TExpressList keeps words sorted by full name and finds
 * them by abbreviated name too. A word may sit in several lists, so each list holds one share of
 * it, and the word is deleted when the last share is released.
 */
#include "engine/expr/expr_words.h"

#include <charconv>
#include <cstring>

#include "platform/text/text.h"

namespace dbf {

// Maps a single type letter to its expression type; any other letter gives etUnknown.
TExpressionType TypeLetterToExprType(char letter) {
  switch (letter) {
    case 'I': return etInteger;
    case 'S': return etString;
    case 'B': return etBoolean;
    case 'L': return etLargeInt;
    case 'F': return etFloat;
    case 'D': return etDateTime;
    default: return etUnknown;
  }
}

// ---- TDynamicType ----

void TDynamicType::EnsureRoom(int32_t n) {
  // Summed in 64 bits so that n plus Pos cannot overflow; a result that would pass INT32_MAX - 64
  // raises instead of growing.
  const int64_t needed = static_cast<int64_t>(n) + buffer_->Pos;
  if (needed > INT32_MAX - 64) throw EParserException("Expression result too long");
  // The buffer only grows here and never shrinks.
  if (buffer_->Size() < needed) ResizeBuffer(static_cast<int32_t>(needed));
}

void TDynamicType::ResizeBuffer(int32_t needed) {
  // Rounds to the next multiple of 32 strictly above needed, so at least one byte is always spare:
  // needed 40 gives 64, and needed 64 gives 96.
  const int32_t newSize = (needed / 32) * 32 + 32;
  buffer_->Bytes.resize(static_cast<size_t>(newSize), '\0');
  // Keeps Pos inside the bytes when the new size is below the current position.
  if (buffer_->Pos > newSize) buffer_->Pos = newSize;
}

void TDynamicType::AppendBytes(const char* source, int32_t n) {
  // A negative length is treated as zero, so only the terminator is written.
  if (n < 0) n = 0;
  // The extra bytes make room for the NUL written after the copy; memmove tolerates a source that
  // lies in this same buffer.
  EnsureRoom(n + 4);
  if (n > 0) std::memmove(Position(), source, static_cast<size_t>(n));
  // Pos stops at the end of the text, not past the NUL, so the next append overwrites the
  // terminator.
  buffer_->Pos += n;
  *Position() = '\0';
}

// ---- EvalRecord ----

EvalRecord::EvalRecord() {
  // Every argument slot starts unbound and untyped.
  for (int i = 0; i < kMaxArgs; ++i) {
    ArgValues[i] = nullptr;
    ArgTypes[i] = etUnknown;
  }
}

EvalRecord::~EvalRecord() = default;

const char* EvalRecord::Arg(int i) const {
  // An argument that another record computes is read from the start of that record's buffer;
  // otherwise it is the direct address of a constant or variable.
  if (ArgBuffers[i]) return ArgBuffers[i]->Bytes.data();
  return static_cast<const char*>(ArgValues[i]);
}

// ---- value-copy routines ----

namespace {

// Writes n bytes at the current position without advancing Pos.
void CopyFixed(EvalRecord* record, int32_t n) {
  record->Result->EnsureRoom(n);
  std::memcpy(record->Result->Position(), record->Arg(0), static_cast<size_t>(n));
}

// Sizes follow each value's layout: 8 bytes for double and int64, 4 for int32, and 1 for the
// boolean byte.
void FloatCopy(EvalRecord* record) { CopyFixed(record, 8); }
void DateTimeCopy(EvalRecord* record) { CopyFixed(record, 8); }
void LargeIntCopy(EvalRecord* record) { CopyFixed(record, 8); }
void IntegerCopy(EvalRecord* record) { CopyFixed(record, 4); }
void BooleanCopy(EvalRecord* record) { CopyFixed(record, 1); }

// A constant's text ends at its first NUL.
void StringConstantCopy(EvalRecord* record) {
  const char* text = record->Arg(0);
  record->Result->AppendBytes(text, static_cast<int32_t>(std::strlen(text)));
}

void StringVariableCopy(EvalRecord* record) {
  // Arg(0) holds the address of a char pointer, so each run reads whatever text it points to at
  // that moment; Arg(1) holds a length, and a negative length means the text is NUL-terminated.
  const char* text = *reinterpret_cast<const char* const*>(record->Arg(0));
  int32_t length = *reinterpret_cast<const int32_t*>(record->Arg(1));
  // A null text pointer yields an empty string result.
  if (text == nullptr) {
    record->Result->AppendBytes("", 0);
    return;
  }
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  record->Result->AppendBytes(text, length);
}

}  // namespace

// True only for words whose routine is one of the seven copy routines above; a word with no
// routine gives false.
bool IsValueCopyWord(const TExprWord* word) {
  const TExprFunc r = word->EvalRoutine();
  return r != nullptr && (r == FloatCopy || r == DateTimeCopy || r == LargeIntCopy ||
                          r == IntegerCopy || r == BooleanCopy || r == StringConstantCopy ||
                          r == StringVariableCopy);
}

// ---- words ----

const std::string& TExprWord::Empty() {
  // A single function-local string, returned by reference so that callers can hold on to it.
  static const std::string empty;
  return empty;
}

namespace {

double TextToDouble(const std::string& text) {
  // Empty text reads as 0.0 rather than raising.
  if (text.empty()) return 0.0;
  double value = 0.0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be consumed: "1.5x" raises, and so does a leading '+' or a leading space,
  // because from_chars accepts neither.
  if (ec != std::errc() || ptr != end)
    throw EParserException("'" + text + "' is not a valid floating point value");
  return value;
}

}  // namespace

TFloatConstant::TFloatConstant(std::string name, const std::string& valueText)
    : TConstant(std::move(name), FloatCopy, etFloat), value_(TextToDouble(valueText)) {}

TFloatConstant::TFloatConstant(std::string name, double value)
    : TConstant(std::move(name), FloatCopy, etFloat), value_(value) {}

namespace {

std::string StripQuotes(const std::string& text) {
  // Outer quotes are removed only when both ends are the same quote: 'abc' gives abc, while 'abc"
  // is kept unchanged.
  if (text.size() >= 2 && text.front() == text.back() && (text.front() == '\'' || text.front() == '"'))
    return text.substr(1, text.size() - 2);
  // A lone quote character: both its "first" and "last" character, nothing in between.
  if (text.size() == 1 && (text[0] == '\'' || text[0] == '"')) return std::string();
  return text;
}

}  // namespace

// The word's name keeps the quotes; only the value loses them.
TStringConstant::TStringConstant(std::string text)
    : TConstant(text, StringConstantCopy, etString), value_(StripQuotes(text)) {}

TStringConstant::TStringConstant(std::string name, std::string value)
    : TConstant(std::move(name), StringConstantCopy, etString), value_(std::move(value)) {}

std::unique_ptr<TStringConstant> TStringConstant::WithValue(std::string value) {
  // The name is copied before the value is moved, so both hold the same text.
  std::string name = value;
  return std::unique_ptr<TStringConstant>(new TStringConstant(std::move(name), std::move(value)));
}

TIntegerConstant::TIntegerConstant(int32_t value)
    : TConstant(std::to_string(value), IntegerCopy, etInteger), value_(value) {}

TBooleanConstant::TBooleanConstant(std::string name, bool value)
    : TConstant(std::move(name), BooleanCopy, etBoolean), value_(value ? 1 : 0) {}

TFloatVariable::TFloatVariable(std::string name, const double* address)
    : TVariable(std::move(name), etFloat, FloatCopy, address) {}
TDateTimeVariable::TDateTimeVariable(std::string name, const double* address)
    : TVariable(std::move(name), etDateTime, DateTimeCopy, address) {}
TIntegerVariable::TIntegerVariable(std::string name, const int32_t* address)
    : TVariable(std::move(name), etInteger, IntegerCopy, address) {}
TLargeIntVariable::TLargeIntVariable(std::string name, const int64_t* address)
    : TVariable(std::move(name), etLargeInt, LargeIntCopy, address) {}
TBooleanVariable::TBooleanVariable(std::string name, const uint8_t* address)
    : TVariable(std::move(name), etBoolean, BooleanCopy, address) {}
TStringVariable::TStringVariable(std::string name, const char* const* address)
    : TVariable(std::move(name), etString, StringVariableCopy, address) {}

TFunction::TFunction(std::string name, std::string abbreviated, std::string argTypes,
                     int32_t fewestArgs, TExpressionType resultType, TExprFunc routine,
                     std::string help)
    : TExprWord(std::move(name), routine),
      isOperator_(false),
      priority_(0),
      help_(std::move(help)),
      argTypes_(std::move(argTypes)),
      abbreviated_(std::move(abbreviated)),
      resultType_(resultType) {
  // A fewestArgs of -1 means that every argument is required.
  SetArgCounts(fewestArgs);
}

TFunction::TFunction(std::string name, std::string argTypes, TExpressionType resultType,
                     TExprFunc routine, int32_t priority)
    : TExprWord(std::move(name), routine),
      isOperator_(true),
      priority_(priority),
      argTypes_(std::move(argTypes)),
      resultType_(resultType) {
  // An operator always takes exactly as many operands as it has type letters.
  SetArgCounts(-1);
}

void TFunction::SetArgCounts(int32_t fewestArgs) {
  // Each character of argTypes stands for one argument; more than kMaxArgs of them raises.
  mostArgs_ = static_cast<int32_t>(argTypes_.size());
  fewestArgs_ = fewestArgs == -1 ? mostArgs_ : fewestArgs;
  if (mostArgs_ > kMaxArgs) throw EParserException("Too many arguments");
}

// ---- word lists ----

void TExprCollection::CheckBracketBalance() const {
  // Only the final count is checked, so "(()" raises while ")(" passes.
  int32_t balance = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const TExpressionType type = Word(i)->ValueType();
    if (type == etLeftBracket) ++balance;
    if (type == etRightBracket) --balance;
  }
  if (balance != 0) throw EParserException("Unequal brackets");
}

// The short list is ordered by abbreviated name and uses the same ASCII comparison as the main
// list.
int TExpressShortList::CompareKeys(const void* key1, const void* key2) const {
  return platform::CompareAsciiText(*static_cast<const std::string*>(key1),
                                   *static_cast<const std::string*>(key2));
}

const void* TExpressShortList::ItemKey(const void* item) const {
  return &static_cast<const TExprWord*>(item)->AbbreviatedName();
}

// Releases each word once when the list is destroyed.
TExpressList::~TExpressList() { ReleaseAllOnce(); }

int TExpressList::CompareKeys(const void* key1, const void* key2) const {
  return platform::CompareAsciiText(*static_cast<const std::string*>(key1),
                                   *static_cast<const std::string*>(key2));
}

const void* TExpressList::ItemKey(const void* item) const {
  return &static_cast<const TExprWord*>(item)->Name();
}

// Full names are searched first. On a miss, the abbreviated names are searched, and position
// becomes that word's index in the main list. If both searches miss, position keeps the insertion
// point from the first search.
bool TExpressList::BinarySearch(const void* key, int32_t& position) const {
  if (TSortedCollection::BinarySearch(key, position)) return true;
  int32_t shortPosition = 0;
  if (shortList_.TSortedCollection::BinarySearch(key, shortPosition)) {
    const int32_t found = IndexOf(shortList_.Items(shortPosition));
    if (found >= 0) {
      position = found;
      return true;
    }
  }
  return false;
}

// Each insertion takes one share of the word; a word with an abbreviated name is also entered in
// the short list.
void TExpressList::InsertSorted(void* item) {
  auto* word = static_cast<TExprWord*>(item);
  int32_t position = 0;
  BinarySearch(&word->Name(), position);
  Insert(position, word);
  ++word->ShareCount;
  if (!word->AbbreviatedName().empty()) shortList_.InsertSorted(word);
}

// Also drops the word from the short list, but deletes it only when its last share is released, so
// a word held by another list survives.
void TExpressList::ReleaseItem(void* item) {
  auto* word = static_cast<TExprWord*>(item);
  if (word == nullptr) return;
  --word->ShareCount;
  const int32_t shortPosition = shortList_.IndexOf(word);
  if (shortPosition >= 0) shortList_.Delete(shortPosition);
  if (word->ShareCount <= 0) delete word;
}

}  // namespace dbf
