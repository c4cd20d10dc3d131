/*
 * Keeps two layers of observers in step with a dataset. A TDataSource registers with one TDataSet
 * and holds a list of TDataLink pointers, and each link registers with one source. The dataset
 * calls TDataSource::DataEvent, which passes each event to the links' DataEvent; that turns it
 * into calls of the virtual handlers and keeps the link's row window (firstRecord_, bufferCount_)
 * lined up with the dataset's buffer ring through the shift each event carries. Neither side owns
 * the other, and each destructor unhooks itself so no pointer to it is left behind. TFieldDataLink
 * narrows a link to one named field and a Modified flag.
 */
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/data_set.h"

namespace platform {

// ------------------------------------------------------------------ TDataSource

TDataSource::~TDataSource() {
  // Detaching from the dataset first lets it shrink its buffer ring before the links go.
  SetDataSet(nullptr);
  // The list is emptied before SourceGone, so the links, which then have no source, never call
  // RemoveLink on a list that is being walked.
  std::vector<TDataLink*> links = links_;
  links_.clear();
  for (TDataLink* link : links) link->SourceGone();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  // Links re-evaluate Active: a link with no dataset or a closed one goes inactive.
  UpdateLinksState();
}

TDataSetState TDataSource::State() const { return dataSet_ ? dataSet_->State() : dsInactive; }

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateLinksState();
}

void TDataSource::Edit() {
  if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateLinksState() {
  // A link's handler may detach links, so a copy is walked and each link is checked against the
  // live list before it is called.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->UpdateState();
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int32_t shift, bool detailsOnly) {
  // State changes pass even when the source is disabled, because Enabled itself feeds each link's
  // Active flag.
  if (event == deUpdateState) {
    UpdateLinksState();
    return;
  }
  if (!enabled_) return;
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    // While the dataset's controls are disabled, only links driving a detail dataset hear the
    // event, and OnDataChange is held back as well.
    if (detailsOnly && !link->DetailDataSet()) continue;
    if (std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataEvent(event, field, shift);
  }
  if (detailsOnly) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only a field change names its field; the other events pass nullptr for the whole record.
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
      break;
    default:
      break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
  // The new link's BufferCount may widen the dataset's buffer ring.
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->UpdateBufferCount();
}

// ------------------------------------------------------------------ TDataLink

TDataLink::~TDataLink() {
  if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

int32_t TDataLink::ActiveRecord() const {
  TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return 0;
  // Example: with the dataset's active record in buffer 5 and this window starting at buffer 3,
  // the link sees row 2.
  return dataSet->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int32_t value) {
  TDataSet* dataSet = DataSet();
  // Rows outside the filled buffers are refused by the dataset's SetActiveRecordIndex.
  if (active_ && dataSet) dataSet->SetActiveRecordIndex(value + firstRecord_);
}

void TDataLink::SetBufferCount(int32_t value) {
  value = std::max(1, value);
  if (value == bufferCount_) return;
  bufferCount_ = value;
  // The dataset sizes its ring to the widest window of all links and sends deDataSetChange;
  // UpdateRange then keeps this window around the active record.
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  UpdateRange();
}

int32_t TDataLink::RecordCount() const {
  TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return 0;
  // Example: a 10-row window starting at buffer 2 of a dataset holding 7 records has 5 filled
  // rows; a window starting past the end reports 0.
  return std::max(0, std::min(bufferCount_, dataSet->recordCount_ - firstRecord_));
}

void TDataLink::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  if (updating_) return;
  updating_ = true;
  // Reset clears updating_ even when UpdateData throws. While the flag is set, field-change events
  // are not echoed back through RecordChanged.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  UpdateData();
}

void TDataLink::UpdateState() {
  TDataSet* dataSet = DataSet();
  bool nowActive = dataSource_ && dataSource_->Enabled() && dataSet && dataSet->Active();
  if (nowActive != active_) {
    active_ = nowActive;
    // A link that turns active or inactive restarts its window at buffer 0.
    firstRecord_ = 0;
    if (active_) UpdateRange();
    ActiveChanged();
  }
  bool nowEditing = active_ && !readOnly_ && dataSet &&
                    (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
  if (nowEditing != editing_) {
    editing_ = nowEditing;
    EditingChanged();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* dataSet = DataSet();
  if (!active_ || !dataSet) return;
  int32_t active = dataSet->activeRecord_;
  int32_t count = dataSet->recordCount_;
  if (count == 0) {
    firstRecord_ = 0;
    return;
  }
  // Slides the window just far enough to hold the active record, then pulls it back so it does not
  // run past the last filled buffer. Example: window 3, first 0, active 5, 6 records: first
  // becomes 5 - 2 = 3, and 3 is within 6 - 3.
  if (active > firstRecord_ + bufferCount_ - 1) firstRecord_ = active - (bufferCount_ - 1);
  if (active < firstRecord_) firstRecord_ = active;
  if (firstRecord_ > count - bufferCount_) firstRecord_ = std::max(0, count - bufferCount_);
  if (firstRecord_ < 0) firstRecord_ = 0;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int32_t shift) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? field : nullptr);
      break;
    case deDataSetChange:
      // shift counts the slots the dataset's records moved toward index 0, so the row that was at
      // firstRecord_ now sits shift lower.
      firstRecord_ -= shift;
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll: {
      int32_t oldFirst = firstRecord_ - shift;  // where the old first row sits now
      firstRecord_ = oldFirst;
      UpdateRange();
      // Example: a 3-row window at 0 with the active record in the last slot; one Next rotates the
      // ring (shift 1), oldFirst is -1, UpdateRange moves first back to 0, and the link scrolls by
      // 1.
      DataSetScrolled(firstRecord_ - oldFirst);
      break;
    }
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  // FieldByName raises when the open dataset has no such field; an inactive link or an empty name
  // binds nothing.
  if (Active() && !fieldName_.empty()) field = DataSet()->FieldByName(fieldName_);
  if (field != field_) {
    field_ = field;
    // A new binding drops any typed text meant for the old field.
    modified_ = false;
    if (OnDataChange) OnDataChange();
  }
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A whole-record change (nullptr) or a change of this field reloads the control; changes of
  // other fields are ignored.
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange();
    modified_ = false;
  }
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // Modified is cleared even without a bound field; if OnUpdateData throws, it stays set.
  if (field_ && OnUpdateData) OnUpdateData();
  modified_ = false;
}

}  // namespace platform
