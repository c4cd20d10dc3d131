/*
 * Fields that read and write one column of their dataset's current record. TField sends every read
 * and write through the dataset's GetFieldData/SetFieldData, or its digit variants for numbers
 * kept as text. It checks the dataset's state before a write and raises a conversion error for
 * each typed accessor a subclass does not override. Each subclass converts between its own buffer
 * form and text, numbers, dates and Variants: 16-bit for boolean and smallint, 32-bit integer,
 * 64-bit integer, double, 64-bit scaled by 10000 for BCD, NUL-terminated text, raw bytes, or blob
 * streams. The name, kind and size may be changed only while an attached dataset is inactive.
 * CreateFieldOfType builds the field object for a field type.
 */
#include "platform/dataset/field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/dataset/data_set.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {

namespace {

// The integer an integer field's text stands for: false for blanks only (the field is then
// cleared); raises EConvertError for any other text that is no integer.
bool IntegerFromText(const std::string& text, int64_t& n) {
  const std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  if (!TryStrToInt64(s, n)) throw EConvertError("'" + text + "' is not a valid integer value");
  return true;
}

}  // namespace

// Stored digits in a display format of the plain kind "#,##0.00######": thousands grouped
// or not, the decimals always shown ("0") and those shown when stored ("#"), the rest
// rounded half away from zero in decimal. "" for any other format, or digits that are no
// plain decimal number: the value is then formatted as a double.
std::string FormatStoredDigits(const std::string& format, const std::string& digits, const TFormatSettings& settings) {
  std::string_view f = format;
  // Only the exact prefix "#,##" turns grouping on; the rest must be "0", optionally followed by
  // '.', zeros and then '#' signs. For example, "#,##0.00##" gives always = 2 and most = 4.
  const bool grouped = f.starts_with("#,##");
  if (grouped) f.remove_prefix(4);
  if (!f.starts_with("0")) return {};
  f.remove_prefix(1);
  size_t always = 0, most = 0;
  if (!f.empty()) {
    if (f[0] != '.') return {};
    f.remove_prefix(1);
    while (!f.empty() && f[0] == '0') ++always, ++most, f.remove_prefix(1);
    while (!f.empty() && f[0] == '#') ++most, f.remove_prefix(1);
    if (!f.empty()) return {};
  }
  TDecimalDigits number;
  if (!ParseDecimalDigits(digits, number)) return {};
  RoundDecimalDigits(number, most);
  std::string& whole = number.whole;
  std::string& fraction = number.fraction;
  while (fraction.size() > always && fraction.back() == '0') fraction.pop_back();
  // The minus sign is kept only when IsZero() is false for the rounded number.
  const bool negative = number.negative && !number.IsZero();
  std::string shown;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in before each digit whose remaining count is a multiple of three. For
    // example, "1234567" gives "1,234,567".
    if (grouped && i > 0 && (whole.size() - i) % 3 == 0) shown += settings.ThousandSeparator;
    shown += whole[i];
  }
  if (!fraction.empty()) shown += settings.DecimalSeparator + fraction;
  return negative ? "-" + shown : shown;
}

// Stored number digits as a number is shown: the decimal separator of the settings, no
// trailing zeros of the fraction, no "+" and no leading zeros; "" when they are no plain
// decimal number (an exponent, say), which is then shown from its value.
std::string ShownDigits(const std::string& digits, const TFormatSettings& settings) {
  TDecimalDigits number;
  if (!ParseDecimalDigits(digits, number)) return {};
  while (!number.fraction.empty() && number.fraction.back() == '0') number.fraction.pop_back();
  std::string shown = number.whole;
  if (!number.fraction.empty()) shown += settings.DecimalSeparator + number.fraction;
  return number.negative && !number.IsZero() ? "-" + shown : shown;
}

// ------------------------------------------------------------------ TField

TField::TField(TFieldType dataType) : dataType_(dataType) {}

TField::~TField() = default;

