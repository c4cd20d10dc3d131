// TDataSet: the abstract dataset. It keeps the state (browse, edit, insert, ...), a ring of
// record buffers sized to the largest BufferCount of the attached data links plus a
// temporary buffer, the field objects and definitions, bookmarks, calculated fields, the
// stored filter settings and the before/after events, and it drives the hooks a subclass
// (the table engine's TDbfTable, the tests' TMemoryDataSet) overrides.
//
// Contract for subclasses:
//  - InternalOpen fills FieldDefs (InternalInitFieldDefs), calls CreateFields() when
//    DefaultFields(), then BindFields(true); it leaves the cursor before the first record.
//    InternalClose calls BindFields(false) and releases what InternalOpen took.
//  - GetRecord(buffer, mode, doCheck) fetches into the buffer, sets its bookmark data and
//    flag bfCurrent, and calls GetCalcFields(buffer) on success.
//  - GetFieldData / SetFieldData: fields numbered from 1 are stored fields; a field number
//    below 1 (calculated, -1) lives in the calc area at Offset() of CalcBuffer() while
//    calculating, else of ActiveBuffer(). After a store, unless the state is dsCalcFields,
//    dsFilter or dsNewValue, call DataEvent(deFieldChange, field).
//  - InternalPost in insert state stores the new record and leaves the cursor on it;
//    InternalCancel releases whatever InternalEdit took (record locks).
//  - A subclass destructor calls Close(): the hooks are gone once ~TDataSet runs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_types.h"
#include "platform/dataset/stream.h"
#include "platform/dataset/value.h"

namespace platform {

class TDataSource;
class TDataLink;

using TRecordBuffer = uint8_t*;

// A position a dataset can return to: BookmarkSize() bytes (the engine's: a 4-byte record
// number). Empty when there was no current record.
class TBookmark {
 public:
  TBookmark() = default;
  explicit TBookmark(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool IsEmpty() const { return bytes_.empty(); }
  const uint8_t* Data() const { return bytes_.data(); }
  uint8_t* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  bool operator==(const TBookmark& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The field objects of a dataset, in order; owned by it.
class TFields {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TField* operator[](int32_t i) const { return items_.at(i).get(); }
  TField* FindField(const std::string& name) const;   // no case; nullptr when absent
  TField* FieldByName(const std::string& name) const; // raises "Field 'X' not found"
  int32_t IndexOf(const TField* field) const;

  class Iterator {
   public:
    explicit Iterator(const std::unique_ptr<TField>* p) : p_(p) {}
    TField* operator*() const { return p_->get(); }
    Iterator& operator++() { ++p_; return *this; }
    bool operator!=(const Iterator& o) const { return p_ != o.p_; }
   private:
    const std::unique_ptr<TField>* p_;
  };
  Iterator begin() const { return Iterator(items_.data()); }
  Iterator end() const { return Iterator(items_.data() + items_.size()); }

 private:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> items_;
};

class TDataSet {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // The file an error about this dataset names for the user (a table's file); "" for none.
  virtual std::string MessageFileName() const { return {}; }

  // ---- opening and closing
  // Open of an open set does nothing; a failing open closes again and rethrows.
  void Open();
  // Discards a pending edit or insert (InternalCancel), then BeforeClose, inactive,
  // buffers freed, InternalClose, AfterClose.
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value) { value ? Open() : Close(); }

  // ---- navigation (each first brings a pending edit or insert back to browse mode)
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int32_t MoveBy(int32_t distance);   // returns the records actually moved
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return recordCount_ == 0 && state_ != dsInsert; }
  int32_t RecordCount() { CheckActive(); return GetRecordCount(); }
  int32_t RecNo() { return Active() ? GetRecNo() : -1; }
  virtual void SetRecNo(int32_t value) { (void)value; }

  // ---- editing
  void Append();
  void Insert() { Append(); }         // new records always go to the end
  void Edit();                        // on an empty set: Append
  void Post();                        // a failing post leaves the set in edit or insert
  void Cancel();
  void Delete();                      // while inserting: Cancel
  void Refresh();
  void CheckBrowseMode();             // posts when modified, else cancels
  void UpdateRecord();                // links write what the user typed (deUpdateRecord)
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // ---- searching (the default walks the records from the first; subclasses do better)
  // keyFields "A;B"; keyValues a scalar or an array with one value per field.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  // The result fields of the first matching record (an array for several), else null.
  // The current record does not change.
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // ---- bookmarks
  TBookmark GetBookmark();            // empty for an empty set or a non-current buffer
  void GotoBookmark(const TBookmark& bookmark);  // empty: nothing; a vanished record: a neighbour
  // <0, 0, >0 by position; the default compares bytes; an empty bookmark sorts last.
  virtual int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int32_t BookmarkSize() const { return bookmarkSize_; }

  // ---- controls
  void DisableControls();             // nests; while above 0 no event reaches the links
  void EnableControls();              // reaching 0 sends one data-set change
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // ---- fields
  TFields& Fields() { return fields_; }
  int32_t FieldCount() const { return fields_.Count(); }
  TField* FieldByName(const std::string& name);  // raises "Field 'X' not found" naming MessageFileName()
  TField* FindField(const std::string& name) { return fields_.FindField(name); }
  // The fields named in "A;B" (raises for a missing one).
  std::vector<TField*> GetFieldList(const std::string& names);
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  // Adds a persistent field object (before Open); returns it.
  TField* AddField(std::unique_ptr<TField> field);
  template <class F>
  F* AddField(const std::string& name, TFieldKind kind = fkData) {
    auto field = std::make_unique<F>();
    F* raw = field.get();
    raw->SetFieldName(name);
    raw->SetFieldKind(kind);
    AddField(std::move(field));
    return raw;
  }
  TStringField* AddStringField(const std::string& name, int32_t size, TFieldKind kind = fkData);
  // Removes a persistent field object (dataset inactive).
  void RemoveField(TField* field);
  // Blob content of a field of the current record; the stream is released by the caller.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

  // ---- filter settings (stored here; the setters are virtual so the engine compiles)
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  virtual void SetFilterText(const std::string& text) { filterText_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }

  // ---- field data (called by TField; see field.h for the buffer forms)
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // The decimal digits a number field is stored as in the current record ("-12.50", blanks
  // trimmed; "" when blank), so that an exact figure need not pass through a double. False
  // when the dataset keeps no such text for the field (the default: binary values only).
  virtual bool GetFieldDigits(TField* field, std::string& digits) {
    (void)field;
    (void)digits;
    return false;
  }

  // Writes a number field from decimal digits ("-12.5") as they are, where the dataset keeps
  // the field as decimal text; false when it does not, or the digits need more places than
  // the field has (the caller then writes the value as a double, which says why not).
  virtual bool SetFieldDigits(TField* field, const std::string& digits) {
    (void)field;
    (void)digits;
    return false;
  }

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TFilterRecordEvent OnFilterRecord;

  // The data sources attached to this dataset (managed by TDataSource).
  const std::vector<TDataSource*>& DataSources() const { return dataSources_; }

 protected:
  // ---- hooks
  virtual TRecordBuffer AllocRecordBuffer();        // default: GetRecordSize + calc area
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual int32_t GetRecordSize() { return 0; }
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;                 // cursor before the first record
  virtual void InternalLast() = 0;                  // cursor after the last record
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual bool IsCursorOpen() = 0;
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() {}
  virtual bool GetCanModify() { return true; }
  // Raises why the dataset cannot be modified (CanModify is false).
  virtual void RaiseCannotModify();
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);  // default raises
  virtual bool FindRecord(bool restart, bool goForward) { (void)restart; (void)goForward; return false; }

