// TPagedFile: one file seen as an optional header block followed by fixed-size
// records or pages numbered from 1; the common base of the table, memo and
// index files. It opens the file in one of eight modes, reads and writes the
// header and single pages, derives the page count from the file size, switches
// between shared and exclusive use, and takes byte-range locks.
//
// Layout with PagesAfterHeader (table files):
//   [0, HeaderOffset)                          not ours
//   [HeaderOffset, HeaderOffset + HeaderSize)  header block (HeaderBuffer)
//   page n >= 1 at HeaderOffset + HeaderSize + (n - 1) * PageSize; page 0 at 0
// Without PagesAfterHeader (memo, index files): page n at n * PageSize.
// RecordSize bytes are read or written per page (PagesInRecord = RecordSize / PageSize).
//
// Lock bytes (advisory, on the open handle; see winapi_emulation.h):
//   virtual locks (HighByteLocks, table files):
//     record n            one byte at 2147483647 - n (page 0 = 2147483647 is the header lock)
//     whole file          [1147483647, 2147483648): every record byte up to record 1000000000
//   page locks (memo, index files): the RecordSize bytes of the page itself;
//     whole file          [0, 2147483647)
//   open-mode marker: one byte at 4294967296 (2^32), above every byte the
//     32-bit lock protocol can name. An exclusive open holds a write lock on it,
//     every other file open a read lock, so they exclude each other.
// Every position (page end, byte range end) must stay within 2147483647, the
// limit of the formats' 32-bit offsets; beyond it EDbfError is raised.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/file/byte_stream.h"
#include "engine/file/mapped_view.h"

namespace dbf {

// What the system tells of an open file: which file it is, its size and when it was
// last written and changed (seconds and nanoseconds).
struct TFileStatus {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  int64_t Modified = 0, ModifiedNanos = 0;
  int64_t Changed = 0, ChangedNanos = 0;
  bool operator==(const TFileStatus&) const = default;
};

enum TPagedFileMode : int {
  pfNone,             // read only, no locks
  pfMemoryCreate,     // memory stream, emptied
  pfMemoryOpen,       // memory stream as it is
  pfExclusiveCreate,  // read/write, others kept out, emptied
  pfExclusiveOpen,    // read/write, others kept out
  pfReadWriteCreate,  // shared read/write, emptied
  pfReadWriteOpen,    // shared read/write
  pfReadOnly          // shared read only
};

// The mode empties or creates the file.
bool IsCreatingMode(TPagedFileMode mode);
// The mode shares the file with others and takes locks.
bool IsSharingMode(TPagedFileMode mode);
// pfExclusiveCreate -> pfExclusiveOpen, pfReadWriteCreate -> pfReadWriteOpen, others unchanged.
TPagedFileMode CreateModeToOpenMode(TPagedFileMode mode);

inline constexpr int64_t kMaxFilePosition = 2147483647;      // end limit of pages and ranges
inline constexpr int64_t kOpenModeMarkerByte = 4294967296LL;  // lock byte of the open mode

class TPagedFile {
 public:
  TPagedFile();
  // Releases the whole-file lock, closes (errors are dropped here: close explicitly to see them).
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // --- Opening and closing ---

