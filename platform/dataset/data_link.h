// TDataSource, TDataLink and TFieldDataLink: how controls follow a dataset. A data source
// joins one dataset (or none) to any number of links and forwards the dataset's events;
// a link turns them into calls of its virtual handlers. A grid-like link asks for
// BufferCount records and paints row i after SetActiveRecord(i).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace platform {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);       // may be nullptr
  TDataSetState State() const;              // dsInactive without a dataset
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Puts the dataset into edit state when AutoEdit is on and it is browsing.
  void Edit();
  const std::vector<TDataLink*>& DataLinks() const { return links_; }

  // Record or field change, scroll, data-set or layout change (field: the changed field).
  std::function<void(TDataSource&, TField* field)> OnDataChange;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int32_t shift, bool detailsOnly);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void DataSetGone() { dataSet_ = nullptr; }
  void UpdateLinksState();

  TDataSet* dataSet_ = nullptr;     // not owned
  std::vector<TDataLink*> links_;   // not owned
  bool autoEdit_ = true;
  bool enabled_ = true;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);  // may be nullptr
  TDataSet* DataSet() const;
  bool Active() const { return active_; }   // source enabled and its dataset open
  // The row of this link's window that is the dataset's active record; setting it switches
  // the dataset's active buffer (for painting; restore it afterwards).
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t value);
  int32_t BufferCount() const { return bufferCount_; }
  void SetBufferCount(int32_t value);       // at least 1
  int32_t RecordCount() const;              // filled rows of the window
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Starts editing through the data source (AutoEdit); returns Editing().
  bool Edit();
  // Lets the link write what the user typed (UpdateData); guarded against recursion.
  void UpdateRecord();
  // A link that drives a detail dataset (master-detail) returns it; such links still get
  // events while the master's controls are disabled.
  virtual TDataSet* DetailDataSet() const { return nullptr; }

 protected:
  virtual void ActiveChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t distance) { (void)distance; DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* field) { (void)field; }

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int32_t shift);
  void UpdateState();                       // recomputes Active and Editing
  void UpdateRange();                       // keeps the active record inside the window
  void SourceGone() { dataSource_ = nullptr; UpdateState(); }

  TDataSource* dataSource_ = nullptr;  // not owned
  int32_t bufferCount_ = 1;
  int32_t firstRecord_ = 0;            // dataset buffer index of this link's first row
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;              // inside UpdateRecord
};

// A link for an edit control bound to one field by name.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  TField* Field() const { return field_; }  // bound while active; nullptr otherwise
  // The control's text differs from the field: typing sets it (after calling Edit).
  bool Modified() const { return modified_; }
  void SetModified(bool value = true) { modified_ = value; }
  // Reloads the control from the field and clears Modified.
  void Reset();
  bool CanModify() const;

  std::function<void()> OnDataChange;     // show the field's value in the control
  std::function<void()> OnUpdateData;     // write the control's text into the field
  std::function<void()> OnEditingChange;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string fieldName_;
  TField* field_ = nullptr;   // owned by the dataset
  bool modified_ = false;
};

}  // namespace platform
