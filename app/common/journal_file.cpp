// The journal file of a change that spans the invoice tables (see journal_file.h).
#include "app/common/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"

namespace app {
namespace journal {
namespace {

// Reads only the digits and capital letters that Escaped and Hex64 write; a lowercase digit gives
// -1, so Unescaped refuses "%0a".
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// FNV-1a over the bytes: each byte is XORed in before the multiply, and the product wraps modulo
// 2^64; an empty text hashes to the starting value.
uint64_t Checksum(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Sixteen zero-padded uppercase digits plus the terminating NUL fill the 17-byte buffer; Unsealed
// compares seals as text, so the width and case must stay fixed.
std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

void Refuse(std::string reason) { throw TRefused{std::move(reason)}; }

// Keeps empty fields and needs no trailing separator: "a\t\tb" gives "a", "", "b", and an empty
// line gives one empty part. The parts are views into line, which must outlive them.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = line.find(separator, at);
    parts.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// Nine digits cap the value at 999999999, inside int32_t. The leading-zero test comes after the
// loop, so "0" passes, "007" fails, and value may hold a number even when false is returned.
bool ParseCount(std::string_view text, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return !(text.size() > 1 && text[0] == '0');
}

// Example: "50%\n" becomes "50%25%0A". Bytes from 0x80 up pass through unchanged, so UTF-8 text
// stays readable in the journal.
std::string Escaped(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      text += code;
    } else {
      text += char(c);
    }
  }
  return text;
}

// Undoes Escaped and refuses what Escaped never produces: a raw control byte, a '%' without two
// hex digits after it ("%4" at the end), or a lowercase digit. bytes is cleared first and holds a
// partial result after a refusal.
bool Unescaped(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c != '%') {
      bytes += char(c);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes += char(high * 16 + low);
    i += 2;
  }
  return true;
}

// Counts every '\n', so text must end in one for the count to equal its lines. Example: "A\tx\n"
// gets the seal "Z\t1\t", the 16 hex digits of the hash of "A\tx\n", and a newline.
std::string Sealed(std::string text) {
  const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
  const std::string seal = "Z\t" + std::to_string(lines) + "\t" + Hex64(Checksum(text)) + "\n";
  return text + seal;
}

std::string_view Unsealed(const std::string& text) {
  // A text not ending in '\n' cannot end in a whole seal line, so it is refused before any
  // parsing.
  if (text.size() < 2 || text.back() != '\n') Refuse("A napló vége hiányzik: a napló csonka vagy sérült.");
  // Searching from size-2 skips the final newline, so last is the newline that ends the body; with
  // none, endAt is 0 and the whole text is the seal line.
  const size_t last = text.rfind('\n', text.size() - 2);
  const size_t endAt = last == std::string::npos ? 0 : last + 1;
  const std::string_view body(text.data(), endAt);
  // The seal line without its final '\n', cut at tabs; it must have exactly three fields.
  const std::vector<std::string_view> end = Split(std::string_view(text).substr(endAt, text.size() - 1 - endAt), '\t');
  int32_t count = 0;
  if (end.size() != 3 || end[0] != "Z" || !ParseCount(end[1], count))
    Refuse("A napló vége hiányzik: a napló csonka vagy sérült.");
  // Both the count and the hash must match: a body "A\n" needs count 1. The returned view points
  // into text, which the caller must keep alive.
  if (size_t(std::count(body.begin(), body.end(), '\n')) != size_t(count) || end[2] != Hex64(Checksum(body)))
    Refuse("A napló tartalma nem egyezik a végén álló ellenőrző összeggel: a napló sérült.");
  return body;
}

// Resolves the folder through the table component's own path handling: the full path a table set
// to ".\\" reports.
std::string DataFolder() {
  dbf::TDbfTable probe;
  probe.SetFilePath(".\\");
  return probe.FilePathFull();
}

// The folder is opened once and every later access is made relative to fd_, so renaming or
// replacing the path after construction does not redirect the journal; an empty path means the
// current folder.
TFolder::TFolder(const std::string& path) : path_(path.empty() ? "./" : path) {
  do {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0)
    throw dbf::EDbfError(dbf::FormatMessage(dbf::STRING_CANNOT_OPEN_FILE, {path_, platform::SystemErrorText(errno)}));
}

TFolder::~TFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// With AT_SYMLINK_NOFOLLOW a link, even a dangling one, or any other kind of entry under name
// counts as present.
bool TFolder::Has(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string TFolder::Read(const std::string& name, size_t limit, const std::string& tooLarge) const {
  int fd;
  do {
    // O_NOFOLLOW makes a link fail with ELOOP, turned into a refusal below rather than an I/O
    // error; O_NONBLOCK keeps a FIFO from blocking the open before fstat rejects it.
    fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd < 0 && errno == ELOOP) Refuse("A napló nem közönséges fájl (hanem hivatkozás): " + PathOf(name) + ".");
  if (fd < 0)
    throw dbf::EDbfError(
        dbf::FormatMessage(dbf::STRING_CANNOT_OPEN_FILE, {PathOf(name), platform::SystemErrorText(errno)}));
  // Closes the descriptor on every way out, refusals and thrown errors included.
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) Refuse("A napló nem közönséges fájl: " + PathOf(name) + ".");
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw dbf::EDbfError(
          dbf::FormatMessage(dbf::STRING_READ_ERROR, {PathOf(name), platform::SystemErrorText(errno)}));
    if (n == 0) return text;
    text.append(buffer, size_t(n));
    // Checked after each append, so reading stops at the first block that passes limit instead of
    // taking in a huge file whole.
    if (text.size() > limit) Refuse(tooLarge);
  }
}