  // Opens in PagedMode; nothing when open. pfMemoryCreate empties the stream;
  // pfMemoryOpen without an attached stream becomes pfMemoryCreate on a new
  // owned stream. A missing file in an open mode:
  // with CreateIfMissing the mode becomes its create mode, else platform::Exception
  // "Open: file not found: ...". A file in exclusive use by another handle (or,
  // for an exclusive mode, in any use) raises platform::EFOpenError.
  virtual void OpenPagedFile();
  // Writes the gathered pages and a modified header, closes the stream (file modes),
  // returns PagedMode to RequestedMode. Raises EDbfWriteError after closing when one
  // of those writes failed.
  virtual void ClosePagedFile();
  // Deletes the file when it is not open.
  void RemoveFileIfClosed();
  // Only while closed.
  void AssignFileName(const std::string& fileName);
  // The caller's stream for the memory modes (not owned; must outlive the open file). Only while closed.
  void AttachStream(TByteStream* stream);
  const std::string& PagedFileName() const { return fileName_; }
  TByteStream* PagedStream() const { return stream_; }
  TPagedFileMode PagedMode() const { return mode_; }
  // Only while closed.
  void SetPagedMode(TPagedFileMode mode);
  TPagedFileMode RequestedMode() const { return requestedMode_; }
  // pfNone unless a ReopenExclusive is in force; a memo file takes over its table's.
  TPagedFileMode SavedSharedMode() const { return savedSharedMode_; }
  void SetSavedSharedMode(TPagedFileMode mode) { savedSharedMode_ = mode; }
  bool CreateIfMissing() const { return createIfMissing_; }
  void SetCreateIfMissing(bool value) { createIfMissing_ = value; }
  // The next open must make the file itself (a temporary under a free name): any entry
  // of that name, a link included, makes it fail with EFCreateError. Only while closed;
  // spent by the open that makes the file.
  bool CreatesNewFile() const { return createNew_; }
  void SetCreatesNewFile(bool value) {
    if (!isOpen_) createNew_ = value;
  }
  // An open of this object made its file (the file of that name did not exist before):
  // a rewrite removes what it made when it is abandoned, nothing else.
  bool MadeItsFile() const { return madeFile_; }
  bool IsOpen() const { return isOpen_; }
  // The handle may write its file: not in pfReadOnly or pfNone, nor while a read-only
  // handle is switched to exclusive use (ReopenExclusive keeps it read-only).
  bool MayWrite() const { return mode_ != pfReadOnly && mode_ != pfNone && savedSharedMode_ != pfReadOnly; }
  bool IsCreatingMode() const { return dbf::IsCreatingMode(mode_); }
  bool IsSharingMode() const { return dbf::IsSharingMode(mode_); }
  // EDbfError "Exclusive access is required for this operation." in a shared mode.
  void RequireExclusive() const;

  // --- Geometry ---

  int32_t HeaderOffset() const { return headerOffset_; }
  // Writes a modified header first, then takes the offset.
  virtual void ApplyHeaderOffset(int32_t offset);
  int32_t HeaderSize() const { return headerSize_; }
  // Writes a modified header first, resizes the buffer and loads it from the file.
  virtual void ApplyHeaderSize(int32_t size);
  int32_t RecordSize() const { return recordSize_; }
  // Sets RecordSize and PageSize.
  virtual void ApplyRecordSize(int32_t size);
  int32_t PageSize() const { return pageSize_; }
  // Sets PageSize only (index files address pages in smaller units).
  void ApplyPageSize(int32_t size);
  int32_t PagesInRecord() const { return pagesInRecord_; }
  bool PagesAfterHeader() const { return pagesAfterHeader_; }
  virtual void ApplyPagesAfterHeader(bool value);
  // Byte position of page n (see the layout above). Reads, writes and locks raise
  // EDbfError for a position below 0 or an end beyond kMaxFilePosition.
  int64_t PageByteOffset(int32_t n) const;
  // File size as last known.
  int64_t CachedFileSize() const { return cachedFileSize_; }

  // --- Header ---

  uint8_t* HeaderBuffer() { return header_.data(); }
  const uint8_t* HeaderBuffer() const { return header_.data(); }
  std::span<uint8_t> HeaderBytes() { return header_; }
  bool HeaderDirty() const { return headerDirty_; }
  // Marks the buffer as differing from the file (without writing).
  void SetHeaderDirty(bool value) { headerDirty_ = value; }
  // Writes a modified header first, then reads HeaderSize bytes at HeaderOffset
  // (zero-filling what the file does not hold).
  void LoadHeader();
  // Marks the header modified; in a shared mode writes it at once.
  virtual void StoreHeader();
  // Writes a modified header. A short write sets WriteFailed and raises
  // EDbfWriteError "Error while writing occurred. (Disk full?)". In the read-only
  // modes nothing is written (the handle cannot) and the mark is dropped.
  void WriteHeaderNow();
  // Writes buffered pages (nothing here; index files buffer pages).
  virtual void FlushPages();