void TField::SetFieldName(const std::string& name) {
  // An attached dataset must be inactive (CheckInactive); a field without a dataset may be changed
  // freely.
  if (dataSet_) dataSet_->CheckInactive();
  fieldName_ = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_) dataSet_->CheckInactive();
  fieldKind_ = kind;
}

void TField::SetSize(int32_t size) {
  if (dataSet_) dataSet_->CheckInactive();
  size_ = size;
}

int32_t TField::DataSize() const { return 0; }

// Returns -1 for a field that belongs to no dataset.
int32_t TField::Index() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }

bool TField::IsBlob() const {
  return dataType_ == ftBlob || dataType_ == ftMemo || dataType_ == ftDBaseOle;
}

int32_t TField::DisplayWidth() const {
  // An explicit DisplayWidth wins. Otherwise strings take their size, or 20 when the size is 0.
  if (displayWidth_ > 0) return displayWidth_;
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftWideString: return size_ > 0 ? size_ : 20;
    case ftBoolean: return 5;
    case ftSmallint: case ftWord: return 6;
    case ftDate: return 10;
    case ftDateTime: return 18;
    case ftTime: return 8;
    default: return 10;
  }
}

bool TField::CanModify() const {
  // Read-only, detached, inactive and calculated fields are refused before the dataset is asked.
  if (readOnly_ || !dataSet_ || !dataSet_->Active()) return false;
  if (fieldKind_ == fkCalculated) return false;
  return dataSet_->CanModify();
}

// Asks for the data with no buffer. A false answer, including the one given for a missing or
// inactive dataset, counts as null.
bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (!dataSet_ || !dataSet_->Active()) return false;
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

bool TField::StoredDigits(std::string& digits) const {
  if (!dataSet_ || !dataSet_->Active()) return false;
  return dataSet_->GetFieldDigits(const_cast<TField*>(this), digits);
}

bool TField::SetAsDigits(const std::string& digits) {
  // Returns false without writing for calculated or other non-data fields and for detached fields.
  // Otherwise CheckCanWrite may throw first. TFloatField falls back to a double when this returns
  // false.
  if (FieldKind() != fkData || !dataSet_) return false;
  CheckCanWrite();
  return dataSet_->SetFieldDigits(this, digits);
}

void TField::CheckCanWrite() const {
  if (!dataSet_) throw EDatabaseError("Field '" + fieldName_ + "' has no dataset");
  TDataSetState state = dataSet_->State();
  // Calculated fields may be written only while the dataset computes them (dsCalcFields). Data
  // fields need dsEdit, dsInsert, dsSetKey or dsNewValue. Read-only is checked last, so a state
  // error takes precedence.
  if (fieldKind_ == fkCalculated) {
    if (state != dsCalcFields)
      throw EDatabaseError("Field '" + fieldName_ + "' cannot be modified");
    return;
  }
  if (state == dsInactive) throw EDatabaseError("Operation cannot be performed on an inactive dataset");
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsNewValue)
    throw EDatabaseError("Dataset not in edit or insert mode");
  if (readOnly_) throw EDatabaseError("Field '" + fieldName_ + "' cannot be modified");
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  CheckCanWrite();
  dataSet_->SetFieldData(this, buffer, nativeFormat);
}

void TField::Clear() {
  // Blobs are cleared by writing empty text through their stream. Other fields hand the dataset a
  // null buffer.
  if (IsBlob()) {
    SetAsStringValue(std::string());
    return;
  }
  SetData(nullptr);
}

void TField::SetValue(const Variant& v) {
  if (v.IsNull()) {
    Clear();
    return;
  }
  SetVariantValue(v);
}

void TField::Assign(const TField& source) {
  if (source.IsNull()) {
    Clear();
    return;
  }
  SetValue(source.Value());
}

void TField::RaiseConversion(const char* typeName) const {
  throw EDatabaseError("Cannot access field '" + fieldName_ + "' as type " + typeName);
}

