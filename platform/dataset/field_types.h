// Enumerations and value types of the dataset framework that the table engine shares.
// The order of TFieldType is fixed: its number appears in an engine message.
#pragma once

#include <cstdint>

namespace platform {

enum TFieldType : int {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftAutoInc, ftBlob, ftMemo, ftDBaseOle, ftFixedChar,
  ftWideString, ftLargeint
};

enum TDataSetState : int {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue
};

// Days since 1899-12-30, fraction of the day as time; 0 is "no value" for nulls.
using TDateTime = double;

}  // namespace platform
