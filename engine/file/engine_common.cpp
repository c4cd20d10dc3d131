#include "engine/file/engine_common.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "engine/file/winapi_emulation.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Backslashes to slashes, relative to the working directory, "." and ".." resolved
// without touching the file system.
std::string ExpandPath(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text[0] != '/') text = WithTrailingSlash(WorkingDirectory()) + text;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  // Keep a final separator: it marks a directory.
  if (text.back() == '/' && result.back() != '/') result += '/';
  return result;
}

// The program's own text (ANSI 1252 and the OEM page -1) is UTF-8 in this system.
bool IsProgramCodePage(int32_t codePage) {
  return codePage == AnsiCodePage() || codePage == OemCodePage() || codePage == 0;
}

std::string IconvName(int32_t codePage) {
  if (IsProgramCodePage(codePage) || codePage == 65001) return "UTF-8";
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage == 28605) return "ISO-8859-15";
  if (codePage == 20866) return "KOI8-R";
  if (codePage == 10000) return "MACINTOSH";
  return "CP" + std::to_string(codePage);
}

// Converts through iconv; unconvertible characters become "?", the target is
// never overrun and never ends in a partial character. Returns the bytes written,
// or -1 when iconv does not know one of the code pages.
int64_t IconvConvert(int32_t from, int32_t to, const char* source, size_t length, char* target, size_t capacity) {
  const std::string fromName = IconvName(from);
  const std::string toName = IconvName(to);
  iconv_t cd = ::iconv_open(toName.c_str(), fromName.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  const bool utf8Source = fromName == "UTF-8";
  char* in = const_cast<char*>(source);
  size_t inLeft = length;
  char* out = target;
  size_t outLeft = capacity;
  while (inLeft > 0) {
    if (::iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    // EILSEQ or EINVAL: a character that cannot be read or written.
    if (outLeft == 0) break;
    *out++ = '?';
    --outLeft;
    // One "?" for each character: a malformed UTF-8 byte is one of its own.
    size_t skip = utf8Source ? platform::Utf8CharLength({in, inLeft}, 0) : 1;
    in += skip;
    inLeft -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return static_cast<int64_t>(capacity - outLeft);
}

// The number in a field's bytes: up to a NUL (as a C string would end), without the blanks
// around it and without a leading '+' (unless a '-' follows it).
std::string_view NumberText(const char* buffer, int32_t length) {
  const char* begin = buffer;
  const char* end = buffer + length;
  if (const void* nul = std::memchr(buffer, '\0', static_cast<size_t>(length))) end = static_cast<const char*>(nul);
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  if (end - begin > 1 && begin[0] == '+' && begin[1] != '-') ++begin;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

bool IsRootedPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string WithTrailingSlash(std::string_view directory) {
  std::string result(directory);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string ResolveDirectory(std::string_view base, std::string_view path) {
  std::string result;
  if (IsRootedPath(path)) {
    result = std::string(path);
  } else if (!base.empty()) {
    result = ExpandPath(WithTrailingSlash(base) + std::string(path));
  } else {
    result = ExpandPath(path);
  }
  return result.empty() ? result : WithTrailingSlash(result);
}

std::string ResolveFileName(std::string_view base, std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  std::string_view directory = slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  return ResolveDirectory(base, directory) + std::string(name);
}

std::string NumberedFreeName(std::string_view base, int32_t& modifier,
                             std::initializer_list<std::string_view> siblingExtensions) {
  size_t slash = base.find_last_of("/\\");
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && slash != std::string_view::npos && dot < slash) dot = std::string_view::npos;
  std::string stem(dot == std::string_view::npos ? base : base.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? std::string_view() : base.substr(dot));
  // Any entry takes a name, a link too (even one pointing nowhere): a new file is never
  // made through one.
  auto taken = [](const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
  };
  std::string name;
  bool free;
  do {
    ++modifier;
    const std::string numbered = stem + "_" + std::to_string(modifier);
    name = numbered + extension;
    free = !taken(name);
    for (std::string_view sibling : siblingExtensions)
      if (free && taken(numbered + std::string(sibling))) free = false;
  } while (!free);
  return name;
}

double DateTimeToStampMs(platform::TDateTime value) {
  double days = std::trunc(value);
  double ms = std::round(std::fabs(value - days) * kMsPerDay);
  return (days + kDateDelta) * kMsPerDay + ms;
}

platform::TDateTime StampMsToDateTime(double stampMs) {
  double total = std::round(stampMs);
  double dayNumber = std::floor(total / kMsPerDay);
  double ms = total - dayNumber * kMsPerDay;
  double days = dayNumber - kDateDelta;
  // Before 1899-12-30 the time of day counts away from zero, as the stamp was made.
  return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

void ByteSwap64(const void* source, void* target) {
  uint64_t value;
  std::memcpy(&value, source, 8);
  value = __builtin_bswap64(value);
  std::memcpy(target, &value, 8);
}

int32_t ConvertCodePageText(int32_t from, int32_t to, const char* source, int32_t length, char* target,
                            int32_t targetCapacity) {
  if (source == nullptr || target == nullptr) return 0;
  size_t count = length < 0 ? std::strlen(source) : static_cast<size_t>(length);
  size_t capacity = targetCapacity < 0 ? 0 : static_cast<size_t>(targetCapacity);
  if (from == to || (IsProgramCodePage(from) && IsProgramCodePage(to))) {
    size_t copied = platform::Utf8CutLength({source, count}, capacity);
    if (source != target) std::memmove(target, source, copied);
    return static_cast<int32_t>(copied);
  }
  if (source == target) {
    // iconv cannot convert in place.
    std::vector<char> copy(source, source + count);
    return ConvertCodePageText(from, to, copy.data(), static_cast<int32_t>(count), target, targetCapacity);
  }
  int64_t written = IconvConvert(from, to, source, count, target, capacity);
  if (written < 0) {
    // A code page the system does not know: the bytes pass unchanged.
    size_t copied = count < capacity ? count : capacity;
    std::memmove(target, source, copied);
    return static_cast<int32_t>(copied);
  }
  return static_cast<int32_t>(written);
}

std::string ConvertCodePageText(int32_t from, int32_t to, std::string_view source) {
  // A UTF-8 character takes at most 4 bytes for one byte of a single-byte page.
  std::string target(source.size() * 4 + 4, '\0');
  int32_t written = ConvertCodePageText(from, to, source.data(), static_cast<int32_t>(source.size()), target.data(),
                                        static_cast<int32_t>(target.size()));
  target.resize(static_cast<size_t>(written));
  return target;
}

const uint8_t* FindByteInBuffer(const uint8_t* buffer, uint8_t value, int32_t length) {
  if (buffer == nullptr || length <= 0) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(buffer, value, static_cast<size_t>(length)));
}

bool PathExists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

bool FileExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EDbfWriteError(STRING_WRITE_ERROR, dir);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // EINVAL: the file system keeps no folder state of its own to flush.
  const bool synced = rc == 0 || errno == EINVAL;
  ::close(fd);
  if (!synced) throw EDbfWriteError(STRING_WRITE_ERROR, dir);
}

namespace {
TRewriteStepHook& StepHook() {
  static TRewriteStepHook hook;
  return hook;
}
}  // namespace

void SetRewriteStepHook(TRewriteStepHook hook) { StepHook() = std::move(hook); }

void RewriteStep(const char* step) {
  if (StepHook()) StepHook()(step);
}

double ParseDotDecimal(const char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  const std::string_view text = NumberText(buffer, length);
  if (text.empty()) return 0;
  const char* end = text.data() + text.size();
  double value = 0;
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return 0;
  return value;
}

void FormatDotDecimal(double value, int32_t width, int32_t decimals, char* target) {
  if (width <= 0) return;
  if (decimals < 0) decimals = 0;
  // Formatted on the stack: this runs for every number field stored and every number key.
  char stackText[160];
  std::vector<char> heapText;
  char* text = stackText;
  size_t length = 0;
  if (std::isfinite(value)) {
    // The shortest text that reads back as value, then rounded in decimal so that
    // a stored 2.675 becomes 2.68 (halves away from zero).
    char digits[400];
    const char* end = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed).ptr;
    const char* point = std::find(static_cast<const char*>(digits), end, '.');
    const size_t wholeLength = static_cast<size_t>(point - digits);
    const char* fraction = point < end ? point + 1 : end;
    const size_t fractionLength = static_cast<size_t>(end - fraction);
    const auto kept = static_cast<size_t>(decimals);
    // [sign][carry][whole][fraction], the point put in when the text is assembled.
    const size_t room = 3 + wholeLength + kept;
    if (room > sizeof stackText) {
      heapText.resize(room);
      text = heapText.data();
    }
    char* number = text + 2;
    std::memcpy(number, digits, wholeLength);
    const size_t copied = std::min(fractionLength, kept);
    std::memcpy(number + wholeLength, fraction, copied);
    std::memset(number + wholeLength + copied, '0', kept - copied);
    size_t count = wholeLength + kept;
    if (fractionLength > kept && fraction[kept] >= '5') {
      size_t i = count;
      while (i > 0 && number[i - 1] == '9') number[--i] = '0';
      if (i > 0) {
        ++number[i - 1];
      } else {
        *--number = '1';
        ++count;
      }
    }
    const bool zero = std::all_of(number, number + count, [](char c) { return c == '0'; });
    if (value < 0 && !zero) {
      *--number = '-';
      ++count;
    }
    if (kept > 0) {
      // Moves the fraction one place on to make room for the point.
      std::memmove(number + count - kept + 1, number + count - kept, kept);
      number[count - kept] = '.';
      ++count;
    }
    text = number;
    length = count;
  }
  if (length == 0 || length > static_cast<size_t>(width)) {
    throw EDbfError(FormatMessage(STRING_NUMBER_DOES_NOT_FIT,
                                  {length == 0 ? std::to_string(value) : std::string(text, length), width}));
  }
  std::memset(target, ' ', static_cast<size_t>(width));
  std::memcpy(target + width - length, text, length);
}

void FormatYearMonthDay(int year, int month, int day, char* target) {
  const auto two = [](int value, char* out) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
  };
  two(year / 100, target);
  two(year % 100, target + 2);
  two(month, target + 4);
  two(day, target + 6);
}

int32_t ParseIntegerOr(const char* buffer, int32_t length, int32_t fallback) {
  if (buffer == nullptr || length <= 0) return fallback;
  if (length > 255) length = 255;
  const std::string_view text = NumberText(buffer, length);
  if (text.empty()) return fallback;
  const char* end = text.data() + text.size();
  int32_t value = 0;
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return fallback;
  return value;
}

}  // namespace dbf
