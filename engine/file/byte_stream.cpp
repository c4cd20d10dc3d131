/*
 * Implements the descriptor-backed and memory-backed byte streams. The file stream retries calls
 * interrupted by signals (EINTR) and loops over partial transfers with pread and pwrite, which
 * take an explicit offset. Both kinds store position plus bytes moved in position_, so Read and
 * Write continue from there.
 */
#include "engine/file/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"

namespace dbf {

TFileByteStream::TFileByteStream(const std::string& fileName, bool writable)
    : fileName_(fileName), writable_(writable) {
  do {
    fd_ = ::open(fileName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    throw platform::EFOpenError(FormatMessage(STRING_CANNOT_OPEN_FILE, {fileName, platform::SystemErrorText(errno)}));
  }
}

TFileByteStream::~TFileByteStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileByteStream::Size() {
  struct stat info {};
  // A failed fstat reports -1 rather than raising.
  if (::fstat(fd_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

void TFileByteStream::SetSize(int64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    throw platform::EStreamError("Cannot set the size of \"" + fileName_ + "\": " + platform::SystemErrorText(errno) +
                                 ".");
  }
}

int64_t TFileByteStream::ReadAt(void* buffer, int64_t count, int64_t position) {
  int64_t done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t got = ::pread(fd_, bytes + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Once some bytes have moved, an error is reported as a short count; -1 is returned only
      // when nothing was read.
      position_ = position + done;
      return done > 0 ? done : -1;
    }
    // A zero return is the end of the file; the loop stops with the short count.
    if (got == 0) break;
    done += got;
  }
  position_ = position + done;
  return done;
}

int64_t TFileByteStream::WriteAt(const void* buffer, int64_t count, int64_t position) {
  int64_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t put = ::pwrite(fd_, bytes + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      position_ = position + done;
      return done > 0 ? done : -1;
    }
    // A zero-byte write makes no progress, so the loop stops instead of spinning.
    if (put == 0) break;
    done += put;
  }
  position_ = position + done;
  return done;
}

void TMemoryByteStream::SetSize(int64_t size) {
  if (size < 0) throw platform::EStreamError("Invalid stream size.");
  bytes_.resize(static_cast<size_t>(size), 0);
}

int64_t TMemoryByteStream::ReadAt(void* buffer, int64_t count, int64_t position) {
  int64_t available = Size() - position;
  // Reads are clamped to the bytes present: size 10, position 8, count 5 copies 2; a negative
  // position, or one at or past the end, copies none.
  int64_t done = position < 0 || available <= 0 || count <= 0 ? 0 : (count < available ? count : available);
  if (done > 0) std::memcpy(buffer, bytes_.data() + position, static_cast<size_t>(done));
  position_ = position + done;
  return done;
}

int64_t TMemoryByteStream::WriteAt(const void* buffer, int64_t count, int64_t position) {
  // A negative position or negative count fails with -1; a count of 0 succeeds with 0.
  if (position < 0 || count <= 0) return count == 0 ? 0 : -1;
  // Writing past the end grows the block and zero-fills any gap: size 4 with 2 bytes written at
  // position 10 gives size 12, with bytes 4..9 zero.
  if (position + count > Size()) bytes_.resize(static_cast<size_t>(position + count), 0);
  std::memcpy(bytes_.data() + position, buffer, static_cast<size_t>(count));
  position_ = position + count;
  return count;
}

}  // namespace dbf
