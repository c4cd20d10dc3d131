/*
 * Keeps the dataset's rows in memory as byte vectors laid out field by field, each field slot
 * being a presence byte followed by the field's native bytes. Stored rows carry an id that serves
 * as the 4-byte bookmark, and deletion only marks a row. Blob values live in a map keyed by blob
 * id, and a blob slot holds only that id. GetRecord copies a row into a record buffer (id at
 * offset 0, bookmark flag at 4, row data from kHeaderSize, then the calculated-field area), field
 * access reads and writes that buffer, and InternalPost copies it back into the row. ComputeLayout
 * must run before rows are added or read.
 */
#include "tests/support/memory_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace platform {

namespace {

// Text kinds share one stored form, a NUL-padded byte string. Blob kinds store a 4-byte id into
// the blob map.
bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString; }
bool IsBlobType(TFieldType t) { return t == ftBlob || t == ftMemo || t == ftDBaseOle; }

// memcpy rather than a typed store, because a value starts one byte after its presence flag and so
// is often unaligned.
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}


// A stored value of the given type from its native bytes.
Variant DecodeNative(TFieldType type, int32_t size, const uint8_t* p,
                     const std::map<int32_t, std::string>& blobs) {
  // Text stops at the first NUL within size bytes. Dates are stored as day numbers offset by
  // DateDelta. BCD is an integer scaled by 10000, so a stored 123450 reads as 12.345. A blob id
  // with no map entry reads as null. Every other kind is an 8-byte double.
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString:
      return Variant(std::string(reinterpret_cast<const char*>(p),
                                 strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(size))));
    case ftSmallint: return Variant(static_cast<int32_t>(Get<int16_t>(p)));
    case ftWord: return Variant(static_cast<int32_t>(Get<uint16_t>(p)));
    case ftBoolean: return Variant(Get<int16_t>(p) != 0);
    case ftInteger: case ftAutoInc: return Variant(Get<int32_t>(p));
    case ftDate: return Variant::FromDateTime(static_cast<double>(Get<int32_t>(p)) - DateDelta);
    case ftLargeint: return Variant(Get<int64_t>(p));
    case ftBCD: return Variant(static_cast<double>(Get<int64_t>(p)) / 10000.0);
    case ftTime: case ftDateTime: return Variant::FromDateTime(Get<double>(p));
    case ftBytes: return Variant(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(size)));
    case ftBlob: case ftMemo: case ftDBaseOle: {
      auto it = blobs.find(Get<int32_t>(p));
      return it == blobs.end() ? Variant() : Variant(it->second);
    }
    default: return Variant(Get<double>(p));
  }
}

// Writes a value as the native bytes of the given type (size bytes; not for blobs).
void EncodeNative(TFieldType type, int32_t size, const Variant& v, uint8_t* p) {
  // Zeroing first leaves text NUL-terminated and clears bytes a shorter value does not overwrite.
  std::memset(p, 0, static_cast<size_t>(size));
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: {
      // size - 1 keeps the last byte zero. With def.Size 10 the slot is 11 bytes, so at most 10
      // bytes of text are kept.
      std::string s = Utf8Truncate(v.AsString(), static_cast<size_t>(size - 1));
      std::memcpy(p, s.data(), s.size());
      break;
    }
    case ftSmallint: Put<int16_t>(p, static_cast<int16_t>(v.AsInteger())); break;
    case ftWord: Put<uint16_t>(p, static_cast<uint16_t>(v.AsInteger())); break;
    case ftBoolean: Put<int16_t>(p, v.AsBoolean() ? 1 : 0); break;
    case ftInteger: case ftAutoInc: Put<int32_t>(p, v.AsInteger()); break;
    case ftDate:
      // The 1e-9 nudge makes a value like 45000.9999999999 floor to 45001. The time of day is
      // dropped.
      Put<int32_t>(p, static_cast<int32_t>(std::floor(v.AsDateTime() + 1e-9)) + DateDelta);
      break;
    case ftLargeint: Put<int64_t>(p, v.AsLargeInt()); break;
    // llround keeps four decimals: 12.34567 becomes 123456.7 and is stored as 123457.
    case ftBCD: Put<int64_t>(p, std::llround(v.AsFloat() * 10000.0)); break;
    case ftTime: case ftDateTime: Put<double>(p, v.AsDateTime()); break;
    case ftBytes: {
      std::string s = v.AsString();
      // Longer input is cut at size; shorter input leaves the zeroed tail.
      std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(size)));
      break;
    }
    default: Put<double>(p, v.AsFloat()); break;
  }
}

