/*
 * Implements the generic cursor of TDataSet over a storage subclass that it reaches through
 * virtual Internal* hooks and GetRecord. The dataset keeps a ring of record buffers (bufferCount_
 * slots plus one spare at index bufferCount_) holding recordCount_ consecutive records.
 * activeRecord_ marks the current one and currentRecord_ the buffer the subclass cursor sits on.
 * Navigation and editing fill the ring through GetNextRecord, GetPriorRecord and Resync, count in
 * pendingShift_ how far records moved between slots, and report that shift through DataEvent to
 * the data sources and their links. CheckBrowseMode posts or cancels a pending edit before any
 * move.
 */
#include "platform/dataset/data_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dataset/data_link.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {

namespace {

// Re-enables controls when a scope ends.
class ControlsScope {
 public:
  explicit ControlsScope(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  // Runs during unwinding as well, so an exception in Locate or Lookup does not leave the controls
  // disabled.
  ~ControlsScope() { dataSet_.EnableControls(); }
  ControlsScope(const ControlsScope&) = delete;
  ControlsScope& operator=(const ControlsScope&) = delete;

 private:
  TDataSet& dataSet_;
};

}  // namespace

// ------------------------------------------------------------------ TFields

TField* TFields::FindField(const std::string& name) const {
  // Linear search by SameFieldName; the first match wins.
  for (const auto& f : items_)
    if (SameFieldName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError("Field '" + name + "' not found");
  return f;
}

int32_t TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == field) return static_cast<int32_t>(i);
  return -1;
}

// ------------------------------------------------------------------ TDataSet: life

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Each source is told the dataset is gone, and its links recompute Active, so no link keeps
  // using this dataset after it is destroyed.
  std::vector<TDataSource*> sources = dataSources_;
  dataSources_.clear();
  for (TDataSource* source : sources) {
    source->DataSetGone();
    source->UpdateLinksState();
  }
  for (auto& field : fields_.items_) field->dataSet_ = nullptr;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive)
    throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") +
                         "Operation cannot be performed on an inactive dataset");
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive)
    throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") +
                         "Operation cannot be performed on an active dataset");
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  // Clearing modified_ makes every state start with no pending change. deUpdateState reaches every
  // link even with controls disabled, because the source forwards it before its detailsOnly check.
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  // Events raised while the temporary state holds, such as field changes from OnCalcFields, reach
  // only detail links. RestoreState lowers the count without the catch-up notification
  // EnableControls sends.
  ++disableCount_;  // no link hears about temporary states
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disableCount_ > 0) --disableCount_;
}

void TDataSet::Open() {
  if (Active()) return;
  CallEvent(BeforeOpen);
  try {
    OpenCursor();
  } catch (...) {
    // Undo whatever part of the open happened; the error is the caller's.
    state_ = dsInactive;
    DataEvent(deUpdateState);
    FreeBuffers();
    try {
      InternalClose();
    } catch (...) {
    }
    BindFields(false);
    DestroyDefaultFields();
    throw;
  }
  if (!Active()) return;  // the subclass declined to open
  CallEvent(AfterOpen);
  // DoAfterScroll fires only when a first record is positioned.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::OpenCursor() {
  // With no fields defined beforehand, the fields made during the open count as defaults and are
  // destroyed again at close.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // The subclass may leave the cursor closed without throwing; the set then stays inactive.
  if (!IsCursorOpen()) {
    try {
      InternalClose();
    } catch (...) {
    }
    BindFields(false);
    DestroyDefaultFields();
    return;
  }
  int32_t count = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
  // One slot per row of the widest link window, plus a spare that GetNextRecord, GetPriorRecord
  // and Resync fetch into. Example: links asking for 1 and 12 rows give 12 slots and 13 buffers.
  buffers_.assign(static_cast<size_t>(count) + 1, nullptr);
  bufferCount_ = count;
  for (auto& buffer : buffers_) buffer = AllocRecordBuffer();
  tempBuffer_ = AllocRecordBuffer();
  ClearBuffers();
  state_ = dsBrowse;  // quietly: links hear once the first records are in
  InternalFirst();
  GetNextRecords();
  activeRecord_ = 0;
  bof_ = true;
  eof_ = recordCount_ == 0;
  pendingShift_ = 0;
  DataEvent(deUpdateState);
}

