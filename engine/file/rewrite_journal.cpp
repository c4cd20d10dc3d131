// The journalled file swap of a table rewrite and the list of its temporaries
// (see rewrite_journal.h).
#include "engine/file/rewrite_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"
#include "platform/text/text.h"

namespace dbf {

// Flushes a file written before the commit; a file that cannot even be opened for it
// is not known to be on disk, and nothing is committed.
void SyncFileToDisk(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EDbfWriteError(STRING_WRITE_ERROR, path);
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  ::close(fd);
  if (r != 0) throw EDbfWriteError(STRING_WRITE_ERROR, path);
}

namespace {

std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFolderAs(const struct stat& folder, const std::string& path) {
  const std::string dir = FolderPart(path);
  struct stat st;
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder.st_dev &&
         st.st_ino == folder.st_ino;
}

// The table's folder, opened once: every name of a journal or list is resolved in it,
// never through a path.
class TTableFolder {
 public:
  explicit TTableFolder(const std::string& table) : table_(table), folder_(FolderPart(table)), name_(NamePart(table)) {
    const std::string dir = folder_.empty() ? "." : folder_;
    do {
      fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 || ::fstat(fd_, &stat_) != 0)
      throw EDbfError(FormatMessage(STRING_CANNOT_OPEN_FILE, {dir, platform::SystemErrorText(errno)}));
    const size_t dot = name_.find_last_of('.');
    stem_ = dot == std::string::npos ? name_ : name_.substr(0, dot);
    ext_ = dot == std::string::npos ? std::string() : name_.substr(dot);
  }
  ~TTableFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  TTableFolder(const TTableFolder&) = delete;
  TTableFolder& operator=(const TTableFolder&) = delete;

  int Fd() const { return fd_; }
  const std::string& Table() const { return table_; }
  // The path of a bare name of this folder, for messages.
  std::string PathOf(const std::string& name) const { return folder_ + name; }
  std::string JournalName() const { return name_ + ".rwj"; }
  std::string ListName() const { return name_ + ".rwp"; }
  bool Holds(const std::string& path) const { return SameFolderAs(stat_, path); }

  // What a bare name is to this table: one of its own files (the table, its memo,
  // its production index, a single-index file), a numbered temporary or backup of one,
  // its production index set aside (SetAsideIndex), or nothing of it.
  enum TKind { Foreign, Own, Numbered, SetAside };
  TKind KindOf(const std::string& name) const {
    if (name.empty() || name == "." || name == "..") return Foreign;
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return Foreign;
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // A single-index file has a name of its own; only its extension ties it to a table.
    if (LowerExtension(name) == ".ndx" && !base.empty())
      return IsNumberedName(base, base.substr(0, base.find_last_of('_'))) ? Numbered : Own;
    const bool companion =
        ext == ".dbt" || ext == ".DBT" || ext == ".fpt" || ext == ".FPT" || ext == ".mdx" || ext == ".MDX";
    if (ext != ext_ && !companion) return SetAsideIndex(name) ? SetAside : Foreign;
    if (base == stem_) return Own;
    // A memo or production index another program named in another case is the table's
    // own too (the table finds it so: FindCompanionFile).
    if (companion && platform::SameAsciiText(base, stem_)) return Own;
    return IsNumberedName(base, stem_) ? Numbered : Foreign;
  }

  // A line of the shape a rewrite writes: a new (numbered) file onto one of the table's
  // own, keeping the old one under a numbered backup name (a production index: under its
  // set-aside name), or one of its own moved to a numbered name; the same kind of file on
  // both sides. A deleted file is a numbered one (an own file to drop is moved to one
  // first): the table's own files and an index set aside are never deleted.
  bool Plausible(const TSwapLine& line) const {
    if (line.Kind == 'D') return KindOf(line.From) == Numbered;
    const TKind from = KindOf(line.From), to = KindOf(line.To);
    const bool aside = to == Own && KindOf(line.Backup) == SetAside && line.Backup.rfind(line.To + ".", 0) == 0;
    const bool swap =
        from == Numbered && to == Own && (line.Backup.empty() || KindOf(line.Backup) == Numbered || aside);
    const bool keep = from == Own && to == Numbered && line.Backup.empty();
    return (swap || keep) && SameKind(line.From, line.To) &&
           (line.Backup.empty() || aside || SameKind(line.To, line.Backup));
  }