// Each base typed accessor throws through RaiseConversion. A subclass overrides only those its
// storage supports.
std::string TField::GetAsString() const { RaiseConversion("String"); }
void TField::SetAsStringValue(const std::string&) { RaiseConversion("String"); }
int32_t TField::GetAsInteger() const { RaiseConversion("Integer"); }
void TField::SetAsIntegerValue(int32_t) { RaiseConversion("Integer"); }
void TField::SetAsLargeIntValue(int64_t v) {
  // Values outside the 32-bit range raise the conversion error before they reach
  // SetAsIntegerValue.
  if (v < INT32_MIN || v > INT32_MAX) RaiseConversion("LargeInt");
  SetAsIntegerValue(static_cast<int32_t>(v));
}
double TField::GetAsFloat() const { RaiseConversion("Float"); }
void TField::SetAsFloatValue(double) { RaiseConversion("Float"); }
bool TField::GetAsBoolean() const { RaiseConversion("Boolean"); }
void TField::SetAsBooleanValue(bool) { RaiseConversion("Boolean"); }
TDateTime TField::GetAsDateTime() const { RaiseConversion("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { RaiseConversion("DateTime"); }
Variant TField::GetAsVariant() const { return IsNull() ? Variant() : Variant(GetAsString()); }

void TField::SetVariantValue(const Variant& v) {
  switch (v.GetKind()) {
    case Value::Kind::Bool: SetAsBooleanValue(v.AsBoolean()); break;
    case Value::Kind::Int32: SetAsIntegerValue(v.AsInteger()); break;
    case Value::Kind::Int64: SetAsLargeIntValue(v.AsLargeInt()); break;
    case Value::Kind::Double: SetAsFloatValue(v.AsFloat()); break;
    case Value::Kind::DateTime: SetAsDateTimeValue(v.AsDateTime()); break;
    case Value::Kind::String: SetAsStringValue(v.AsString()); break;
    // Kinds other than the six listed, such as a null Variant reaching here directly, raise a
    // conversion error.
    default: RaiseConversion("Variant");
  }
}

// ------------------------------------------------------------------ TStringField

TStringField::TStringField(int32_t size) : TField(ftString) { SetSize(size); }

std::string TStringField::GetAsString() const {
  // The extra zeroed byte guarantees a terminator even when the stored text fills DataSize()
  // bytes.
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  if (!GetData(buffer.data())) return std::string();
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void TStringField::SetAsStringValue(const std::string& v) {
  // Text is cut at its first NUL, then shortened by Utf8Truncate to WritableSize() bytes.
  std::string cut = Utf8Truncate(v.substr(0, v.find('\0')), static_cast<size_t>(WritableSize()));
  // Datasets may copy the field's whole data size: hand them at least that many bytes.
  cut.resize(std::max(cut.size() + 1, static_cast<size_t>(DataSize())), '\0');
  SetData(cut.data());
}

int32_t TStringField::GetAsInteger() const {
  std::string s = TrimBlanks(GetAsString());
  // Blank text reads as 0. Other text goes through StrToInt.
  return s.empty() ? 0 : StrToInt(s);
}

int64_t TStringField::GetAsLargeInt() const {
  std::string s = TrimBlanks(GetAsString());
  return s.empty() ? 0 : StrToInt64(s);
}

double TStringField::GetAsFloat() const {
  std::string s = TrimBlanks(GetAsString());
  if (s.empty()) return 0;
  double d;
  // Tries the settings' number form first, then the dot form, so "3.5" is accepted even where the
  // decimal separator is ','.
  if (TryStrToFloat(s, d) || TryDotTextToFloat(s, d)) return d;
  throw EConvertError("'" + s + "' is not a valid floating point value");
}

void TStringField::SetAsFloatValue(double v) { SetAsStringValue(FloatToStr(v)); }

bool TStringField::GetAsBoolean() const {
  std::string s = TrimBlanks(GetAsString());
  // Only the first letter counts: text starting with T, t, Y or y is true, anything else is false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::GetAsDateTime() const {
  std::string s = TrimBlanks(GetAsString());
  return s.empty() ? 0 : StrToDateTime(s);
}

void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsStringValue(DateTimeToStr(v)); }

Variant TStringField::GetAsVariant() const {
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  if (!GetData(buffer.data())) return Variant();
  return Variant(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
}

// ------------------------------------------------------------------ numbers

TNumericField::TNumericField(TFieldType dataType) : TField(dataType) {
  SetAlignment(taRightJustify);
}

std::string TNumericField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  // A display format is applied to the value read as a double.
  if (displayText && !DisplayFormat().empty()) return FormatFloat(DisplayFormat(), GetAsFloat());
  return GetAsString();
}

TIntegerField::TIntegerField() : TNumericField(ftInteger) {}
TIntegerField::TIntegerField(TFieldType dataType) : TNumericField(dataType) {}

std::string TIntegerField::GetAsString() const {
  return IsNull() ? std::string() : std::to_string(GetAsInteger());
}

void TIntegerField::SetAsStringValue(const std::string& v) {
  int64_t n;
  // Blank text clears the field. An integer goes through SetAsLargeIntValue, so the field's range
  // check applies.
  if (IntegerFromText(v, n))
    SetAsLargeIntValue(n);
  else
    Clear();
}

int32_t TIntegerField::GetAsInteger() const {
  int32_t v = 0;
  // A null field reads as 0.
  return GetData(&v) ? v : 0;
}

void TIntegerField::SetAsIntegerValue(int32_t v) { SetData(&v); }

void TIntegerField::SetAsLargeIntValue(int64_t v) {
  // MinValue/MaxValue are the field's own bounds. The error names the value, the field and the
  // range.
  if (v < MinValue() || v > MaxValue())
    throw EDatabaseError(std::to_string(v) + " is not a valid value for field '" + FieldName() +
                         "'. The allowed range is " + std::to_string(MinValue()) + " to " +
                         std::to_string(MaxValue()));
  SetAsIntegerValue(static_cast<int32_t>(v));
}

// llround rounds halves away from zero, so 2.5 stores 3 and -2.5 stores -3.
void TIntegerField::SetAsFloatValue(double v) { SetAsLargeIntValue(std::llround(v)); }

Variant TIntegerField::GetAsVariant() const {
  return IsNull() ? Variant() : Variant(GetAsInteger());
}

TSmallintField::TSmallintField() : TIntegerField(ftSmallint) {}

int32_t TSmallintField::GetAsInteger() const {
  int16_t v = 0;
  return GetData(&v) ? v : 0;
}

void TSmallintField::SetAsIntegerValue(int32_t v) {
  if (v < INT16_MIN || v > INT16_MAX) {
    SetAsLargeIntValue(v);  // raises the range error
    return;
  }
  int16_t s = static_cast<int16_t>(v);
  SetData(&s);
}

TWordField::TWordField() : TIntegerField(ftWord) {}

int32_t TWordField::GetAsInteger() const {
  uint16_t v = 0;
  return GetData(&v) ? v : 0;
}

void TWordField::SetAsIntegerValue(int32_t v) {
  if (v < 0 || v > UINT16_MAX) {
    SetAsLargeIntValue(v);  // raises the range error
    return;
  }
  uint16_t w = static_cast<uint16_t>(v);
  SetData(&w);
}

TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc) {}

TLargeintField::TLargeintField() : TNumericField(ftLargeint) {}

std::string TLargeintField::GetAsString() const {
  if (IsNull()) return std::string();
  int64_t v = 0;
  // A value that is present but that GetData cannot give as a 64-bit integer is shown from its
  // stored digits instead.
  if (GetData(&v)) return std::to_string(v);
  return BeyondRangeDigits();
}

std::string TLargeintField::BeyondRangeDigits() const {
  std::string digits;
  if (!StoredDigits(digits)) return std::string();
  const std::string shown = ShownDigits(digits, FormatSettings());
  // Falls back to the raw stored digits when ShownDigits cannot parse them.
  return shown.empty() ? digits : shown;
}

void TLargeintField::SetAsStringValue(const std::string& v) {
  int64_t n;
  if (IntegerFromText(v, n))
    SetAsLargeIntValue(n);
  else
    Clear();
}

int64_t TLargeintField::GetAsLargeInt() const {
  int64_t v = 0;
  // Null reads as 0. A present value beyond the 64-bit range raises EConvertError instead of being
  // clipped.
  if (GetData(&v) || IsNull()) return v;
  throw EConvertError("'" + BeyondRangeDigits() + "' is beyond the range of a 64-bit integer");
}

double TLargeintField::GetAsFloat() const {
  int64_t v = 0;
  if (GetData(&v) || IsNull()) return static_cast<double>(v);
  // The stored digits, as other programs read such a number: the nearest double.
  const std::string digits = BeyondRangeDigits();
  double d = 0;
  // from_chars rejects a leading '+', so it is skipped. On a parse failure d stays 0.
  const char* begin = digits.data() + (digits.starts_with('+') ? 1 : 0);
  std::from_chars(begin, digits.data() + digits.size(), d);
  return d;
}

void TLargeintField::SetAsLargeIntValue(int64_t v) { SetData(&v); }

void TLargeintField::SetAsFloatValue(double v) { SetAsLargeIntValue(std::llround(v)); }

Variant TLargeintField::GetAsVariant() const {
  if (IsNull()) return Variant();
  int64_t v = 0;
  // A value beyond the 64-bit range comes back as a double Variant.
  return GetData(&v) ? Variant(v) : Variant(GetAsFloat());
}

TFloatField::TFloatField() : TNumericField(ftFloat) {}
TFloatField::TFloatField(TFieldType dataType) : TNumericField(dataType) {}

std::string TFloatField::GetAsString() const { return GetText(false); }

void TFloatField::SetAsStringValue(const std::string& v) {
  std::string s = TrimBlanks(v);
  if (s.empty()) {
    Clear();
    return;
  }
  // A figure as typed or as the program shows it ("67 108 864,10") goes in as its digits where
  // the field is stored as text: a double keeps no more than 15 of them for sure.
  if (TDecimalDigits figure; ParseTypedFigure(s, figure)) {
    if (SetAsDigits(figure.Text())) return;
    double d;
    if (!TryDotTextToFloat(figure.Text(), d)) throw EConvertError("'" + v + "' is not a valid floating point value");
    SetAsFloatValue(d);
    return;
  }
  // Text ParseTypedFigure refuses is read in the settings' number form.
  double d;
  if (!TryStrToFloat(s, d)) throw EConvertError("'" + v + "' is not a valid floating point value");
  SetAsFloatValue(d);
}

int32_t TFloatField::GetAsInteger() const { return static_cast<int32_t>(std::llround(GetAsFloat())); }
int64_t TFloatField::GetAsLargeInt() const { return std::llround(GetAsFloat()); }

double TFloatField::GetAsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloatValue(double v) {
  // NaN and infinities are refused before anything is written.
  if (!std::isfinite(v)) throw EDatabaseError("Invalid floating point value for field '" + FieldName() + "'");
  SetData(&v);
}

Variant TFloatField::GetAsVariant() const { return IsNull() ? Variant() : Variant(GetAsFloat()); }

std::string TFloatField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  double v = GetAsFloat();
  // Without display text, or with neither a display format nor currency, stored digits are
  // preferred. Then, for display, the display format is applied first to stored digits and then to
  // the double. Currency comes next, and plain text with Precision() last. Without display text,
  // 15 significant digits are used.
  const bool plain = !displayText || (DisplayFormat().empty() && !currency_);
  // Stored digits are shown as stored: a double holds no more than 15 of them for sure.
  if (std::string digits; plain && StoredDigits(digits))
    if (std::string shown = ShownDigits(digits, FormatSettings()); !shown.empty()) return shown;
  if (displayText) {
    if (std::string digits; !DisplayFormat().empty() && StoredDigits(digits))
      if (std::string shown = FormatStoredDigits(DisplayFormat(), digits, FormatSettings()); !shown.empty())
        return shown;
    if (!DisplayFormat().empty()) return FormatFloat(DisplayFormat(), v);
    if (currency_) {
      const TFormatSettings& fs = FormatSettings();
      // Without its own currency the settings' currency form is used. With one, the number form is
      // followed by a blank and that string, or stands alone when the string is empty.
      if (!hasOwnCurrency_) return FloatToStrF(v, ffCurrency, Precision(), fs.CurrencyDecimals, fs);
      const std::string amount = FloatToStrF(v, ffNumber, Precision(), fs.CurrencyDecimals, fs);
      return ownCurrency_.empty() ? amount : amount + " " + ownCurrency_;
    }
    return FloatToPlainStr(v, Precision(), boundDecimals_);
  }
  return FloatToPlainStr(v, 15, boundDecimals_);
}

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) { SetCurrency(true); }