  // --- Records and pages (n from 1; buffers hold RecordSize bytes) ---

  // Reads page n; returns the bytes read (fewer, down to 0, at the end of the file).
  virtual int32_t FetchPage(int32_t n, uint8_t* buffer);
  // Reads `count` neighbouring pages from page n on in one read, where they follow one
  // another in the file (pages as long as their spacing); returns the whole pages read
  // (fewer at the end of the file).
  int32_t FetchPageRun(int32_t n, int32_t count, uint8_t* buffer);
  // Lets whole pages read or written stay in memory while the file is open in an
  // exclusive file mode, where no other handle can change them (index files).
  // Writes still go to the file at once; pages overlapping the header are not kept.
  void SetPageCacheAllowed(bool allowed);
  // Lets pages stored while the file is open in an exclusive file mode (with the
  // page cache allowed) wait in memory and reach the file together: when
  // WriteGatheredPages is called, when kMaxGatheredPages have gathered, before any
  // other write, read of bytes, resize or geometry change, and at close. Index files
  // only: their change mark makes the next open rebuild an index whose pages a killed
  // program never wrote.
  void SetWriteBehindAllowed(bool allowed);
  // Writes the gathered pages in file order. A failed write sets WriteFailed and
  // raises EDbfWriteError "Error while writing occurred. (Disk full?)"; the pages not
  // written stay gathered (a later flush or the close tries them again).
  void WriteGatheredPages();
  // Pages waiting to be written.
  size_t GatheredPageCount() const { return gathered_.size(); }
  // Stored pages are gathered now (write behind allowed, exclusive file mode).
  bool WriteBehindActive() const { return writeBehindAllowed_ && PageCacheActive(); }
  static constexpr size_t kMaxGatheredPages = 2048;
  // Writes page n and grows the known size and page count. A short write sets
  // WriteFailed and returns false; the caller raises (EDbfWriteError). With write
  // behind in force the page is gathered; a failure of the batch it completes is
  // reported here the same way.
  virtual bool StorePage(int32_t n, const uint8_t* buffer);
  // At an absolute position; a short write sets WriteFailed. Position limits as PageByteOffset.
  int32_t ReadBytesAt(uint8_t* buffer, int32_t count, int64_t position);
  int32_t WriteBytesAt(const uint8_t* buffer, int32_t count, int64_t position);
  // One byte at the stream's position (right after the last read or write);
  // -1 at the end of the file. A failed put sets WriteFailed.
  int GetByteAtPosition();
  void PutByteAtPosition(uint8_t value);
  // A write stored fewer bytes than asked since ClearWriteError.
  bool WriteFailed() const { return writeFailed_; }
  // The system's error number of the last write (or growth) of this handle that failed,
  // 0 when none has; ClearWriteError keeps it, so that a caller can tell afterwards
  // whether the disk was full.
  int LastWriteErrorCode() const { return lastWriteError_; }
  // Writes this handle has made to the file (header, pages, bytes), failed ones included.
  uint64_t WriteCount() const { return writeCount_; }
  // Pages this handle has read from the file (FetchPage, not served from memory).
  uint64_t PageReadCount() const { return pageReadCount_; }
  void ClearWriteError() { writeFailed_ = false; }

  // --- Counts ---

