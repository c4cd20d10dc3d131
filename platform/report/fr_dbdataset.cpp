/*
 * A report dataset bound to a TDataSet by pointer. Navigation and Eof forward to it, and each call
 * first checks that a dataset is bound, throwing EReportError when none is. Value looks each field
 * name up once and caches the pointer, including a missing field, until Open clears the cache. It
 * then converts the field to a TfrValue by its data type.
 */
#include "platform/report/fr_dbdataset.h"

#include "platform/dataset/data_set.h"
#include "platform/dataset/field.h"
#include "platform/report/fr_report.h"
#include "platform/report/report_errors.h"

namespace platform {

TfrDBDataSet::TfrDBDataSet(std::string name, TDataSet* dataSet) : name_(std::move(name)), dataSet_(dataSet) {}

TDataSet& TfrDBDataSet::Checked() const {
  if (!dataSet_) throw EReportError("The report dataset \"" + name_ + "\" is bound to no dataset");
  return *dataSet_;
}

void TfrDBDataSet::Open() {
  fields_.clear();
  TDataSet& ds = Checked();
  if (!ds.Active()) ds.Open();
}

void TfrDBDataSet::First() { Checked().First(); }

void TfrDBDataSet::Next() { Checked().Next(); }

bool TfrDBDataSet::Eof() {
  bool eof = Checked().Eof();
  if (OnCheckEOF) OnCheckEOF(*this, eof);
  return eof;
}

bool TfrDBDataSet::HasField(std::string_view field) { return Checked().FindField(std::string(field)) != nullptr; }

TfrValue TfrDBDataSet::Value(std::string_view name) {
  auto it = fields_.find(name);
  if (it == fields_.end()) it = fields_.emplace(std::string(name), Checked().FindField(std::string(name))).first;
  const TField* field = it->second;
  // A name the dataset lacks yields an empty value, not an error.
  if (!field) return {};
  switch (field->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      if (field->IsNull()) return {};
      std::string digits;
      // Stored digits travel with the number when the field has them; otherwise they are left
      // empty.
      if (!field->StoredDigits(digits)) digits.clear();
      return TfrValue::Number(field->AsFloat(), std::move(digits));
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return field->IsNull() ? TfrValue{} : TfrValue::Number(field->AsFloat());
    case ftDate: case ftTime: case ftDateTime:
      return field->IsNull() ? TfrValue{} : TfrValue::Date(field->AsDateTime());
    case ftBoolean:
      return field->IsNull() ? TfrValue{} : TfrValue::Boolean(field->AsBoolean());
    // This branch has no null check, so a null field yields Text of whatever AsString gives.
    default:
      return TfrValue::Text(field->AsString());
  }
}

void TfrReport::AddTable(const std::string& name, TDataSet* table) {
  tables_.push_back(std::make_unique<TfrDBDataSet>(name, table));
}

}  // namespace platform
