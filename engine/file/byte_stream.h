// The byte streams under a paged file: a file over a POSIX descriptor, or a
// block of memory for tables that live in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbf {

// A seekable stream of bytes. Reads and writes return the bytes moved (a short
// read at the end is normal), or -1 on a system error (errno tells which).
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  // Current size in bytes.
  virtual int64_t Size() = 0;
  // Truncates or extends (with zero bytes); raises platform::EStreamError on failure.
  virtual void SetSize(int64_t size) = 0;
  // Read/write count bytes at an absolute position; the position afterwards is
  // position + the bytes moved.
  virtual int64_t ReadAt(void* buffer, int64_t count, int64_t position) = 0;
  virtual int64_t WriteAt(const void* buffer, int64_t count, int64_t position) = 0;
  // The same at the current position.
  int64_t Read(void* buffer, int64_t count) { return ReadAt(buffer, count, position_); }
  int64_t Write(const void* buffer, int64_t count) { return WriteAt(buffer, count, position_); }
  int64_t Position() const { return position_; }
  void Seek(int64_t position) { position_ = position; }
  // The system's descriptor of the file, for the lock and status calls; -1 when the
  // stream is not a file.
  virtual int Handle() const { return -1; }

 protected:
  int64_t position_ = 0;  // current position
};

// A file opened through a POSIX descriptor, closed with the stream.
class TFileByteStream : public TByteStream {
 public:
  // Opens an existing file read-only or read-write (O_CLOEXEC); raises
  // platform::EFOpenError when the system refuses.
  TFileByteStream(const std::string& fileName, bool writable);
  // Takes over a handle opened by the caller (closed with the stream).
  TFileByteStream(int fd, const std::string& fileName, bool writable)
      : fileName_(fileName), fd_(fd), writable_(writable) {}
  ~TFileByteStream() override;
  TFileByteStream(const TFileByteStream&) = delete;
  TFileByteStream& operator=(const TFileByteStream&) = delete;

  int64_t Size() override;
  void SetSize(int64_t size) override;
  // Loops over partial transfers; stops early only at the end (read) or on an error.
  int64_t ReadAt(void* buffer, int64_t count, int64_t position) override;
  int64_t WriteAt(const void* buffer, int64_t count, int64_t position) override;
  int Handle() const override { return fd_; }
  bool Writable() const { return writable_; }

 private:
  std::string fileName_;  // for messages
  int fd_ = -1;
  bool writable_ = false;
};

// A growable block of memory.
class TMemoryByteStream : public TByteStream {
 public:
  TMemoryByteStream() = default;
  TMemoryByteStream(const TMemoryByteStream&) = delete;
  TMemoryByteStream& operator=(const TMemoryByteStream&) = delete;

  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t size) override;
  int64_t ReadAt(void* buffer, int64_t count, int64_t position) override;
  int64_t WriteAt(const void* buffer, int64_t count, int64_t position) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The paged-file view of a caller's stream (the dataset framework's memory
// stream of a memory-stored table): any type with SetPosition, Read, Write,
// Size and SetSize. Not owned; it must outlive the adapter.
template <class Stream>
class TByteStreamOver : public TByteStream {
 public:
  explicit TByteStreamOver(Stream& stream) : stream_(stream) {}
  TByteStreamOver(const TByteStreamOver&) = delete;
  TByteStreamOver& operator=(const TByteStreamOver&) = delete;

  int64_t Size() override { return stream_.Size(); }
  void SetSize(int64_t size) override { stream_.SetSize(size); }
  int64_t ReadAt(void* buffer, int64_t count, int64_t position) override {
    stream_.SetPosition(position);
    int64_t done = stream_.Read(buffer, count);
    position_ = position + (done > 0 ? done : 0);
    return done;
  }
  int64_t WriteAt(const void* buffer, int64_t count, int64_t position) override {
    // A stream that cannot seek past its end is grown first.
    if (position > stream_.Size()) stream_.SetSize(position);
    stream_.SetPosition(position);
    int64_t done = stream_.Write(buffer, count);
    position_ = position + (done > 0 ? done : 0);
    return done;
  }

 private:
  Stream& stream_;
};

}  // namespace dbf
