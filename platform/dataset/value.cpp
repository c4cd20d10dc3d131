/*
 * Conversions and comparison of Value. Each As method switches on the kind held, text parses
 * through the format_settings helpers, and input that cannot convert throws EDatabaseError. Arrays
 * convert only to text, joined by ';', and equality compares numbers by value across Int32, Int64
 * and Double.
 */
#include "platform/dataset/value.h"

#include <cmath>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {

Value Value::FromDateTime(TDateTime v) {
  Value result;
  result.data_ = DateTimeBox{v};
  return result;
}

bool Value::IsNumber() const {
  Kind k = GetKind();
  return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Double;
}

bool Value::AsBoolean() const {
  switch (GetKind()) {
    case Kind::Null: return false;
    case Kind::Bool: return std::get<bool>(data_);
    case Kind::String: {
      const std::string& s = std::get<std::string>(data_);
      // Only these exact spellings count, empty text is false, and any other text throws.
      if (s == "True" || s == "true" || s == "TRUE" || s == "T" || s == "t" || s == "1") return true;
      if (s.empty() || s == "False" || s == "false" || s == "FALSE" || s == "F" || s == "f" ||
          s == "0")
        return false;
      throw EDatabaseError("'" + s + "' is not a valid boolean value");
    }
    case Kind::Array: throw EDatabaseError("Cannot convert an array to a boolean");
    // Int32, Int64, Double and DateTime are true when nonzero as a number, so 0.4 is true.
    default: return AsFloat() != 0;
  }
}

int64_t Value::AsLargeInt() const {
  switch (GetKind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return std::get<bool>(data_) ? 1 : 0;
    case Kind::Int32: return std::get<int32_t>(data_);
    case Kind::Int64: return std::get<int64_t>(data_);
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::Double: return static_cast<int64_t>(std::llround(std::get<double>(data_)));
    case Kind::DateTime: return static_cast<int64_t>(std::get<DateTimeBox>(data_).v);
    case Kind::String: {
      const std::string& s = std::get<std::string>(data_);
      int64_t v;
      // Integer text is tried first, then a dot-decimal number that is rounded, so "2.5" gives 3
      // and "2,5" throws.
      if (TryStrToInt64(s, v)) return v;
      double d;
      if (TryDotTextToFloat(s, d)) return static_cast<int64_t>(std::llround(d));
      throw EDatabaseError("'" + s + "' is not a valid integer value");
    }
    case Kind::Array: break;
  }
  throw EDatabaseError("Cannot convert an array to an integer");
}

// The 64-bit result is narrowed without a range check, so an out-of-range value does not throw
// here.
int32_t Value::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

double Value::AsFloat() const {
  switch (GetKind()) {
    case Kind::Null: return 0;
    case Kind::Bool: return std::get<bool>(data_) ? 1 : 0;
    case Kind::Int32: return std::get<int32_t>(data_);
    case Kind::Int64: return static_cast<double>(std::get<int64_t>(data_));
    case Kind::Double: return std::get<double>(data_);
    case Kind::DateTime: return std::get<DateTimeBox>(data_).v;
    case Kind::String: {
      const std::string& s = std::get<std::string>(data_);
      double d;
      if (TryDotTextToFloat(s, d)) return d;
      throw EDatabaseError("'" + s + "' is not a valid floating point value");
    }
    case Kind::Array: break;
  }
  throw EDatabaseError("Cannot convert an array to a number");
}

TDateTime Value::AsDateTime() const {
  // Only text parses as a date; every other kind goes through AsFloat, so null gives 0 and an
  // array throws.
  if (GetKind() == Kind::String) {
    TDateTime d;
    if (TryStrToDateTime(std::get<std::string>(data_), d)) return d;
    throw EDatabaseError("'" + std::get<std::string>(data_) + "' is not a valid date and time");
  }
  return AsFloat();
}

std::string Value::AsString() const {
  switch (GetKind()) {
    case Kind::Null: return std::string();
    case Kind::Bool: return std::get<bool>(data_) ? "True" : "False";
    case Kind::Int32: return std::to_string(std::get<int32_t>(data_));
    case Kind::Int64: return std::to_string(std::get<int64_t>(data_));
    case Kind::Double: return FloatToDotText(std::get<double>(data_));
    case Kind::DateTime: return DateTimeToStr(std::get<DateTimeBox>(data_).v);
    case Kind::String: return std::get<std::string>(data_);
    case Kind::Array: {
      std::string out;
      for (const Value& v : std::get<std::vector<Value>>(data_)) {
        // A ';' goes in only once out holds text, so [1, "a"] gives "1;a".
        if (!out.empty()) out += ';';
        out += v.AsString();
      }
      return out;
    }
  }
  return std::string();
}

const std::vector<Value>& Value::Elements() const { return std::get<std::vector<Value>>(data_); }

size_t Value::Count() const {
  // Null has no elements and any scalar has one, so a scalar and a one-element array both report
  // 1.
  if (IsNull()) return 0;
  if (IsArray()) return Elements().size();
  return 1;
}

const Value& Value::operator[](size_t i) const {
  // at() checks the index and throws std::out_of_range; a scalar allows only index 0 and returns
  // itself.
  if (IsArray()) return Elements().at(i);
  if (i != 0) throw EDatabaseError("Value index out of range");
  return *this;
}

bool Value::operator==(const Value& other) const {
  if (IsNumber() && other.IsNumber()) {
    // Two integer kinds compare exactly as 64-bit integers, avoiding double rounding above 2^53,
    // while a Double on either side compares both as doubles, so Int32 1 equals Double 1.0.
    if (GetKind() != Kind::Double && other.GetKind() != Kind::Double) return AsLargeInt() == other.AsLargeInt();
    return AsFloat() == other.AsFloat();
  }
  // Outside numbers the kinds must match, so a DateTime never equals a Double of the same number,
  // nor "1" the Int32 1.
  if (GetKind() != other.GetKind()) return false;
  switch (GetKind()) {
    case Kind::Null: return true;
    case Kind::Bool: return std::get<bool>(data_) == std::get<bool>(other.data_);
    case Kind::DateTime: return std::get<DateTimeBox>(data_).v == std::get<DateTimeBox>(other.data_).v;
    case Kind::String: return std::get<std::string>(data_) == std::get<std::string>(other.data_);
    // Vector equality uses this operator for each element, so [1] equals [1.0].
    case Kind::Array: return Elements() == other.Elements();
    default: return false;
  }
}

}  // namespace platform
