// Cursors: one contract for walking a table in record-number order
// (TDbfCursor) or in the order of an index tag (TIndexCursor, index layer).
// Positions: 0 is before the first entry, SequenceLength() + 1 after the last.
#pragma once

#include <cstdint>

#include "engine/file/paged_file.h"

namespace dbf {

class TVirtualCursor {
 public:
  explicit TVirtualCursor(TPagedFile* file) : cursorFile_(file) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  // The record under the cursor.
  virtual int32_t PhysicalPosition() = 0;
  // The cursor's position counted in its own order.
  virtual int32_t SequencePosition() = 0;
  // Number of positions in the order.
  virtual int32_t SequenceLength() = 0;
  virtual void ApplyPhysicalPosition(int32_t recNo) = 0;
  virtual void ApplySequencePosition(int32_t position) = 0;
  // Move one step; false when the move leaves the order.
  virtual bool StepForward() = 0;
  virtual bool StepBack() = 0;
  // Before the first / after the last entry.
  virtual void GoToStart() = 0;
  virtual void GoToEnd() = 0;
  // Reads the record under the cursor into `record` (the table's record length);
  // answers the bytes read (fewer when there is none).
  virtual int32_t ReadCurrentRecord(uint8_t* record) = 0;

  TPagedFile* CursorFile() const { return cursorFile_; }

 private:
  TPagedFile* cursorFile_;  // Not owned
};

// Record-number order; deleted records are not skipped here.
class TDbfCursor : public TVirtualCursor {
 public:
  explicit TDbfCursor(TPagedFile* file) : TVirtualCursor(file) {}

  int32_t PhysicalPosition() override { return CursorRecNo; }
  int32_t SequencePosition() override { return CursorRecNo; }
  // The record count from the file size (records appended elsewhere included).
  int32_t SequenceLength() override { return CursorFile()->StoredRecordCount(); }
  void ApplyPhysicalPosition(int32_t recNo) override { CursorRecNo = recNo; }
  void ApplySequencePosition(int32_t position) override { CursorRecNo = position; }
  bool StepForward() override;
  bool StepBack() override;
  void GoToStart() override { CursorRecNo = 0; }
  void GoToEnd() override;
  // The record as the table file holds it now.
  int32_t ReadCurrentRecord(uint8_t* record) override {
    return CursorRecNo < 1 ? 0 : CursorFile()->FetchPage(CursorRecNo, record);
  }

  int32_t CursorRecNo = 0;  // 0 before the first record, count + 1 after the last
};

}  // namespace dbf