TBCDField::TBCDField() : TFloatField(ftBCD) { SetCurrency(true); }

double TBCDField::GetAsFloat() const {
  int64_t v = 0;
  // Stored as an integer scaled by 10000, so 123456 reads as 12.3456.
  return GetData(&v) ? static_cast<double>(v) / 10000.0 : 0;
}

void TBCDField::SetAsFloatValue(double v) {
  // The limit keeps v*10000 within the 64-bit range: 9.2e14 * 1e4 = 9.2e18, below about 9.22e18.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e14)
    throw EDatabaseError("Invalid floating point value for field '" + FieldName() + "'");
  int64_t scaled = std::llround(v * 10000.0);
  SetData(&scaled);
}

// ------------------------------------------------------------------ TBooleanField

TBooleanField::TBooleanField() : TField(ftBoolean) {}

std::string TBooleanField::TrueText() const {
  // With displayValues_ "Yes;No", TrueText is "Yes" and FalseText is "No". Without a ';',
  // FalseText is empty.
  size_t p = displayValues_.find(';');
  return p == std::string::npos ? displayValues_ : displayValues_.substr(0, p);
}

std::string TBooleanField::FalseText() const {
  size_t p = displayValues_.find(';');
  return p == std::string::npos ? std::string() : displayValues_.substr(p + 1);
}

