// The restore of a backup over the tables (see table_restore.h).
//
// The backup is a gzip-compressed tar archive, read through the system's gzip (never
// through a name the archive or a co-worker chooses). Tar blocks are 512 bytes:
//   0 name[100]   100 mode[8]   124 size[12] (octal, or base-256 with the high bit set)
//   148 checksum[8] (octal; the sum of the block's bytes, the checksum itself as blanks)
//   156 type ('0' or NUL: file, '7': contiguous file, 'L': the next member's long name,
//   'x': the next member's pax records, 'g': global pax records, others: no plain file)
//   257 magic: "ustar\0" (POSIX, with the name's prefix[155] at 345) or "ustar " (GNU)
// A member's data follows in whole blocks; two blocks of zeros end the archive.
//
// The journal "visszatoltes.naplo", one item a line:
//   kelvaran-visszatoltes 1
//   backup NAME                     the backup brought back (for the messages only)
//   stage .visszatoltes-XXXXXX      the folder of the unpacked files, in the table folder
//   aside mentes/visszatoltes-elott-YYYYMMDD-HHMMSS   (or without "mentes/")
//   in NAME                         a file of the backup, to take NAME's place
//   out NAME                        a file of the folder that only goes aside
#include "app/data/table_restore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "engine/file/paged_file.h"
#include "platform/dataset/errors.h"

extern char** environ;

