// TStream and TMemoryStream: the byte streams that blob fields are read and written through
// (TDataSet::CreateBlobStream) and that memory-stored tables live in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns the bytes read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position; returns the bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // The whole content as bytes / replaces the whole content (position at the end).
  std::string ReadAll();
  void WriteAll(const std::string& bytes);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;
  void Clear();                                   // size and position 0
  std::vector<uint8_t>& Memory() { return data_; }  // the bytes themselves

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace platform