// Size of a field's native buffer as the memory store sees it.
int32_t FieldNativeSize(TField* field) { return field->DataSize(); }

// Same buffer form: text kinds share one form.
bool SameForm(TFieldType a, TFieldType b) {
  // A string field may thus bind to a wide or fixed-char definition and copy bytes directly.
  if (IsTextType(a) && IsTextType(b)) return true;
  return a == b;
}

}  // namespace

// The stream of one blob field of the current record. Writing gives the record a fresh blob
// id at once; linked controls hear of the change when the stream is released.
class TMemoryDataSet::BlobStream : public TMemoryStream {
 public:
  // blobId_ is 0 and writing_ false when there was no record to attach to, so nothing is ever
  // stored.
  BlobStream(TMemoryDataSet& owner, TField* field, int32_t blobId, bool writing)
      : owner_(owner), field_(field), blobId_(blobId), writing_(writing) {}
  // Stores the final content and tells linked controls, except in the calculated, filter and
  // new-value states, where field changes raise no event. Exceptions are swallowed because a
  // destructor must not throw.
  ~BlobStream() override {
    if (!writing_) return;
    try {
      owner_.blobs_[blobId_] = std::string(Memory().begin(), Memory().end());
      TDataSetState s = owner_.State();
      if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        owner_.DataEvent(deFieldChange, field_);
    } catch (...) {
    }
  }
  // Each write is stored at once, so blobs_ matches the stream even before it is released.
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t n = TMemoryStream::Write(buffer, count);
    Store();
    return n;
  }
  // A resize, including truncation to zero, is stored too.
  void SetSize(int64_t size) override {
    TMemoryStream::SetSize(size);
    Store();
  }

 private:
  void Store() { owner_.blobs_[blobId_] = std::string(Memory().begin(), Memory().end()); }
  TMemoryDataSet& owner_;
  TField* field_;
  int32_t blobId_;
  bool writing_;
};

// Close can throw; the exception is dropped here.
TMemoryDataSet::~TMemoryDataSet() {
  try {
    Close();
  } catch (...) {
  }
}

// Text gets one extra byte for the terminator, and a negative size clamps to 0, giving a 1-byte
// slot. Bytes get at least 1.
int32_t TMemoryDataSet::NativeSize(const TFieldDef& def) const {
  switch (def.DataType) {
    case ftString: case ftFixedChar: case ftWideString: return std::max(0, def.Size) + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: return 4;
    case ftBytes: return std::max(1, def.Size);
    case ftBlob: case ftMemo: case ftDBaseOle: return 4;  // blob id
    default: return 8;
  }
}

// Each field takes one presence byte plus its native size. For an Integer then a String(10):
// offsets 0 and 5, sizes 4 and 11, dataSize_ 17.
void TMemoryDataSet::ComputeLayout() {
  std::vector<int32_t> offsets, sizes;
  int32_t size = 0;
  for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
    offsets.push_back(size);
    sizes.push_back(NativeSize(FieldDefs()[i]));
    size += 1 + sizes.back();
  }
  // Only the total record size is compared with what the stored rows were built with.
  if (!rows_.empty() && size != dataSize_)
    throw EDatabaseError("Field definitions changed while rows are stored");
  offsets_ = offsets;
  sizes_ = sizes;
  dataSize_ = size;
}