  // An entry of that name, without following a link; false when there is none.
  bool Entry(const std::string& name, struct stat& st) const {
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool HasEntry(const std::string& name) const {
    struct stat st;
    return Entry(name, st);
  }
  bool HasFile(const std::string& name) const {
    struct stat st;
    return Entry(name, st) && S_ISREG(st.st_mode);
  }

  void Sync() const {
    int rc;
    do {
      rc = ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    // EINVAL: the file system keeps no folder state of its own to flush.
    if (rc != 0 && errno != EINVAL) throw EDbfWriteError(STRING_WRITE_ERROR, folder_.empty() ? "." : folder_);
  }

 private:
  static std::string LowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext;
  }
  static bool SameKind(const std::string& a, const std::string& b) { return LowerExtension(a) == LowerExtension(b); }

  // The table's production index with a suffix of up to 16 letters and digits after a
  // dot ("tabla.mdx.serult2"): where a damaged index is kept once it has been rebuilt.
  bool SetAsideIndex(const std::string& name) const {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot - 1 > 16) return false;
    for (size_t i = dot + 1; i < name.size(); ++i) {
      const char c = name[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    const std::string index = name.substr(0, dot);
    return LowerExtension(index) == ".mdx" && KindOf(index) == Own;
  }

  // base is stem, "_" and a number from 1 without leading zeros (NumberedFreeName).
  static bool IsNumberedName(const std::string& base, const std::string& stem) {
    if (base.size() < stem.size() + 2 || base.compare(0, stem.size(), stem) != 0 || base[stem.size()] != '_')
      return false;
    const std::string digits = base.substr(stem.size() + 1);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    return true;
  }

  std::string table_, folder_, name_, stem_, ext_;
  int fd_ = -1;
  struct stat stat_ {};
};

[[noreturn]] void RaiseFileError(const std::string& name) {
  throw EDbfError(FormatMessage(STRING_CANNOT_CREATE_FILE, {name, platform::SystemErrorText(errno)}));
}

// A journal or list that names more than its table's files, and why: raised by the
// checks, turned into the engine error by whoever called them.
struct TRefused {
  std::string File, Reason;
};

[[noreturn]] void Refuse(const TTableFolder& folder, const std::string& file, const std::string& reason) {
  throw TRefused{folder.PathOf(file), reason};
}

// Runs `act`; a refused journal or list becomes EDbfError STRING_REWRITE_JOURNAL_REFUSED.
template <class F>
auto ReportingRefusals(F act) {
  try {
    return act();
  } catch (const TRefused& refused) {
    throw EDbfError(FormatMessage(STRING_REWRITE_JOURNAL_REFUSED, {refused.File, refused.Reason}), refused.File);
  }
}

int OpenNoFollow(const TTableFolder& folder, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder.Fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole of a journal or list (a few hundred bytes when genuine).
std::string ReadAll(const TTableFolder& folder, const std::string& file, int fd) {
  constexpr size_t kLimit = 1 << 20;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw EDbfError(FormatMessage(STRING_READ_ERROR, {folder.PathOf(file), platform::SystemErrorText(errno)}));
    if (n == 0) break;
    text.append(buffer, size_t(n));
    if (text.size() > kLimit) Refuse(folder, file, FormatMessage(STRING_REWRITE_LINE_DAMAGED, {1}));
  }
  return text;
}

// Opens a journal or list without following a link; -1 when there is none. A journal
// to be locked is opened for writing where that is allowed: a network file system grants
// an exclusive lock only through a descriptor that may write.
int OpenRewriteFile(const TTableFolder& folder, const std::string& file, bool forLocking = false) {
  int fd = forLocking ? OpenNoFollow(folder, file, O_RDWR | O_NONBLOCK) : -1;
  if (fd < 0 && (!forLocking || (errno != ENOENT && errno != ELOOP)))
    fd = OpenNoFollow(folder, file, O_RDONLY | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_NOT_PLAIN, {folder.PathOf(file)}));
  }
  if (errno == ENOENT) return -1;
  if (errno == ELOOP) Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_NOT_PLAIN, {folder.PathOf(file)}));
  throw EDbfError(FormatMessage(STRING_CANNOT_OPEN_FILE, {folder.PathOf(file), platform::SystemErrorText(errno)}));
}

