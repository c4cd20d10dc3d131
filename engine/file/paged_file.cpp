#include "engine/file/paged_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/winapi_emulation.h"
#include "platform/dataset/errors.h"

namespace dbf {

namespace {

// Virtual lock bytes: record n at kLastLockByte - n; the whole-file lock covers
// records 0 .. kMaxVirtualRecord.
constexpr int64_t kLastLockByte = 2147483647;
constexpr int64_t kWholeFileStart = 1147483647;
constexpr int64_t kWholeFileLength = 1000000001;
constexpr int32_t kMaxVirtualRecord = 1000000000;
constexpr int64_t kPlainWholeFileLength = 2147483647;

uint32_t Low(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu); }
uint32_t High(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32); }

bool IsWritableMode(TPagedFileMode mode) {
  return mode == pfExclusiveCreate || mode == pfExclusiveOpen || mode == pfReadWriteCreate ||
         mode == pfReadWriteOpen;
}

bool IsExclusiveMode(TPagedFileMode mode) { return mode == pfExclusiveCreate || mode == pfExclusiveOpen; }

bool IsMemoryMode(TPagedFileMode mode) { return mode == pfMemoryCreate || mode == pfMemoryOpen; }

// Takes the open-mode marker (see the header): a write lock for exclusive use,
// a read lock for any other use, held as long as the handle stays open.
void TakeOpenModeMarker(int fd, bool exclusive, bool locksRequired, const std::string& fileName) {
  struct flock request {};
  request.l_type = exclusive ? F_WRLCK : F_RDLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(kOpenModeMarkerByte);
  request.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &request);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  if (errno == EAGAIN || errno == EACCES) {
    throw platform::EFOpenError(
        FormatMessage(exclusive ? STRING_FILE_IN_USE : STRING_FILE_IN_EXCLUSIVE_USE, {fileName}));
  }
  // Exclusive and private use need no locks between handles; shared use does.
  if (locksRequired) {
    throw EDbfError(FormatMessage(STRING_LOCKS_NOT_SUPPORTED, {fileName, platform::SystemErrorText(errno)}));
  }
}

}  // namespace

bool IsCreatingMode(TPagedFileMode mode) {
  return mode == pfMemoryCreate || mode == pfExclusiveCreate || mode == pfReadWriteCreate;
}

bool IsSharingMode(TPagedFileMode mode) {
  return mode == pfReadWriteCreate || mode == pfReadWriteOpen || mode == pfReadOnly;
}

TPagedFileMode CreateModeToOpenMode(TPagedFileMode mode) {
  if (mode == pfExclusiveCreate) return pfExclusiveOpen;
  if (mode == pfReadWriteCreate) return pfReadWriteOpen;
  return mode;
}

TPagedFile::TPagedFile() = default;

TPagedFile::~TPagedFile() {
  try {
    if (wholeFileLocked_) UnlockWholeFile();
    ClosePagedFile();
  } catch (...) {
    // A destructor cannot report; callers that care close explicitly.
  }
}

// ---------------------------------------------------------------- opening

void TPagedFile::OpenPagedFile() {
  if (isOpen_) return;
  requestedMode_ = mode_;
  try {
    if (IsMemoryMode(mode_)) {
      if (attachedStream_ == nullptr) {
        mode_ = pfMemoryCreate;
        ownedStream_ = std::make_unique<TMemoryByteStream>();
        stream_ = ownedStream_.get();
      } else {
        stream_ = attachedStream_;
      }
      if (mode_ == pfMemoryCreate) stream_->SetSize(0);
    } else {
      OpenFileStream();
    }
  } catch (...) {
    mode_ = requestedMode_;
    if (!IsMemoryMode(mode_)) {
      ownedStream_.reset();
      stream_ = nullptr;
    }
    throw;
  }
  cachedFileSize_ = stream_->Size();
  countStale_ = true;
  DropCachedPages(-1);
  lockingOn_ = dbf::IsSharingMode(mode_);
  wholeFileLocked_ = false;
  wholeFileReadLocked_ = readHoldIsWholeLock_ = false;
  sizeKnownInHold_ = false;
  isOpen_ = true;
}

