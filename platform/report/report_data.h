// The small data interface the layout engine reads: a named source of records whose current
// record yields field values. TfrDBDataSet binds it to a table dataset; tests may implement it
// over plain vectors.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/field_types.h"

namespace platform {

// One field value as the report sees it.
struct TfrValue {
  enum class Kind { Null, Text, Number, Date, Boolean };
  Kind kind = Kind::Null;
  std::string text;    // Text: UTF-8 bytes as stored (trailing blanks are cut when shown)
  double number = 0;   // Number, or Date as TDateTime
  bool boolean = false;
  std::string digits;  // Number: its decimal digits as stored ("-12.5"), where the source keeps them

  static TfrValue Text(std::string s) { TfrValue v; v.kind = Kind::Text; v.text = std::move(s); return v; }
  static TfrValue Number(double d) { TfrValue v; v.kind = Kind::Number; v.number = d; return v; }
  static TfrValue Number(double d, std::string stored) {
    TfrValue v = Number(d);
    v.digits = std::move(stored);
    return v;
  }
  static TfrValue Date(TDateTime d) { TfrValue v; v.kind = Kind::Date; v.number = d; return v; }
  static TfrValue Boolean(bool b) { TfrValue v; v.kind = Kind::Boolean; v.boolean = b; return v; }
};

// A named record source. Data bands walk it (Open, First, Next until Eof); other bands read
// its current record.
class TfrDataset {
 public:
  virtual ~TfrDataset() = default;

  // The name templates use: [frDBDataSet1."KOD"].
  virtual std::string Name() const = 0;
  // Makes the records readable (opens a closed table); called before any other use.
  virtual void Open() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  // True when the source has a field of this name (without regard to case).
  virtual bool HasField(std::string_view field) = 0;
  // The current record's value of a field that HasField accepted.
  virtual TfrValue Value(std::string_view field) = 0;
};

}  // namespace platform
