// Value: the small variant that fields, Locate and Lookup trade in. It holds nothing (null),
// a bool, a 32- or 64-bit integer, a double, a date-time, a UTF-8 text, or an array of values
// (one per field of a multi-field key).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/dataset/field_types.h"

namespace platform {

class Value {
 public:
  enum class Kind { Null, Bool, Int32, Int64, Double, DateTime, String, Array };

  Value() = default;                       // null
  Value(std::nullptr_t) {}                 // null
  Value(bool v) : data_(v) {}
  Value(int32_t v) : data_(v) {}
  Value(int64_t v) : data_(v) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(std::vector<Value> v) : data_(std::move(v)) {}
  static Value FromDateTime(TDateTime v);  // a date-time, distinct from a plain double

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }
  bool IsArray() const { return GetKind() == Kind::Array; }
  bool IsNumber() const;                   // Int32, Int64 or Double

  // Conversions; null gives false, 0 or "". Text converts with "." as the decimal point;
  // a text that is not a number raises EDatabaseError.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  const std::vector<Value>& Elements() const;  // REQUIRES: IsArray()
  size_t Count() const;                        // elements of an array, 1 for a scalar, 0 for null
  const Value& operator[](size_t i) const;     // element i of an array; the value itself for i 0

  // Same kind and content; numbers compare by value across kinds.
  bool operator==(const Value& other) const;

 private:
  struct DateTimeBox {
    TDateTime v;
  };
  std::variant<std::monostate, bool, int32_t, int64_t, double, DateTimeBox, std::string,
               std::vector<Value>>
      data_;
};

// A variant by its other name.
using Variant = Value;

}  // namespace platform
