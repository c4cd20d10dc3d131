// Small routines the invoice forms share.
#pragma once

#include <string>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/field.h"

namespace app {

// Writes text into a text field cut to the length its component declares: the invoice's
// components declare their texts at the stored lengths, so this is what the file can hold.
// Lengths are bytes, as everywhere in the tables; a UTF-8 sequence is never split.
void SetDeclaredText(platform::TField& field, std::string text);

// Whether text is a date in the short date format (an empty text is none).
bool IsInvoiceDate(const std::string& text);

// A lock the workstations sharing the tables agree on, held on one table file by one handle:
// the byte of the highest record number the lock protocol names, which no real record
// reaches. It lies inside the range of the whole-table lock, so while it is held no other
// handle can empty the table either; the holder's own handle still can.
class TTableMark {
 public:
  // Tries to take the mark on table's file, without waiting when timeoutMs is 0, else
  // retrying for that long. REQUIRES: table active.
  TTableMark(dbf::TDbfTable& table, int timeoutMs);
  ~TTableMark();  // releases it when held
  TTableMark(const TTableMark&) = delete;
  TTableMark& operator=(const TTableMark&) = delete;

  bool Held() const { return held_; }

 private:
  dbf::TDbfTable& table_;
  bool held_ = false;
};

}  // namespace app