std::string TBooleanField::GetAsString() const {
  if (IsNull()) return std::string();
  return GetAsBoolean() ? TrueText() : FalseText();
}

void TBooleanField::SetAsStringValue(const std::string& v) {
  std::string s = TrimBlanks(v);
  if (s.empty()) {
    Clear();
    return;
  }
  auto matches = [&](const std::string& text) {
    if (text.empty()) return false;
    // Matches the whole text through SameFieldName, or a single character against the first
    // letter, so "y" matches "Yes". Empty texts never match. True is tried before false, so when
    // both start with the same letter the value is true.
    return SameFieldName(s, text) || (s.size() == 1 && SameFieldName(s, text.substr(0, 1)));
  };
  if (matches(TrueText()) || matches("True")) SetAsBooleanValue(true);
  else if (matches(FalseText()) || matches("False")) SetAsBooleanValue(false);
  else throw EConvertError("'" + v + "' is not a valid boolean value");
}

bool TBooleanField::GetAsBoolean() const {
  int16_t v = 0;
  // 16-bit storage; any nonzero value is true and null is false.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool v) {
  int16_t s = v ? 1 : 0;
  SetData(&s);
}

Variant TBooleanField::GetAsVariant() const { return IsNull() ? Variant() : Variant(GetAsBoolean()); }