void TDataSet::Close() {
  if (!Active()) return;
  std::exception_ptr cancelError;
  bool cancelled = state_ == dsEdit || state_ == dsInsert;
  if (cancelled) {
    // A pending change is discarded, and whatever the subclass locked for it is released.
    try {
      if (state_ == dsInsert) DropInsertedBuffer();
      else UpdateCursorPos();
      InternalCancel();
    } catch (...) {
      cancelError = std::current_exception();
    }
    // The state change is sent even when cancelling failed; that error is raised only after the
    // close completes.
    SetState(dsBrowse);
  }
  try {
    CallEvent(BeforeClose);
  } catch (...) {
    // The set stays open; after a discarded change its buffers need refilling.
    if (cancelled) Resync(0);
    throw;
  }
  SetState(dsInactive);
  FreeBuffers();
  std::exception_ptr closeError;
  try {
    InternalClose();
  } catch (...) {
    closeError = std::current_exception();
  }
  BindFields(false);
  DestroyDefaultFields();
  bof_ = eof_ = true;
  CallEvent(AfterClose);
  // When both cancelling and closing fail, the cancel error is the one raised.
  if (cancelError) std::rethrow_exception(cancelError);
  if (closeError) std::rethrow_exception(closeError);
}

// ------------------------------------------------------------------ buffers

TRecordBuffer TDataSet::AllocRecordBuffer() {
  // Example: a 50-byte record with 9 bytes of calculated fields gets 60 bytes; with max(0, ...)
  // and the added byte a buffer is always at least one byte.
  size_t size = static_cast<size_t>(std::max(0, GetRecordSize()) + calcFieldsSize_) + 1;
  // The dataset owns every buffer; the raw pointer stays valid until FreeRecordBuffer or
  // destruction.
  ownedBuffers_.push_back(std::make_unique<uint8_t[]>(size));
  return ownedBuffers_.back().get();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  auto it = std::find_if(ownedBuffers_.begin(), ownedBuffers_.end(),
                         [&](const std::unique_ptr<uint8_t[]>& p) { return p.get() == buffer; });
  // A pointer not found among the owned buffers is only reset to nullptr.
  if (it != ownedBuffers_.end()) ownedBuffers_.erase(it);
  buffer = nullptr;
}

void TDataSet::FreeBuffers() {
  for (auto& buffer : buffers_)
    if (buffer) FreeRecordBuffer(buffer);
  buffers_.clear();
  if (tempBuffer_) FreeRecordBuffer(tempBuffer_);
  tempBuffer_ = nullptr;
  calcBuffer_ = nullptr;
  bufferCount_ = 0;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  pendingShift_ = 0;
}

void TDataSet::ClearBuffers() {
  // Empties the window but keeps its buffers, ready for a refill from a new position.
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  pendingShift_ = 0;
  bof_ = eof_ = true;
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  // Null while inactive or empty, so no field reads a record that is not there.
  if (state_ == dsInactive || recordCount_ == 0 || buffers_.empty()) return nullptr;
  return buffers_[activeRecord_];
}

void TDataSet::SetActiveRecordIndex(int32_t index) {
  // Row 0 of an empty window is accepted and changes nothing.
  if (recordCount_ == 0 && index == 0) return;
  if (index < 0 || index >= recordCount_)
    throw EDatabaseError("Record index out of range");
  activeRecord_ = index;
}

void TDataSet::SetBufListSize(int32_t count) {
  count = std::max(1, count);
  if (count == bufferCount_) return;
  if (count > bufferCount_) {
    for (int32_t i = bufferCount_; i < count; ++i) buffers_.push_back(AllocRecordBuffer());
  } else {
    // Shrinking keeps the active record by dropping enough leading records to put it in the new
    // last slot. Example: 10 slots, 10 records, active 8, shrink to 5: drop 4, pendingShift_ grows
    // by 4, active becomes 4 and the count is cut to 5.
    int32_t drop = std::max(0, activeRecord_ - (count - 1));
    if (drop > 0) {
      std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
      recordCount_ -= drop;
      activeRecord_ -= drop;
      pendingShift_ += drop;
    }
    recordCount_ = std::min(recordCount_, count);
    // Buffers from index count+1 on are freed; count+1 remain, the last as spare.
    for (size_t i = static_cast<size_t>(count) + 1; i < buffers_.size(); ++i)
      FreeRecordBuffer(buffers_[i]);
    buffers_.resize(static_cast<size_t>(count) + 1);
    // Buffer indices no longer match the subclass cursor's position.
    CursorPosChanged();
  }
  bufferCount_ = count;
}

