/*
 * Ties a detail table to its master's data source. The MasterFields text is compiled by a parser
 * bound to the master's table file. Activate runs on a new text, on activation changes and on
 * layout changes: it recompiles or forgets the expression, then calls the detail's change handler
 * while linked, or its disable handler once unlinked, but only while the detail is open.
 * MasterKeyValue evaluates the compiled expression on the master's current record and turns the
 * raw result bytes into a Variant according to the result type.
 */
#include "engine/dataset/master_link.h"

#include <cstring>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/errors.h"

namespace dbf {

using namespace platform;

TDbfMasterLink::TDbfMasterLink(TDbfTable& detail)
    : detail_(detail), masterKeyParser_(std::make_unique<TDbfParser>(nullptr)) {}

// Leaving the master's data source before destruction stops further callbacks into this link.
TDbfMasterLink::~TDbfMasterLink() { SetDataSource(nullptr); }

TDataSet* TDbfMasterLink::DetailDataSet() const { return &detail_; }

TDbfTable* TDbfMasterLink::MasterTable() const { return dynamic_cast<TDbfTable*>(DataSet()); }

void TDbfMasterLink::SetMasterFieldNames(const std::string& value) {
  if (value == masterFieldNames_) return;
  masterFieldNames_ = value;
  Activate();
}

void TDbfMasterLink::ActiveChanged() { Activate(); }

void TDbfMasterLink::LayoutChanged() { Activate(); }

void TDbfMasterLink::Activate() {
  if (Active() && !masterFieldNames_.empty()) {
    // Cleared before parsing, so a parse that throws leaves the key invalid.
    masterKeyValid_ = false;
    TDbfTable* master = MasterTable();
    // The master's data source must hold a table dataset; any other dataset raises.
    if (!master) throw Exception("Invalid class typecast");
    // The previous expression is dropped before the parser is bound to the master's current table
    // file.
    masterKeyParser_->ForgetExpression();
    masterKeyParser_->SetTableFile(master->TableFile());
    masterKeyParser_->ParseAndBind(masterFieldNames_);
    masterKeyValid_ = true;
  } else {
    masterKeyParser_->ForgetExpression();
    masterKeyValid_ = false;
  }
  if (detail_.Active()) {
    if (Active()) {
      if (MasterChangeHandler) MasterChangeHandler();
    } else if (MasterDisableHandler) {
      MasterDisableHandler();
    }
  }
}

void TDbfMasterLink::RecordChanged(TField*) {
  // Typing into the master's search key is no record change for the detail, so the detail is not
  // ranged anew.
  if (DataSource() && DataSource()->State() == dsSetKey) return;
  if (detail_.Active() && MasterChangeHandler) MasterChangeHandler();
}

void TDbfMasterLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

Variant TDbfMasterLink::MasterKeyValue() {
  TDbfTable* master = MasterTable();
  if (!master || !masterKeyValid_) return Variant();
  uint8_t* record = master->CurrentRecordBuffer();
  if (!record) return Variant();
  const char* result = masterKeyParser_->EvaluateOnRecord(record);
  if (!result) return Variant();
  switch (masterKeyParser_->ExpressionResultType()) {
    case etString: {
      int32_t length = masterKeyParser_->ExpressionResultLength();
      // A negative length means the result is a zero-terminated text.
      if (length < 0) length = static_cast<int32_t>(std::strlen(result));
      return Variant(std::string(result, static_cast<size_t>(length)));
    }
    case etInteger: {
      int32_t v;
      // The result bytes are copied rather than cast, so their alignment does not matter.
      std::memcpy(&v, result, 4);
      return Variant(v);
    }
    case etLargeInt: {
      int64_t v;
      std::memcpy(&v, result, 8);
      return Variant(v);
    }
    case etFloat: {
      double v;
      std::memcpy(&v, result, 8);
      return Variant(v);
    }
    case etDateTime: {
      double v;
      std::memcpy(&v, result, 8);
      return Value::FromDateTime(v);
    }
    // Any nonzero first byte reads as true.
    case etBoolean: return Variant(result[0] != 0);
    default: return Variant();
  }
}

}  // namespace dbf