// Missing trailing values leave their fields null, and values beyond the field count are ignored.
// Each blob value gets its own new id. Returns the new row's id.
int32_t TMemoryDataSet::AddRow(const std::vector<Variant>& values) {
  ComputeLayout();
  Row row{nextId_++, false, std::vector<uint8_t>(static_cast<size_t>(dataSize_), 0)};
  for (size_t i = 0; i < values.size() && i < offsets_.size(); ++i) {
    const Variant& v = values[i];
    if (v.IsNull()) continue;
    uint8_t* slot = row.data.data() + offsets_[i];
    const TFieldDef& def = FieldDefs()[static_cast<int32_t>(i)];
    slot[0] = 1;
    if (IsBlobType(def.DataType)) {
      int32_t id = nextBlobId_++;
      blobs_[id] = v.AsString();
      Put<int32_t>(slot + 1, id);
    } else {
      EncodeNative(def.DataType, sizes_[i], v, slot + 1);
    }
  }
  rows_.push_back(std::move(row));
  return rows_.back().id;
}

// Rows marked deleted are not counted.
int32_t TMemoryDataSet::RowCount() const {
  return static_cast<int32_t>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.deleted; }));
}

// row counts live rows only, from 0. With rows [A, B deleted, C], row 1 is C.
Variant TMemoryDataSet::RowValue(int32_t row, const std::string& fieldName) const {
  int32_t fieldIndex = const_cast<TMemoryDataSet*>(this)->FieldDefs().IndexOf(fieldName);
  if (fieldIndex < 0) throw EDatabaseError("Field '" + fieldName + "' not found");
  const Row* found = nullptr;
  int32_t live = 0;
  for (const Row& r : rows_) {
    if (r.deleted) continue;
    if (live++ == row) {
      found = &r;
      break;
    }
  }
  if (!found) throw EDatabaseError("Row out of range");
  // Before any layout has been computed there is no slot to read.
  if (offsets_.empty()) return Variant();
  const uint8_t* slot = found->data.data() + offsets_[fieldIndex];
  if (!slot[0]) return Variant();
  const TFieldDef& def = const_cast<TMemoryDataSet*>(this)->FieldDefs()[fieldIndex];
  return DecodeNative(def.DataType, sizes_[fieldIndex], slot + 1, blobs_);
}

// Indexes rows like RowValue. The slot is cleared first, so a null value leaves only a cleared
// slot.
void TMemoryDataSet::SetRowValue(int32_t row, const std::string& fieldName, const Variant& value) {
  const int32_t fieldIndex = FieldDefs().IndexOf(fieldName);
  if (fieldIndex < 0) throw EDatabaseError("Field '" + fieldName + "' not found");
  int32_t live = 0;
  for (Row& r : rows_) {
    // Short-circuit evaluation means live advances only for rows not deleted.
    if (r.deleted || live++ != row) continue;
    uint8_t* slot = r.data.data() + offsets_[fieldIndex];
    const TFieldDef& def = FieldDefs()[fieldIndex];
    std::memset(slot, 0, static_cast<size_t>(sizes_[fieldIndex]) + 1);
    if (value.IsNull()) return;
    slot[0] = 1;
    if (IsBlobType(def.DataType)) {
      const int32_t id = nextBlobId_++;
      blobs_[id] = value.AsString();
      Put<int32_t>(slot + 1, id);
    } else {
      EncodeNative(def.DataType, sizes_[fieldIndex], value, slot + 1);
    }
    return;
  }
  throw EDatabaseError("Row out of range");
}

// Allowed only while closed. nextId_ is not reset, so ids are not reused.
void TMemoryDataSet::ClearRows() {
  CheckInactive();
  rows_.clear();
  blobs_.clear();
}

// ------------------------------------------------------------------ open and close

void TMemoryDataSet::InternalOpen() {
  // The layout is computed before fields are created and bound so that field offsets exist.
  // Bookmarks are the 4-byte row id, and cursor_ -1 means before the first row.
  if (FieldDefs().Count() == 0) throw EDatabaseError("No fields defined");
  ComputeLayout();
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(4);
  cursor_ = -1;
  lockedRow_ = -1;
  open_ = true;
}

// filterBuffer_ is cleared so no pointer into released record buffers remains.
void TMemoryDataSet::InternalClose() {
  BindFields(false);
  open_ = false;
  lockedRow_ = -1;
  filterBuffer_ = nullptr;
}

// ------------------------------------------------------------------ records

int32_t TMemoryDataSet::IndexOfId(int32_t id) const {
  // A linear scan that also finds deleted rows.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int32_t>(i);
  return -1;
}

