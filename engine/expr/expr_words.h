// Words of the expression language (constants, variables, functions, operators,
// brackets, comma), their value types, the result buffer they write into and the
// word lists the compiler looks names up in.
//
// Value layout in a result buffer or at a value address:
//   etInteger   4 bytes, signed 32-bit, host (little-endian) order
//   etLargeInt  8 bytes, signed 64-bit
//   etFloat     8 bytes, IEEE double
//   etDateTime  8 bytes, IEEE double: days since 1899-12-30, time as the fraction
//   etBoolean   1 byte: 0 false, anything else true
//   etString    result buffer: the text bytes, then one NUL (the text holds no NUL);
//               string variable: a text pointer read with a fixed length (-1: up to NUL)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_collections.h"
#include "engine/file/engine_messages.h"

namespace dbf {

// An error in the text of an expression.
class EParserException : public EDbfError {
 public:
  using EDbfError::EDbfError;
};

// Division by zero during evaluation (or constant folding): a database error like every
// other failure of the engine, so that callers catching those catch it too.
class EDivByZero : public EDbfError {
 public:
  EDivByZero() : EDbfError("Division by zero") {}
};

enum TExpressionType : uint8_t {
  etInteger, etString, etBoolean, etLargeInt, etFloat, etDateTime,
  etLeftBracket, etRightBracket, etComma, etUnknown
};

// "I" "S" "B" "L" "F" "D" (upper case only); anything else gives etUnknown.
TExpressionType TypeLetterToExprType(char letter);

inline constexpr int kMaxArgs = 6;  // Argument slots of one evaluation record

class TExprWord;
class TCaseMapping;
class TTextOrder;
struct EvalRecord;
using TExprFunc = void (*)(EvalRecord* record);

// A growable byte buffer; Pos is the write position (an offset, so it survives growth).
struct TValueBuffer {
  TValueBuffer() : Bytes(32, '\0') {}
  char* Start() { return Bytes.data(); }
  int32_t Size() const { return static_cast<int32_t>(Bytes.size()); }
  std::vector<char> Bytes;
  int32_t Pos = 0;
  bool Linked = false;  // A record has been linked to write here (later ones append)
};

// The view of a buffer that one evaluation record writes its result through.
class TDynamicType {
 public:
  explicit TDynamicType(TValueBuffer* buffer) : buffer_(buffer) {}

  // Makes room for n more bytes after the write position.
  void EnsureRoom(int32_t n);
  // Grows to the next multiple of 32 above `needed`; the position keeps its offset.
  void ResizeBuffer(int32_t needed);
  // Copies n bytes to the position, advances past them and writes a NUL after them.
  void AppendBytes(const char* source, int32_t n);

  char* Start() { return buffer_->Start(); }
  char* Position() { return buffer_->Start() + buffer_->Pos; }
  int32_t Offset() const { return buffer_->Pos; }
  int32_t Size() const { return buffer_->Size(); }
  void Rewind() { buffer_->Pos = 0; }

 private:
  TValueBuffer* buffer_;  // Owned by the parent record or the parser
};

// One node of a compiled expression: a word, its argument values and where its result goes.
struct EvalRecord {
  EvalRecord();
  ~EvalRecord();

  // Address of argument i's value (its buffer start, or the value word's address).
  const char* Arg(int i) const;
  // The argument exists in this call (optional arguments may be missing).
  bool HasArg(int i) const { return ArgTypes[i] != etUnknown; }

  TExprFunc Routine = nullptr;
  EvalRecord* Next = nullptr;                       // Next record of the evaluation list
  std::unique_ptr<TDynamicType> Result;             // Where this record writes
  TExprWord* Word = nullptr;
  void* Extra = nullptr;                            // Spare, kept empty
  const TCaseMapping* CaseMap = nullptr;            // The parser's fixed case mapping
  const TTextOrder* TextOrder = nullptr;            // The parser's order of texts
  bool ResetsResult = false;                        // Rewind the result buffer first
  bool CalledAsFunction = false;                    // Written as name "("
  bool TypesChecked = false;                        // Overload chosen for this sub-tree
  const void* ArgValues[kMaxArgs];                  // Value words: value / length address
  std::unique_ptr<TValueBuffer> ArgBuffers[kMaxArgs];  // Computed arguments
  TExpressionType ArgTypes[kMaxArgs];
  std::unique_ptr<EvalRecord> ArgRecords[kMaxArgs];   // The sub-trees (before linking)
};

// ---- words ----

class TExprWord : public TOwnedObject {
 public:
  TExprWord(std::string name, TExprFunc routine) : name_(std::move(name)), routine_(routine) {}