  // ---- services
  TRecordBuffer ActiveBuffer() const;               // nullptr when inactive or empty
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  TRecordBuffer TempBuffer() const { return tempBuffer_; }
  int32_t CalcFieldsSize() const { return calcFieldsSize_; }
  void SetBookmarkSize(int32_t size) { bookmarkSize_ = size; }
  int32_t BufferCount() const { return bufferCount_; }
  int32_t ActiveRecord() const { return activeRecord_; }
  TDataSetState SetTempState(TDataSetState value); // returns the state to restore
  void RestoreState(TDataSetState value);
  // Switches the state for a scope (filter tests, calculations) and restores it.
  class TempStateScope {
   public:
    TempStateScope(TDataSet& dataSet, TDataSetState state)
        : dataSet_(dataSet), saved_(dataSet.SetTempState(state)) {}
    ~TempStateScope() { dataSet_.RestoreState(saved_); }
    TempStateScope(const TempStateScope&) = delete;
    TempStateScope& operator=(const TempStateScope&) = delete;
   private:
    TDataSet& dataSet_;
    TDataSetState saved_;
  };
  void CheckActive() const;                         // raises on an inactive set
  void CheckInactive() const;                       // raises on an active set
  void GetCalcFields(TRecordBuffer buffer);         // clears and computes the calc fields
  void DataEvent(TDataEvent event, TField* field = nullptr, int32_t shift = 0);
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();                           // cursor to the active record
  void Resync(TResyncMode mode = 0);
  void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
  void DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
  void SetModified(bool value) { modified_ = value; }
  void SetState(TDataSetState value);
  bool DefaultFields() const { return defaultFields_; }
  void CreateFields();                              // default fields from FieldDefs
  void BindFields(bool binding);                    // binds by name; computes the calc area
  void InitFieldDefs() { InternalInitFieldDefs(); }

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TFieldDefs;
  friend class TField;

  void OpenCursor();
  void FreeBuffers();
  void SetBufListSize(int32_t count);
  void UpdateBufferCount();
  void ClearBuffers();
  void SetCurrentRecord(int32_t index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  void DropInsertedBuffer();
  void SetActiveRecordIndex(int32_t index);         // for data links painting rows
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void NotifySources(TDataEvent event, TField* field, int32_t shift, bool detailsOnly);
  void DestroyDefaultFields();
  bool RecordMatches(const std::vector<TField*>& fields, const Variant& values,
                     TLocateOptions options);
  void CallEvent(const TDataSetNotifyEvent& event) { if (event) event(*this); }

  std::string name_;
  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool autoCalcFields_ = true;
  bool defaultFields_ = false;
  std::vector<TRecordBuffer> buffers_;   // bufferCount_ + 1 slots; the last one is spare
  std::vector<std::unique_ptr<uint8_t[]>> ownedBuffers_;  // the default allocator's blocks
  TRecordBuffer tempBuffer_ = nullptr;
  TRecordBuffer calcBuffer_ = nullptr;
  int32_t bufferCount_ = 0;              // ring size while open
  int32_t recordCount_ = 0;              // filled buffers
  int32_t activeRecord_ = 0;             // index of the current record's buffer
  int32_t currentRecord_ = -1;           // buffer the cursor sits on, -1 unknown
  int32_t pendingShift_ = 0;             // buffer index shift since the last event
  int32_t calcFieldsSize_ = 0;
  int32_t bookmarkSize_ = 0;
  int32_t disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;  // state when controls were disabled
  TFields fields_;
  TFieldDefs fieldDefs_{this};
  std::vector<TDataSource*> dataSources_;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
};

}  // namespace platform