// During calculation, field reads use the calc buffer; during filtering, they use the record under
// test.
TRecordBuffer TMemoryDataSet::CurrentBuffer() const {
  switch (State()) {
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    default: return ActiveBuffer();
  }
}

// While the state is dsFilter, CurrentBuffer returns filterBuffer_, so field reads in
// OnFilterRecord see the candidate. The previous filterBuffer_ is restored after the handler.
bool TMemoryDataSet::Accept(TRecordBuffer buffer) {
  if (!Filtered() || !OnFilterRecord) return true;
  bool accept = true;
  TRecordBuffer saved = filterBuffer_;
  filterBuffer_ = buffer;
  {
    TempStateScope scope(*this, dsFilter);
    OnFilterRecord(*this, accept);
  }
  filterBuffer_ = saved;
  return accept;
}

// cursor_ ranges from -1 (BOF) to n (EOF). Deleted rows and rows the filter rejects are skipped in
// the direction of travel. gmCurrent instead fails if the row under the cursor is unusable.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int32_t n = static_cast<int32_t>(rows_.size());
  while (true) {
    if (mode == gmNext) {
      if (cursor_ >= n - 1) {
        cursor_ = n;
        return grEOF;
      }
      ++cursor_;
    } else if (mode == gmPrior) {
      if (cursor_ <= 0) {
        cursor_ = -1;
        return grBOF;
      }
      --cursor_;
    } else if (cursor_ < 0 || cursor_ >= n) {
      return grError;
    }
    const Row& row = rows_[cursor_];
    if (!row.deleted) {
      Put<int32_t>(buffer, row.id);
      Put<int32_t>(buffer + 4, bfCurrent);
      std::memcpy(buffer + kHeaderSize, row.data.data(), row.data.size());
      // Calculated fields are filled before the filter runs so that OnFilterRecord can read them.
      GetCalcFields(buffer);
      if (Accept(buffer)) return grOK;
    }
    if (mode == gmCurrent) return grError;
  }
}

// An inserted buffer has no stored row yet, so the cursor is left alone.
void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  if (!buffer || GetBookmarkFlag(buffer) == bfInserted) return;
  int32_t index = IndexOfId(Get<int32_t>(buffer));
  if (index >= 0) cursor_ = index;
}

// The bookmark is the row id in the buffer's first 4 bytes.
void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) { std::memcpy(data, buffer, 4); }
void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) { std::memcpy(buffer, data, 4); }
TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(Get<int32_t>(buffer + 4));
}
void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  Put<int32_t>(buffer + 4, flag);
}

void TMemoryDataSet::InternalGotoBookmark(const void* bookmark) {
  int32_t id = Get<int32_t>(static_cast<const uint8_t*>(bookmark));
  int32_t index = IndexOfId(id);
  if (index >= 0) cursor_ = index;  // a deleted row is found too: the resync moves on
}

// Gives the 1-based position among live rows. With [A, B deleted, C] and C current, the result is
// 2. An id no longer stored gives 0.
int32_t TMemoryDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!buffer || GetBookmarkFlag(buffer) != bfCurrent) return -1;
  int32_t index = IndexOfId(Get<int32_t>(buffer));
  int32_t number = 0;
  for (int32_t i = 0; i <= index; ++i)
    if (!rows_[i].deleted) ++number;
  return number;
}

// A number beyond the live row count changes nothing and fires no scroll events.
void TMemoryDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  if (value == GetRecNo()) return;
  int32_t live = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].deleted) continue;
    if (++live == value) {
      DoBeforeScroll();
      cursor_ = static_cast<int32_t>(i);
      CursorPosChanged();
      Resync(rmCenter);
      DoAfterScroll();
      return;
    }
  }
}

// The calculated-field area begins right after the stored row data.
void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (CalcFieldsSize() > 0) std::memset(buffer + kHeaderSize + dataSize_, 0, CalcFieldsSize());
}

// fieldNo is 1-based. at() throws for a number beyond the layout.
uint8_t* TMemoryDataSet::FieldSlot(TRecordBuffer buffer, int32_t fieldNo) const {
  return buffer + kHeaderSize + offsets_.at(fieldNo - 1);
}

