// TDbfBlobStream: the content of one memo or blob field of a table dataset's current
// record. One exists at most per field of an open dataset; everybody who asks for
// that field's stream shares it (the dataset's own slot is one of its users). The
// content is loaded from the memo file when the record's block number differs from
// the one held, and written back to the memo file when the record is posted.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dataset/field.h"
#include "platform/dataset/stream.h"

namespace dbf {

class TDbfTable;

class TDbfBlobStream : public platform::TMemoryStream {
 public:
  // An empty stream for a blob field of the dataset; one user (the dataset's slot).
  TDbfBlobStream(TDbfTable& dataSet, platform::TField* field);
  TDbfBlobStream(const TDbfBlobStream&) = delete;
  TDbfBlobStream& operator=(const TDbfBlobStream&) = delete;

  // One more user; returns the stream.
  TDbfBlobStream* AddUser();
  // One user less. A user leaving written content tells the dataset that the field
  // changed, so that linked controls show it. The memory goes with the last owner.
  void Release();
  // The dataset closes: the stream no longer reaches it (users may still hold it).
  void Detach() { dataSet_ = nullptr; }
  // Mode of the request; write and read-write mark the content dirty.
  void ApplyStreamMode(platform::TBlobStreamMode mode);
  // Drops uncommitted content; the next request loads again.
  void ForgetChanges();
  // Writes dirty content to the memo file and its first block into the record.
  void CommitToMemo();
  // Converts the content between the table's code page and the program's text.
  void TranslateMemo(bool toOem);

  platform::TField* BlobField() const { return blobField_; }
  platform::TBlobStreamMode BlobMode() const { return blobMode_; }
  bool Dirty() const { return dirty_; }
  int32_t MemoBlock() const { return memoBlock_; }
  void SetMemoBlock(int32_t value) { memoBlock_ = value; }
  int32_t LoadedSize() const { return loadedSize_; }
  void SetLoadedSize(int32_t value) { loadedSize_ = value; }
  int32_t UserCount() const { return userCount_; }

 private:
  TDbfTable* dataSet_;                                     // none once detached
  platform::TField* blobField_;                            // the field it belongs to
  platform::TBlobStreamMode blobMode_ = platform::bmRead;  // mode of the last request
  bool dirty_ = false;                                     // written, not committed
  int32_t memoBlock_ = 0;                                  // first block held; -1 forgotten
  int32_t loadedSize_ = 0;                                 // size when loaded
  int32_t userCount_ = 1;                                  // the dataset's slot included
};

// What a caller of CreateBlobStream holds: the shared stream, released when the
// handle goes.
class TDbfBlobStreamHandle : public platform::TStream {
 public:
  explicit TDbfBlobStreamHandle(std::shared_ptr<TDbfBlobStream> stream) : stream_(std::move(stream)) {}
  ~TDbfBlobStreamHandle() override { stream_->Release(); }
  TDbfBlobStreamHandle(const TDbfBlobStreamHandle&) = delete;
  TDbfBlobStreamHandle& operator=(const TDbfBlobStreamHandle&) = delete;

  int64_t Read(void* buffer, int64_t count) override { return stream_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return stream_->Write(buffer, count); }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    return stream_->Seek(offset, origin);
  }
  int64_t Size() override { return stream_->Size(); }
  void SetSize(int64_t size) override { stream_->SetSize(size); }
  TDbfBlobStream* Shared() const { return stream_.get(); }

 private:
  std::shared_ptr<TDbfBlobStream> stream_;  // shared with the dataset's slot
};

}  // namespace dbf