namespace app {
namespace {

std::function<void(const char*)>& StepHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

void Step(const char* name) {
  if (StepHook()) StepHook()(name);
}

[[noreturn]] void Refuse(const std::string& text) { throw ERestoreRefused(text); }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

std::string Reason(int error) { return platform::SystemErrorText(error); }

// A descriptor closed with its owner.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int OpenAt(int dir, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// An entry of the folder, without following a link.
bool EntryOf(int dir, const std::string& name, struct stat& st) {
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::vector<std::string> EntriesOf(int dir) {
  std::vector<std::string> names;
  const int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return names;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// A folder's entries on disk; a file system that keeps none of its own (EINVAL) has nothing to flush.
void SyncFolder(int dir, const std::string& shownAs) {
  int rc;
  do {
    rc = ::fsync(dir);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINVAL) Refuse("A(z) " + shownAs + " mappa nem írható lemezre (" + Reason(errno) + ").");
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// The suffixes of the journals named after a table without its extension: a store's, a clearing's.
const std::vector<std::string_view>& StemJournalSuffixes() {
  static const std::vector<std::string_view> suffixes = [] {
    std::vector<std::string_view> all(std::begin(kStoreJournalSuffixes), std::end(kStoreJournalSuffixes));
    all.insert(all.end(), std::begin(kClearingJournalSuffixes), std::end(kClearingJournalSuffixes));
    return all;
  }();
  return suffixes;
}

bool IsJournalName(std::string_view name) {
  const std::string lower = Lower(name);
  auto endsIn = [&](std::string_view end) {
    return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
  };
  for (const char* suffix : kTableJournalSuffixes) {
    const std::string_view end(suffix);
    if (endsIn(end) && IsRestorableTableName(name.substr(0, name.size() - end.size()))) return true;
  }
  // A store's or a clearing's journal continues its table's name without the extension.
  for (const std::string_view end : StemJournalSuffixes())
    if (endsIn(end) && IsRestorableTableName(std::string(name.substr(0, name.size() - end.size())) + ".dbf"))
      return true;
  return false;
}

// Whether `journal` is a journal of the file `file`.
bool IsJournalOf(const std::string& journal, const std::string& file) {
  const std::string lower = Lower(journal), owner = Lower(file);
  if (lower.compare(0, owner.size(), owner) == 0)
    for (const char* suffix : kTableJournalSuffixes)
      if (lower.substr(owner.size()) == suffix) return true;
  // A store's or a clearing's journal belongs to its header table, a .dbf.
  const size_t dot = owner.find_last_of('.');
  if (dot == std::string::npos || owner.substr(dot) != ".dbf") return false;
  const std::string stem = owner.substr(0, dot);
  for (const std::string_view suffix : StemJournalSuffixes())
    if (lower == stem + std::string(suffix)) return true;
  return false;
}

// ------------------------------------------------------------ holds

// What an exclusive opener of the engine holds on a file: a write lock on its open-mode
// marker. Taken on every table file of the folder (and on each unpacked file before it is
// brought in), it refuses the restore while a program has one of them open, and keeps a
// program that starts meanwhile from opening them.
class THolds {
 public:
  // Takes the marker of one open file; false when another handle has the file open.
  // A file the restore may not write is only tested (a read lock keeps exclusive openers
  // off; the file is replaced by its name, which needs no right to write it).
  bool Take(int fd, bool writable, const std::string& shownAs) {
    struct flock request = Marker(F_WRLCK);
    if (!writable) {
      if (::fcntl(fd, F_OFD_GETLK, &request) != 0) Unsupported(shownAs);
      if (request.l_type != F_UNLCK) return false;
      request = Marker(F_RDLCK);
    }
    int rc;
    do {
      rc = ::fcntl(fd, F_OFD_SETLK, &request);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    Unsupported(shownAs);
  }

  // Holds every table file of the folder (links and other entries are not opened); the
  // names that another handle has open are listed in `inUse`.
  void TakeTables(int folder, std::vector<std::string>& inUse) {
    for (const std::string& name : EntriesOf(folder)) {
      struct stat st;
      if (!IsRestorableTableName(name) || !EntryOf(folder, name, st) || !S_ISREG(st.st_mode)) continue;
      bool writable = true;
      int fd = OpenAt(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = false;
        fd = OpenAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      }
      if (fd < 0) {
        if (errno == ENOENT) continue;
        Refuse("A(z) " + name + " tábla nem nyitható meg (" + Reason(errno) +
               "); a visszatöltés nem indult el, semmi sem változott.");
      }
      TFd file(fd);
      if (Take(fd, writable, name))
        held_.push_back(std::move(file));
      else
        inUse.push_back(name);
    }
  }

  void Keep(TFd file) { held_.push_back(std::move(file)); }

 private:
  static struct flock Marker(short type) {
    struct flock marker {};
    marker.l_type = type;
    marker.l_whence = SEEK_SET;
    marker.l_start = static_cast<off_t>(dbf::kOpenModeMarkerByte);
    marker.l_len = 1;
    return marker;
  }
  [[noreturn]] static void Unsupported(const std::string& shownAs) {
    Refuse("A(z) " + shownAs + " fájlt nem tudom zárolni (" + Reason(errno) +
           "): a tábla mappája olyan lemezen van, amely nem ismeri a zárolást. A visszatöltés nem indult el, "
           "semmi sem változott.");
  }

  std::vector<TFd> held_;
};

std::string StemOf(const std::string& name) { return name.substr(0, name.find_last_of('.')); }
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

// The tables of the files in use, as the owner knows them: a memo or index file by its
// table's name where the table is there.
std::string InUseText(const std::vector<std::string>& files, const std::vector<std::string>& present = {}) {
  std::set<std::string> tables;
  for (const std::string& file : files) {
    std::string shown = file;
    if (ExtensionOf(file) != ".dbf")
      for (const std::string& other : present)
        if (ExtensionOf(other) == ".dbf" && StemOf(other) == StemOf(file)) shown = other;
    tables.insert(shown);
  }
  const std::vector<std::string> names(tables.begin(), tables.end());
  std::string list;
  const size_t shown = std::min<size_t>(names.size(), 8);
  for (size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + names[i];
  if (names.size() > shown) list += " és további " + std::to_string(names.size() - shown);
  return "A visszatöltés nem indult el, semmi sem változott: " +
         std::string(names.size() > 1 ? "ezeket a táblákat" : "ezt a táblát") +
         " egy futó számlázó program használja (ezen vagy egy másik munkahelyen): " + list +
         ".\nZárja be a programot minden munkahelyen, majd indítsa újra a visszatöltést.";
}

// ------------------------------------------------------------ the archive

std::string GzipProgram() {
  for (const char* path : {"/usr/bin/gzip", "/bin/gzip"}) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0) return path;
  }
  return {};
}

// A member of a damaged archive, or one the archive ends in the middle of.
struct TDamaged {};

// The archive's bytes as gzip unpacks them, read from its standard output.
class TUnpacked {
 public:
  explicit TUnpacked(int archive) {
    const std::string gzip = GzipProgram();
    if (gzip.empty()) Refuse("A gzip program nincs meg a gépen (/usr/bin/gzip): a mentés nem bontható ki.");
    if (::lseek(archive, 0, SEEK_SET) != 0) throw TDamaged{};
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) Refuse("A mentés nem bontható ki (" + Reason(errno) + ").");
    TFd writeEnd(pipe[1]);
    out_ = TFd(pipe[0]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, archive, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    char* argv[] = {const_cast<char*>(gzip.c_str()), const_cast<char*>("-dc"), nullptr};
    const int rc = ::posix_spawn(&child_, gzip.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) Refuse("A gzip program nem indítható el (" + Reason(rc) + "): a mentés nem bontható ki.");
  }
  ~TUnpacked() {
    out_.Reset();
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      Wait();
    }
  }
  TUnpacked(const TUnpacked&) = delete;
  TUnpacked& operator=(const TUnpacked&) = delete;

  // Exactly `count` bytes; TDamaged when the archive ends before.
  void Read(uint8_t* buffer, size_t count) {
    while (count > 0) {
      const ssize_t n = ::read(out_.Get(), buffer, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw TDamaged{};
      buffer += n;
      count -= size_t(n);
    }
  }

  // Reads what is left and waits for gzip: false when it found the archive damaged.
  bool Finish() {
    std::array<uint8_t, 65536> rest;
    for (;;) {
      const ssize_t n = ::read(out_.Get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    out_.Reset();
    const int status = Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int Wait() {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return status;
  }

  TFd out_;
  pid_t child_ = -1;
};

struct TMember {
  std::string name;
  char type = 0;
  uint64_t size = 0;
  bool Plain() const { return type == '0' || type == '\0' || type == '7'; }
};

uint64_t Octal(const uint8_t* field, size_t length) {
  if (field[0] & 0x80) {  // base-256, big-endian
    uint64_t value = field[0] & 0x7F;
    for (size_t i = 1; i < length; ++i) {
      if (value >> 55) throw TDamaged{};
      value = value << 8 | field[i];
    }
    return value;
  }
  uint64_t value = 0;
  size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 60) throw TDamaged{};
    value = value * 8 + (field[i] - '0');
  }
  for (; i < length; ++i)
    if (field[i] != ' ' && field[i] != 0) throw TDamaged{};
  return value;
}

std::string Text(const uint8_t* field, size_t length) {
  size_t n = 0;
  while (n < length && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Walks the members of the archive; `visit` may read a member's data through `read`
// (its whole size, in pieces); what it leaves is skipped. TDamaged for a damaged archive.
using TRead = std::function<void(const std::function<void(const uint8_t*, size_t)>&)>;
void WalkArchive(int archive, const std::function<void(const TMember&, const TRead&)>& visit) {
  TUnpacked in(archive);
  std::array<uint8_t, 512> block;
  std::string longName, paxPath;
  bool paxSize = false;
  uint64_t paxSizeValue = 0;
  // Reads `size` bytes of data in whole blocks, handing the data to `take`.
  const auto data = [&](uint64_t size, const std::function<void(const uint8_t*, size_t)>& take) {
    std::array<uint8_t, 65536> buffer;
    uint64_t left = (size + 511) / 512 * 512, useful = size;
    while (left > 0) {
      const size_t piece = size_t(std::min<uint64_t>(left, buffer.size()));
      in.Read(buffer.data(), piece);
      if (take && useful > 0) take(buffer.data(), size_t(std::min<uint64_t>(useful, piece)));
      useful -= std::min<uint64_t>(useful, piece);
      left -= piece;
    }
  };
  const auto small = [&](uint64_t size) {
    if (size > 65536) throw TDamaged{};
    std::string text;
    data(size, [&](const uint8_t* bytes, size_t n) { text.append(reinterpret_cast<const char*>(bytes), n); });
    return text;
  };
  for (;;) {
    in.Read(block.data(), block.size());
    if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) break;
    uint64_t sum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < block.size(); ++i) {
      const uint8_t b = i >= 148 && i < 156 ? ' ' : block[i];
      sum += b;
      signedSum += static_cast<int8_t>(b);
    }
    const uint64_t stored = Octal(&block[148], 8);
    if (stored != sum && int64_t(stored) != signedSum) throw TDamaged{};
    TMember member;
    member.type = char(block[156]);
    member.size = Octal(&block[124], 12);
    member.name = Text(&block[0], 100);
    if (std::memcmp(&block[257], "ustar\0", 6) == 0) {
      const std::string prefix = Text(&block[345], 155);
      if (!prefix.empty()) member.name = prefix + "/" + member.name;
    }
    if (member.type == 'L') {
      longName = small(member.size);
      longName.resize(std::strlen(longName.c_str()));  // written with its terminating NUL
      continue;
    }
    if (member.type == 'x' || member.type == 'g') {
      const std::string records = small(member.size);
      if (member.type == 'g') continue;
      // "LENGTH KEY=VALUE\n" records.
      for (size_t at = 0; at < records.size();) {
        const size_t space = records.find(' ', at);
        if (space == std::string::npos) throw TDamaged{};
        const uint64_t length = std::strtoull(records.c_str() + at, nullptr, 10);
        if (length <= space - at || at + length > records.size()) throw TDamaged{};
        const std::string record = records.substr(space + 1, at + length - space - 2);
        const size_t equals = record.find('=');
        if (equals != std::string::npos) {
          const std::string key = record.substr(0, equals), value = record.substr(equals + 1);
          if (key == "path") paxPath = value;
          if (key == "size") {
            paxSize = true;
            paxSizeValue = std::strtoull(value.c_str(), nullptr, 10);
          }
        }
        at += length;
      }
      continue;
    }
    if (!longName.empty()) member.name = longName;
    if (!paxPath.empty()) member.name = paxPath;
    if (paxSize) member.size = paxSizeValue;
    longName.clear();
    paxPath.clear();
    paxSize = false;
    // Links, devices and folders carry no data of their own.
    const uint64_t size = std::strchr("123456", member.type) && member.type ? 0 : member.size;
    bool read = false;
    visit(member, [&](const std::function<void(const uint8_t*, size_t)>& take) {
      read = true;
      data(size, take);
    });
    if (!read) data(size, nullptr);
  }
  if (!in.Finish()) throw TDamaged{};
}

// ------------------------------------------------------------ the journal

constexpr const char* kJournalHeader = "kelvaran-visszatoltes 1";
constexpr const char* kAsidePrefix = "visszatoltes-elott-";

struct TJournal {
  std::string backup, stage, aside;
  std::vector<std::string> in, out;
};

bool IsStageName(const std::string& name) {
  const std::string prefix = kRestoreStagePrefix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return std::isalnum((unsigned char)c); });
}

// "[mentes/]visszatoltes-elott-YYYYMMDD-HHMMSS[-N]" (N: one to three digits).
bool IsAsideName(const std::string& written) {
  std::string name = written;
  if (name.rfind("mentes/", 0) == 0) name.erase(0, 7);
  const std::string prefix = kAsidePrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const auto digits = [&](size_t from, size_t count) {
    return rest.size() >= from + count &&
           std::all_of(rest.begin() + from, rest.begin() + from + count, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(0, 8) || rest.size() < 15 || rest[8] != '-' || !digits(9, 6)) return false;
  return rest.size() == 15 ||
         (rest.size() >= 17 && rest.size() <= 19 && rest[15] == '-' && digits(16, rest.size() - 16));
}

std::string JournalText(const TJournal& journal) {
  std::string text = std::string(kJournalHeader) + "\nbackup " + journal.backup + "\nstage " + journal.stage +
                     "\naside " + journal.aside + "\n";
  for (const std::string& name : journal.in) text += "in " + name + "\n";
  for (const std::string& name : journal.out) text += "out " + name + "\n";
  return text;
}

[[noreturn]] void RefuseJournal(const std::string& folder, const std::string& why) {
  Refuse("A tábla mappájában egy félbemaradt visszatöltés naplója van (" + folder + "/" + kRestoreJournalName +
         "), de " + why +
         ", ezért semmit sem változtattam.\nNézze meg a fájlt; ha nem a számlázó program visszatöltéséből maradt, "
         "helyezze át máshová, majd indítsa újra a visszatöltést.");
}

// The journal as written, every name checked: bare names of the folder's own files only.
TJournal ReadJournal(int folder, const std::string& shown) {
  const int fd = OpenAt(folder, kRestoreJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) RefuseJournal(shown, "nem olvasható (" + Reason(errno) + ")");
  TFd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1 << 20)
    RefuseJournal(shown, "nem közönséges fájl");
  std::string text(size_t(st.st_size), '\0');
  if (::pread(fd, text.data(), text.size(), 0) != ssize_t(text.size())) RefuseJournal(shown, "nem olvasható végig");
  TJournal journal;
  std::set<std::string> named;
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) RefuseJournal(shown, "csonka");
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (++number == 1) {
      if (line != kJournalHeader) RefuseJournal(shown, "nem ennek a programnak a naplója");
      continue;
    }
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    bool fits = false;
    if (key == "backup" && journal.backup.empty()) {
      fits = IsPlainName(value) && value.size() <= 255;
      journal.backup = value;
    } else if (key == "stage" && journal.stage.empty()) {
      fits = IsStageName(value);
      journal.stage = value;
    } else if (key == "aside" && journal.aside.empty()) {
      fits = IsAsideName(value);
      journal.aside = value;
    } else if (key == "in") {
      fits = IsRestorableTableName(value) && named.insert(value).second;
      journal.in.push_back(value);
    } else if (key == "out") {
      fits = (IsRestorableTableName(value) || IsJournalName(value)) && named.insert(value).second;
      journal.out.push_back(value);
    }
    if (!fits) RefuseJournal(shown, "a " + std::to_string(number) + ". sora sérült vagy idegen nevet tartalmaz");
  }
  if (number == 0 || journal.backup.empty() || journal.stage.empty() || journal.aside.empty() || journal.in.empty())
    RefuseJournal(shown, "csonka");
  return journal;
}

[[noreturn]] void RefuseWrite(const std::string& what, int error) {
  if (error == ENOSPC || error == EDQUOT)
    Refuse("Megtelt a lemez a visszatöltés közben (" + what +
           "), ezért semmi sem változott.\nSzabadítson fel helyet a lemezen (például másolja át a régebbi mentéseket "
           "másik lemezre, és törölje őket innen), majd indítsa újra a visszatöltést.");
  Refuse("A visszatöltés nem sikerült (" + what + ": " + Reason(error) + "); semmi sem változott.");
}

void WriteJournal(int folder, const std::string& shown, const TJournal& journal) {
  const std::string temporary = std::string(kRestoreJournalName) + ".uj";
  const std::string text = JournalText(journal);
  ::unlinkat(folder, temporary.c_str(), 0);
  const int fd = OpenAt(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) RefuseWrite(temporary, errno);
  TFd file(fd);
  int error = 0;
  for (size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) done += size_t(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    RefuseWrite(temporary, error);
  }
  Step("journal-written");
  if (::renameat(folder, temporary.c_str(), folder, kRestoreJournalName) != 0) RefuseWrite(kRestoreJournalName, errno);
  SyncFolder(folder, shown);
  Step("journal");
}

// ------------------------------------------------------------ the swap

// Signals that would end the restore between its journal and its last rename wait until
// it is done (a kill or a power cut is what the journal is for).
class TSignalsHeld {
 public:
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The name under which a file of the folder goes aside: its own, or with "-2", "-3" ...
// before the extension when that is taken; "" when the file is there already (a replay).
std::string AsideNameFor(int aside, const std::string& name, const struct stat& file) {
  for (int k = 1; k < 10000; ++k) {
    const std::string candidate =
        k == 1 ? name
               : (name.find('.') == std::string::npos
                      ? name + "-" + std::to_string(k)
                      : StemOf(name) + "-" + std::to_string(k) + name.substr(name.find_last_of('.')));
    struct stat st;
    if (!EntryOf(aside, candidate, st)) return candidate;
    if (SameFile(st, file)) return "";
  }
  Refuse("A félretett fájlok mappájában nincs szabad név a(z) " + name + " számára.");
}

// Opens (making it when missing) the folder the replaced files go to.
TFd OpenAside(int folder, const std::string& aside, const std::string& shown) {
  TFd parent;
  std::string leaf = aside;
  if (aside.rfind("mentes/", 0) == 0) {
    parent = TFd(OpenAt(folder, "mentes", O_RDONLY | O_DIRECTORY));
    if (!parent.Valid()) Refuse("A mentések mappája nem nyitható meg (" + Reason(errno) + ").");
    leaf = aside.substr(7);
  } else {
    parent = TFd(::dup(folder));
  }
  struct stat own;
  ::fstat(folder, &own);
  if (::mkdirat(parent.Get(), leaf.c_str(), 0777) == 0) {
    TFd made(OpenAt(parent.Get(), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (made.Valid()) ::fchmod(made.Get(), own.st_mode & 0777);
    SyncFolder(parent.Get(), shown + "/" + (aside.size() > leaf.size() ? "mentes" : "."));
    Step("aside-folder");
  } else if (errno != EEXIST) {
    Refuse("A félretett fájlok mappája (" + shown + "/" + aside + ") nem hozható létre (" + Reason(errno) + ").");
  }
  TFd opened(OpenAt(parent.Get(), leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!opened.Valid())
    Refuse("A félretett fájlok mappája (" + shown + "/" + aside + ") nem nyitható meg (" + Reason(errno) + ").");
  return opened;
}

// Carries out a committed journal; each step may have been done already (a replay).
void Replay(int folder, const std::string& shown, const TJournal& journal, int stage, TRestoreResult& result) {
  const TFd aside = OpenAside(folder, journal.aside, shown);
  const auto setAside = [&](const std::string& name, bool keepName) {
    struct stat st;
    if (!EntryOf(folder, name, st)) return;
    const std::string target = AsideNameFor(aside.Get(), name, st);
    if (target.empty()) return;
    // A link keeps the name taken until the new file replaces it in one rename; where the
    // file system has no links, the file is moved.
    bool linked = false;
    if (keepName) {
      linked = ::linkat(folder, name.c_str(), aside.Get(), target.c_str(), 0) == 0;
      if (!linked && errno == EEXIST) Refuse("A(z) " + name + " nem tehető félre (" + Reason(errno) + ").");
    }
    if (!linked && ::renameat(folder, name.c_str(), aside.Get(), target.c_str()) != 0)
      Refuse("A(z) " + name + " nem tehető félre (" + Reason(errno) + ").");
    result.aside.push_back(name);
    Step("aside");
  };
  for (const std::string& name : journal.out) setAside(name, false);
  for (const std::string& name : journal.in) {
    struct stat st;
    if (!EntryOf(stage, name, st)) continue;  // brought in already
    setAside(name, true);
    if (::renameat(stage, name.c_str(), folder, name.c_str()) != 0)
      Refuse("A(z) " + name + " nem tölthető vissza (" + Reason(errno) + ").");
    Step("in");
  }
  SyncFolder(aside.Get(), shown + "/" + journal.aside);
  SyncFolder(folder, shown);
  if (::unlinkat(folder, kRestoreJournalName, 0) != 0 && errno != ENOENT)
    Refuse("A visszatöltés naplója nem törölhető (" + Reason(errno) + ").");
  SyncFolder(folder, shown);
  Step("journal-removed");
  result.backupName = journal.backup;
  result.asideFolder = shown + "/" + journal.aside;
  result.in = journal.in;
}

// Removes an unpacking folder (reached through its descriptor) and the regular files in it.
void RemoveStage(int folder, int stage, const std::string& name) {
  for (const std::string& entry : EntriesOf(stage)) {
    struct stat st;
    if (EntryOf(stage, entry, st) && S_ISREG(st.st_mode)) ::unlinkat(stage, entry.c_str(), 0);
  }
  // Only an empty folder goes: one put in its place meanwhile stays.
  ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// The unpacking folders a killed restore left before its journal, unless a running restore
// holds one of their files.
void RemoveLeftovers(int folder) {
  for (const std::string& name : EntriesOf(folder)) {
    if (!IsStageName(name)) continue;
    TFd stage(OpenAt(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!stage.Valid()) continue;
    bool held = false;
    THolds probe;
    for (const std::string& entry : EntriesOf(stage.Get())) {
      TFd file(OpenAt(stage.Get(), entry, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
      if (file.Valid() && !probe.Take(file.Get(), true, entry)) held = true;
    }
    if (!held) RemoveStage(folder, stage.Get(), name);
  }
  ::unlinkat(folder, (std::string(kRestoreJournalName) + ".uj").c_str(), 0);
}

TFd OpenFolder(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Refuse("A tábla mappája (" + path + ") nem nyitható meg (" + Reason(errno) + ").");
  return TFd(fd);
}

// Settles the journal of the folder under the holds taken; true when there was one.
bool SettleHeld(int folder, const std::string& shown, THolds& holds, TRestoreResult& result) {
  struct stat st;
  if (!EntryOf(folder, kRestoreJournalName, st)) return false;
  const TJournal journal = ReadJournal(folder, shown);
  TFd stage(OpenAt(folder, journal.stage, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  // Removed only after the journal: without it, the state of the swap is not known.
  if (!stage.Valid()) RefuseJournal(shown, "a kibontott fájlok mappája (" + journal.stage + ") hiányzik");
  // The unpacked files: plain files of this folder alone, held as the tables are.
  std::vector<std::string> inUse;
  for (const std::string& name : journal.in) {
    struct stat file;
    if (!EntryOf(stage.Get(), name, file)) continue;
    if (!S_ISREG(file.st_mode) || file.st_nlink != 1)
      RefuseJournal(shown, "a kibontott " + name + " nem közönséges fájl");
    TFd fd(OpenAt(stage.Get(), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.Valid()) RefuseJournal(shown, "a kibontott " + name + " nem nyitható meg (" + Reason(errno) + ")");
    if (holds.Take(fd.Get(), true, name))
      holds.Keep(std::move(fd));
    else
      inUse.push_back(name);
  }
  if (!inUse.empty()) Refuse(InUseText(inUse));
  const TSignalsHeld signals;
  Replay(folder, shown, journal, stage.Get(), result);
  RemoveStage(folder, stage.Get(), journal.stage);
  Step("stage-removed");
  return true;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1024.0 * 1024.0));
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '.', ',');
  return shown + " MB";
}

std::string AsideFolderName(int folder, int backups, bool inBackups) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string(kAsidePrefix) + stamp;
  const int parent = inBackups ? backups : folder;
  for (int k = 1; k < 1000; ++k) {
    const std::string name = k == 1 ? base : base + "-" + std::to_string(k);
    struct stat st;
    if (!EntryOf(parent, name, st)) return (inBackups ? "mentes/" : "") + name;
  }
  Refuse("A félretett fájlok mappájának nincs szabad neve.");
}

std::string RandomStageName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = kRestoreStagePrefix;
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Unpacks one member into the unpacking folder: a new file with the permissions of the
// table it replaces, held, flushed.
TFd UnpackInto(int stage, int folder, const std::string& name, const TRead& read, const std::string& shown) {
  const int fd = OpenAt(stage, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) RefuseWrite(shown + "/" + name, errno);
  TFd file(fd);
  struct stat old;
  if (EntryOf(folder, name, old) && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 0666);
    if (::fchown(fd, uid_t(-1), old.st_gid) != 0) {
      // A group the user is no member of stays the folder's.
    }
  }
  int error = 0;
  read([&](const uint8_t* bytes, size_t count) {
    while (count > 0 && error == 0) {
      const ssize_t n = ::write(fd, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        break;
      }
      bytes += n;
      count -= size_t(n);
    }
  });
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) RefuseWrite(shown + "/" + name, error);
  Step("stage");
  return file;
}

}  // namespace

bool IsRestorableTableName(std::string_view name) {
  if (name.size() < 5 || name.size() > 255) return false;
  const char first = name[0];
  if (!(std::isalnum((unsigned char)first) || first == '_')) return false;
  for (char c : name)
    if (!(std::isalnum((unsigned char)c) || c == '_' || c == '.' || c == '-')) return false;
  const std::string ext = Lower(name.substr(name.size() - 4));
  return ext == ".dbf" || ext == ".dbt" || ext == ".mdx";
}

void SetRestoreStepHook(std::function<void(const char* step)> hook) { StepHook() = std::move(hook); }

bool SettleInterruptedRestore(const std::string& folderPath, TRestoreResult* settled) {
  const TFd folder = OpenFolder(folderPath);
  struct stat st;
  if (!EntryOf(folder.Get(), kRestoreJournalName, st)) return false;
  THolds holds;
  std::vector<std::string> inUse;
  holds.TakeTables(folder.Get(), inUse);
  if (!inUse.empty()) Refuse(InUseText(inUse, EntriesOf(folder.Get())));
  TRestoreResult result;
  result.settledEarlier = true;
  if (!SettleHeld(folder.Get(), folderPath, holds, result)) return false;
  if (settled) *settled = result;
  return true;
}

TRestoreResult RestoreBackup(const TRestoreRequest& request) {
  const std::string& shown = request.folder;
  const std::string& name = request.backupName;
  if (!IsPlainName(name) || name.find_first_not_of(" \t") == std::string::npos)
    Refuse("A mentés neve nem lehet üres, és nem tartalmazhat / jelet vagy vezérlőkaraktert.");
  const TFd folder = OpenFolder(shown);
  THolds holds;
  std::vector<std::string> inUse;
  holds.TakeTables(folder.Get(), inUse);
  if (!inUse.empty()) Refuse(InUseText(inUse, EntriesOf(folder.Get())));

  TRestoreResult result;
  result.settledEarlier = true;
  if (SettleHeld(folder.Get(), shown, holds, result)) return result;
  result = TRestoreResult{};
  RemoveLeftovers(folder.Get());

  const std::string archivePath = shown + "/mentes/" + name + ".tar.gz";
  TFd backups(OpenAt(folder.Get(), "mentes", O_RDONLY | O_DIRECTORY));
  if (!backups.Valid()) Refuse("Nincs ilyen mentés: " + archivePath);
  TFd archive(OpenAt(backups.Get(), name + ".tar.gz", O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!archive.Valid()) {
    if (errno == ENOENT) Refuse("Nincs ilyen mentés: " + archivePath);
    Refuse("A mentés (" + archivePath + ") nem nyitható meg (" + Reason(errno) + ").");
  }
  struct stat archiveStat;
  if (::fstat(archive.Get(), &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode))
    Refuse("A mentés (" + archivePath + ") nem közönséges fájl; semmit sem töltöttem vissza.");
  const std::string damaged = "A mentés (" + archivePath +
                              ") sérült vagy nem olvasható végig; semmit sem töltöttem vissza. Töltsön vissza "
                              "egy másik mentést.";

  // The tables of the archive, each at its last copy (as tar would leave it).
  std::map<std::string, std::pair<int, uint64_t>> chosen;
  try {
    int index = 0;
    WalkArchive(archive.Get(), [&](const TMember& member, const TRead&) {
      ++index;
      if (!IsRestorableTableName(member.name)) return;
      if (!member.Plain())
        Refuse("A mentésben a(z) " + member.name + " nem közönséges fájl; semmit sem töltöttem vissza.");
      chosen[member.name] = {index, member.size};
    });
  } catch (const TDamaged&) {
    Refuse(damaged);
  }
  if (chosen.empty()) Refuse("A mentésben nincs tábla: " + archivePath);

  // Room for the unpacked tables, before anything is written.
  struct statvfs disk;
  if (::fstatvfs(folder.Get(), &disk) != 0) Refuse("A lemez szabad helye nem állapítható meg (" + Reason(errno) + ").");
  const uint64_t unit = disk.f_frsize ? disk.f_frsize : 4096;
  uint64_t needed = 64 * 1024;  // the journal and the folders' entries
  for (const auto& [table, where] : chosen) needed += (where.second + unit - 1) / unit * unit;
  uint64_t available = uint64_t(disk.f_bavail) * unit;
  if (request.freeBytesAtMost >= 0) available = std::min<uint64_t>(available, uint64_t(request.freeBytesAtMost));
  if (needed > available)
    Refuse("Nincs elég hely a lemezen a visszatöltéshez, ezért semmi sem változott: a mentés táblái kibontva " +
           Megabytes(needed) + " helyet kérnek, a lemezen (" + shown + ") csak " + Megabytes(available) +
           " szabad.\nSzabadítson fel helyet (például másolja át a régebbi mentéseket másik lemezre, és törölje "
           "őket innen), majd indítsa újra a visszatöltést.");

  // What goes aside: the files replaced, the files of a table brought back that the backup
  // has none of, and the journals of all these.
  TJournal journal;
  journal.backup = name;
  for (const auto& [table, where] : chosen) journal.in.push_back(table);
  const std::set<std::string> incoming(journal.in.begin(), journal.in.end());
  std::set<std::string> stems;
  for (const std::string& table : journal.in)
    if (ExtensionOf(table) == ".dbf") stems.insert(StemOf(table));
  const std::vector<std::string> present = EntriesOf(folder.Get());
  std::set<std::string> leaving(incoming);
  for (const std::string& entry : present) {
    if (incoming.count(entry) || !IsRestorableTableName(entry)) continue;
    const std::string ext = ExtensionOf(entry);
    if ((ext == ".dbt" || ext == ".mdx") && stems.count(StemOf(entry))) {
      journal.out.push_back(entry);
      leaving.insert(entry);
    }
  }
  for (const std::string& entry : present)
    for (const std::string& file : leaving)
      if (IsJournalOf(entry, file) && IsJournalName(entry)) {
        journal.out.push_back(entry);
        break;
      }

  // Set aside into the backup folder when a rename reaches it (the same disk).
  struct stat folderStat, backupsStat;
  ::fstat(folder.Get(), &folderStat);
  ::fstat(backups.Get(), &backupsStat);
  journal.aside = AsideFolderName(folder.Get(), backups.Get(), folderStat.st_dev == backupsStat.st_dev);
  if (request.say) request.say(RestoreNoticeText(name, shown + "/" + journal.aside));

  // Unpacked beside the tables, in a folder reached only through its descriptor.
  std::string stageName;
  for (int tries = 0; stageName.empty(); ++tries) {
    const std::string candidate = RandomStageName();
    if (::mkdirat(folder.Get(), candidate.c_str(), 0700) == 0)
      stageName = candidate;
    else if (errno != EEXIST || tries > 100)
      Refuse("A kibontás mappája nem hozható létre a tábla mappájában (" + Reason(errno) + "); semmi sem változott.");
  }
  journal.stage = stageName;
  TFd stage(OpenAt(folder.Get(), stageName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!stage.Valid()) Refuse("A kibontás mappája nem nyitható meg (" + Reason(errno) + "); semmi sem változott.");
  Step("stage-folder");
  // Until the journal is written the unpacked files go again on every way out; once it is,
  // they are the journal's.
  struct TStageGuard {
    int folder, stage;
    std::string name;
    ~TStageGuard() {
      struct stat st;
      if (!EntryOf(folder, kRestoreJournalName, st)) RemoveStage(folder, stage, name);
    }
  } guard{folder.Get(), stage.Get(), stageName};
  ::fchmod(stage.Get(), folderStat.st_mode & 0777);
  try {
    int index = 0;
    size_t unpacked = 0;
    WalkArchive(archive.Get(), [&](const TMember& member, const TRead& read) {
      ++index;
      const auto found = chosen.find(member.name);
      if (found == chosen.end() || found->second.first != index) return;
      TFd file = UnpackInto(stage.Get(), folder.Get(), member.name, read, shown);
      if (!holds.Take(file.Get(), true, member.name)) Refuse(InUseText({member.name}));
      holds.Keep(std::move(file));
      ++unpacked;
    });
    if (unpacked != chosen.size()) throw TDamaged{};
  } catch (const TDamaged&) {
    Refuse(damaged);
  }
  SyncFolder(stage.Get(), shown + "/" + stageName);

  const TSignalsHeld signals;
  WriteJournal(folder.Get(), shown, journal);
  try {
    Replay(folder.Get(), shown, journal, stage.Get(), result);
  } catch (const ERestoreRefused& error) {
    throw ERestoreRefused(std::string(error.what()) +
                          "\nA visszatöltés félbemaradt. A következő visszatöltés vagy a számlázó program következő "
                          "indítása befejezi; addig ne használja a táblákat.");
  }
  RemoveStage(folder.Get(), stage.Get(), stageName);
  Step("stage-removed");
  return result;
}

std::string RestoreNoticeText(const std::string& backupName, const std::string& asideFolder) {
  return "A(z) " + backupName +
         " mentés visszatöltése a mentés állapotára állítja vissza a benne lévő táblákat. Ami azóta került "
         "beléjük (például az azóta kiállított számlák), nem vész el: a mostani fájlokat a visszatöltés "
         "félreteszi ide:\n  " +
         asideFolder;
}

std::string RestoreDoneText(const std::string& folder, const TRestoreResult& result) {
  return "Visszatöltve " + std::to_string(result.in.size()) + " táblafájl a(z) " + result.backupName +
         " mentésből ide: " + folder + "\nA visszatöltés előtti fájlok (" + std::to_string(result.aside.size()) +
         ") itt vannak: " + result.asideFolder;
}

std::string RestoreSettledText(const TRestoreResult& result) {
  return "Egy félbemaradt visszatöltést (" + result.backupName +
         " mentés) befejeztem: a táblák most a mentés állapotában vannak.\nA visszatöltés előtti fájlok itt vannak: " +
         result.asideFolder;
}

}  // namespace app
