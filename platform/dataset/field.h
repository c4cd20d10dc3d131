// TField and its kinds: one column of a dataset's current record. A field reads and writes
// through its dataset's GetFieldData / SetFieldData hooks, in the native buffer forms below.
//
// Native buffer forms (what GetFieldData fills and SetFieldData takes; DataSize bytes):
//   ftString, ftFixedChar, ftWideString  text bytes + NUL            (bound size + 1)
//   ftSmallint int16   ftWord uint16   ftInteger, ftAutoInc int32   ftLargeint int64
//   ftBoolean  int16 (1 true, 0 false)
//   ftFloat, ftCurrency  double        ftBCD  int64, the amount x 10000
//   ftDate     native: int32 day number (date-time + DateDelta); non-native: TDateTime double
//   ftTime, ftDateTime  TDateTime double (both forms)
//   ftBytes    Size raw bytes
//   ftBlob, ftMemo, ftDBaseOle  no buffer: content through TDataSet::CreateBlobStream;
//              GetFieldData(field, nullptr) answers whether there is content.
// A GetFieldData result of false means null; a null target only asks that question.
//
// Field numbers: stored (data) fields from 1, calculated fields -1, 0 while unbound.
// Calculated fields live in the calc area of a record buffer at Offset(): one presence byte,
// then DataSize bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"
#include "platform/dataset/value.h"

namespace platform {

class TDataSet;

class TField {
 public:
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // ---- identity and layout
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);     // REQUIRES: dataset inactive
  const std::string& Name() const { return name_; }  // component name, may be empty
  void SetName(const std::string& name) { name_ = name; }
  TDataSet* DataSet() const { return dataSet_; }
  int32_t FieldNo() const { return fieldNo_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);             // REQUIRES: dataset inactive
  TFieldType DataType() const { return dataType_; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);                     // REQUIRES: dataset inactive
  virtual int32_t DataSize() const;               // bytes of the native buffer
  int32_t Offset() const { return offset_; }      // calc area offset (calculated fields)
  int32_t Index() const;                          // position in the dataset's Fields
  bool IsBlob() const;
  bool IsCalculated() const { return fieldKind_ == fkCalculated; }

  // ---- presentation
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& value) { displayLabel_ = value; }
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t value) { displayWidth_ = value; }
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& value) { displayFormat_ = value; }
  // Float: significant digits shown, though never fewer than the whole digits nor fewer
  // decimals than the stored field keeps.
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value) { alignment_ = value; }
  bool Transliterate() const { return transliterate_; }  // text goes through code pages
  void SetTransliterate(bool value) { transliterate_ = value; }
  // Writable now: not read-only, dataset can modify, and (data) edit/insert state.
  bool CanModify() const;

  // ---- values. Null reads as "", 0, false, date-time 0. Writes need edit/insert
  // ("Dataset not in edit or insert mode"); calculated fields are written while calculating.
  bool IsNull() const;
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& v) { SetAsStringValue(v); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t v) { SetAsIntegerValue(v); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  double AsCurrency() const { return GetAsFloat(); }
  void SetAsCurrency(double v) { SetAsFloatValue(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& v);                // null clears
  // Edit text: the value as typed; setting it parses (EConvertError on bad text; blank
  // clears a non-text field).
  std::string Text() const { return GetText(false); }
  void SetText(const std::string& text) {
    if (OnSetText)
      OnSetText(*this, text);
    else
      SetTextValue(text);
  }
  // Takes the place of the parse of an edit text when set: the owner checks the typed text
  // (raising its own refusal) and writes the value itself.
  std::function<void(TField& field, const std::string& text)> OnSetText;
  // Display text: the value through DisplayFormat and the format settings.
  std::string DisplayText() const { return GetText(true); }
  void Clear();                                   // makes the field null
  void Assign(const TField& source);              // copies source's value (null stays null)

  // ---- raw access through the dataset hooks (forms above)
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // The decimal digits the field's value is stored as ("-12.50"; "" when blank), when its
  // dataset keeps them (a dBase number field); false otherwise.
  bool StoredDigits(std::string& digits) const;
  // Writes plain decimal digits ("-12.5") as the dataset stores the field, rounded to its
  // decimals. False, with nothing written, when the dataset keeps no decimal text for the field
  // or the number needs more room than the field has. REQUIRES: edit or insert state.
  bool SetAsDigits(const std::string& digits);
  void SetData(const void* buffer, bool nativeFormat = true);

 protected:
  explicit TField(TFieldType dataType);
  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& v);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(int32_t v);
  virtual int64_t GetAsLargeInt() const { return GetAsInteger(); }
  virtual void SetAsLargeIntValue(int64_t v);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double v);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool v);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime v);
  virtual Variant GetAsVariant() const;
  virtual void SetVariantValue(const Variant& v);
  virtual std::string GetText(bool displayText) const { (void)displayText; return GetAsString(); }
  virtual void SetTextValue(const std::string& text) { SetAsStringValue(text); }
  [[noreturn]] void RaiseConversion(const char* typeName) const;
  void CheckCanWrite() const;
  // Called at bind: size of the stored field behind (text fields read at that length).
  virtual void SetBoundSize(int32_t storedSize) { (void)storedSize; }
  // Called at bind: the decimals the stored number behind keeps (floats show them).
  virtual void SetBoundDecimals(int32_t storedDecimals) { (void)storedDecimals; }
  void SetDataTypeInternal(TFieldType type) { dataType_ = type; }

 private:
  friend class TDataSet;

  TDataSet* dataSet_ = nullptr;     // owner
  std::string fieldName_;
  std::string name_;                // component name
  int32_t fieldNo_ = 0;             // 1.. data, -1 calculated, 0 unbound
  TFieldKind fieldKind_ = fkData;
  TFieldType dataType_;
  int32_t size_ = 0;
  int32_t offset_ = 0;              // calc area offset
  bool readOnly_ = false;
  bool visible_ = true;
  bool required_ = false;
  bool transliterate_ = true;
  bool defaultField_ = false;       // created from FieldDefs at open, destroyed at close
  std::string displayLabel_;
  int32_t displayWidth_ = 0;        // 0: by type
  std::string displayFormat_;
  int32_t precision_ = 15;
  TAlignment alignment_ = taLeftJustify;
};