  const std::string& Name() const { return name_; }
  TExprFunc EvalRoutine() const { return routine_; }

  virtual bool ActsAsOperator() const { return false; }
  virtual int32_t StringLength() const { return -1; }
  virtual bool MayChange() const { return false; }
  virtual TExpressionType ValueType() const { return etUnknown; }
  virtual int32_t FewestArgs() const { return 0; }
  virtual int32_t MostArgs() const { return 0; }
  virtual const std::string& HelpText() const { return Empty(); }
  virtual const std::string& ArgTypeLetters() const { return Empty(); }
  virtual const std::string& AbbreviatedName() const { return Empty(); }
  virtual void ApplyStringLength(int32_t) {}
  virtual const int32_t* StringLengthAddress() const { return nullptr; }
  virtual const void* ValueAddress() const { return nullptr; }
  virtual bool ActsAsFunction() const { return false; }
  virtual int32_t Priority() const { return 0; }

  int32_t ShareCount = 0;  // How many word lists hold this word

 protected:
  static const std::string& Empty();

 private:
  std::string name_;
  TExprFunc routine_;
};

// True when the word's routine is one of the value-copy routines (a constant or variable).
bool IsValueCopyWord(const TExprWord* word);

class TConstant : public TExprWord {
 public:
  TConstant(std::string name, TExprFunc routine, TExpressionType type)
      : TExprWord(std::move(name), routine), type_(type) {}
  TExpressionType ValueType() const override { return type_; }

 private:
  TExpressionType type_;
};

class TFloatConstant : public TConstant {
 public:
  // Value from text with "." as the decimal point; empty text gives 0.
  // Raises EParserException for text that is not a number.
  TFloatConstant(std::string name, const std::string& valueText);
  TFloatConstant(std::string name, double value);
  const void* ValueAddress() const override { return &value_; }
  double Value() const { return value_; }

 private:
  double value_;
};

class TUserConstant : public TFloatConstant {
 public:
  TUserConstant(std::string name, std::string help, double value)
      : TFloatConstant(std::move(name), value), help_(std::move(help)) {}
  const std::string& HelpText() const override { return help_; }

 private:
  std::string help_;
};

class TStringConstant : public TConstant {
 public:
  // Name: the text as given; value: without enclosing matching quotes (' or ").
  explicit TStringConstant(std::string text);
  // A constant whose value is exactly `value` (folded results keep their quotes).
  static std::unique_ptr<TStringConstant> WithValue(std::string value);
  const void* ValueAddress() const override { return value_.c_str(); }
  const std::string& Value() const { return value_; }

 private:
  TStringConstant(std::string name, std::string value);
  std::string value_;
};

class TIntegerConstant : public TConstant {
 public:
  explicit TIntegerConstant(int32_t value);
  const void* ValueAddress() const override { return &value_; }

 private:
  int32_t value_;
};

class TBooleanConstant : public TConstant {
 public:
  TBooleanConstant(std::string name, bool value);
  const void* ValueAddress() const override { return &value_; }

 private:
  uint8_t value_;
};

// A named value that lives outside the word, at an address given at construction.
class TVariable : public TExprWord {
 public:
  TVariable(std::string name, TExpressionType type, TExprFunc routine, const void* address)
      : TExprWord(std::move(name), routine), type_(type), address_(address) {}
  bool MayChange() const override { return true; }
  TExpressionType ValueType() const override { return type_; }
  const void* ValueAddress() const override { return address_; }