struct TFdCloser {
  int fd;
  ~TFdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The bare name a journal or list line stands for in the table's folder. Journals of
// earlier versions held paths: one whose folder is the table's own names the same file
// as its bare name does; any other folder is refused.
std::string CheckedName(const TTableFolder& folder, const std::string& file, const std::string& written,
                        bool numberedOnly) {
  std::string name = written;
  if (name.find('/') != std::string::npos) {
    const std::string last = NamePart(name);
    if (last.empty() || last == "." || last == ".." || name.find("/../") != std::string::npos ||
        name.rfind("../", 0) == 0 || !folder.Holds(name))
      Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_OUTSIDE, {written}));
    name = last;
  }
  const TTableFolder::TKind kind = folder.KindOf(name);
  if (kind == TTableFolder::Foreign || (numberedOnly && kind != TTableFolder::Numbered))
    Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_FOREIGN, {written}));
  struct stat st;
  if (folder.Entry(name, st) && !S_ISREG(st.st_mode))
    Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_NOT_PLAIN, {written}));
  return name;
}

// The lines of a journal, every name checked (bare names of the table's own files that
// are plain files where they exist): nothing of a journal is carried out unless all is.
std::vector<TSwapLine> CheckedJournal(const TTableFolder& folder, const std::string& file, const std::string& text) {
  std::vector<TSwapLine> lines;
  std::set<std::string> movedAside;  // numbered names an R line moves one of the table's own files to
  int number = 0;
  for (const std::string& written : SplitLines(text)) {
    ++number;
    if (written.empty()) continue;
    TSwapLine line;
    line.Kind = written[0];
    const size_t a = written.find('\t');
    const size_t b = a == std::string::npos ? a : written.find('\t', a + 1);
    const bool well = written.size() > 2 && written[1] == ' ' &&
                      ((line.Kind == 'R' && b != std::string::npos && written.find('\t', b + 1) == std::string::npos) ||
                       (line.Kind == 'D' && a == std::string::npos));
    if (!well) Refuse(folder, file, FormatMessage(STRING_REWRITE_LINE_DAMAGED, {number}));
    if (line.Kind == 'R') {
      line.From = CheckedName(folder, file, written.substr(2, a - 2), false);
      line.To = CheckedName(folder, file, written.substr(a + 1, b - a - 1), false);
      if (b + 1 < written.size()) line.Backup = CheckedName(folder, file, written.substr(b + 1), false);
    } else {
      line.From = CheckedName(folder, file, written.substr(2), false);
    }
    if (!folder.Plausible(line)) Refuse(folder, file, FormatMessage(STRING_REWRITE_LINE_DAMAGED, {number}));
    // Only what this journal moved aside is deleted: never a backup kept from before.
    if (line.Kind == 'D' && !movedAside.count(line.From))
      Refuse(folder, file, FormatMessage(STRING_REWRITE_LINE_DAMAGED, {number}));
    if (line.Kind == 'R' && folder.KindOf(line.To) == TTableFolder::Numbered) movedAside.insert(line.To);
    // A line still to be carried out moves nothing onto a numbered name that holds a file:
    // the name a rewrite chose was free, and a file there now is someone else's.
    if (line.Kind == 'R' && folder.HasEntry(line.From)) {
      const std::string& target = folder.KindOf(line.To) == TTableFolder::Numbered ? line.To
                                  : folder.HasEntry(line.To)                       ? line.Backup
                                                                                   : std::string();
      if (!target.empty() && folder.HasEntry(target))
        Refuse(folder, file, FormatMessage(STRING_REWRITE_NAME_TAKEN, {target}));
    }
    lines.push_back(line);
  }
  return lines;
}

