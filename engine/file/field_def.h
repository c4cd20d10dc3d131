// Field definitions of a table and the stored form of every field value.
//
// Record layout (record length = 1 + sum of the field lengths):
//   +0            deleted flag: ' ' live, '*' deleted
//   +FieldOffset  each field, exactly Size bytes, in descriptor order
//
// Stored forms by native type letter:
//   C, N, F, D, L, M(10), G, B(dBase)  text, blank padded to the field length
//       N/F  right-aligned decimal text, '.' as the decimal point
//       D    yyyymmdd; blank (or 00000000, or an impossible date) = no value
//       L    T/t/Y/y true, F/f/N/n false, blank or '?' = no value
//       M    memo block number as text (level 7 zero-padded), blank = none
//   + I  (not FoxPro) 4 bytes big-endian, value xor 0x80000000; 00000000 = no value
//   + I  (FoxPro)     4 bytes little-endian two's complement
//   @    8 bytes big-endian IEEE double (date-time, or ms stamp); zeros = no value
//   O    8 bytes big-endian double, sign bit flipped for >= 0, all bits
//        complemented for < 0 (so the bytes sort like the numbers); zeros = no value
//   T    4 bytes LE Julian day, 4 bytes LE milliseconds of the day; zeros = no value
//   Y    8 bytes LE signed 64-bit, amount x 10000
//   B    (FoxPro) 8 bytes LE IEEE double
//   M(4) 4 bytes LE memo block number; 0 = none
//   0    _NULLFLAGS: bit p (byte p/8, bit p%8) set = field with NullPosition p is null
//
// Value forms in the caller's buffer (the dataset framework's in-memory forms):
//   ftString      Size + 1 bytes: the text, NUL-terminated
//   ftSmallint    int16_t      ftWord   uint16_t    ftInteger, ftAutoInc  int32_t
//   ftLargeint    int64_t      ftBoolean int16_t (0/1)
//   ftFloat, ftCurrency double   ftBCD  int64_t amount x 10000 (Y fields)
//   ftDate        native flag: int32_t day number (1 Jan of year 1 = day 1);
//                 otherwise TDateTime (double)
//   ftDateTime    TDateTime (double)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace dbf {

using platform::TFieldType;

// Table file version from the header's version byte (order matters: the memo
// format tests "xBaseIV and up").
enum TXBaseVersion : int { xUnknown, xClipper, xBaseIII, xBaseIV, xBaseV, xFoxPro, xBaseVII };

// How level-7 '@' fields hold their date-time.
enum TDateTimeHandling : int { dtDateTime, dtBDETimeStamp };

class TDbfFieldDefs;

class TDbfFieldDef {
 public:
  explicit TDbfFieldDef(TDbfFieldDefs* collection = nullptr);
  TDbfFieldDef(const TDbfFieldDef&) = delete;
  TDbfFieldDef& operator=(const TDbfFieldDef&) = delete;

  // Sets the dataset type, derives the native letter and applies the default
  // length and decimals. Raises EDbfError when the type has no native letter at
  // the table's level (autoincrement exists only at level 7).
  void ApplyFieldType(TFieldType type);
  // Sets the native letter (lower case is raised), derives the dataset type and
  // forces length and decimals. An unknown letter gives 0 and ftUnknown.
  void ApplyNativeFieldType(char letter);
  // Set length or decimals, then force them to what the native type allows.
  void ApplySize(int32_t size);
  void ApplyPrecision(int32_t precision);
  // A field as a table's descriptor gives it: number fields (N, F) keep the width they are
  // stored with, up to the 255 a descriptor can hold, where a new field gets 20 digits at
  // most (other programs write wider ones: GDAL's reals are N(24,15)). Call before the
  // sizes are applied.
  void KeepStoredWidth() { storedWidth_ = true; }
  // Default length and decimals of the current dataset type.
  void ApplyDefaultSize();

  // True for native M, G and B (B only outside FoxPro).
  bool IsBlobType() const;
  // Makes room for the default, minimum and maximum value (Size bytes each).
  void AllocValueBuffers();

  // Copies another definition; SourceFieldNo becomes the source's position.
  void AssignFrom(const TDbfFieldDef& source);
  // Takes a dataset framework definition: a size of 0 takes the default size.
  void AssignFromDataSetDef(const std::string& name, TFieldType type, int32_t size,
                            int32_t precision, bool required);

  // The item's position in its collection, -1 without one.
  int Index() const;
  TXBaseVersion DbfVersion() const;
  std::string DisplayName() const { return FieldName; }

  TFieldType FieldType() const { return fieldType_; }
  char NativeFieldType() const { return nativeType_; }
  int32_t Size() const { return size_; }
  int32_t Precision() const { return precision_; }