// Stored fields have FieldNo >= 1, calculated fields a negative number with their slot in the area
// after the row data, and unbound fields 0. A blob reports data only when its content is non-empty
// and copies nothing. A null buffer asks only whether a value is present.
bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = CurrentBuffer();
  if (!record) return false;
  if (field->FieldNo() >= 1) {
    const uint8_t* slot = FieldSlot(record, field->FieldNo());
    if (!slot[0]) return false;
    int32_t size = sizes_[field->FieldNo() - 1];
    if (IsBlobType(FieldDefs()[field->FieldNo() - 1].DataType)) {
      auto it = blobs_.find(Get<int32_t>(slot + 1));
      return it != blobs_.end() && !it->second.empty();
    }
    if (!buffer) return true;
    const TFieldDef& def = FieldDefs()[field->FieldNo() - 1];
    if (SameForm(def.DataType, field->DataType())) {
      // A text field reads the stored length (its buffer is at least that long).
      std::memcpy(buffer, slot + 1, static_cast<size_t>(std::min(size, FieldNativeSize(field))));
    } else {
      // Fields bind by name alone: convert into the kind the field declares.
      EncodeNative(field->DataType(), FieldNativeSize(field),
                   DecodeNative(def.DataType, size, slot + 1, blobs_), static_cast<uint8_t*>(buffer));
    }
    return true;
  }
  if (field->FieldNo() < 0) {
    const uint8_t* slot = record + kHeaderSize + dataSize_ + field->Offset();
    if (!slot[0]) return false;
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  return false;  // unbound
}

// The slot is always cleared first, so a null buffer stores null.
void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  if (field->FieldNo() == 0)
    throw EDatabaseError("Field '" + field->FieldName() + "' is not bound to a stored field");
  if (field->FieldNo() >= 1) {
    TRecordBuffer record = ActiveBuffer();
    if (!record) throw EDatabaseError("No current record");
    uint8_t* slot = FieldSlot(record, field->FieldNo());
    int32_t size = sizes_[field->FieldNo() - 1];
    const TFieldDef& def = FieldDefs()[field->FieldNo() - 1];
    std::memset(slot, 0, static_cast<size_t>(size) + 1);
    if (buffer) {
      slot[0] = 1;
      // Reads the field's text up to its first NUL or DataSize bytes, then cuts it to the stored
      // capacity.
      if (IsTextType(def.DataType) && IsTextType(field->DataType())) {
        const char* text = static_cast<const char*>(buffer);
        std::string cut = Utf8Truncate(std::string(text, strnlen(text, static_cast<size_t>(field->DataSize()))),
                                       static_cast<size_t>(size - 1));
        std::memcpy(slot + 1, cut.data(), cut.size());
      } else if (SameForm(def.DataType, field->DataType())) {
        // The same form copies the definition's full size from the caller's buffer.
        std::memcpy(slot + 1, buffer, static_cast<size_t>(size));
      } else {
        // Decodes in the field's declared kind and re-encodes in the stored kind.
        EncodeNative(def.DataType, size,
                     DecodeNative(field->DataType(), FieldNativeSize(field),
                                  static_cast<const uint8_t*>(buffer), blobs_),
                     slot + 1);
      }
    }
  } else {
    // During calculation, calculated fields write into the calc buffer.
    TRecordBuffer record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!record) throw EDatabaseError("No current record");
    uint8_t* slot = record + kHeaderSize + dataSize_ + field->Offset();
    std::memset(slot, 0, static_cast<size_t>(field->DataSize()) + 1);
    if (buffer) {
      slot[0] = 1;
      std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    }
  }
  // Field changes made while calculating, filtering or in new-value state raise no event.
  TDataSetState s = State();
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, field);
}

