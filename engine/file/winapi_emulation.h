// The few operating-system services the engine asks for, in the shape of the
// corresponding Windows calls, over Linux: byte-range locks on open-file
// descriptions, the last error code, fixed code-page and locale answers, text
// conversion and the local time.
#pragma once

#include <cstdint>

namespace dbf {

using THandle = int;  // a POSIX file descriptor

inline constexpr int ERROR_LOCK_VIOLATION = 13;

// --- Byte-range locks ---
// Open-file-description locks (F_OFD_SETLK): owned by the open handle, not the
// process, so two handles in one process exclude each other and closing one
// handle never drops another's locks. Never waits in the kernel.

// Locks [offset, offset + length) (offset and length as 32-bit halves). A handle
// opened read-only takes a read lock, any other a write (exclusive) lock.
// True on success. On a conflict with another handle: last error 13, false.
// On any other failure: last error = the system error number, false.
bool LockRange(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
               uint32_t lengthHigh);
// A read lock on the range: it conflicts with every other handle's write lock, not
// with their read locks. True on success; failures as LockRange.
bool LockRangeForReading(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                         uint32_t lengthHigh);
// Releases the range; true when the system accepted the call.
bool UnlockRange(THandle handle, uint32_t offsetLow, uint32_t offsetHigh, uint32_t lengthLow,
                 uint32_t lengthHigh);
// The calling thread's system error number (errno).
int LastErrorCode();
void SetLastErrorCode(int code);

// --- Code pages and locales (fixed answers) ---

int32_t OemCodePage();      // -1: the platform has no OEM code page
int32_t AnsiCodePage();     // 1252
int32_t DefaultLocaleId();  // 2057
using TEnumCallback = bool (*)(const char* text);
// Call nothing and answer true: no installed code pages or locales are listed.
bool EnumerateCodePages(TEnumCallback callback, uint32_t flags);
bool EnumerateLocales(TEnumCallback callback, uint32_t flags);
// OEM and ANSI text are the same bytes: copy up to length bytes, stopping after
// a NUL, when source and destination differ. Answer true.
bool OemToAnsiText(const char* source, char* destination, uint32_t length);
bool AnsiToOemText(const char* source, char* destination, uint32_t length);
// Between the process's multibyte text (UTF-8) and UTF-16, writing at most
// capacity units; codePage and flags are not used. Answer the units written.
int32_t BytesToWide(int32_t codePage, uint32_t flags, const char* source, int32_t sourceLength,
                    char16_t* destination, int32_t capacity);
int32_t WideToBytes(int32_t codePage, uint32_t flags, const char16_t* source, int32_t sourceLength,
                    char* destination, int32_t capacity);

// --- Time ---

struct TSystemTime {
  uint16_t Year, Month, DayOfWeek /* 0 = Sunday */, Day, Hour, Minute, Second, Milliseconds;
};
// The current local date and time.
void CurrentLocalTime(TSystemTime& time);

}  // namespace dbf
