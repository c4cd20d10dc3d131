/*
 * Moves a record-number cursor through the table file, keeping its position between 0 and the
 * stored record count plus one.
 */
#include "engine/file/record_cursor.h"

namespace dbf {

bool TDbfCursor::StepForward() {
  if (CursorFile()->IsRecordStored(CursorRecNo)) {
    ++CursorRecNo;
    return CursorFile()->IsRecordStored(CursorRecNo);
  }
  CursorRecNo = CursorFile()->StoredRecordCount() + 1;
  return false;
}

bool TDbfCursor::StepBack() {
  if (CursorRecNo < 1)
    CursorRecNo = 0;
  else
    --CursorRecNo;
  return CursorRecNo > 0;
}

void TDbfCursor::GoToEnd() {
  int32_t count = CursorFile()->StoredRecordCount();
  // An empty table puts the end at 0, the same position as the start.
  CursorRecNo = count == 0 ? 0 : count + 1;
}

}  // namespace dbf