void TDataSet::UpdateBufferCount() {
  if (!Active() || buffers_.empty()) return;
  int32_t count = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
  if (count == bufferCount_) return;
  int32_t old = bufferCount_;
  SetBufListSize(count);
  // After growth the new slots are filled with the records after the window, then with those
  // before it if the end was reached.
  if (count > old && state_ == dsBrowse && recordCount_ > 0) {
    GetNextRecords();
    GetPriorRecords();
  }
  int32_t shift = pendingShift_;
  pendingShift_ = 0;
  // Links move their windows by the pending shift to follow records that changed slots.
  DataEvent(deDataSetChange, nullptr, shift);
}

void TDataSet::SetCurrentRecord(int32_t index) {
  // The subclass cursor moves only when it is on another buffer; currentRecord_ caches its
  // position.
  if (currentRecord_ != index) {
    InternalSetToRecord(buffers_[index]);
    currentRecord_ = index;
  }
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  // The cursor goes to the last buffered record so that gmNext fetches the one after it; the new
  // record lands in the first free slot, or in the spare when the window is full.
  if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
  TGetResult result = GetRecord(buffers_[recordCount_], gmNext, true);
  if (result != grOK) {
    // A failed fetch may have moved the subclass cursor.
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    recordCount_ = 1;
    activeRecord_ = 0;
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // Window full: the first record falls out, everything moves one slot down.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
    activeRecord_ = std::max(0, activeRecord_ - 1);
    // Each slot move is counted so links can move their windows with the records.
    ++pendingShift_;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // The cursor goes to the first buffered record, and the fetched record is rotated from slot
  // recordCount_ to slot 0. Example: A B C in a 3-slot window plus a prior Z gives Z A B, with C
  // moved into the spare.
  if (recordCount_ > 0) SetCurrentRecord(0);
  TGetResult result = GetRecord(buffers_[recordCount_], gmPrior, true);
  if (result != grOK) {
    CursorPosChanged();
    return false;
  }
  bool hadRecords = recordCount_ > 0;
  std::rotate(buffers_.begin(), buffers_.begin() + recordCount_,
              buffers_.begin() + recordCount_ + 1);
  if (recordCount_ < bufferCount_) ++recordCount_;  // else the last record falls out
  // The active index still points at the same record, unless that record fell out at the bottom,
  // when it moves to the new last slot.
  activeRecord_ = hadRecords ? std::min(activeRecord_ + 1, recordCount_ - 1) : 0;
  // A negative shift: records moved one slot away from index 0.
  --pendingShift_;
  currentRecord_ = 0;
  return true;
}

int32_t TDataSet::GetNextRecords() {
  int32_t count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::DropInsertedBuffer() {
  if (recordCount_ == 0) return;
  // The inserted slot is rotated to the end of the filled range, moving the records after it up
  // one slot.
  std::rotate(buffers_.begin() + activeRecord_, buffers_.begin() + activeRecord_ + 1,
              buffers_.begin() + recordCount_);
  --recordCount_;
  if (activeRecord_ >= recordCount_) activeRecord_ = std::max(0, recordCount_ - 1);
  CursorPosChanged();
  // The neighbour of the discarded record is where the following Resync starts.
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();
  // The record is fetched into the spare, so a failed fetch leaves the window as it was.
  TRecordBuffer spare = buffers_[bufferCount_];
  TGetResult result = GetRecord(spare, gmCurrent, false);
  if (result != grOK) {
    // Without rmExact a vanished record, such as a deleted one, is replaced by the record after
    // it, else the one before.
    if (mode & rmExact) throw EDatabaseError("Record not found");
    result = GetRecord(spare, gmNext, false);
    if (result != grOK) result = GetRecord(spare, gmPrior, false);
  }
  if (result != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The active record keeps its row unless rmCenter asks for the middle. Example: with 7 slots
  // rmCenter keeps 3 records above it; without it, an active record in row 4 gets 4 records above
  // it when they exist.
  int32_t keep = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
  // The found record goes to slot 0 and the old slot 0 becomes the spare.
  std::swap(buffers_[0], buffers_[bufferCount_]);
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  while (activeRecord_ < keep && GetPriorRecord()) {
  }
  // The rest is filled below, then above again when the end was close.
  GetNextRecords();
  GetPriorRecords();
  // The window is rebuilt, not shifted, so links keep their first row and only clamp it.
  pendingShift_ = 0;
  // Repositioned: a later Next or Prior must move again.
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
}

// ------------------------------------------------------------------ navigation

void TDataSet::First() {
  // A pending edit is posted or cancelled before the set moves.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    // Links hear about the partly filled window before the error leaves.
    bof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  activeRecord_ = 0;
  bof_ = true;
  eof_ = recordCount_ == 0;
  pendingShift_ = 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // Fetches backwards from the end, so the last record ends up in the last filled slot.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  activeRecord_ = std::max(0, recordCount_ - 1);
  eof_ = true;
  bof_ = recordCount_ == 0;
  pendingShift_ = 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  // A move toward a side already reached does nothing and returns 0; any other move clears both
  // flags first.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    DoBeforeScroll();
    bof_ = eof_ = false;
    pendingShift_ = 0;
    try {
      while (distance > 0) {
        // Within the window only the index moves; at its edge a record is fetched, which may
        // rotate the ring.
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else if (GetNextRecord()) {
          activeRecord_ = recordCount_ - 1;
        } else {
          // Example: MoveBy(3) with two records left stops after 2 with Eof set and returns 2.
          eof_ = true;
          break;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else if (GetPriorRecord()) {
          activeRecord_ = 0;
        } else {
          bof_ = true;
          break;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      pendingShift_ = 0;
      DataEvent(deDataSetChange);
      throw;
    }
    int32_t shift = pendingShift_;
    pendingShift_ = 0;
    // The whole move is sent as one scroll event carrying the summed shift, so each link moves its
    // window once.
    DataEvent(deDataSetScroll, nullptr, shift);
    DoAfterScroll();
  }
  return moved;
}

// ------------------------------------------------------------------ editing

void TDataSet::RaiseCannotModify() { throw EDatabaseError("Cannot modify a read-only dataset"); }

void TDataSet::Append() {
  CheckBrowseMode();
  if (!CanModify()) RaiseCannotModify();
  CallEvent(BeforeInsert);
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  // The last records, leaving the window's last slot for the new one.
  while (recordCount_ < bufferCount_ - 1 && GetPriorRecord()) {
  }
  // Example: with 5 slots the last 4 records are loaded and the new record takes slot 4; with 1
  // slot it takes slot 0 alone.
  activeRecord_ = recordCount_;
  ++recordCount_;
  TRecordBuffer buffer = buffers_[activeRecord_];
  CursorPosChanged();
  try {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // An inserted buffer is not at bfCurrent, so GetBookmark gives an empty bookmark for it.
    SetBookmarkFlag(buffer, bfInserted);
    bof_ = eof_ = false;
    SetState(dsInsert);
    modified_ = false;
    // OnNewRecord may set field values, which marks the record modified through deFieldChange.
    CallEvent(OnNewRecord);
  } catch (...) {
    // A failure while preparing the new record removes its slot, cancels, and reloads the window
    // around a neighbour before rethrowing.
    DropInsertedBuffer();
    try {
      InternalCancel();
    } catch (...) {
    }
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  pendingShift_ = 0;
  DataEvent(deDataSetChange);
  CallEvent(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  // Editing an empty set appends instead.
  if (recordCount_ == 0) {
    Append();
    return;
  }
  if (!CanModify()) RaiseCannotModify();
  CallEvent(BeforeEdit);
  // The subclass cursor must be on the active record before InternalEdit.
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  CallEvent(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    throw EDatabaseError("Dataset not in edit or insert mode");
  // Links write the text they hold into their fields.
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  // Controls first write typed text, which can mark the record modified.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  CallEvent(BeforePost);
  // Only an edited record has a stored position to return to; a failure in InternalPost leaves the
  // state as it was.
  if (state_ == dsEdit) UpdateCursorPos();
  InternalPost();  // a failure leaves the set in edit or insert
  SetState(dsBrowse);
  // The posted record is read back and shown in its place.
  Resync(0);
  CallEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  CallEvent(BeforeCancel);
  std::exception_ptr error;
  try {
    if (state_ == dsInsert) DropInsertedBuffer();
    else UpdateCursorPos();
    InternalCancel();
  } catch (...) {
    error = std::current_exception();
  }
  // The set returns to browse and is reloaded even when cancelling failed; the error then skips
  // AfterCancel.
  SetState(dsBrowse);
  Resync(0);
  if (error) std::rethrow_exception(error);
  CallEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    // Deleting an unposted new record only discards it.
    Cancel();
    return;
  }
  if (recordCount_ == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  if (state_ == dsEdit) {
    // The record goes away with its pending change. No resync here: it could move the
    // set to a neighbour, which would then be deleted instead.
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
  }
  if (!CanModify()) RaiseCannotModify();
  DataEvent(deCheckBrowseMode);
  CallEvent(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  try {
    InternalDelete();
  } catch (...) {
    if (state_ != dsBrowse) SetState(dsBrowse);
    throw;
  }
  SetState(dsBrowse);
  // The deleted record is gone, so Resync settles on the record after it or, at the end, the one
  // before.
  Resync(0);
  CallEvent(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  // Re-reads the window around the current record after the subclass has refreshed.
  Resync(0);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Links first finish their editing; a pending change is then posted if anything was modified,
  // else dropped.
  DataEvent(deCheckBrowseMode);
  if (state_ == dsEdit || state_ == dsInsert) {
    UpdateRecord();
    if (modified_) Post();
    else Cancel();
  }
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {
  // Default hooks raise for subclasses that do not provide them.
  throw EDatabaseError("Adding records directly is not supported by this dataset");
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  throw EDatabaseError("Field '" + (field ? field->FieldName() : std::string()) +
                       "' has no blob stream in this dataset");
}

// ------------------------------------------------------------------ bookmarks

TBookmark TDataSet::GetBookmark() {
  TRecordBuffer buffer = ActiveBuffer();
  // A record not at bfCurrent, such as one being inserted, has no bookmark.
  if (!buffer || bookmarkSize_ <= 0 || GetBookmarkFlag(buffer) != bfCurrent) return TBookmark();
  std::vector<uint8_t> bytes(static_cast<size_t>(bookmarkSize_));
  GetBookmarkData(buffer, bytes.data());
  return TBookmark(std::move(bytes));
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.IsEmpty()) return;
  if (static_cast<int32_t>(bookmark.Size()) != bookmarkSize_)
    throw EDatabaseError("Invalid bookmark");
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.Data());
  // The bookmarked record is shown in the middle of the window.
  Resync(rmCenter);
  DoAfterScroll();
}

int32_t TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after any other, and two empty ones are equal. Bytes compare as memcmp
  // and a shorter prefix comes first: {1,2} before {1,2,0}.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty() ? 0 : (a.IsEmpty() ? 1 : -1);
  size_t n = std::min(a.Size(), b.Size());
  int r = std::memcmp(a.Data(), b.Data(), n);
  if (r != 0) return r < 0 ? -1 : 1;
  return a.Size() == b.Size() ? 0 : (a.Size() < b.Size() ? -1 : 1);
}

// ------------------------------------------------------------------ controls and events

void TDataSet::DisableControls() {
  // The state at the outermost disable is remembered for EnableControls.
  if (disableCount_ == 0) disableState_ = state_;
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  // Only the last EnableControls notifies: first a state change made meanwhile, then a full
  // reload, since the controls missed the events in between.
  if (disableState_ != state_) DataEvent(deUpdateState);
  if (Active()) DataEvent(deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int32_t shift) {
  // A change of a stored field while editing marks the record modified and refreshes calculated
  // fields.
  if (event == deFieldChange && field && field->FieldKind() == fkData &&
      (state_ == dsEdit || state_ == dsInsert)) {
    modified_ = true;
    if (autoCalcFields_ && calcFieldsSize_ > 0) GetCalcFields(ActiveBuffer());
  }
  // While controls are disabled only detail links get the event.
  NotifySources(event, field, shift, disableCount_ > 0);
}

void TDataSet::NotifySources(TDataEvent event, TField* field, int32_t shift, bool detailsOnly) {
  // A handler may remove sources, so a copy is walked and each is checked against the live list.
  std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
      source->DataEvent(event, field, shift, detailsOnly);
}

void TDataSet::AddDataSource(TDataSource* source) {
  if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
    dataSources_.push_back(source);
  // A new source brings links whose windows may change the buffer count.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                     dataSources_.end());
  UpdateBufferCount();
}

// ------------------------------------------------------------------ fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!buffer || calcFieldsSize_ == 0) return;
  // calcBuffer_ is restored on both paths, so a nested call leaves the outer buffer in place.
  TRecordBuffer savedCalc = calcBuffer_;
  TempStateScope scope(*this, dsCalcFields);
  calcBuffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    calcBuffer_ = savedCalc;
    throw;
  }
  calcBuffer_ = savedCalc;
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // Only a non-native date read is converted; every other call goes straight to the native
  // overload.
  if (nativeFormat || field->DataType() != ftDate) return GetFieldData(field, buffer);
  int32_t day = 0;
  bool has = GetFieldData(field, buffer ? &day : nullptr);
  if (has && buffer) {
    // The stored day number becomes a date-time by subtracting DateDelta: a day of DateDelta + 3
    // reads as 3.0.
    double value = static_cast<double>(day) - DateDelta;
    std::memcpy(buffer, &value, sizeof value);
  }
  return has;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  // A null buffer goes unchanged to the native overload.
  if (nativeFormat || field->DataType() != ftDate || !buffer) {
    SetFieldData(field, buffer);
    return;
  }
  double value;
  std::memcpy(&value, buffer, sizeof value);
  // The time of day is dropped, and the epsilon keeps a value just under a whole day from rounding
  // down: 40223.9999999999 and 40224.75 both store day 40224 + DateDelta.
  int32_t day = static_cast<int32_t>(std::floor(value + 1e-9)) + DateDelta;
  SetFieldData(field, &day);
}

TField* TDataSet::FieldByName(const std::string& name) {
  TField* field = fields_.FindField(name);
  if (!field) throw EDatabaseError("Field '" + name + "' not found", MessageFileName());
  return field;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) {
  std::vector<TField*> list;
  size_t pos = 0;
  // Names are split at ';', trimmed, and empty ones skipped: "KOD; NEV;;" gives KOD and NEV, and
  // an unknown name raises.
  while (pos <= names.size()) {
    size_t next = names.find(';', pos);
    std::string name = TrimBlanks(names.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (!name.empty()) list.push_back(FieldByName(name));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return list;
}

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  if (!field) throw EDatabaseError("No field to add");
  // Unnamed fields may repeat; named ones must be unique.
  if (!field->FieldName().empty() && FindField(field->FieldName()))
    throw EDatabaseError("Duplicate field name '" + field->FieldName() + "'");
  field->dataSet_ = this;
  fields_.items_.push_back(std::move(field));
  return fields_.items_.back().get();
}

TStringField* TDataSet::AddStringField(const std::string& name, int32_t size, TFieldKind kind) {
  auto field = std::make_unique<TStringField>(size);
  TStringField* raw = field.get();
  raw->SetFieldName(name);
  raw->SetFieldKind(kind);
  AddField(std::move(field));
  // The returned pointer is owned by the dataset.
  return raw;
}

void TDataSet::RemoveField(TField* field) {
  CheckInactive();
  auto& items = fields_.items_;
  // The removed field object is destroyed.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const std::unique_ptr<TField>& f) { return f.get() == field; }),
              items.end());
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    std::unique_ptr<TField> field = CreateFieldOfType(def.DataType, def.Size);
    // Types that CreateFieldOfType does not handle get no field.
    if (!field) continue;
    field->fieldName_ = def.Name;
    field->required_ = def.Required;
    // Marked as default so that DestroyDefaultFields removes it at close, while fields added by
    // the caller remain.
    field->defaultField_ = true;
    field->dataSet_ = this;
    fields_.items_.push_back(std::move(field));
  }
}

void TDataSet::DestroyDefaultFields() {
  auto& items = fields_.items_;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const std::unique_ptr<TField>& f) { return f->defaultField_; }),
              items.end());
  defaultFields_ = false;
}

void TDataSet::BindFields(bool binding) {
  // Calculated fields are laid out afresh on each bind, one after another in the calculated area.
  calcFieldsSize_ = 0;
  for (auto& field : fields_.items_) {
    if (!binding) {
      field->fieldNo_ = 0;
      continue;
    }
    if (field->fieldKind_ == fkCalculated) {
      field->fieldNo_ = -1;
      field->offset_ = calcFieldsSize_;
      // Each takes its data size plus one byte. Example: calculated fields of 4 and 8 bytes get
      // offsets 0 and 5 and a total of 14.
      calcFieldsSize_ += 1 + field->DataSize();
      continue;
    }
    TFieldDef* def = fieldDefs_.Find(field->fieldName_);
    if (!def) throw EDatabaseError("Field '" + field->fieldName_ + "' not found", MessageFileName());
    // A data field must match a stored definition by name, with a field number of at least 1.
    if (def->FieldNo < 1)
      throw EDatabaseError("Field '" + field->fieldName_ + "' has no stored field number");
    field->fieldNo_ = def->FieldNo;
    field->SetBoundSize(def->Size);
    field->SetBoundDecimals(def->Precision);
  }
}

// ------------------------------------------------------------------ searching

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& values,
                             TLocateOptions options) {
  // Several key fields need an array with one value each; a single field takes a plain value, or
  // the first item of an array.
  if (fields.size() > 1 && values.Count() != fields.size())
    throw EDatabaseError("Locate needs one value per key field");
  for (size_t i = 0; i < fields.size(); ++i) {
    const Variant& wanted = fields.size() == 1 && !values.IsArray() ? values : values[i];
    TField* field = fields[i];
    // A null wanted value matches only a null field.
    if (wanted.IsNull()) {
      if (!field->IsNull()) return false;
      continue;
    }
    // Strings compare as text, lowercased on request; with loPartialKey a field only has to start
    // with the wanted text, so 'Kov' matches 'Kovacs'.
    if (wanted.GetKind() == Value::Kind::String) {
      std::string have = field->AsString();
      std::string want = wanted.AsString();
      if (options & loCaseInsensitive) {
        have = Utf8LowerCase(have);
        want = Utf8LowerCase(want);
      }
      if (options & loPartialKey) {
        if (have.compare(0, want.size(), want) != 0) return false;
      } else if (have != want) {
        return false;
      }
      continue;
    }
    // Other kinds need a non-null field and exact equality as boolean, date-time or float.
    if (field->IsNull()) return false;
    if (wanted.GetKind() == Value::Kind::Bool) {
      if (field->AsBoolean() != wanted.AsBoolean()) return false;
    } else if (wanted.GetKind() == Value::Kind::DateTime) {
      if (field->AsDateTime() != wanted.AsDateTime()) return false;
    } else if (field->AsFloat() != wanted.AsFloat()) {
      return false;
    }
  }
  return true;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  TBookmark saved = GetBookmark();
  // Controls are disabled during the scan so they do not follow each record, and they get one
  // reload when the scope ends.
  ControlsScope controls(*this);
  First();
  while (!Eof()) {
    // On a match the set stays on that record.
    if (RecordMatches(fields, keyValues, options)) return true;
    Next();
  }
  // Without a match the set returns to where it was; with an empty bookmark it stays at the end.
  GotoBookmark(saved);
  return false;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  std::vector<TField*> results = GetFieldList(resultFields);
  TBookmark saved = GetBookmark();
  ControlsScope controls(*this);
  Variant result;
  First();
  while (!Eof()) {
    // Lookup always matches exactly and case-sensitively.
    if (RecordMatches(fields, keyValues, 0)) {
      if (results.size() == 1) {
        result = results[0]->Value();
      } else {
        std::vector<Variant> values;
        for (TField* f : results) values.push_back(f->Value());
        // Several result fields come back as an array in the order they were named.
        result = Variant(std::move(values));
      }
      break;
    }
    Next();
  }
  // Lookup always returns to the saved record; with no match the result is a default Variant.
  GotoBookmark(saved);
  return result;
}

}  // namespace platform