 private:
  TExpressionType type_;
  const void* address_;  // Not owned
};

class TFloatVariable : public TVariable {
 public:
  TFloatVariable(std::string name, const double* address);
};
class TDateTimeVariable : public TVariable {
 public:
  TDateTimeVariable(std::string name, const double* address);
};
class TIntegerVariable : public TVariable {
 public:
  TIntegerVariable(std::string name, const int32_t* address);
};
class TLargeIntVariable : public TVariable {
 public:
  TLargeIntVariable(std::string name, const int64_t* address);
};
class TBooleanVariable : public TVariable {
 public:
  TBooleanVariable(std::string name, const uint8_t* address);
};

// `address` holds a text pointer; the text is read with the fixed length (-1: up to NUL).
class TStringVariable : public TVariable {
 public:
  TStringVariable(std::string name, const char* const* address);
  int32_t StringLength() const override { return length_; }
  void ApplyStringLength(int32_t n) override { length_ = n; }
  const int32_t* StringLengthAddress() const override { return &length_; }

 private:
  int32_t length_ = -1;
};

class TLeftBracket : public TExprWord {
 public:
  TLeftBracket() : TExprWord("(", nullptr) {}
  TExpressionType ValueType() const override { return etLeftBracket; }
};
class TRightBracket : public TExprWord {
 public:
  TRightBracket() : TExprWord(")", nullptr) {}
  TExpressionType ValueType() const override { return etRightBracket; }
};
class TComma : public TExprWord {
 public:
  TComma() : TExprWord(",", nullptr) {}
  TExpressionType ValueType() const override { return etComma; }
};

class TFunction : public TExprWord {
 public:
  // A function: fewestArgs -1 means all arguments are required.
  TFunction(std::string name, std::string abbreviated, std::string argTypes, int32_t fewestArgs,
            TExpressionType resultType, TExprFunc routine, std::string help);
  // An operator, written between (or, NOT, before) its operands.
  TFunction(std::string name, std::string argTypes, TExpressionType resultType, TExprFunc routine,
            int32_t priority);

  bool ActsAsOperator() const override { return isOperator_; }
  bool ActsAsFunction() const override { return true; }
  TExpressionType ValueType() const override { return resultType_; }
  int32_t FewestArgs() const override { return fewestArgs_; }
  int32_t MostArgs() const override { return mostArgs_; }
  const std::string& HelpText() const override { return help_; }
  const std::string& ArgTypeLetters() const override { return argTypes_; }
  const std::string& AbbreviatedName() const override { return abbreviated_; }
  int32_t Priority() const override { return priority_; }

 private:
  void SetArgCounts(int32_t fewestArgs);

  bool isOperator_;
  int32_t priority_;  // Higher binds more loosely
  int32_t fewestArgs_ = 0;
  int32_t mostArgs_ = 0;
  std::string help_;
  std::string argTypes_;
  std::string abbreviated_;
  TExpressionType resultType_;
};

// A function whose result may change between evaluations.
class TVaryingFunction : public TFunction {
 public:
  using TFunction::TFunction;
  bool MayChange() const override { return true; }
};

// ---- word lists ----

// The words of one expression in source order; owns nothing.
class TExprCollection : public TNoOwnerCollection {
 public:
  TExprWord* Word(int32_t i) const { return static_cast<TExprWord*>(Items(i)); }
  // Raises EParserException "Unequal brackets" when "(" and ")" do not balance.
  void CheckBracketBalance() const;
};

// Words sorted by abbreviated name; releases nothing.
class TExpressShortList : public TSortedCollection {
 public:
  ~TExpressShortList() override { ReleaseAllOnce(); }
  int CompareKeys(const void* key1, const void* key2) const override;
  const void* ItemKey(const void* item) const override;
  void ReleaseItem(void*) override {}
};

// Words sorted by name (ASCII letters compare without case); shares its words:
// each list holding a word counts in its ShareCount, the last one frees it.
class TExpressList : public TSortedCollection {
 public:
  ~TExpressList() override;
  TExprWord* Word(int32_t i) const { return static_cast<TExprWord*>(Items(i)); }

  int CompareKeys(const void* key1, const void* key2) const override;
  const void* ItemKey(const void* item) const override;
  // Looks the key (a std::string*) up by name, then by abbreviated name.
  bool BinarySearch(const void* key, int32_t& position) const override;
  void InsertSorted(void* item) override;
  void ReleaseItem(void* item) override;

  // BinarySearch by a name.
  bool FindName(const std::string& name, int32_t& position) const {
    return BinarySearch(&name, position);
  }

 private:
  TExpressShortList shortList_;  // Words with an abbreviated name
};

}  // namespace dbf