// Reading uses the buffer CurrentBuffer chooses, while writing needs edit or insert mode and the
// active buffer. bmWrite starts empty; other writing modes start from the current content.
std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  bool writing = mode != bmRead;
  if (writing && State() != dsEdit && State() != dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
  if (field->FieldNo() < 1) throw EDatabaseError("Field '" + field->FieldName() + "' is not a stored blob");
  TRecordBuffer record = writing ? ActiveBuffer() : CurrentBuffer();
  std::string content;
  int32_t id = 0;
  if (record) {
    uint8_t* slot = FieldSlot(record, field->FieldNo());
    if (slot[0]) {
      auto it = blobs_.find(Get<int32_t>(slot + 1));
      if (it != blobs_.end()) content = it->second;
    }
    if (writing) {
      // A fresh id: the stored row keeps its old content until the post.
      id = nextBlobId_++;
      slot[0] = 1;
      Put<int32_t>(slot + 1, id);
      if (mode == bmWrite) content.clear();
      blobs_[id] = content;
    }
  }
  auto stream = std::make_unique<BlobStream>(*this, field, id, writing && record);
  if (!content.empty()) {
    // The base Write is called directly so the initial fill does not call Store. The position is
    // reset for the caller.
    stream->TMemoryStream::Write(content.data(), static_cast<int64_t>(content.size()));
    stream->SetPosition(0);
  }
  return stream;
}

// An all-zero buffer means every field is null, the id is 0 and the bookmark flag is 0.
void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(kHeaderSize + dataSize_ + CalcFieldsSize()));
}

// lockedRow_ records the row being edited until a post or cancel.
void TMemoryDataSet::InternalEdit() {
  if (refuseEdits_) throw EDatabaseError("Record locked.");
  TRecordBuffer buffer = ActiveBuffer();
  int32_t index = IndexOfId(Get<int32_t>(buffer));
  if (index < 0 || rows_[index].deleted) throw EDatabaseError("Record not found");
  lockedRow_ = rows_[index].id;
  // Read the row again: another user of the store may have changed it.
  std::memcpy(buffer + kHeaderSize, rows_[index].data.data(), rows_[index].data.size());
}

// An insert appends a row with a new id and moves the cursor to it. An edit replaces the row's
// data in place. Only the stored part of the buffer is kept, not the calculated fields.
void TMemoryDataSet::InternalPost() {
  if (failPosts_) throw EDatabaseError("Post failed");
  TRecordBuffer buffer = ActiveBuffer();
  std::vector<uint8_t> data(buffer + kHeaderSize, buffer + kHeaderSize + dataSize_);
  if (State() == dsInsert) {
    rows_.push_back(Row{nextId_++, false, std::move(data)});
    cursor_ = static_cast<int32_t>(rows_.size()) - 1;
  } else {
    int32_t index = IndexOfId(Get<int32_t>(buffer));
    if (index < 0) throw EDatabaseError("Record not found");
    rows_[index].data = std::move(data);
    cursor_ = index;
    lockedRow_ = -1;
  }
}

// Each cancel is counted.
void TMemoryDataSet::InternalCancel() {
  ++cancelCount_;
  lockedRow_ = -1;
}

// The row is only marked deleted, so its id and index remain valid. Leaving the cursor on it lets
// the next move step on from there.
void TMemoryDataSet::InternalDelete() {
  TRecordBuffer buffer = ActiveBuffer();
  int32_t index = IndexOfId(Get<int32_t>(buffer));
  if (index < 0) throw EDatabaseError("Record not found");
  rows_[index].deleted = true;
  cursor_ = index;
}

// An open dataset is refreshed so the new filter setting applies to the records shown.
void TMemoryDataSet::SetFiltered(bool value) {
  if (value == Filtered()) return;
  TDataSet::SetFiltered(value);
  if (Active()) Refresh();
}

// Searches with GetRecord from the current row, or from the first or last when restarting. On
// failure or an exception, the previous cursor and filter setting are restored. Resync(0) is used
// only when a record was found.
bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  int32_t saved = cursor_;
  bool wasFiltered = Filtered();
  TDataSet::SetFiltered(true);  // a find honours OnFilterRecord even while unfiltered
  TGetResult result;
  try {
    if (restart) goForward ? InternalFirst() : InternalLast();
    result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false);
  } catch (...) {
    TDataSet::SetFiltered(wasFiltered);
    cursor_ = saved;
    throw;
  }
  TDataSet::SetFiltered(wasFiltered);
  if (result != grOK) {
    cursor_ = saved;
    CursorPosChanged();
    return false;
  }
  CursorPosChanged();
  Resync(0);
  DoAfterScroll();
  return true;
}

}  // namespace platform