class TStringField : public TField {
 public:
  explicit TStringField(int32_t size = 20);
  int32_t DataSize() const override { return (boundSize_ > Size() ? boundSize_ : Size()) + 1; }
  // Set: writes keep up to the bound field's stored length when it is longer than Size,
  // so a short declaration never loses characters of a longer stored field.
  bool WritesStoredLength() const { return writesStoredLength_; }
  void SetWritesStoredLength(bool value) { writesStoredLength_ = value; }
  // Bytes a text written to the field keeps (Size, or the stored length as above).
  int32_t WritableSize() const { return writesStoredLength_ && boundSize_ > Size() ? boundSize_ : Size(); }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;  // cut to Size at a char boundary
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsStringValue(std::to_string(v)); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override { SetAsStringValue(std::to_string(v)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override { SetAsStringValue(v ? "T" : "F"); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;
  Variant GetAsVariant() const override;
  void SetBoundSize(int32_t storedSize) override { boundSize_ = storedSize; }

 private:
  int32_t boundSize_ = 0;  // stored length of the bound field
  bool writesStoredLength_ = false;
};

// Common base of the number fields: right-aligned, DisplayFormat through FormatFloat.
class TNumericField : public TField {
 protected:
  explicit TNumericField(TFieldType dataType);
  std::string GetText(bool displayText) const override;
  void SetTextValue(const std::string& text) override { SetAsStringValue(text); }
};

class TIntegerField : public TNumericField {
 public:
  TIntegerField();
  int32_t DataSize() const override { return 4; }

 protected:
  explicit TIntegerField(TFieldType dataType);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override;
  int64_t GetAsLargeInt() const override { return GetAsInteger(); }
  void SetAsLargeIntValue(int64_t v) override;
  double GetAsFloat() const override { return GetAsInteger(); }
  void SetAsFloatValue(double v) override;
  bool GetAsBoolean() const override { return GetAsInteger() != 0; }
  void SetAsBooleanValue(bool v) override { SetAsIntegerValue(v ? 1 : 0); }
  Variant GetAsVariant() const override;
  virtual int64_t MinValue() const { return INT32_MIN; }
  virtual int64_t MaxValue() const { return INT32_MAX; }
};
using TLongintField = TIntegerField;

class TSmallintField : public TIntegerField {
 public:
  TSmallintField();
  int32_t DataSize() const override { return 2; }

 protected:
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override;
  int64_t MinValue() const override { return INT16_MIN; }
  int64_t MaxValue() const override { return INT16_MAX; }
};

class TWordField : public TIntegerField {
 public:
  TWordField();
  int32_t DataSize() const override { return 2; }

 protected:
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override;
  int64_t MinValue() const override { return 0; }
  int64_t MaxValue() const override { return UINT16_MAX; }
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField();
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField();
  int32_t DataSize() const override { return 8; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override { return static_cast<int32_t>(GetAsLargeInt()); }
  void SetAsIntegerValue(int32_t v) override { SetAsLargeIntValue(v); }
  // A stored number beyond 64 bits (a text field of 19 or 20 digits) is not null: its
  // text is its digits, its float value the nearest double, and AsLargeInt raises
  // EConvertError.
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  Variant GetAsVariant() const override;

 private:
  std::string BeyondRangeDigits() const;
};

class TFloatField : public TNumericField {
 public:
  TFloatField();
  int32_t DataSize() const override { return 8; }
  // Shown as money (currency string, CurrencyDecimals) when no DisplayFormat is set.
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  // The money of this field when it is not the process's own (a foreign-currency invoice's
  // "EUR"): shown after the amount in place of the currency string; an empty text shows the
  // amount alone. ClearOwnCurrency goes back to the currency string.
  void SetOwnCurrency(const std::string& text) {
    ownCurrency_ = text;
    hasOwnCurrency_ = true;
  }
  void ClearOwnCurrency() { hasOwnCurrency_ = false; }

 protected:
  explicit TFloatField(TFieldType dataType);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsFloatValue(v); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override { SetAsFloatValue(static_cast<double>(v)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  Variant GetAsVariant() const override;
  // Without a display format or a currency a float is plain digits, never an exponent: every
  // whole digit, and its decimals up to Precision significant digits or the bound field's
  // decimals, whichever shows more. The edit text and AsString show up to 15 digits so.
  std::string GetText(bool displayText) const override;
  void SetBoundDecimals(int32_t storedDecimals) override { boundDecimals_ = storedDecimals; }

 private:
  int32_t boundDecimals_ = 0;  // decimals of the bound stored field
  bool currency_ = false;
  bool hasOwnCurrency_ = false;
  std::string ownCurrency_;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField();
};

// Fixed-point money: the buffer holds the amount x 10000 as int64.
class TBCDField : public TFloatField {
 public:
  TBCDField();

 protected:
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int32_t DataSize() const override { return 2; }
  // "TrueText;FalseText", default "True;False".
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& value) { displayValues_ = value; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void SetAsIntegerValue(int32_t v) override { SetAsBooleanValue(v != 0); }
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override;
  Variant GetAsVariant() const override;

 private:
  std::string displayValues_ = "True;False";
  std::string TrueText() const;
  std::string FalseText() const;
};

class TDateTimeField : public TField {
 public:
  TDateTimeField();
  int32_t DataSize() const override { return 8; }

 protected:
  explicit TDateTimeField(TFieldType dataType);
  std::string GetAsString() const override { return GetText(false); }
  void SetAsStringValue(const std::string& v) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;
  Variant GetAsVariant() const override;
  std::string GetText(bool displayText) const override;
};

class TDateField : public TDateTimeField {
 public:
  TDateField();
  int32_t DataSize() const override { return 4; }

 protected:
  void SetAsStringValue(const std::string& v) override;
  std::string GetText(bool displayText) const override;
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField();

 protected:
  void SetAsStringValue(const std::string& v) override;
  std::string GetText(bool displayText) const override;
};

class TBytesField : public TField {
 public:
  explicit TBytesField(int32_t size = 16);
  int32_t DataSize() const override { return Size(); }

 protected:
  std::string GetAsString() const override;  // the raw bytes
  void SetAsStringValue(const std::string& v) override;
};

// Blob content goes through the dataset's blob stream.
class TBlobField : public TField {
 public:
  TBlobField();
  int32_t DataSize() const override { return 0; }

 protected:
  explicit TBlobField(TFieldType dataType);
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  Variant GetAsVariant() const override;
};

class TMemoField : public TBlobField {
 public:
  TMemoField();
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField();
};

// A field object of the kind the framework uses for a stored type; nullptr for ftUnknown.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int32_t size);

}  // namespace platform