// ------------------------------------------------------------------ dates

TDateTimeField::TDateTimeField() : TField(ftDateTime) {}
TDateTimeField::TDateTimeField(TFieldType dataType) : TField(dataType) {}

TDateTime TDateTimeField::GetAsDateTime() const {
  double v = 0;
  // Reads and writes with nativeFormat false.
  return GetData(&v, false) ? v : 0;
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  if (!std::isfinite(v)) throw EDatabaseError("Invalid date-time value for field '" + FieldName() + "'");
  SetData(&v, false);
}

void TDateTimeField::SetAsStringValue(const std::string& v) {
  std::string s = TrimBlanks(v);
  if (s.empty()) {
    Clear();
    return;
  }
  SetAsDateTimeValue(StrToDateTime(s));
}

Variant TDateTimeField::GetAsVariant() const {
  return IsNull() ? Variant() : Variant::FromDateTime(GetAsDateTime());
}

std::string TDateTimeField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  TDateTime v = GetAsDateTime();
  if (displayText && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), v);
  return FormatDateTime("c", v);
}

TDateField::TDateField() : TDateTimeField(ftDate) {}

void TDateField::SetAsStringValue(const std::string& v) {
  std::string s = TrimBlanks(v);
  if (s.empty()) {
    Clear();
    return;
  }
  // Goes through StrToDate, so text with a time part is rejected.
  SetAsDateTimeValue(StrToDate(s));
}

