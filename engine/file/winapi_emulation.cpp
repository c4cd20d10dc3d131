/*
 * Gives POSIX code the Windows-style calls the engine uses. Byte-range locks are
 * open-file-description fcntl locks that never wait. Offsets and lengths arrive as 32-bit low/high
 * halves, and Join rebuilds them into 64-bit values. A lock refused for conflict leaves
 * ERROR_LOCK_VIOLATION in errno, and LastErrorCode reads it from there. Text conversion runs
 * through iconv between UTF-8 and UTF-16LE. The code-page and locale queries answer fixed values.
 */
#include "engine/file/winapi_emulation.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace dbf {

namespace {

// The high half goes above bit 32, so low 0x10 and high 1 give 0x100000010 (4294967312).
int64_t Join(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// F_OFD_SETLK on [offset, offset + length); never waits.
bool SetOfdLock(THandle handle, short type, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                uint32_t lengthHigh) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(Join(offsetLow, offsetHigh));
  request.l_len = static_cast<off_t>(Join(lengthLow, lengthHigh));
  request.l_pid = 0;  // required by OFD locks
  int rc;
  // A call interrupted by a signal (EINTR) is retried, so an interruption is not reported as a
  // lock conflict.
  do {
    rc = ::fcntl(handle, F_OFD_SETLK, &request);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Converts through iconv, writing at most capacity bytes and whole characters only.
size_t IconvInto(const char* toCode, const char* fromCode, const char* source, size_t sourceBytes, char* target,
                 size_t capacity) {
  iconv_t cd = ::iconv_open(toCode, fromCode);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = const_cast<char*>(source);
  size_t inLeft = sourceBytes;
  char* out = target;
  size_t outLeft = capacity;
  // A call that converts everything ends the loop. EILSEQ or EINVAL drops one input byte and goes
  // on, so undecodable bytes vanish from the output. Any other error, such as E2BIG, stops with
  // only whole characters written.
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      ++in;  // skip one undecodable byte
      --inLeft;
      continue;
    }
    break;  // E2BIG: the target is full
  }
  ::iconv_close(cd);
  // Answers the bytes written. It is 0 when iconv_open fails.
  return capacity - outLeft;
}

}  // namespace

bool LockRange(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow, uint32_t lengthHigh) {
  // A handle opened read-only cannot hold a write lock (EBADF): it takes a read lock, which
  // still conflicts with every writer's lock. Trying the write lock first saves asking the
  // handle's mode on every call.
  bool locked = SetOfdLock(handle, F_WRLCK, offsetLow, offsetHigh, lengthLow, lengthHigh);
  if (!locked && errno == EBADF) locked = SetOfdLock(handle, F_RDLCK, offsetLow, offsetHigh, lengthLow, lengthHigh);
  if (locked) return true;
  // Both conflict codes become one value, so callers test a single code after a refused lock.
  if (errno == EAGAIN || errno == EACCES) errno = ERROR_LOCK_VIOLATION;
  return false;
}

bool LockRangeForReading(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                         uint32_t lengthHigh) {
  if (SetOfdLock(handle, F_RDLCK, offsetLow, offsetHigh, lengthLow, lengthHigh)) return true;
  if (errno == EAGAIN || errno == EACCES) errno = ERROR_LOCK_VIOLATION;
  return false;
}

bool UnlockRange(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow, uint32_t lengthHigh) {
  return SetOfdLock(handle, F_UNLCK, offsetLow, offsetHigh, lengthLow, lengthHigh);
}

// errno is the last-error code, so it must be read before any other call that may set it.
int LastErrorCode() { return errno; }
void SetLastErrorCode(int code) { errno = code; }

// These are fixed answers. The enumerations call no callback and report success.
int32_t OemCodePage() { return -1; }
int32_t AnsiCodePage() { return 1252; }
int32_t DefaultLocaleId() { return 2057; }
bool EnumerateCodePages(TEnumCallback, uint32_t) { return true; }
bool EnumerateLocales(TEnumCallback, uint32_t) { return true; }

// No conversion is done. Up to length bytes are copied, stopping after a NUL, and nothing is
// copied when source and destination are one buffer.
bool OemToAnsiText(const char* source, char* destination, uint32_t length) {
  if (source != destination) {
    for (uint32_t i = 0; i < length; ++i) {
      destination[i] = source[i];
      if (source[i] == '\0') break;
    }
  }
  return true;
}

bool AnsiToOemText(const char* source, char* destination, uint32_t length) {
  return OemToAnsiText(source, destination, length);
}

// The code page and flags are ignored, and the source is always read as UTF-8. Capacity counts
// char16_t units, so 10 allows 20 bytes. The answer is bytes divided by two.
int32_t BytesToWide(int32_t, uint32_t, const char* source, int32_t sourceLength, char16_t* destination,
                    int32_t capacity) {
  if (sourceLength < 0) sourceLength = static_cast<int32_t>(std::strlen(source));
  if (sourceLength == 0 || capacity <= 0) return 0;
  size_t bytes = IconvInto("UTF-16LE", "UTF-8", source, static_cast<size_t>(sourceLength),
                           reinterpret_cast<char*>(destination), static_cast<size_t>(capacity) * 2);
  return static_cast<int32_t>(bytes / 2);
}

// A negative sourceLength counts char16_t units up to the terminating 0. The input byte count is
// then twice that.
int32_t WideToBytes(int32_t, uint32_t, const char16_t* source, int32_t sourceLength, char* destination,
                    int32_t capacity) {
  if (sourceLength < 0) {
    sourceLength = 0;
    while (source[sourceLength] != 0) ++sourceLength;
  }
  if (sourceLength == 0 || capacity <= 0) return 0;
  size_t bytes = IconvInto("UTF-8", "UTF-16LE", reinterpret_cast<const char*>(source),
                           static_cast<size_t>(sourceLength) * 2, destination, static_cast<size_t>(capacity));
  return static_cast<int32_t>(bytes);
}

void CurrentLocalTime(TSystemTime& time) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  struct tm local {};
  time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
  time.Year = static_cast<uint16_t>(local.tm_year + 1900);
  time.Month = static_cast<uint16_t>(local.tm_mon + 1);
  time.DayOfWeek = static_cast<uint16_t>(local.tm_wday);
  time.Day = static_cast<uint16_t>(local.tm_mday);
  time.Hour = static_cast<uint16_t>(local.tm_hour);
  time.Minute = static_cast<uint16_t>(local.tm_min);
  time.Second = static_cast<uint16_t>(local.tm_sec);
  // Microseconds become whole milliseconds, so 123456 becomes 123.
  time.Milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

}  // namespace dbf
