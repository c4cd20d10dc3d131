// The journalled file swap of a table rewrite and the list of its temporaries
// (see rewrite_journal.h).
#include "engine/file/rewrite_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"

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

[[noreturn]] void RaiseFileError(const std::string& name) {
  throw EDbfError(FormatMessage(STRING_CANNOT_CREATE_FILE, {name, platform::SystemErrorText(errno)}));
}

std::string JournalName(const std::string& table) { return table + ".rwj"; }
std::string TemporariesName(const std::string& table) { return table + ".rwp"; }

std::vector<std::string> ReadLines(const std::string& name) {
  std::vector<std::string> lines;
  std::ifstream in(name, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void WriteJournal(const std::string& table, const std::vector<TSwapLine>& lines) {
  const std::string temporary = JournalName(table) + ".tmp";
  {
    RewriteStep("write");
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const TSwapLine& line : lines) {
      if (line.Kind == 'R')
        out << "R " << line.From << '\t' << line.To << '\t' << line.Backup << '\n';
      else
        out << "D " << line.From << '\n';
    }
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw EDbfWriteError(STRING_WRITE_ERROR, temporary);
    }
  }
  SyncFileToDisk(temporary);
  RewriteStep("table-journal-written");
  if (std::rename(temporary.c_str(), JournalName(table).c_str()) != 0) RaiseFileError(JournalName(table));
  SyncDirectoryOf(table);
}

std::vector<TSwapLine> ReadJournal(const std::string& name) {
  std::vector<TSwapLine> lines;
  std::ifstream in(name, std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    if (text.size() < 3) continue;
    TSwapLine line;
    line.Kind = text[0];
    const std::string rest = text.substr(2);
    if (line.Kind == 'R') {
      const size_t a = rest.find('\t');
      const size_t b = a == std::string::npos ? a : rest.find('\t', a + 1);
      if (b == std::string::npos) continue;
      line.From = rest.substr(0, a);
      line.To = rest.substr(a + 1, b - a - 1);
      line.Backup = rest.substr(b + 1);
    } else {
      line.From = rest;
    }
    lines.push_back(line);
  }
  return lines;
}

// Carries out a committed journal; every line may already be done.
void ReplayJournal(const std::string& table, const std::vector<TSwapLine>& lines) {
  for (const TSwapLine& line : lines) {
    if (line.Kind != 'R' || !FileExists(line.From)) continue;
    if (!line.Backup.empty() && FileExists(line.To)) {
      if (std::rename(line.To.c_str(), line.Backup.c_str()) != 0) RaiseFileError(line.Backup);
      RewriteStep("table-backup");
    }
    if (std::rename(line.From.c_str(), line.To.c_str()) != 0) RaiseFileError(line.To);
    RewriteStep("table-rename");
  }
  for (const TSwapLine& line : lines)
    if (line.Kind == 'D' && FileExists(line.From)) std::remove(line.From.c_str());
  SyncDirectoryOf(table);
  // The temporaries are in place now: their list goes before the journal.
  std::remove(TemporariesName(table).c_str());
  std::remove(JournalName(table).c_str());
  SyncDirectoryOf(table);
}

// Replays the committed journal under an exclusive lock on the journal itself, so
// that a rewriter and an opener never carry it out at the same time; a journal
// already removed (replayed by the other) is done.
void ReplayLocked(const std::string& table, const std::vector<TSwapLine>* lines) {
  const std::string journal = JournalName(table);
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closeOnExit{fd};
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) throw EDbfError(FormatMessage(STRING_LOCK_FAILED, {journal, platform::SystemErrorText(errno)}));
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return;
  ReplayJournal(table, lines ? *lines : ReadJournal(journal));
}

}  // namespace

TRewriteTemporaries::TRewriteTemporaries(std::string tableFileName) : list_(TemporariesName(tableFileName)) {}

TRewriteTemporaries::~TRewriteTemporaries() {
  if (names_.empty()) return;
  if (!kept_)
    for (const std::string& name : names_) std::remove(name.c_str());
  std::remove(list_.c_str());
}

void TRewriteTemporaries::Add(const std::string& fileName) {
  if (fileName.empty()) return;
  names_.push_back(fileName);
  // On disk before the file it names is made, the list with its folder entry: after a
  // crash, the next open finds every temporary it has to remove.
  const bool created = !FileExists(list_);
  int fd;
  do {
    fd = ::open(list_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EDbfWriteError(STRING_WRITE_ERROR, list_);
  const std::string line = fileName + '\n';
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  int rc = done == line.size() ? 0 : -1;
  while (rc == 0 && ::fsync(fd) != 0)
    if (errno != EINTR) rc = -1;
  ::close(fd);
  if (rc != 0) throw EDbfWriteError(STRING_WRITE_ERROR, list_);
  if (created) SyncDirectoryOf(list_);
}

bool SettleTableRewrite(const std::string& tableFileName) {
  // Committed after our open looked for it: the files are about to be swapped.
  if (FileExists(JournalName(tableFileName))) return true;
  const std::string list = TemporariesName(tableFileName);
  if (!FileExists(list)) return false;
  // The table is open here, so its rewriter (who holds it alone until the commit) has ended.
  for (const std::string& name : ReadLines(list))
    if (name != tableFileName) std::remove(name.c_str());
  std::remove(list.c_str());
  SyncDirectoryOf(tableFileName);
  return false;
}

void FinishTableRewrite(const std::string& tableFileName) {
  const std::string journal = JournalName(tableFileName);
  if (FileExists(journal)) {
    ReplayLocked(tableFileName, nullptr);
    return;
  }
  // Written only in part: the swap never began, the old files are whole.
  if (FileExists(journal + ".tmp")) std::remove((journal + ".tmp").c_str());
}

void CommitRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines) {
  WriteJournal(tableFileName, lines);
}

void ReplayRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines) {
  ReplayLocked(tableFileName, &lines);
}

}  // namespace dbf