// The journal's text for the rewriter's lines, whose names are paths of the table's folder.
std::string JournalText(const TTableFolder& folder, const std::vector<TSwapLine>& lines) {
  auto bare = [&](const std::string& path) {
    if (path.empty()) return path;
    if (!folder.Holds(path))
      throw EDbfError(
          FormatMessage(STRING_REWRITE_REFUSED, {folder.Table(), FormatMessage(STRING_REWRITE_NAME_OUTSIDE, {path})}),
          folder.Table());
    return NamePart(path);
  };
  std::string text;
  for (const TSwapLine& line : lines) {
    if (line.Kind == 'R')
      text += "R " + bare(line.From) + '\t' + bare(line.To) + '\t' + bare(line.Backup) + '\n';
    else
      text += "D " + bare(line.From) + '\n';
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void WriteJournal(const TTableFolder& folder, const std::vector<TSwapLine>& lines) {
  const std::string journal = folder.JournalName();
  const std::string temporary = journal + ".tmp";
  const std::string text = JournalText(folder, lines);
  {
    RewriteStep("write");
    // Made anew, never through whatever was left (or planted) under its name.
    ::unlinkat(folder.Fd(), temporary.c_str(), 0);
    const int fd = OpenNoFollow(folder, temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) RaiseFileError(folder.PathOf(temporary));
    bool written = WriteAll(fd, text);
    while (written && ::fsync(fd) != 0)
      if (errno != EINTR) written = false;
    ::close(fd);
    if (!written) {
      ::unlinkat(folder.Fd(), temporary.c_str(), 0);
      throw EDbfWriteError(STRING_WRITE_ERROR, folder.PathOf(temporary));
    }
  }
  RewriteStep("table-journal-written");
  if (::renameat(folder.Fd(), temporary.c_str(), folder.Fd(), journal.c_str()) != 0)
    RaiseFileError(folder.PathOf(journal));
  folder.Sync();
}

// Carries out a committed journal whose lines are all checked; every line may already be done.
void ReplayJournal(const TTableFolder& folder, const std::vector<TSwapLine>& lines) {
  const int fd = folder.Fd();
  for (const TSwapLine& line : lines) {
    if (line.Kind != 'R' || !folder.HasFile(line.From)) continue;
    if (!line.Backup.empty() && folder.HasFile(line.To)) {
      if (::renameat(fd, line.To.c_str(), fd, line.Backup.c_str()) != 0) RaiseFileError(folder.PathOf(line.Backup));
      RewriteStep("table-backup");
    }
    if (::renameat(fd, line.From.c_str(), fd, line.To.c_str()) != 0) RaiseFileError(folder.PathOf(line.To));
    RewriteStep("table-rename");
  }
  for (const TSwapLine& line : lines)
    if (line.Kind == 'D' && folder.HasFile(line.From)) ::unlinkat(fd, line.From.c_str(), 0);
  folder.Sync();
  // The temporaries are in place now: their list goes before the journal.
  ::unlinkat(fd, folder.ListName().c_str(), 0);
  ::unlinkat(fd, folder.JournalName().c_str(), 0);
  folder.Sync();
}

std::chrono::milliseconds& JournalWait() {
  static std::chrono::milliseconds wait{5000};
  return wait;
}

// Replays the committed journal under an exclusive lock on the journal itself, so
// that a rewriter and an opener never carry it out at the same time; a journal
// already removed (replayed by the other) is done. The rewriter's own lines are
// checked as a journal read from disk is. A replay takes moments: a journal held
// longer is held by a program that hangs, or by someone else's, and the open says so.
void ReplayLocked(const TTableFolder& folder, const std::vector<TSwapLine>* lines) {
  const std::string journal = folder.JournalName();
  const int fd = OpenRewriteFile(folder, journal, true);
  if (fd < 0) return;
  TFdCloser closeOnExit{fd};
  const auto giveUp = std::chrono::steady_clock::now() + JournalWait();
  for (bool waited = false; ::flock(fd, LOCK_EX | LOCK_NB) != 0;) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      throw EDbfError(FormatMessage(STRING_LOCK_FAILED, {folder.PathOf(journal), platform::SystemErrorText(errno)}));
    if (std::chrono::steady_clock::now() >= giveUp)
      throw EDbfError(FormatMessage(STRING_REWRITE_JOURNAL_HELD, {folder.Table(), folder.PathOf(journal)}),
                      folder.Table());
    if (!waited) RewriteStep("lock-wait");
    waited = true;
    ::usleep(10000);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return;
  const std::string text = lines ? JournalText(folder, *lines) : ReadAll(folder, journal, fd);
  ReplayJournal(folder, CheckedJournal(folder, journal, text));
}

}  // namespace

void SetRewriteJournalWait(std::chrono::milliseconds wait) { JournalWait() = wait; }

bool InFolderOf(const std::string& tableFileName, const std::string& path) {
  struct stat folder;
  const std::string dir = FolderPart(tableFileName);
  return ::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 && SameFolderAs(folder, path);
}

TRewriteTemporaries::TRewriteTemporaries(std::string tableFileName) : table_(std::move(tableFileName)) {}

TRewriteTemporaries::~TRewriteTemporaries() {
  if (names_.empty()) return;
  if (!kept_)
    for (const auto& [name, made] : made_) {
      // The file this rewrite made, not one that took its name since.
      struct stat st;
      if (::lstat(name.c_str(), &st) == 0 && st.st_dev == made.first && st.st_ino == made.second)
        ::unlink(name.c_str());
    }
  ::unlink((table_ + ".rwp").c_str());
}

void TRewriteTemporaries::Made(const std::string& fileName) {
  struct stat st;
  if (!fileName.empty() && ::lstat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    made_[fileName] = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

void TRewriteTemporaries::Add(const std::string& fileName) {
  if (fileName.empty()) return;
  names_.push_back(fileName);
  // The list holds bare names of the table's folder: a temporary elsewhere (of a
  // single-index file in another folder) is removed on every way out but a crash.
  if (!InFolderOf(table_, fileName)) return;
  const TTableFolder folder(table_);
  const std::string list = folder.ListName();
  // On disk before the file it names is made, the list with its folder entry: after a
  // crash, the next open finds every temporary it has to remove.
  const bool created = !folder.HasEntry(list);
  const int fd = OpenNoFollow(folder, list, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) throw EDbfWriteError(STRING_WRITE_ERROR, folder.PathOf(list));
  int rc = WriteAll(fd, NamePart(fileName) + '\n') ? 0 : -1;
  while (rc == 0 && ::fsync(fd) != 0)
    if (errno != EINTR) rc = -1;
  ::close(fd);
  if (rc != 0) throw EDbfWriteError(STRING_WRITE_ERROR, folder.PathOf(list));
  if (created) folder.Sync();
  RewriteStep("temporary-listed");
}

namespace {

bool SettleListed(const std::string& tableFileName, bool writable) {
  const TTableFolder folder(tableFileName);
  // Committed after our open looked for it: the files are about to be swapped.
  if (folder.HasEntry(folder.JournalName())) return true;
  // The temporaries of an abandoned rewrite do no harm to a reader; they wait for a writer.
  if (!writable) return false;
  // A journal written only in part: the swap never began, the old files are whole. Only
  // now, with the table open, is its writer known to have ended: before, it may be
  // writing the journal that it is about to commit.
  const std::string unfinished = folder.JournalName() + ".tmp";
  if (folder.HasEntry(unfinished)) {
    ::unlinkat(folder.Fd(), unfinished.c_str(), 0);
    folder.Sync();
  }
  const std::string list = folder.ListName();
  const int fd = OpenRewriteFile(folder, list);
  if (fd < 0) return false;
  TFdCloser closeOnExit{fd};
  const std::string text = ReadAll(folder, list, fd);
  std::vector<std::string> names;
  for (const std::string& written : SplitLines(text)) {
    if (written.empty()) continue;
    names.push_back(CheckedName(folder, list, written, true));
  }
  // The table is open here, so its rewriter (who holds it alone until the commit) has ended.
  for (const std::string& name : names)
    if (folder.HasFile(name)) ::unlinkat(folder.Fd(), name.c_str(), 0);
  ::unlinkat(folder.Fd(), list.c_str(), 0);
  folder.Sync();
  return false;
}

void FinishJournalled(const std::string& tableFileName, bool writable) {
  const TTableFolder folder(tableFileName);
  const std::string journal = folder.JournalName();
  if (folder.HasEntry(journal)) {
    if (!writable) throw EDbfError(FormatMessage(STRING_REWRITE_WAITS, {tableFileName}), tableFileName);
    ReplayLocked(folder, nullptr);
  }
}

}  // namespace

bool SettleTableRewrite(const std::string& tableFileName, bool writable) {
  return ReportingRefusals([&] { return SettleListed(tableFileName, writable); });
}

void FinishTableRewrite(const std::string& tableFileName, bool writable) {
  ReportingRefusals([&] { FinishJournalled(tableFileName, writable); });
}

void CommitRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines) {
  const TTableFolder folder(tableFileName);
  // A journal that its replay would refuse (a table kept as a link, say) is never
  // committed: the rewrite stops here with the old files untouched.
  try {
    CheckedJournal(folder, folder.JournalName(), JournalText(folder, lines));
  } catch (const TRefused& refused) {
    throw EDbfError(FormatMessage(STRING_REWRITE_REFUSED, {tableFileName, refused.Reason}), tableFileName);
  }
  WriteJournal(folder, lines);
}

void ReplayRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines) {
  const TTableFolder folder(tableFileName);
  ReportingRefusals([&] { ReplayLocked(folder, &lines); });
}

}  // namespace dbf
