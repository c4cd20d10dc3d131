/*
 * Keeps one memo or blob field's content in memory and ties it to the dataset's record. Users are
 * counted, and the dataset's slot is one of them, so the count never drops below one here. A write
 * request marks the content dirty. CommitToMemo then writes the program's text, converted to the
 * table's code page, into the memo file and puts the resulting first block number into the active
 * record buffer. ForgetChanges sets the held block to -1, which differs from any real block, so
 * the next request loads the content again.
 */
#include "engine/dataset/blob_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_messages.h"

namespace dbf {

using namespace platform;

TDbfBlobStream::TDbfBlobStream(TDbfTable& dataSet, TField* field) : dataSet_(&dataSet), blobField_(field) {}

TDbfBlobStream* TDbfBlobStream::AddUser() {
  ++userCount_;
  return this;
}

void TDbfBlobStream::Release() {
  // A count of 2 means the user leaving is the last one besides the dataset's slot; for example,
  // the slot plus one handle gives 2. Only then does written content raise deFieldChange.
  // Calculated-field, filter and new-value states are internal evaluations, so they raise nothing.
  if (userCount_ == 2 && dirty_ && dataSet_) {
    TDataSetState state = dataSet_->State();
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
      dataSet_->DataEvent(deFieldChange, blobField_);
  }
  if (userCount_ > 1) --userCount_;
}

void TDbfBlobStream::ApplyStreamMode(TBlobStreamMode mode) {
  blobMode_ = mode;
  if (mode == bmWrite || mode == bmReadWrite) dirty_ = true;
}

void TDbfBlobStream::ForgetChanges() {
  dirty_ = false;
  memoBlock_ = -1;
}

void TDbfBlobStream::CommitToMemo() {
  if (!dirty_ || !dataSet_) return;
  // The whole content counts: a later read request may have moved the position.
  TranslateMemo(true);
  TDbfFile* file = dataSet_->TableFile();
  TMemoFile* memo = file ? file->MemoFile() : nullptr;
  std::string content(reinterpret_cast<const char*>(Memory().data()), Memory().size());
  // A forgotten block (-1) is written as a new chain from block 0.
  int32_t block = memoBlock_ < 0 ? 0 : memoBlock_;
  // Without a memo file, empty content simply leaves the field without a block, while any content
  // raises EDbfMemoMissing naming the memo file.
  if (!memo) {
    const std::string name = file ? file->MemoFileName() : std::string();
    if (!content.empty()) throw EDbfMemoMissing(FormatMessage(STRING_MEMO_FILE_MISSING, {name}), name);
    block = 0;
  } else {
    // The old size is passed only when a real block was held, so a new chain is never told to
    // reuse space it does not have.
    memo->WriteMemoChain(block, memoBlock_ > 0 ? loadedSize_ : 0, content);
  }
  memoBlock_ = block;
  loadedSize_ = static_cast<int32_t>(content.size());
  // The record starts 12 bytes into the buffer, after the dataset's header of record number, flag
  // and sequence number.
  uint8_t* record = dataSet_->ActiveBuffer() ? dataSet_->ActiveBuffer() + 12 : nullptr;
  if (record) {
    int32_t fieldNo = blobField_->FieldNo() - 1;
    // FieldNo counts from 1 and the table file counts from 0; block 0 passes nullptr, so the field
    // stores no block number.
    file->EncodeFieldValue(fieldNo, ftInteger, record, block > 0 ? &block : nullptr, true);
  }
  // The stream holds the text as the program reads it again.
  TranslateMemo(false);
  dirty_ = false;
}

void TDbfBlobStream::TranslateMemo(bool toOem) {
  // Nothing to convert when detached, for a field without transliteration, or for empty content.
  if (!dataSet_ || !blobField_->Transliterate() || Size() == 0) return;
  if (dataSet_->TranslationMode() == tmNoneNeeded && !dataSet_->OnTranslate) return;
  std::string content(reinterpret_cast<const char*>(Memory().data()), Memory().size());
  std::string converted = dataSet_->TranslateString(content, toOem);
  int64_t position = Position();
  Clear();
  WriteAll(converted);
  // Conversion can change the byte length, so the old position is clamped: position 10 in a text
  // that shrinks to 8 bytes ends at 8.
  SetPosition(std::min<int64_t>(position, Size()));
}

}  // namespace dbf
