// Common routines of the engine: file-name completion, byte order, the
// millisecond time stamps of level-7 tables, code-page conversion of text,
// free numbered file names, and the "."-decimal text of numeric fields.
// None of them keeps state; only FormatDotDecimal raises.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/field_types.h"

namespace dbf {

// --- Paths (a backslash counts as a path separator where a path is expanded) ---

// True when the text is not empty and begins with "/".
bool IsRootedPath(std::string_view path);
// "/" for an empty text; the text with "/" appended unless it already ends in "/".
std::string WithTrailingSlash(std::string_view directory);
// Absolute directory (with trailing "/") of path taken relative to base; a
// rooted path stays as it is. "\" and "/" both separate; "." and ".." are resolved
// lexically, a relative result against the working directory.
std::string ResolveDirectory(std::string_view base, std::string_view path);
// ResolveDirectory(base, directory part of fileName) + name part of fileName.
std::string ResolveFileName(std::string_view base, std::string_view fileName);
// base without its extension, "_", ++modifier and the extension, repeated until
// no entry of that name exists (a link counts, even a dangling one), nor one of the
// same numbered stem with any of siblingExtensions (the memo and index files that
// come with a table). modifier is left at the number used.
std::string NumberedFreeName(std::string_view base, int32_t& modifier,
                             std::initializer_list<std::string_view> siblingExtensions = {});

// --- Files ---

// True when anything (a file, a folder) of that name exists.
bool PathExists(const std::string& name);
// True when a regular file of that name exists.
bool FileExists(const std::string& name);
// Flushes the folder holding `path` to disk, so that a rename or a new file in it
// lasts through a crash; EDbfWriteError when the folder cannot be opened or flushed
// (a file system that cannot flush a folder at all is taken as flushed).
void SyncDirectoryOf(const std::string& path);

// --- Tests: the steps of a change ---

// Called with the name of each step of a change (record changes, index rebuilds,
// file rewrites), with "write" before every write or cut of a table, memo or index
// file, so that a test can end the process there, and with "lock-wait" when a lock the
// caller waits for is first refused (another handle holds it). None by default.
using TRewriteStepHook = std::function<void(const char* step)>;
void SetRewriteStepHook(TRewriteStepHook hook);
void RewriteStep(const char* step);

// --- Level-7 time stamps: milliseconds since 1 January of year 1 (day 1) ---

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr int32_t kDateDelta = 693594;  // day number of 1899-12-30
// (whole days + 693594) x ms per day + ms of the day.
double DateTimeToStampMs(platform::TDateTime value);
// The inverse, after rounding to whole milliseconds.
platform::TDateTime StampMsToDateTime(double stampMs);

// --- Byte order (file fields; see coding.h for encoding into byte buffers) ---

inline uint16_t ByteSwap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
// Bytes of *source reversed into *target (both 8 bytes; may be the same address).
void ByteSwap64(const void* source, void* target);
inline uint16_t KeepOrder16(uint16_t v) { return v; }
inline uint32_t KeepOrder32(uint32_t v) { return v; }
// Copies the 8 bytes of *source to *target.
inline void KeepOrder64(const void* source, void* target) { std::memmove(target, source, 8); }

// --- Code pages ---

// Converts length bytes of source (-1: up to its NUL) from code page `from` to
// code page `to` into target, writing at most targetCapacity bytes and never a
// partial character; returns the bytes written. The program's own code page
// (1252, and the OEM page -1) holds UTF-8 text: 1252 <-> -1 and equal pages
// copy unchanged (nothing when source == target), other pairs go through iconv.
// Unconvertible characters become "?". No length limit.
int32_t ConvertCodePageText(int32_t from, int32_t to, const char* source, int32_t length, char* target,
                            int32_t targetCapacity);
// The same for a whole text.
std::string ConvertCodePageText(int32_t from, int32_t to, std::string_view source);

// --- Buffers ---

// Address of the first byte equal to value within length bytes, or nullptr.
const uint8_t* FindByteInBuffer(const uint8_t* buffer, uint8_t value, int32_t length);

// --- Numeric text (always "." as decimal point, whatever the locale) ---

// The number in the length bytes of buffer (blanks around it allowed); 0 when
// the text is not a number. Reads nothing beyond length and writes nothing.
double ParseDotDecimal(const char* buffer, int32_t length);
// Writes value right-aligned and blank-padded into exactly width bytes of target,
// with `decimals` decimals ("." point, halves rounded away from zero).
// Raises EDbfError (STRING_NUMBER_DOES_NOT_FIT) when the text would need more
// than width bytes or the value is not finite, instead of storing a cut number.
void FormatDotDecimal(double value, int32_t width, int32_t decimals, char* target);
// Writes the eight digits YYYYMMDD of a date (year 0 to 9999) to target, as dates are
// stored and keyed.
void FormatYearMonthDay(int year, int month, int day, char* target);
// The integer in the length bytes of buffer (leading blanks, a sign allowed; at
// most 255 characters); `fallback` when the text is not completely an int32.
int32_t ParseIntegerOr(const char* buffer, int32_t length, int32_t fallback);

// --- Ownership ---

// Empties the variable first, then frees what it held.
template <class T>
void DisposeObjectVar(std::unique_ptr<T>& variable) {
  std::unique_ptr<T> held = std::move(variable);
  held.reset();
}
template <class T>
void DisposeBufferVar(std::unique_ptr<T[]>& variable) {
  std::unique_ptr<T[]> held = std::move(variable);
  held.reset();
}

}  // namespace dbf
