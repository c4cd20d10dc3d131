// TMemoryDataSet: a small dataset that keeps typed rows in memory, for tests of anything
// that works on datasets (data-aware controls, reports, the framework itself). Test support
// only (kv_test_support): no product code uses it.
//
// Define the stored fields with FieldDefs().Add(...) before the first Open; rows survive
// Close and Open. Deleted rows stay as hidden tombstones, so a bookmark to one lands on a
// neighbour, as with the table engine. The record order is the order of appending.
// Filtered + OnFilterRecord hide rows (the Filter text itself is not evaluated here).
// Memo and blob fields keep their content beside the rows.
//
// Use:
//   TMemoryDataSet ds;
//   ds.FieldDefs().Add("KOD", ftString, 10);
//   ds.FieldDefs().Add("AR", ftFloat);
//   ds.AddRow({Variant("A1"), Variant(12.5)});
//   ds.AddStringField("KOD", 10);     // optional persistent fields (else default ones)
//   ds.Open();                        // then link a TDataSource, navigate, edit, post
//   ds.RowValue(0, "AR");             // what is stored, to check a test's effect
//
// Record buffer: [0..3] row id (the 4-byte bookmark), [4..7] bookmark flag,
// then per stored field one presence byte + its native buffer (field.h), then the calc area.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_set.h"

namespace platform {

class TMemoryDataSet : public TDataSet {
 public:
  TMemoryDataSet() = default;
  ~TMemoryDataSet() override;

  // Appends a row straight into the store (no events); values in FieldDefs order, a null
  // for an empty field. An open set shows it after Refresh. Returns the row's id.
  int32_t AddRow(const std::vector<Variant>& values);
  int32_t RowCount() const;                                   // rows not deleted
  Variant RowValue(int32_t row, const std::string& fieldName) const;  // row among RowCount
  void ClearRows();                                           // REQUIRES: inactive
  // Changes a stored value as another user of the store does: records already read keep the
  // old value until they are read again (a memo gets new content of its own).
  void SetRowValue(int32_t row, const std::string& fieldName, const Variant& value);

  // Test switches.
  void SetReadOnly(bool value) { readOnly_ = value; }
  void SetRefuseEdits(bool value) { refuseEdits_ = value; }   // Edit raises "Record locked."
  void SetFailPosts(bool value) { failPosts_ = value; }       // InternalPost raises
  bool EditLockHeld() const { return lockedRow_ >= 0; }       // a row locked by Edit
  int32_t InternalCancelCount() const { return cancelCount_; }

  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void SetFiltered(bool value) override;
  void SetRecNo(int32_t value) override;

 protected:
  int32_t GetRecordSize() override { return kHeaderSize + dataSize_; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int32_t>(rows_.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const void* bookmark) override;
  bool IsCursorOpen() override { return open_; }
  int32_t GetRecordCount() override { return RowCount(); }
  int32_t GetRecNo() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override {}  // the definitions are the caller's
  bool GetCanModify() override { return !readOnly_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  bool FindRecord(bool restart, bool goForward) override;

 private:
  static constexpr int32_t kHeaderSize = 8;
  struct Row {
    int32_t id;
    bool deleted;
    std::vector<uint8_t> data;  // dataSize_ bytes: the field area
  };
  class BlobStream;

  void ComputeLayout();
  int32_t NativeSize(const TFieldDef& def) const;
  int32_t IndexOfId(int32_t id) const;
  TRecordBuffer CurrentBuffer() const;
  bool Accept(TRecordBuffer buffer);
  uint8_t* FieldSlot(TRecordBuffer buffer, int32_t fieldNo) const;

  std::vector<Row> rows_;
  std::vector<int32_t> offsets_;      // per stored field: offset in the field area
  std::vector<int32_t> sizes_;        // per stored field: native size
  int32_t dataSize_ = 0;
  int32_t nextId_ = 1;
  int32_t cursor_ = -1;               // row index; -1 before the first, size() after the last
  int32_t lockedRow_ = -1;            // row id locked by InternalEdit
  int32_t cancelCount_ = 0;
  bool open_ = false;
  bool readOnly_ = false;
  bool refuseEdits_ = false;
  bool failPosts_ = false;
  TRecordBuffer filterBuffer_ = nullptr;  // the buffer a filter test reads
  std::map<int32_t, std::string> blobs_;  // blob id -> content
  int32_t nextBlobId_ = 1;
};

}  // namespace platform
