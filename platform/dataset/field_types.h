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

// Record fetch direction and its outcome (TDataSet::GetRecord).
enum TGetMode : int { gmCurrent, gmNext, gmPrior };
enum TGetResult : int { grOK, grBOF, grEOF, grError };

// Per-buffer flag; stored as 32 bits in a record buffer by the engine.
enum TBookmarkFlag : int32_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// Bit sets: combine with |, test with &.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;
enum TResyncModeFlag : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncMode = uint8_t;

enum TBlobStreamMode : int { bmRead, bmWrite, bmReadWrite };
enum TFieldKind : int { fkData, fkCalculated };
enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };

enum TDataEvent : int {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode
};

// TDateTime of day 0 of the time-stamp day count (days since 0001-01-01, plus one):
// date-time = day number - DateDelta. Native ftDate buffers hold that day number as int32.
constexpr int32_t DateDelta = 693594;
constexpr double MSecsPerDay = 86400000.0;

}  // namespace platform