  // Stored bytes (Size each) of the level-7 default, minimum and maximum value;
  // empty before AllocValueBuffers.
  std::span<uint8_t> DefaultBuffer() { return ValueBuffer(0); }
  std::span<uint8_t> MinimumBuffer() { return ValueBuffer(1); }
  std::span<uint8_t> MaximumBuffer() { return ValueBuffer(2); }
  std::span<const uint8_t> DefaultBuffer() const { return ValueBuffer(0); }

  std::string FieldName;        // Upper case in tables written here
  bool Required = false;        // The field must have a value
  int32_t NullPosition = -1;    // Bit in _NULLFLAGS, -1 when the field cannot be null
  int32_t FieldOffset = 0;      // Position inside the record
  uint32_t NextAutoValue = 0;   // Level-7 autoincrement: the next value to assign
  int32_t SourceFieldNo = -1;   // Restructuring: old field that fills this one
  bool DefaultPresent = false;  // The value buffers hold a default ...
  bool MinimumPresent = false;  // ... a minimum ...
  bool MaximumPresent = false;  // ... a maximum

 private:
  friend class TDbfFieldDefs;
  void NormaliseSizes();
  std::span<uint8_t> ValueBuffer(int which);
  std::span<const uint8_t> ValueBuffer(int which) const;

  TDbfFieldDefs* collection_;              // Owner, or none
  TFieldType fieldType_ = platform::ftUnknown;
  char nativeType_ = 0;                    // 0 = none
  int32_t size_ = 0;
  int32_t precision_ = 0;
  int32_t valueBufferSize_ = 0;            // Size the buffers were made for
  bool storedWidth_ = false;               // KeepStoredWidth
  std::vector<uint8_t> valueBuffers_;      // Default, minimum, maximum
};

// The fields of one table, in record order.
class TDbfFieldDefs {
 public:
  explicit TDbfFieldDefs(void* owner = nullptr) : owner_(owner) {}
  TDbfFieldDefs(const TDbfFieldDefs&) = delete;
  TDbfFieldDefs& operator=(const TDbfFieldDefs&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TDbfFieldDef* FieldDefAt(int i) const { return items_.at(i).get(); }
  // Adds and returns a new definition (type ftUnknown, no size).
  TDbfFieldDef* NewFieldDef();
  void Clear() { items_.clear(); }
  // Replaces the items by copies of another collection's items (and its version).
  void Assign(const TDbfFieldDefs& source);
  // The definition of that name (case-insensitive), or none.
  TDbfFieldDef* FindFieldDef(const std::string& name) const;
  int IndexOf(const TDbfFieldDef* def) const;

  TXBaseVersion DbfVersion() const { return version_; }
  void SetDbfVersion(TXBaseVersion version) { version_ = version; }
  void* Owner() const { return owner_; }

 private:
  void* owner_;                                       // Reported as the collection's owner
  TXBaseVersion version_ = xBaseVII;                  // Consulted by the type mapping
  std::vector<std::unique_ptr<TDbfFieldDef>> items_;  // Owned items
};

// How one table's records are laid out beyond the field definitions.
struct TFieldCodecContext {
  TXBaseVersion Version = xBaseVII;
  const TDbfFieldDef* NullFlagsField = nullptr;  // The _NULLFLAGS field, or none
  TDateTimeHandling DateTimeHandling = dtDateTime;
};

// Converts the stored bytes of one field into `dest` (see the value forms
// above). With dest == nullptr only answers whether the field has a value.
// Answers false when the field has no value (dest of ftString gets "").
// An integer beyond the requested type has no value of that type (dest is left
// as it is), except that a number field (N, F) beyond 64 bits has a value when
// asked without dest: its digits, which only its text holds.
bool DecodeFieldValue(const TFieldCodecContext& ctx, const TDbfFieldDef& def,
                      TFieldType requested, const uint8_t* record, void* dest,
                      bool nativeFormat);

// True when the field's null bit in _NULLFLAGS is set (a field that cannot be null: false).
bool FieldIsNull(const TFieldCodecContext& ctx, const TDbfFieldDef& def, const uint8_t* record);

// Writes `value` (nullptr: no value) into the field of `record`, setting or
// clearing its null bit. Raises EDbfError when the value does not fit the field
// (number too wide, too many decimals for the width) or the type cannot be stored.
void EncodeFieldValue(const TFieldCodecContext& ctx, const TDbfFieldDef& def,
                      TFieldType requested, uint8_t* record, const void* value,
                      bool nativeFormat);

// Fills `record` (record length bytes) with a blank record: blanks, zero bytes
// for binary fields, level-7 defaults copied in.
void BuildBlankRecord(const TDbfFieldDefs& defs, const TDbfFieldDef* nullFlagsField,
                      std::span<uint8_t> record);

}  // namespace dbf