void TFolder::Commit(const std::string& tmp, const std::string& name, const std::string& text,
                     const std::string& step) const {
  dbf::RewriteStep(step.c_str());
  ::unlinkat(fd_, tmp.c_str(), 0);
  // A leftover tmp is unlinked first so O_EXCL can succeed; O_EXCL with O_NOFOLLOW then yields a
  // freshly made file, never a link placed under tmp.
  int fd;
  do {
    fd = ::openat(fd_, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    throw dbf::EDbfError(
        dbf::FormatMessage(dbf::STRING_CANNOT_CREATE_FILE, {PathOf(tmp), platform::SystemErrorText(errno)}));
  dbf::RewriteStep((step + "-created").c_str());
  bool written = true;
  // write may take fewer bytes than asked, so the loop resumes at done; a zero return counts as
  // failure so the loop cannot spin.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      done += size_t(n);
  }
  while (written && ::fsync(fd) != 0)
    if (errno != EINTR) written = false;
  ::close(fd);
  // A failed write or flush unlinks tmp, so no partial journal remains and whatever stands under
  // name is untouched.
  if (!written) {
    ::unlinkat(fd_, tmp.c_str(), 0);
    throw dbf::EDbfWriteError(dbf::STRING_WRITE_ERROR, PathOf(tmp));
  }
  dbf::RewriteStep((step + "-written").c_str());
  // renameat replaces name in one step: a reader finds the old journal or the new one whole.
  if (::renameat(fd_, tmp.c_str(), fd_, name.c_str()) != 0) {
    // Saved before unlinkat, which may overwrite errno.
    const int error = errno;
    ::unlinkat(fd_, tmp.c_str(), 0);
    throw dbf::EDbfError(
        dbf::FormatMessage(dbf::STRING_CANNOT_CREATE_FILE, {PathOf(name), platform::SystemErrorText(error)}));
  }
  // Flushing the folder makes the rename itself durable; without it a crash could undo a commit
  // already reported done.
  Sync();
  dbf::RewriteStep((step + "-committed").c_str());
}

void TFolder::Remove(const std::string& name) const {
  // A missing file is not an error, so removing the same journal twice is harmless.
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT)
    throw dbf::EDbfWriteError(dbf::STRING_WRITE_ERROR, PathOf(name));
}

// Flushes the held folder descriptor, retrying while interrupted.
void TFolder::Sync() const {
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  // EINVAL: the file system keeps no folder state of its own to flush.
  if (rc != 0 && errno != EINVAL) throw dbf::EDbfWriteError(dbf::STRING_WRITE_ERROR, path_);
}

}  // namespace journal
}  // namespace app
