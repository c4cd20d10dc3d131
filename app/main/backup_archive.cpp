/*
 * Creates the backup archive inside a folder descriptor opened once. It prefers an unnamed file
 * and otherwise uses a random hidden name made with O_EXCL; the script writes through
 * Descriptor(). Commit flushes the file and links an unnamed file to a temporary name. It then
 * checks by device and inode that the name still refers to this file, renames it over the backup's
 * name and flushes the folder. The destructor removes an uncommitted temporary name only while
 * that name still refers to this file.
 */
#include "app/main/backup_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace app {
namespace {

// ".mentes-XXXXXXXX.tar.gz": a name the backup script never gives an archive.
std::string TemporaryArchiveName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string name = ".mentes-";
  // Eight picks from 36 characters; `sizeof kLetters - 1` leaves out the closing null, so the
  // modulus is 36.
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name + ".tar.gz";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

TBackupArchive::TBackupArchive(const std::string& folder, bool unnamed) {
  folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error_ = errno;
    return;
  }
  if (unnamed) {
    // O_TMPFILE makes a file with no name in the folder; it gets a name only in Commit.
    file_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file_ >= 0) return;
    // Only a file system without unnamed files falls back to a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
  }
  // Up to 100 random names; O_EXCL fails on an existing name, so a clash (EEXIST) tries another
  // name and any other error stops the loop.
  for (int tries = 0; tries < 100 && file_ < 0; ++tries) {
    const std::string name = TemporaryArchiveName();
    file_ = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file_ >= 0)
      temporary_ = name;
    else if (errno != EEXIST)
      break;
  }
  if (file_ < 0) error_ = errno;
}

TBackupArchive::~TBackupArchive() {
  if (!committed_ && file_ >= 0 && !temporary_.empty()) {
    struct stat own, named;
    // Unlinks only when the name still refers to this file's inode, so a file someone else put at
    // that name meanwhile stays.
    if (::fstat(file_, &own) == 0 && ::fstatat(folder_, temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(own, named))
      ::unlinkat(folder_, temporary_.c_str(), 0);
  }
  if (file_ >= 0) ::close(file_);
  if (folder_ >= 0) ::close(folder_);
}

int64_t TBackupArchive::Size() const {
  struct stat st;
  return file_ >= 0 && ::fstat(file_, &st) == 0 ? int64_t(st.st_size) : 0;
}

bool TBackupArchive::DiskFull() const {
  struct statvfs disk;
  // Checks the archive's file system, or the folder's when the archive was never made; f_bavail
  // counts blocks free to unprivileged users.
  return (file_ >= 0 || folder_ >= 0) && ::fstatvfs(file_ >= 0 ? file_ : folder_, &disk) == 0 && disk.f_bavail == 0;
}

bool TBackupArchive::Commit(const std::string& name) {
  if (file_ < 0) return false;
  int rc;
  do {
    rc = ::fsync(file_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    return false;
  }
  struct stat own;
  ::fstat(file_, &own);
  if (temporary_.empty()) {
    // An unnamed file gets a temporary name first: a link cannot replace the backup's name.
    const std::string self = "/proc/self/fd/" + std::to_string(file_);
    for (int tries = 0; tries < 100 && temporary_.empty(); ++tries) {
      const std::string candidate = TemporaryArchiveName();
      // Through /proc, or (without it) through the descriptor, which only a privileged user may.
      bool linked = ::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) linked = ::linkat(file_, "", folder_, candidate.c_str(), AT_EMPTY_PATH) == 0;
      if (linked)
        temporary_ = candidate;
      else if (errno != EEXIST)
        break;
    }
    if (temporary_.empty()) {
      error_ = errno;
      return false;
    }
  }
  // Only our own file takes the backup's name: a co-worker's put at the temporary name stays.
  struct stat named;
  if (::fstatat(folder_, temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(own, named)) {
    error_ = EEXIST;
    return false;
  }
  if (::renameat(folder_, temporary_.c_str(), folder_, name.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  // Set before the folder flush, so the destructor no longer unlinks; the rename has already
  // happened, and true is returned even when the folder flush fails.
  committed_ = true;
  do {
    rc = ::fsync(folder_);
  } while (rc != 0 && errno == EINTR);
  return true;
}

bool SaysDiskFull(const std::string& errorOutput) {
  return errorOutput.find("No space left on device") != std::string::npos ||
         errorOutput.find("Disk quota exceeded") != std::string::npos;
}

}  // namespace app