std::string TDateField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  TDateTime v = GetAsDateTime();
  if (displayText && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), v);
  return DateToStr(v);
}

TTimeField::TTimeField() : TDateTimeField(ftTime) {}

void TTimeField::SetAsStringValue(const std::string& v) {
  std::string s = TrimBlanks(v);
  if (s.empty()) {
    Clear();
    return;
  }
  TDateTime t;
  // Time-only text; a date part is rejected.
  if (!TryStrToTime(s, t)) throw EConvertError("'" + v + "' is not a valid time");
  SetAsDateTimeValue(t);
}

std::string TTimeField::GetText(bool displayText) const {
  if (IsNull()) return std::string();
  TDateTime v = GetAsDateTime();
  if (displayText && !DisplayFormat().empty()) return FormatDateTime(DisplayFormat(), v);
  return TimeToStr(v);
}

// ------------------------------------------------------------------ bytes and blobs

TBytesField::TBytesField(int32_t size) : TField(ftBytes) { SetSize(size); }

std::string TBytesField::GetAsString() const {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // All DataSize() bytes come back, embedded zeros included. A size of 0 or a null value gives "".
  if (buffer.empty() || !GetData(buffer.data())) return std::string();
  return buffer;
}

void TBytesField::SetAsStringValue(const std::string& v) {
  std::string buffer(static_cast<size_t>(DataSize()), '\0');
  // Longer text is cut to DataSize(); shorter text is zero-filled to it.
  std::memcpy(buffer.data(), v.data(), std::min(v.size(), buffer.size()));
  SetData(buffer.data());
}

TBlobField::TBlobField() : TField(ftBlob) {}
TBlobField::TBlobField(TFieldType dataType) : TField(dataType) {}

std::string TBlobField::GetAsString() const {
  if (!DataSet() || !DataSet()->Active() || IsNull()) return std::string();
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream ? stream->ReadAll() : std::string();
}

void TBlobField::SetAsStringValue(const std::string& v) {
  // CheckCanWrite throws for a field without a dataset, so DataSet() is set when the stream is
  // created.
  CheckCanWrite();
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) throw EDatabaseError("Field '" + FieldName() + "' has no blob stream");
  stream->WriteAll(v);
}

Variant TBlobField::GetAsVariant() const { return IsNull() ? Variant() : Variant(GetAsString()); }

TMemoField::TMemoField() : TBlobField(ftMemo) {}

TGraphicField::TGraphicField() : TBlobField(ftDBaseOle) {}

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int32_t size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      // All three string types share TStringField, whose constructor passes ftString as its data
      // type.
      auto f = std::make_unique<TStringField>(size);
      return f;
    }
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD: return std::make_unique<TBCDField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBytes: return std::make_unique<TBytesField>(size);
    case ftBlob: return std::make_unique<TBlobField>();
    case ftMemo: return std::make_unique<TMemoField>();
    case ftDBaseOle: return std::make_unique<TGraphicField>();
    // ftUnknown, and any value not listed, gives nullptr. `size` is used only for strings and
    // bytes.
    case ftUnknown: break;
  }
  return nullptr;
}

}  // namespace platform