  // Whole pages after the header, from the file size (a shared file asks the system
  // each time, except within one hold of its whole-file lock: then once).
  int32_t StoredRecordCount();
  // Pages of one byte: a last byte 0x1A is the end mark, not a page (tables without
  // fields, whose records are the deleted flag alone).
  void SetEndMarkCountsNoRecord(bool value) {
    endMarkCountsNoRecord_ = value;
    countStale_ = true;
  }
  // Cuts or extends the file to exactly count pages.
  void ResizeToRecordCount(int32_t count);
  // Cuts or extends the file to exactly `size` bytes.
  void CutFileTo(int64_t size);
  // 0 <= n <= the page count.
  bool IsRecordStored(int32_t n);

  // --- Modes and locks ---

  // Shared -> exclusive (remembering the shared mode). When the exclusive open is
  // refused (platform::EFOpenError, e.g. another handle has the file open) the
  // file is reopened shared and no error is raised: check IsSharingMode().
  // pfReadOnly switches to exclusive use too (others are kept out), and the handle
  // stays read-only (MayWrite).
  virtual void ReopenExclusive();
  // Back to the remembered shared mode, if a switch is in force. Raises
  // platform::EFOpenError (file left closed) when another handle took the file
  // exclusively in between.
  virtual void RestoreSharedMode();
  // Locks/unlocks a byte range of the open file. With wait, retries every 10 ms
  // while another handle holds a conflicting lock. A failure that is not a
  // conflict raises EDbfError. Returns whether the range is locked.
  virtual bool LockByteRange(int64_t offset, int64_t length, bool wait);
  virtual bool UnlockByteRange(int64_t offset, int64_t length);
  // The lock protocol; without LockingOn (non-shared modes) they answer true at once.
  bool LockWholeFile(bool wait);
  void UnlockWholeFile();
  // Record/page n (0 = the header lock). Held whole-file lock: true without a
  // system call, and the unlock releases nothing (the page goes with the whole
  // file). Page locks taken before the whole-file lock outlive its release.
  bool LockPageNumber(int32_t n, bool wait);
  bool UnlockPageNumber(int32_t n);
  // A read hold of the whole file: other handles may read too, none may write until
  // it ends. While this handle holds page locks it takes the whole-file lock instead
  // (a read lock over them would weaken them). True without a system call when a
  // hold is in force already; the unlock then releases nothing.
  bool LockWholeFileForReading(bool wait);
  void UnlockWholeFileForReading();
  bool WholeFileReadLocked() const { return wholeFileReadLocked_; }
  // Holds of the whole file (read or write) this handle has taken: a new number, a new hold.
  uint64_t HoldCount() const { return holdCount_; }
  // The open file's status from the system (one size query); false for a memory stream
  // or when the system does not answer.
  bool QueryFileStatus(TFileStatus& status) const;
  // The open file lies on a local disk file system (ext2/3/4, XFS, Btrfs, F2FS, tmpfs),
  // where every write moves the file's status at once for every handle. False for
  // network and user-space file systems, whose clients may keep a status for a while.
  bool OnLocalFileSystem() const;
  // Maps the file's first `length` bytes for reading (file modes only; one mapped before
  // goes), so that its bytes as they stand now read without a system call (View). False
  // when the system refuses. The close lets the mapping go.
  bool MapForReading(int64_t length);
  const TMappedView& View() const { return view_; }
  bool LockingOn() const { return lockingOn_; }
  bool HighByteLocks() const { return highByteLocks_; }
  void SetHighByteLocks(bool value) { highByteLocks_ = value; }
  bool WholeFileLocked() const { return wholeFileLocked_; }

 protected:
  // Marks the page count for recounting from CachedFileSize.
  void MarkCountStale() { countStale_ = true; }