void TPagedFile::OpenFileStream() {
  std::unique_ptr<TFileByteStream> file;
  if (createNew_ || !PathExists(fileName_)) {
    if (createIfMissing_) {
      if (mode_ == pfExclusiveOpen) mode_ = pfExclusiveCreate;
      if (mode_ == pfReadWriteOpen || mode_ == pfReadOnly) mode_ = pfReadWriteCreate;
    }
    if (!dbf::IsCreatingMode(mode_)) throw platform::Exception(FormatMessage(STRING_FILE_NOT_FOUND, {fileName_}));
    // Made here and used through the handle that made it: an entry that appeared under
    // the name meanwhile (a link planted where a missing file was seen) is never followed.
    int fd;
    do {
      fd = ::open(fileName_.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      throw platform::EFCreateError(
          FormatMessage(STRING_CANNOT_CREATE_FILE, {fileName_, platform::SystemErrorText(errno)}));
    }
    createNew_ = false;
    madeFile_ = true;
    file = std::make_unique<TFileByteStream>(fd, fileName_, true);
  } else {
    file = std::make_unique<TFileByteStream>(fileName_, IsWritableMode(mode_));
  }
  TakeOpenModeMarker(file->Handle(), IsExclusiveMode(mode_), dbf::IsSharingMode(mode_), fileName_);
  // Emptied only once the marker shows that no exclusive user is reading it.
  if (dbf::IsCreatingMode(mode_)) file->SetSize(0);
  ownedStream_ = std::move(file);
  stream_ = ownedStream_.get();
}

void TPagedFile::ClosePagedFile() {
  if (!isOpen_) return;
  endMarkCountsNoRecord_ = false;
  std::exception_ptr headerError;
  try {
    WriteGatheredPages();
  } catch (...) {
    headerError = std::current_exception();
  }
  // Pages that could not be written are lost with the handle: the error says so.
  gathered_.clear();
  try {
    WriteHeaderNow();
  } catch (...) {
    if (!headerError) headerError = std::current_exception();
  }
  view_.Unmap();
  if (!IsMemoryMode(mode_)) {
    // Closing the handle releases every lock it holds.
    ownedStream_.reset();
    stream_ = nullptr;
  }
  wholeFileLocked_ = false;
  wholeFileReadLocked_ = readHoldIsWholeLock_ = false;
  sizeKnownInHold_ = false;
  heldPageLocks_.clear();
  DropCachedPages(-1);
  mode_ = requestedMode_;
  isOpen_ = false;
  knownPageCount_ = 0;
  if (headerError) std::rethrow_exception(headerError);
}

void TPagedFile::RemoveFileIfClosed() {
  if (!isOpen_ && !fileName_.empty()) ::unlink(fileName_.c_str());
}

void TPagedFile::AssignFileName(const std::string& fileName) {
  if (isOpen_) return;
  if (fileName != fileName_) madeFile_ = false;
  fileName_ = fileName;
}

void TPagedFile::AttachStream(TByteStream* stream) {
  if (isOpen_) return;
  attachedStream_ = stream;
  ownedStream_.reset();
  stream_ = stream;
}

void TPagedFile::SetPagedMode(TPagedFileMode mode) {
  if (!isOpen_) mode_ = mode;
}

void TPagedFile::RequireExclusive() const {
  if (dbf::IsSharingMode(mode_)) throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

// ---------------------------------------------------------------- geometry

void TPagedFile::ApplyHeaderOffset(int32_t offset) {
  if (offset == headerOffset_) return;
  WriteHeaderNow();
  DropCachedPages(-1);
  headerOffset_ = offset;
  countStale_ = true;
}

void TPagedFile::ApplyHeaderSize(int32_t size) {
  if (size == headerSize_) return;
  WriteHeaderNow();
  DropCachedPages(-1);
  headerSize_ = std::max(size, 0);
  header_.assign(static_cast<size_t>(headerSize_), 0);
  countStale_ = true;
  LoadHeader();
}

void TPagedFile::ApplyRecordSize(int32_t size) {
  if (size == recordSize_) return;
  DropCachedPages(-1);
  recordSize_ = size;
  pageSize_ = size;
  countStale_ = true;
  pagesInRecord_ = pageSize_ != 0 ? recordSize_ / pageSize_ : 0;
}

void TPagedFile::ApplyPageSize(int32_t size) {
  if (size == pageSize_) return;
  DropCachedPages(-1);
  pageSize_ = size;
  countStale_ = true;
  pagesInRecord_ = pageSize_ != 0 ? recordSize_ / pageSize_ : 0;
}

void TPagedFile::ApplyPagesAfterHeader(bool value) {
  if (value == pagesAfterHeader_) return;
  DropCachedPages(-1);
  pagesAfterHeader_ = value;
  countStale_ = true;
}

int64_t TPagedFile::PageByteOffset(int32_t n) const {
  if (!pagesAfterHeader_) return static_cast<int64_t>(n) * pageSize_;
  if (n == 0) return 0;
  return static_cast<int64_t>(headerOffset_) + headerSize_ + (static_cast<int64_t>(n) - 1) * pageSize_;
}

void TPagedFile::CheckRange(int64_t position, int64_t count) const {
  if (position < 0 || count < 0 || position + count > kMaxFilePosition) {
    throw EDbfError(FormatMessage(STRING_POSITION_OUT_OF_RANGE, {fileName_}));
  }
}

// ---------------------------------------------------------------- header

void TPagedFile::LoadHeader() {
  WriteHeaderNow();
  if (headerSize_ == 0) return;
  std::fill(header_.begin(), header_.end(), 0);
  headerDirty_ = false;
  if (!isOpen_ || stream_ == nullptr) return;
  const int64_t size = dbf::IsSharingMode(mode_) ? SharedFileSize() : stream_->Size();
  int64_t available = std::max<int64_t>(size - headerOffset_, 0);
  int64_t count = std::min<int64_t>(available, headerSize_);
  if (count > 0) ReadWithRetry(header_.data(), count, headerOffset_);
}

void TPagedFile::StoreHeader() {
  headerDirty_ = true;
  if (dbf::IsSharingMode(mode_)) WriteHeaderNow();
}

void TPagedFile::WriteHeaderNow() {
  if (!headerDirty_ || !isOpen_ || stream_ == nullptr) return;
  // The header may name gathered pages: they reach the file before it does.
  WriteGatheredPages();
  if (!MayWrite()) {
    // A read-only handle cannot store a header; what it changed stays in memory.
    headerDirty_ = false;
    return;
  }
  int64_t written = WriteChecked(header_.data(), headerSize_, headerOffset_);
  if (stream_->Position() > cachedFileSize_) {
    cachedFileSize_ = stream_->Position();
    countStale_ = true;
  }
  if (written < headerSize_) throw EDbfWriteError(STRING_WRITE_ERROR, fileName_);
  headerDirty_ = false;
}

void TPagedFile::FlushPages() {}

// ---------------------------------------------------------------- pages

int64_t TPagedFile::ReadWithRetry(void* buffer, int64_t count, int64_t position) {
  CheckRange(position, count);
  if (stream_ == nullptr || count <= 0) return 0;
  for (;;) {
    errno = 0;
    int64_t got = stream_->ReadAt(buffer, count, position);
    if (got >= 0) return got;
    // Only an error of this very read counts; a platform with mandatory locks
    // answers EAGAIN while another handle holds the range.
    if (errno == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    throw EDbfError(FormatMessage(STRING_READ_ERROR, {fileName_, platform::SystemErrorText(errno)}));
  }
}

int64_t TPagedFile::WriteChecked(const void* buffer, int64_t count, int64_t position) {
  CheckRange(position, count);
  if (stream_ == nullptr) {
    writeFailed_ = true;
    return 0;
  }
  if (count <= 0) return 0;
  // A read-only handle switched to exclusive use has a writable descriptor: it writes
  // no more than a read-only descriptor would.
  if (!MayWrite()) {
    lastWriteError_ = EBADF;
    writeFailed_ = true;
    return 0;
  }
  ++writeCount_;
  RewriteStep("write");
  errno = 0;
  int64_t written = stream_->WriteAt(buffer, count, position);
  if (written < count) {
    lastWriteError_ = errno;
    writeFailed_ = true;
    return std::max<int64_t>(written, 0);
  }
  return written;
}

namespace {
constexpr size_t kMaxCachedPages = 8192;  // an upper bound on the memory kept (8 MB of index pages)
}  // namespace

void TPagedFile::SetPageCacheAllowed(bool allowed) {
  DropCachedPages(-1);
  pageCacheAllowed_ = allowed;
}

void TPagedFile::SetWriteBehindAllowed(bool allowed) {
  if (!allowed) WriteGatheredPages();
  writeBehindAllowed_ = allowed;
}

void TPagedFile::WriteGatheredPages() {
  if (gathered_.empty() || stream_ == nullptr) return;
  if (!MayWrite()) {
    writeFailed_ = true;
    throw EDbfWriteError(FormatMessage(STRING_FILE_READ_ONLY, {fileName_}), fileName_);
  }
  // The file first takes its whole new length, so that no page written before another
  // ever names one beyond the end of the file (a program killed in between leaves
  // zeros there, and its change mark).
  if (stream_->Size() < cachedFileSize_) {
    RewriteStep("write");
    errno = 0;
    try {
      stream_->SetSize(cachedFileSize_);
    } catch (const platform::EStreamError&) {
      lastWriteError_ = errno;
      writeFailed_ = true;
      throw EDbfWriteError(STRING_WRITE_ERROR, fileName_);
    }
  }
  auto it = gathered_.begin();
  while (it != gathered_.end()) {
    // A run of pages that lie one after the other goes in one write.
    const int64_t start = PageByteOffset(*it);
    const std::vector<uint8_t>& first = pageCache_.at(*it);
    auto runEnd = std::next(it);
    int64_t end = start + recordSize_;
    constexpr int64_t kMaxRunBytes = 256 * 1024;
    while (runEnd != gathered_.end() && PageByteOffset(*runEnd) == end && end - start < kMaxRunBytes) {
      end += recordSize_;
      ++runEnd;
    }
    const uint8_t* bytes = first.data();
    if (std::next(it) != runEnd) {
      gatherBuffer_.resize(static_cast<size_t>(end - start));
      size_t at = 0;
      for (auto page = it; page != runEnd; ++page, at += static_cast<size_t>(recordSize_))
        std::memcpy(gatherBuffer_.data() + at, pageCache_.at(*page).data(), static_cast<size_t>(recordSize_));
      bytes = gatherBuffer_.data();
    }
    if (WriteChecked(bytes, end - start, start) < end - start) throw EDbfWriteError(STRING_WRITE_ERROR, fileName_);
    it = gathered_.erase(it, runEnd);
  }
}

bool TPagedFile::TryWriteGatheredPages() {
  try {
    WriteGatheredPages();
    return true;
  } catch (const EDbfWriteError&) {
    return false;
  }
}

void TPagedFile::KeepPage(int32_t n, const uint8_t* buffer) {
  auto it = pageCache_.find(n);
  if (it == pageCache_.end()) {
    if (pageCache_.size() >= kMaxCachedPages) {
      // Room for more: forget what the file holds already, never what waits for its write.
      for (auto page = pageCache_.begin(); page != pageCache_.end();)
        page = gathered_.count(page->first) ? std::next(page) : pageCache_.erase(page);
    }
    it = pageCache_.emplace(n, std::vector<uint8_t>()).first;
  }
  it->second.assign(buffer, buffer + recordSize_);
}

bool TPagedFile::PageCacheActive() const {
  return pageCacheAllowed_ && isOpen_ && IsExclusiveMode(mode_) && recordSize_ > 0 && pageSize_ > 0;
}

void TPagedFile::DropCachedPages(int32_t n) {
  if (pageCache_.empty()) return;
  if (n < 0) {
    WriteGatheredPages();
    pageCache_.clear();
    return;
  }
  // A page spans RecordSize bytes and pages are PageSize apart: neighbours may overlap it.
  const int32_t reach = pageSize_ > 0 ? (recordSize_ + pageSize_ - 1) / pageSize_ : 1;
  for (int32_t k = -reach + 1; k < reach; ++k) {
    if (gathered_.count(n + k)) WriteGatheredPages();
    pageCache_.erase(n + k);
  }
}

int32_t TPagedFile::FetchPage(int32_t n, uint8_t* buffer) {
  const bool cache = PageCacheActive();
  if (cache) {
    const auto it = pageCache_.find(n);
    if (it != pageCache_.end()) {
      std::memcpy(buffer, it->second.data(), static_cast<size_t>(recordSize_));
      return recordSize_;
    }
  }
  const int64_t position = PageByteOffset(n);
  ++pageReadCount_;
  auto got = static_cast<int32_t>(ReadWithRetry(buffer, recordSize_, position));
  if (got < recordSize_ && !gathered_.empty()) {
    // The file may not hold yet what gathered pages will make of it.
    WriteGatheredPages();
    ++pageReadCount_;
    got = static_cast<int32_t>(ReadWithRetry(buffer, recordSize_, position));
  }
  if (cache && got == recordSize_ && position >= static_cast<int64_t>(headerOffset_) + headerSize_) {
    KeepPage(n, buffer);
  }
  return got;
}

int32_t TPagedFile::FetchPageRun(int32_t n, int32_t count, uint8_t* buffer) {
  if (count <= 0) return 0;
  // Kept or gathered pages, or pages that overlap, are read one by one.
  if (count == 1 || PageCacheActive() || !gathered_.empty() || pageSize_ != recordSize_) {
    int32_t whole = 0;
    for (; whole < count; ++whole)
      if (FetchPage(n + whole, buffer + static_cast<size_t>(whole) * recordSize_) < recordSize_) break;
    return whole;
  }
  pageReadCount_ += static_cast<uint64_t>(count);
  const int64_t got = ReadWithRetry(buffer, static_cast<int64_t>(count) * recordSize_, PageByteOffset(n));
  return static_cast<int32_t>(got / recordSize_);
}

bool TPagedFile::StorePage(int32_t n, const uint8_t* buffer) {
  int64_t position = PageByteOffset(n);
  const bool keep = PageCacheActive() && position >= static_cast<int64_t>(headerOffset_) + headerSize_;
  if (!pageCache_.empty()) {
    // Page n itself is replaced below (or forgotten on a failed write); only
    // neighbours that overlap it go here.
    const int32_t reach = pageSize_ > 0 ? (recordSize_ + pageSize_ - 1) / pageSize_ : 1;
    for (int32_t k = -reach + 1; k < reach; ++k) {
      if (k == 0) continue;
      if (gathered_.count(n + k) && !TryWriteGatheredPages()) return false;
      pageCache_.erase(n + k);
    }
  }
  if (keep && WriteBehindActive()) {
    CheckRange(position, recordSize_);
    KeepPage(n, buffer);
    gathered_.insert(n);
    cachedFileSize_ = std::max(cachedFileSize_, position + recordSize_);
    countStale_ = true;
    return gathered_.size() < kMaxGatheredPages || TryWriteGatheredPages();
  }
  if (gathered_.count(n)) gathered_.erase(n);  // written now, in place of the gathered bytes
  int64_t written = WriteChecked(buffer, recordSize_, position);
  if (written == recordSize_ && keep) {
    KeepPage(n, buffer);
  } else {
    pageCache_.erase(n);
  }
  if (written < recordSize_) {
    // The file may have grown by part of a page: learn its size again.
    if (stream_ != nullptr) cachedFileSize_ = std::max<int64_t>(stream_->Size(), 0);
    countStale_ = true;
    sizeKnownInHold_ = false;
    return false;
  }
  // The count follows from the grown size; this also holds when the header has
  // not reached the file yet (adding whole records from the old size would not).
  const int64_t end = position + recordSize_;
  if (end > cachedFileSize_) {
    cachedFileSize_ = end;
    countStale_ = true;
  }
  return true;
}

int32_t TPagedFile::ReadBytesAt(uint8_t* buffer, int32_t count, int64_t position) {
  // Bytes of gathered pages are read as they will be: written first.
  if (!gathered_.empty() && position + count > PageByteOffset(*gathered_.begin()) &&
      position < PageByteOffset(*gathered_.rbegin()) + recordSize_)
    WriteGatheredPages();
  return static_cast<int32_t>(ReadWithRetry(buffer, count, position));
}

int32_t TPagedFile::WriteBytesAt(const uint8_t* buffer, int32_t count, int64_t position) {
  if (!TryWriteGatheredPages()) return 0;
  DropCachedPages(-1);
  int64_t written = WriteChecked(buffer, count, position);
  if (stream_ != nullptr && stream_->Position() > cachedFileSize_) {
    cachedFileSize_ = stream_->Position();
    countStale_ = true;
  }
  return static_cast<int32_t>(written);
}

int TPagedFile::GetByteAtPosition() {
  if (stream_ == nullptr) return -1;
  WriteGatheredPages();
  uint8_t value = 0;
  return ReadWithRetry(&value, 1, stream_->Position()) == 1 ? value : -1;
}

void TPagedFile::PutByteAtPosition(uint8_t value) {
  if (stream_ == nullptr) {
    writeFailed_ = true;
    return;
  }
  WriteBytesAt(&value, 1, stream_->Position());
}

// ---------------------------------------------------------------- counts

int64_t TPagedFile::SharedFileSize() {
  // While this handle holds the whole file locked no other handle can change it:
  // the size asked once in the hold stays true, kept up by this handle's own writes.
  const bool held = wholeFileLocked_ || wholeFileReadLocked_;
  if (held && sizeKnownInHold_) return cachedFileSize_;
  const int64_t size = stream_->Size();
  if (size >= 0 && size != cachedFileSize_) {
    cachedFileSize_ = size;
    countStale_ = true;
  }
  sizeKnownInHold_ = held && size >= 0;
  return size;
}

int32_t TPagedFile::StoredRecordCount() {
  if (isOpen_ && stream_ != nullptr && dbf::IsSharingMode(mode_)) SharedFileSize();
  if (countStale_) {
    int64_t count = 0;
    if (pageSize_ != 0 && isOpen_) {
      int64_t bytes = pagesAfterHeader_ ? cachedFileSize_ - headerSize_ - headerOffset_ : cachedFileSize_;
      count = bytes > 0 ? bytes / pageSize_ : 0;
    }
    uint8_t last = 0;
    if (endMarkCountsNoRecord_ && pageSize_ == 1 && count > 0 && ReadWithRetry(&last, 1, cachedFileSize_ - 1) == 1 &&
        last == 0x1A)
      --count;
    pageCount_ = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    countStale_ = false;
  }
  return pageCount_;
}

void TPagedFile::ResizeToRecordCount(int32_t count) {
  if (count == StoredRecordCount() || stream_ == nullptr) return;
  if (count < 0) count = 0;
  int64_t size = pagesAfterHeader_ ? static_cast<int64_t>(headerOffset_) + headerSize_ +
                                         static_cast<int64_t>(count) * pageSize_
                                   : static_cast<int64_t>(count) * pageSize_;
  CutFileTo(size);
  pageCount_ = count;
  countStale_ = false;
}

void TPagedFile::CutFileTo(int64_t size) {
  if (stream_ == nullptr) return;
  CheckRange(0, size);
  if (!MayWrite()) throw EDbfError(FormatMessage(STRING_FILE_READ_ONLY, {fileName_}), fileName_);
  ForgetGatheredPagesFrom(size);
  // The pages still gathered lie before the cut: the file need not grow beyond it
  // for them (growing first could fail on a full disk, and the cut with it).
  cachedFileSize_ = std::min(cachedFileSize_, size);
  DropCachedPages(-1);
  RewriteStep("write");
  stream_->SetSize(size);
  cachedFileSize_ = size;
  countStale_ = true;
}

void TPagedFile::ForgetGatheredPagesFrom(int64_t size) {
  // Pages that the cut takes away need no write.
  for (auto it = gathered_.begin(); it != gathered_.end();) {
    if (PageByteOffset(*it) >= size) {
      pageCache_.erase(*it);
      it = gathered_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TPagedFile::IsRecordStored(int32_t n) {
  if (dbf::IsSharingMode(mode_)) {
    if (n > knownPageCount_) knownPageCount_ = StoredRecordCount();
  } else {
    knownPageCount_ = StoredRecordCount();
  }
  return n >= 0 && n <= knownPageCount_;
}

// ---------------------------------------------------------------- modes

void TPagedFile::ReopenExclusive() {
  if (savedSharedMode_ != pfNone || !dbf::IsSharingMode(mode_)) return;
  savedSharedMode_ = mode_ == pfReadOnly ? pfReadOnly : pfReadWriteOpen;
  ClosePagedFile();
  mode_ = pfExclusiveOpen;
  try {
    OpenPagedFile();
  } catch (const platform::EFOpenError&) {
    // Another handle has the file open: stay shared; the caller checks IsSharingMode.
    RestoreSharedMode();
  }
}

void TPagedFile::RestoreSharedMode() {
  if (savedSharedMode_ == pfNone) return;
  ClosePagedFile();
  mode_ = savedSharedMode_;
  savedSharedMode_ = pfNone;
  OpenPagedFile();
}

// ---------------------------------------------------------------- locks

int TPagedFile::Handle() const { return stream_ != nullptr && isOpen_ ? stream_->Handle() : -1; }

bool TPagedFile::LockByteRange(int64_t offset, int64_t length, bool wait) {
  const int handle = Handle();
  if (handle < 0) return true;  // memory streams are private
  for (bool waited = false;; waited = true) {
    if (LockRange(handle, Low(offset), High(offset), Low(length), High(length))) return true;
    const int error = LastErrorCode();
    if (error != ERROR_LOCK_VIOLATION) {
      throw EDbfError(FormatMessage(STRING_LOCK_FAILED, {fileName_, platform::SystemErrorText(error)}));
    }
    if (!wait) return false;
    if (!waited) RewriteStep("lock-wait");
    ::usleep(10000);
  }
}

bool TPagedFile::UnlockByteRange(int64_t offset, int64_t length) {
  const int handle = Handle();
  if (handle < 0) return true;
  return UnlockRange(handle, Low(offset), High(offset), Low(length), High(length));
}

bool TPagedFile::LockWholeFile(bool wait) {
  if (!lockingOn_) return true;
  if (wholeFileLocked_) return true;
  wholeFileLocked_ = highByteLocks_ ? LockByteRange(kWholeFileStart, kWholeFileLength, wait)
                                    : LockByteRange(0, kPlainWholeFileLength, wait);
  if (wholeFileLocked_) ++holdCount_;
  sizeKnownInHold_ = false;  // others may have changed the file before this hold
  return wholeFileLocked_;
}

void TPagedFile::UnlockWholeFile() {
  if (!lockingOn_ || !wholeFileLocked_) return;
  // Release the range around the page locks taken before the whole-file lock:
  // a lock on a handle's byte range is one, so a plain release would drop them too.
  int64_t from = highByteLocks_ ? kWholeFileStart : 0;
  const int64_t end = from + (highByteLocks_ ? kWholeFileLength : kPlainWholeFileLength);
  bool released = true;
  for (const auto& [offset, length] : heldPageLocks_) {
    if (offset + length <= from || offset >= end) continue;
    if (offset > from) released = UnlockByteRange(from, offset - from) && released;
    from = std::max(from, offset + length);
  }
  if (from < end) released = UnlockByteRange(from, end - from) && released;
  if (released) wholeFileLocked_ = false;
  sizeKnownInHold_ = false;
}

bool TPagedFile::LockWholeFileForReading(bool wait) {
  if (!lockingOn_ || wholeFileLocked_ || wholeFileReadLocked_) return true;
  if (!heldPageLocks_.empty()) {
    if (!LockWholeFile(wait)) return false;
    wholeFileReadLocked_ = readHoldIsWholeLock_ = true;
    return true;
  }
  const int64_t offset = highByteLocks_ ? kWholeFileStart : 0;
  const int64_t length = highByteLocks_ ? kWholeFileLength : kPlainWholeFileLength;
  const int handle = Handle();
  if (handle >= 0) {
    while (!LockRangeForReading(handle, Low(offset), High(offset), Low(length), High(length))) {
      const int error = LastErrorCode();
      if (error != ERROR_LOCK_VIOLATION)
        throw EDbfError(FormatMessage(STRING_LOCK_FAILED, {fileName_, platform::SystemErrorText(error)}));
      if (!wait) return false;
      ::usleep(10000);
    }
  }
  wholeFileReadLocked_ = true;
  readHoldIsWholeLock_ = false;
  ++holdCount_;
  sizeKnownInHold_ = false;  // others may have changed the file before this hold
  return true;
}

bool TPagedFile::QueryFileStatus(TFileStatus& status) const {
  const int handle = Handle();
  struct stat info {};
  if (handle < 0 || ::fstat(handle, &info) != 0) return false;
  status.Device = static_cast<uint64_t>(info.st_dev);
  status.Inode = static_cast<uint64_t>(info.st_ino);
  status.Size = static_cast<int64_t>(info.st_size);
  status.Modified = static_cast<int64_t>(info.st_mtim.tv_sec);
  status.ModifiedNanos = static_cast<int64_t>(info.st_mtim.tv_nsec);
  status.Changed = static_cast<int64_t>(info.st_ctim.tv_sec);
  status.ChangedNanos = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return true;
}

bool TPagedFile::MapForReading(int64_t length) {
  view_.Unmap();
  return !IsMemoryMode(mode_) && view_.Map(Handle(), length);
}

bool TPagedFile::OnLocalFileSystem() const {
  const int handle = Handle();
  struct statfs info {};
  if (handle < 0 || ::fstatfs(handle, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
  }
}

void TPagedFile::UnlockWholeFileForReading() {
  if (!lockingOn_ || !wholeFileReadLocked_) return;
  if (readHoldIsWholeLock_) {
    UnlockWholeFile();
  } else {
    const int64_t offset = highByteLocks_ ? kWholeFileStart : 0;
    UnlockByteRange(offset, highByteLocks_ ? kWholeFileLength : kPlainWholeFileLength);
  }
  wholeFileReadLocked_ = readHoldIsWholeLock_ = false;
  sizeKnownInHold_ = false;
}

void TPagedFile::LockRangeBounds(int32_t n, int64_t& offset, int64_t& length) const {
  if (highByteLocks_) {
    if (n < 0 || n > kMaxVirtualRecord) throw EDbfError(FormatMessage(STRING_POSITION_OUT_OF_RANGE, {fileName_}));
    offset = kLastLockByte - n;
    length = 1;
  } else {
    offset = PageByteOffset(n);
    length = std::max(recordSize_, 1);  // a length of 0 would lock to the end of all files
    CheckRange(offset, length);
  }
}

bool TPagedFile::LockPageNumber(int32_t n, bool wait) {
  if (!lockingOn_ || wholeFileLocked_) return true;
  int64_t offset = 0;
  int64_t length = 0;
  LockRangeBounds(n, offset, length);
  if (!LockByteRange(offset, length, wait)) return false;
  heldPageLocks_[offset] = length;
  return true;
}

bool TPagedFile::UnlockPageNumber(int32_t n) {
  if (!lockingOn_) return true;
  int64_t offset = 0;
  int64_t length = 0;
  LockRangeBounds(n, offset, length);
  if (wholeFileLocked_) {
    // Part of the whole-file lock from now on: released with it.
    heldPageLocks_.erase(offset);
    return true;
  }
  if (!UnlockByteRange(offset, length)) return false;
  heldPageLocks_.erase(offset);
  return true;
}

}  // namespace dbf