 private:
  void OpenFileStream();
  void CheckRange(int64_t position, int64_t count) const;
  int64_t ReadWithRetry(void* buffer, int64_t count, int64_t position);
  int64_t WriteChecked(const void* buffer, int64_t count, int64_t position);
  void LockRangeBounds(int32_t n, int64_t& offset, int64_t& length) const;
  int Handle() const;
  void CloseStream();
  // A shared file's size from the system, asked once per whole-file lock hold.
  int64_t SharedFileSize();
  bool PageCacheActive() const;
  // Forgets kept pages that overlap page n (all of them for n < 0). Gathered pages
  // among them are written first (WriteGatheredPages).
  void DropCachedPages(int32_t n);
  // Keeps the bytes of page n as the file holds them (or will, once written).
  void KeepPage(int32_t n, const uint8_t* buffer);
  // WriteGatheredPages for the callers that report a failure by WriteFailed.
  bool TryWriteGatheredPages();
  // Forgets gathered pages that start at or beyond byte `size` (the file is cut there).
  void ForgetGatheredPagesFrom(int64_t size);

  std::string fileName_;                            // PagedFileName
  TByteStream* stream_ = nullptr;                   // PagedStream (owned or attached)
  std::unique_ptr<TByteStream> ownedStream_;        // the owned stream, if any
  TByteStream* attachedStream_ = nullptr;           // the caller's memory stream
  TPagedFileMode mode_ = pfReadOnly;                // PagedMode
  TPagedFileMode requestedMode_ = pfReadOnly;       // RequestedMode
  TPagedFileMode savedSharedMode_ = pfNone;         // SavedSharedMode
  bool createIfMissing_ = false;
  bool createNew_ = false;
  bool madeFile_ = false;  // MadeItsFile
  int32_t headerOffset_ = 0;
  int32_t headerSize_ = 0;
  std::vector<uint8_t> header_;                     // HeaderBuffer, HeaderSize bytes
  bool headerDirty_ = false;
  int32_t recordSize_ = 0;
  int32_t pageSize_ = 0;
  int32_t pagesInRecord_ = 0;
  int32_t pageCount_ = 0;
  int64_t cachedFileSize_ = 0;
  bool countStale_ = true;
  bool endMarkCountsNoRecord_ = false;
  bool pagesAfterHeader_ = true;
  bool isOpen_ = false;
  bool lockingOn_ = false;
  bool highByteLocks_ = true;
  bool wholeFileLocked_ = false;
  bool sizeKnownInHold_ = false;                    // cachedFileSize_ asked in this whole-file hold
  TMappedView view_;                                // MapForReading
  bool wholeFileReadLocked_ = false;                // a read hold of the whole file is in force
  bool readHoldIsWholeLock_ = false;                // ... taken as the whole-file lock
  bool writeFailed_ = false;
  int lastWriteError_ = 0;      // LastWriteErrorCode
  uint64_t writeCount_ = 0;     // WriteCount
  uint64_t holdCount_ = 0;      // HoldCount
  uint64_t pageReadCount_ = 0;  // PageReadCount
  int32_t knownPageCount_ = 0;
  std::map<int64_t, int64_t> heldPageLocks_;        // page locks held: offset -> length
  bool pageCacheAllowed_ = false;
  std::unordered_map<int32_t, std::vector<uint8_t>> pageCache_;  // page -> RecordSize bytes as on disk
  bool writeBehindAllowed_ = false;
  std::set<int32_t> gathered_;         // pages of pageCache_ not written yet
  std::vector<uint8_t> gatherBuffer_;  // neighbouring gathered pages, written at once
};

// Holds the lock of one page (or the header lock, n = 0) for a scope.
class TPageLock {
 public:
  // Locks page n of file; Locked() tells whether it succeeded (always true with wait).
  TPageLock(TPagedFile& file, int32_t n, bool wait) : file_(file), n_(n) {
    locked_ = file_.LockPageNumber(n, wait);
  }
  ~TPageLock() {
    if (locked_) file_.UnlockPageNumber(n_);
  }
  TPageLock(const TPageLock&) = delete;
  TPageLock& operator=(const TPageLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  TPagedFile& file_;
  int32_t n_;
  bool locked_ = false;
};

}  // namespace dbf
