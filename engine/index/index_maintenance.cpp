// Keeping an index file's tags in step with record changes (see index_maintenance.h).
#include "engine/index/index_maintenance.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/langdriver_registry.h"
#include "engine/file/table_file.h"
#include "engine/index/index_rebuild.h"

namespace dbf {

// %s the index file: its keys cannot be computed or compared here, so changing
// the table would leave them behind.
inline constexpr const char* STRING_INDEX_NOT_MAINTAINABLE =
    "Index file \"%s\" cannot be kept current here; the table is read-only.";

namespace {

// Holds the whole index file locked for one record change (shared modes only) and
// writes every changed page before the lock goes.
class TWholeIndexLock {
 public:
  // A lock already held by an outer holder stays with it: this guard writes its pages but
  // releases only a lock it took itself.
  explicit TWholeIndexLock(TIndexFile& file) : file_(file) {
    if (!file_.IsSharingMode()) return;
    heldBefore_ = file_.WholeFileLocked();
    locked_ = heldBefore_ || file_.LockWholeFile(true);
  }
  ~TWholeIndexLock() {
    if (!locked_) return;
    try {
      file_.FlushPages();
    } catch (...) {
      // Finish() reports a failed write; here the lock must go in any case.
    }
    if (!heldBefore_) file_.UnlockWholeFile();
  }
  // Writes the changed pages; EDbfWriteError when that fails.
  void Finish() { file_.FlushPages(); }
  TWholeIndexLock(const TWholeIndexLock&) = delete;
  TWholeIndexLock& operator=(const TWholeIndexLock&) = delete;

 private:
  TIndexFile& file_;
  bool locked_ = false;
  bool heldBefore_ = false;  // An outer holder owns the lock
};

// One change of the index file between BeginChange and EndChange.
class TChangeHold {
 public:
  explicit TChangeHold(TTableIndex& index) : index_(index) { index_.BeginChange(); }
  ~TChangeHold() { index_.EndChange(); }
  TChangeHold(const TChangeHold&) = delete;
  TChangeHold& operator=(const TChangeHold&) = delete;

 private:
  TTableIndex& index_;
};

// Restores the current tag on every way out.
class TTagRestore {
 public:
  explicit TTagRestore(TIndexFile& file) : file_(file), tag_(file.CurrentTag()) {}
  ~TTagRestore() { file_.SelectTag(tag_); }
  TTagRestore(const TTagRestore&) = delete;
  TTagRestore& operator=(const TTagRestore&) = delete;

 private:
  TIndexFile& file_;
  int tag_;
};

// Copies the current tag's key of a record; false when the tag has no key source.
bool KeyOfRecord(TIndexFile& file, const uint8_t* record, std::array<uint8_t, kMaxKeyLength + 1>& key) {
  const uint8_t* bytes = file.RecordToKeyBytes(record);
  if (!bytes) return false;
  std::memcpy(key.data(), bytes, size_t(file.TagKeyLength()));
  return true;
}

int LanguageIdOf(TDbfFile& table) {
  if (table.FileVersion() == xBaseVII) return ParseLanguageName(table.HeaderLanguageName());
  return table.HeaderLanguageByte();
}

}  // namespace

bool ChangeMarkOnDisk(TIndexFile& file) {
  if (!file.IsOpen()) return false;
  // A writer of this engine holds the whole file for all of a change: a mark seen
  // under a read hold belongs to no change that is running.
  struct TReadHold {
    TIndexFile& file;
    bool held;
    ~TReadHold() {
      if (held) file.UnlockWholeFileForReading();
    }
  } hold{file, file.IsSharingMode() && !file.WholeFileLocked() && !file.WholeFileReadLocked() &&
                   file.LockWholeFileForReading(true)};
  uint8_t mark[4] = {};
  return file.ReadBytesAt(mark, 4, kChangeMarkOffset) == 4 && std::memcmp(mark, kChangeMark, 4) == 0;
}

TPagedFileMode IndexModeForTable(TPagedFileMode tableMode, bool create) {
  switch (tableMode) {
    case pfMemoryCreate:
    case pfMemoryOpen:
      return pfMemoryCreate;
    case pfExclusiveCreate:
    case pfExclusiveOpen:
      return create ? pfExclusiveCreate : pfExclusiveOpen;
    case pfReadWriteCreate:
    case pfReadWriteOpen:
      return create ? pfReadWriteCreate : pfReadWriteOpen;
    default:
      return pfReadOnly;
  }
}

TMaintainedIndex::TMaintainedIndex(TDbfFile& table, const std::string& fileName)
    : table_(table), file_(std::make_unique<TIndexFile>(&table)) {
  file_->AssignFileName(fileName);
  file_->SetPagedMode(IndexModeForTable(table.PagedMode(), false));
}

TMaintainedIndex::~TMaintainedIndex() {
  try {
    CloseIndex();
  } catch (...) {
    // Close explicitly to see write failures.
  }
}

void TMaintainedIndex::Configure(TPagedFileMode mode, bool createIfMissing) {
  file_->SetPagedMode(mode);
  file_->SetCreateIfMissing(createIfMissing);
}

void TMaintainedIndex::OpenIndex() {
  if (file_->IsOpen()) return;
  file_->SetTableLanguage(LanguageIdOf(table_), table_.FileVersion());
  file_->SetOnLocaleError(table_.OnLocaleError);
  file_->SetCodePage(table_.ActiveCodePage());
  file_->OpenNdxOrMdx();
  ++changeCount_;
  sessionMarked_ = false;
  NoteIdentity();
  try {
    // A tag the open found empty for a table with records lost its entries; an index
    // rebuilt from its left mark just now is whole.
    if (!SettleLeftMark() && Markable() && !file_->IsCreatingMode()) file_->RequireTagsFilled();
  } catch (...) {
    try {
      file_->ShutIndexFile();
    } catch (...) {
    }
    throw;
  }
}

bool TMaintainedIndex::SettleLeftMark() {
  // A handle that cannot write cannot rebuild an index left half-changed: it gives no
  // order of it while the mark stays (RequireTrueTrees).
  markedForReader_ = !file_->MayWrite() && !file_->ForcedClose() && file_->TagCount() > 0 && ChangeMarkOnDisk(*file_);
  // An index left half-changed by a program that ended is rebuilt before use. The
  // mark of a change another handle is making right now is gone once its lock is.
  if (!Markable() || !MarkOnDisk()) {
    // A new file within a running change carries the change's mark from the start.
    if (changeDepth_ > 0 && Markable() && !file_->IsSharingMode()) WriteMark(true);
    return false;
  }
  BeginChange();
  EndChange();
  return true;
}

void TMaintainedIndex::CloseIndex() {
  ++changeCount_;
  if (file_->IsOpen()) ClearSessionMark();
  sessionMarked_ = false;
  markedForReader_ = identityKnown_ = false;
  file_->ShutIndexFile();
}

void TMaintainedIndex::NoteIdentity() { identityKnown_ = file_->QueryFileStatus(identity_); }

bool TMaintainedIndex::FileIdentity(TFileStatus& identity) const {
  if (!identityKnown_) return false;
  identity = identity_;
  return true;
}

void TMaintainedIndex::RequireTrueTrees() {
  if (!markedForReader_) return;
  if (file_->IsOpen() && !ChangeMarkOnDisk(*file_)) {
    // Rebuilt meanwhile by a handle that may write: the trees are whole again.
    markedForReader_ = false;
    ++changeCount_;
    return;
  }
  file_->RaiseCorrupt(STRING_INDEX_CHANGE_INTERRUPTED);
}

void TMaintainedIndex::SettleMarkOfEndedChange() {
  // The trees may be other ones afterwards: cursors find their places again.
  ++changeCount_;
  if (!Markable()) {
    markedForReader_ = true;
    file_->RaiseCorrupt(STRING_INDEX_CHANGE_INTERRUPTED);
  }
  // Under the write lock the mark is found again, and the index rebuilt, unless a
  // handle that may write came first.
  BeginChange();
  EndChange();
}

TIndexReadHold::TIndexReadHold(TMaintainedIndex& index) : file_(index.File()) {
  if (!file_.IsSharingMode() || file_.WholeFileLocked() || file_.WholeFileReadLocked()) return;
  for (int round = 0;; ++round) {
    locked_ = file_.LockWholeFileForReading(true);
    if (!locked_ || !file_.ChangeMarkUnderHold()) return;
    file_.UnlockWholeFileForReading();
    locked_ = false;
    // Changes that end half-way again and again (programs killed one after another).
    if (round == 3) file_.RaiseCorrupt(STRING_INDEX_CHANGE_INTERRUPTED);
    index.SettleMarkOfEndedChange();
  }
}

TIndexReadHold::~TIndexReadHold() {
  if (locked_) file_.UnlockWholeFileForReading();
}

// ---- changes in flight ---------------------------------------------------------

bool TMaintainedIndex::Markable() const {
  const TPagedFileMode mode = file_->PagedMode();
  return file_->IsOpen() && !file_->ForcedClose() && !file_->ForcedReadOnly() && file_->TagCount() > 0 &&
         mode != pfMemoryCreate && mode != pfMemoryOpen && file_->MayWrite();
}

bool TMaintainedIndex::MarkOnDisk() {
  // The change count comes with the mark: the next mark write carries it on.
  uint8_t bytes[kMarkedBytes] = {};
  const bool whole = file_->ReadBytesAt(bytes, kMarkedBytes, kChangeCountOffset) == kMarkedBytes;
  changeCountOnDisk_ = whole ? DecodeLE64(bytes) : 0;
  writesAtCountRead_ = file_->WriteCount();
  markWritesSinceRead_ = 0;
  return whole && std::memcmp(bytes + (kChangeMarkOffset - kChangeCountOffset), kChangeMark, 4) == 0;
}

void TMaintainedIndex::WriteMark(bool set) {
  // Count and mark in one write. The mark goes with the count moved on when anything
  // but the mark was written since the count was read, and in shared use also when the
  // table was written since the mark was set (a record changed with every key kept): no
  // change of this engine leaves the count as it was, so that a reader comparing the head
  // sees each one. One that wrote nothing, and an exclusive session that wrote no index
  // page, leave the file as it was.
  const bool tableWritten = !set && file_->IsSharingMode() && table_.WriteCount() != tableWritesAtMark_;
  const bool changed = file_->WriteCount() - writesAtCountRead_ > markWritesSinceRead_ || tableWritten;
  const uint64_t count = changeCountOnDisk_ + (!set && changed ? 1 : 0);
  uint8_t bytes[kMarkedBytes] = {};
  EncodeLE64(bytes, count);
  if (set) std::memcpy(bytes + (kChangeMarkOffset - kChangeCountOffset), kChangeMark, 4);
  // The header buffer follows, so that a later header write keeps them as they are.
  if (file_->HeaderSize() >= kChangeCountOffset + kMarkedBytes)
    std::memcpy(file_->HeaderBuffer() + kChangeCountOffset, bytes, kMarkedBytes);
  file_->ClearWriteError();
  if (file_->WriteBytesAt(bytes, kMarkedBytes, kChangeCountOffset) != kMarkedBytes || file_->WriteFailed()) {
    file_->ClearWriteError();
    throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, file_->PagedFileName());
  }
  ++markWritesSinceRead_;
  if (set) tableWritesAtMark_ = table_.WriteCount();
  if (count != changeCountOnDisk_) {
    changeCountOnDisk_ = count;
    writesAtCountRead_ = file_->WriteCount();
    markWritesSinceRead_ = 0;
  }
}

void TMaintainedIndex::ClearSessionMark() {
  // An exclusive user's mark stays from its first change to the close; it goes
  // only when every change is complete and on disk.
  if (!sessionMarked_ || changeDepth_ > 0 || damaged_ || !Markable()) return;
  try {
    file_->FlushPages();
    file_->WriteGatheredPages();
    WriteMark(false);
    sessionMarked_ = false;
  } catch (const EDbfWriteError&) {
    damaged_ = true;
  }
}

void TMaintainedIndex::BeginChange() {
  // Kept unopened by a handle that shares the table for writing: the table is read-only.
  if (KeptUnopened()) throw EDbfError(FormatMessage(STRING_INDEX_NOT_MAINTAINABLE, {file_->PagedFileName()}));
  if (changeDepth_++ > 0) return;
  if (!Markable()) return;
  try {
    if (file_->IsSharingMode()) {
      if (!file_->WholeFileLocked()) lockedForChange_ = file_->LockWholeFile(true);
      // Held by whoever made it until it is cleared: found under the lock, its maker has ended.
      if (MarkOnDisk()) damaged_ = true;
    } else if (!sessionMarked_ && MarkOnDisk()) {
      damaged_ = true;
    }
    if (damaged_) {
      try {
        RebuildFromRecords();
      } catch (const EDbfWriteError&) {
        // The table is whole, and the mark stays until a rebuild finds room: a full
        // disk is said as such, not as a damaged index.
        const int error = file_->LastWriteErrorCode();
        if (error != ENOSPC && error != EDQUOT && error != EFBIG) throw;
        throw EDbfWriteError(FormatMessage(STRING_INDEX_REBUILD_DISK_FULL, {file_->PagedFileName()}));
      }
    }
    if (file_->IsSharingMode() || !sessionMarked_) {
      WriteMark(true);
      sessionMarked_ = !file_->IsSharingMode();
    }
  } catch (...) {
    --changeDepth_;
    if (lockedForChange_) file_->UnlockWholeFile();
    lockedForChange_ = false;
    throw;
  }
}

void TMaintainedIndex::EndChange() {
  if (changeDepth_ == 0 || --changeDepth_ > 0) return;
  if (!Markable()) {
    lockedForChange_ = false;
    return;
  }
  try {
    file_->FlushRecordChange();
  } catch (...) {
    damaged_ = true;
  }
  if (file_->IsSharingMode()) {
    if (!damaged_) {
      try {
        WriteMark(false);
      } catch (...) {
        damaged_ = true;
      }
    }
    if (lockedForChange_) file_->UnlockWholeFile();
    lockedForChange_ = false;
    return;
  }
  // Alone with the file: a rebuild leaves the pages of the old trees behind; the
  // file is written again without them.
  if (compactWanted_ && !damaged_) {
    compactWanted_ = false;
    try {
      CopyTreesRenumbered(*this);
    } catch (...) {
      // The file is whole as it is, only larger.
    }
  }
}

std::string TMaintainedIndex::IndexFileName() const { return file_->PagedFileName(); }

std::vector<std::string> TMaintainedIndex::TagNames() const {
  std::vector<std::string> names;
  if (file_->IsMdx()) file_->ListTagNames(names);
  else names.push_back(file_->PagedFileName());
  return names;
}

namespace {
[[noreturn]] void RaiseNotMaintainable(const TIndexFile& file) {
  file.RequireTagsKept();
  throw EDbfError(FormatMessage(STRING_INDEX_NOT_MAINTAINABLE, {file.PagedFileName()}));
}
}  // namespace

bool TMaintainedIndex::KeptUnopened() const {
  return file_->IsOpen() && file_->ForcedClose() && file_->IsSharingMode() && file_->MayWrite();
}

bool TMaintainedIndex::KeptCurrent() const { return !file_->IsOpen() || (!file_->ForcedReadOnly() && !KeptUnopened()); }

void TMaintainedIndex::RequireKeptCurrent() const {
  if (!KeptCurrent()) RaiseNotMaintainable(*file_);
}

void TMaintainedIndex::RequireMaintainable() const {
  // Any index of the table that cannot follow makes the whole table read-only: the
  // refusal comes before the first index file is touched.
  for (const auto& index : table_.OpenIndexFiles()) {
    const auto* maintained = dynamic_cast<const TMaintainedIndex*>(index.get());
    if (maintained && maintained->file_->IsOpen() && maintained->file_->ForcedReadOnly())
      RaiseNotMaintainable(*maintained->file_);
  }
  if (file_->ForcedReadOnly()) RaiseNotMaintainable(*file_);
}

std::vector<int> TMaintainedIndex::TagsInScope() const {
  std::vector<int> tags;
  if (file_->UpdateScope() == umCurrent && file_->TagCount() > 1) {
    if (file_->CurrentTag() >= 0) tags.push_back(file_->CurrentTag());
    return tags;
  }
  for (int i = 0; i < file_->TagCount(); ++i) tags.push_back(i);
  return tags;
}

bool TMaintainedIndex::TagHoldsRecord(const uint8_t* record) const {
  return file_->TagUniqueness() != iuDistinct || record[0] != '*';
}

void TMaintainedIndex::TakeViolation() {
  violation_ = file_->KeyViolationText();
  file_->ClearKeyViolation();
}

bool TMaintainedIndex::InsertKey(int32_t recNo, const uint8_t* key) {
  // The insert's search reads the tree afresh under the lock (another handle may
  // have changed it).
  TKeyCopy copy{};
  std::memcpy(copy.data(), key, size_t(file_->TagKeyLength()));
  file_->SetOperationRecNo(recNo);
  file_->SetCurrentKey(copy.data());
  if (!file_->InsertUserKey()) return false;
  // A unique tag that already holds the key makes no entry.
  if (undoLog_ && file_->EntryRecordNumber() == recNo) undoLog_->push_back({file_->CurrentTag(), true, recNo, copy});
  return true;
}

bool TMaintainedIndex::RemoveKey(int32_t recNo, const uint8_t* key) {
  TKeyCopy copy{};
  std::memcpy(copy.data(), key, size_t(file_->TagKeyLength()));
  // Never trust the path left by an earlier search: a stale page would be written back.
  if (file_->IsSharingMode()) file_->ReloadTagRoot();
  file_->SetOperationRecNo(recNo);
  file_->SetCurrentKey(copy.data());
  if (!file_->RemoveUserKey()) return false;
  if (undoLog_) undoLog_->push_back({file_->CurrentTag(), false, recNo, copy});
  if (file_->TagUniqueness() == iuUnique) IndexSubstitute(recNo, copy.data());
  return true;
}

bool TMaintainedIndex::AddRecordKey(int32_t recNo, const uint8_t* record) {
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return true;
  if (!TagHoldsRecord(record)) return true;
  TKeyCopy key{};
  if (!KeyOfRecord(*file_, record, key)) return true;
  return InsertKey(recNo, key.data());
}

void TMaintainedIndex::RemoveRecordKey(int32_t recNo, const uint8_t* record) {
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return;
  if (!TagHoldsRecord(record)) return;
  TKeyCopy key{};
  if (!KeyOfRecord(*file_, record, key)) return;
  RemoveKey(recNo, key.data());
}

void TMaintainedIndex::IndexSubstitute(int32_t recNo, const uint8_t* key) {
  // A unique tag indexes one record per key: when that record lets the key go,
  // another record that holds the key takes its place (the first by number).
  const int length = file_->TagKeyLength();
  TKeyCopy wanted{};
  std::memcpy(wanted.data(), key, size_t(length));
  std::vector<uint8_t> record(size_t(std::max(table_.RecordSize(), 1)));
  const int32_t count = table_.StoredRecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (n == recNo || table_.ReadRecord(n, record.data()) < table_.RecordSize()) continue;
    TKeyCopy other{};
    if (!KeyOfRecord(*file_, record.data(), other)) return;
    if (file_->CompareKeys(other.data(), wanted.data()) != 0) continue;
    if (file_->IsSharingMode()) file_->ReloadTagRoot();
    InsertKey(n, other.data());
    break;
  }
  file_->SetOperationRecNo(recNo);
}

bool TMaintainedIndex::ReplaceTagKey(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return true;
  // A deleted record is out of a distinct tag; the deleted flag travels with the
  // record's write, so deleting and recalling are replacements too.
  const bool oldIn = TagHoldsRecord(oldRecord);
  const bool newIn = TagHoldsRecord(newRecord);
  // Both keys are computed before the tree is touched: an expression that fails
  // leaves the tag as it was.
  TKeyCopy oldKey{}, newKey{};
  if (!KeyOfRecord(*file_, oldRecord, oldKey) || !KeyOfRecord(*file_, newRecord, newKey)) return true;
  if (oldIn == newIn && file_->CompareKeys(oldKey.data(), newKey.data()) == 0) return true;
  if (oldIn) RemoveKey(recNo, oldKey.data());
  if (!newIn) return true;
  if (file_->IsSharingMode()) file_->ReloadTagRoot();
  if (InsertKey(recNo, newKey.data())) return true;
  TakeViolation();
  return false;
}

void TMaintainedIndex::UndoChanges(const std::vector<TKeyChange>& log) {
  // Newest first: a unique tag's substitute leaves before the record it stood in for
  // comes back.
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    file_->SelectTag(it->Tag);
    if (file_->IsSharingMode()) file_->ReloadTagRoot();
    file_->SetOperationRecNo(it->Record);
    file_->SetCurrentKey(it->Key.data());
    if (it->Inserted) file_->RemoveUserKey();
    else file_->InsertUserKey();
  }
  file_->ClearKeyViolation();
}

TIndexUpdateResult TMaintainedIndex::RunOperation(char kind, int32_t recNo, const uint8_t* oldRecord,
                                                  const uint8_t* newRecord) {
  if (!file_->IsOpen()) return TIndexUpdateResult::Ok;
  // Before the tag count: a damaged file has lost its tags, not become tagless.
  RequireMaintainable();
  if (file_->TagCount() == 0) return TIndexUpdateResult::Ok;
  TChangeHold hold(*this);
  TTagRestore restore(*file_);
  const std::vector<int> tags = TagsInScope();
  ++changeCount_;
  TIndexUpdateResult result = TIndexUpdateResult::Ok;
  std::exception_ptr failure;
  // Every entry made or removed, so that any failure (a refused key, a key
  // expression that raises, a damaged page, a failed write) takes back all of them.
  std::vector<TKeyChange> log;
  undoLog_ = &log;
  try {
    for (int t : tags) {
      file_->SelectTag(t);
      if (kind == 'a') {
        if (!AddRecordKey(recNo, newRecord)) {
          TakeViolation();
          result = TIndexUpdateResult::KeyViolation;
          break;
        }
      } else if (kind == 'r') {
        RemoveRecordKey(recNo, newRecord);
      } else if (!ReplaceTagKey(recNo, oldRecord, newRecord)) {
        result = TIndexUpdateResult::KeyViolation;
        break;
      }
    }
  } catch (const EDbfWriteError&) {
    result = TIndexUpdateResult::WriteError;
  } catch (...) {
    failure = std::current_exception();
  }
  undoLog_ = nullptr;
  if (result != TIndexUpdateResult::Ok || failure) {
    try {
      UndoChanges(log);
    } catch (const EDbfWriteError&) {
      result = TIndexUpdateResult::WriteError;
    } catch (...) {
      // The failure that started the undo is the one to report.
    }
  }
  try {
    file_->FlushRecordChange();
  } catch (const EDbfWriteError&) {
    result = TIndexUpdateResult::WriteError;
  }
  // A write that failed leaves the file unlike the trees in memory: the mark stays
  // and the index is rebuilt before the next change.
  if (result == TIndexUpdateResult::WriteError) damaged_ = true;
  if (failure) std::rethrow_exception(failure);
  return result;
}

TIndexUpdateResult TMaintainedIndex::InsertRecordKeys(int32_t recNo, const uint8_t* record) {
  return RunOperation('a', recNo, nullptr, record);
}

void TMaintainedIndex::RemoveRecordKeys(int32_t recNo, const uint8_t* record) {
  RunOperation('r', recNo, nullptr, record);
}

TIndexUpdateResult TMaintainedIndex::UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord,
                                                      const uint8_t* newRecord) {
  return RunOperation('u', recNo, oldRecord, newRecord);
}

void TMaintainedIndex::ReopenIndexExclusive() {
  if (!file_->IsOpen()) return;
  file_->FlushPages();
  file_->ReopenExclusive();
  sessionMarked_ = false;
  ++changeCount_;
  NoteIdentity();
  if (!markedForReader_) return;
  // A handle that may write now rebuilds the index it could not (a read-only handle stays
  // read-only: MayWrite); should that fail, its orders stay refused and its next change
  // tries again.
  try {
    SettleLeftMark();
  } catch (const EDbfError&) {
    markedForReader_ = true;
  }
}

void TMaintainedIndex::RestoreIndexSharedMode() {
  if (!file_->IsOpen()) return;
  ClearSessionMark();
  file_->FlushPages();
  file_->RestoreSharedMode();
  sessionMarked_ = false;
  ++changeCount_;
  NoteIdentity();
  markedForReader_ = !file_->MayWrite() && file_->TagCount() > 0 && ChangeMarkOnDisk(*file_);
}

// ---- rebuilding from the table -----------------------------------------------------

namespace {

// A record slot of zero bytes (or the end-of-file byte and zeros): no record was
// ever written there.
bool IsHole(const uint8_t* record, int32_t size) {
  if (size <= 0 || (record[0] != 0 && record[0] != 0x1A)) return false;
  for (int32_t i = 1; i < size; ++i)
    if (record[i] != 0) return false;
  return true;
}

// New pages at the end of the index file, each written whole and checked.
class TAppendedPages : public TPageSink {
 public:
  TAppendedPages(TIndexFile& file, int32_t first) : file_(file), next_(first) {}
  int32_t TakePage() override {
    const int32_t page = next_;
    next_ += file_.PagesPerIndexPage();
    return page;
  }
  void WritePage(int32_t page, const uint8_t* data) override {
    file_.ClearWriteError();
    if (!file_.StorePage(page, data) || file_.WriteFailed()) {
      file_.ClearWriteError();
      throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, file_.PagedFileName());
    }
  }
  int32_t Next() const { return next_; }

 private:
  TIndexFile& file_;
  int32_t next_;
};

// Dense trees for `tags`, one after the other into `sink`: their roots and the pages each took.
struct TBuiltTrees {
  std::vector<int32_t> Roots;
  std::vector<int32_t> PagesTaken;
};
TBuiltTrees BuildTrees(TIndexFile& file, const std::vector<int>& tags, const std::vector<TTreeEntries>& entries,
                       TAppendedPages& sink) {
  TBuiltTrees built;
  for (size_t k = 0; k < tags.size(); ++k) {
    file.SelectTag(tags[k]);
    const int32_t before = sink.Next();
    built.Roots.push_back(BuildDenseTree(file, *file.CurrentTagInfo(), sink, entries[k]));
    built.PagesTaken.push_back(sink.Next() - before);
  }
  return built;
}

// The index pages BuildDenseTree writes for `count` entries.
int64_t DenseTreePages(int keysPerPage, size_t count) {
  const int64_t perPage = std::max(keysPerPage, 2);
  int64_t level = std::max<int64_t>(1, (int64_t(count) + perPage - 1) / perPage);
  int64_t pages = level;
  while (level > 1) {
    level = (level + perPage - 1) / perPage;
    pages += level;
  }
  return pages;
}

}  // namespace

bool TMaintainedIndex::MendHole(int32_t recNo, uint8_t* record) {
  const int32_t size = table_.RecordSize();
  if (table_.IsWritable()) {
    // A slot still locked is a record on its way, not a hole.
    TPageLock lock(table_, recNo, false);
    if (!lock.Locked()) return false;
    if (table_.ReadRecord(recNo, record) < size) return false;
    if (!IsHole(record, size)) return true;
    table_.CopyBlankRecord(record);
    record[0] = '*';
    table_.ClearWriteError();
    if (!table_.StorePage(recNo, record) || table_.WriteFailed()) {
      table_.ClearWriteError();
      throw EDbfWriteError(STRING_WRITE_ERROR, table_.PagedFileName());
    }
    return true;
  }
  table_.CopyBlankRecord(record);
  record[0] = '*';
  return true;
}

std::vector<TTreeEntries> TMaintainedIndex::CollectFromTable(const std::vector<int>& tags) {
  std::vector<TTreeEntries> all(tags.size());
  for (size_t k = 0; k < tags.size(); ++k) {
    file_->SelectTag(tags[k]);
    all[k].KeyLength = file_->TagKeyLength();
  }
  const int32_t size = table_.RecordSize();
  std::vector<uint8_t> record(size_t(std::max(size, 1)));
  const int32_t count = table_.StoredRecordCount();
  for (int32_t n = 1; n <= count; ++n) {
    if (table_.ReadRecord(n, record.data()) < size) break;
    // A hole (a slot never written) becomes a deleted blank record.
    if (IsHole(record.data(), size) && !MendHole(n, record.data())) continue;
    for (size_t k = 0; k < tags.size(); ++k) {
      file_->SelectTag(tags[k]);
      TTagInfo* tag = file_->CurrentTagInfo();
      if (!tag || tag->KeyLength == 0 || !TagHoldsRecord(record.data())) continue;
      const uint8_t* key = file_->RecordToKeyBytes(record.data());
      if (!key) continue;
      all[k].Records.push_back(n);
      all[k].Keys.insert(all[k].Keys.end(), key, key + tag->KeyLength);
    }
  }
  // Key order; equal keys by record number, as inserting them one by one would leave them.
  for (size_t k = 0; k < tags.size(); ++k) {
    file_->SelectTag(tags[k]);
    TTagInfo* tag = file_->CurrentTagInfo();
    TTreeEntries& entries = all[k];
    std::vector<size_t> order(entries.Size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool descending = tag->Descending;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int c = file_->CompareKeys(entries.Key(a), entries.Key(b));
      return descending ? c > 0 : c < 0;
    });
    TTreeEntries sorted;
    sorted.KeyLength = entries.KeyLength;
    sorted.Records.reserve(order.size());
    sorted.Keys.reserve(entries.Keys.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const uint8_t* key = entries.Key(order[i]);
      const bool same = i > 0 && file_->CompareKeys(key, entries.Key(order[i - 1])) == 0;
      if (same && tag->Unique == iuUnique) continue;  // the first record keeps the key
      if (same && tag->Unique == iuDistinct) {
        const std::string text = KeyDisplayText(tag->KeyType, file_->IsMdx(), key, entries.KeyLength);
        const std::string name = file_->IsMdx() ? tag->Name : file_->PagedFileName();
        violation_ = FormatMessage(STRING_KEY_VIOLATION, {name, entries.Records[order[i - 1]], text});
        throw EDbfError(violation_);
      }
      sorted.Records.push_back(entries.Records[order[i]]);
      sorted.Keys.insert(sorted.Keys.end(), key, key + entries.KeyLength);
    }
    entries = std::move(sorted);
  }
  return all;
}

void TMaintainedIndex::WriteTrees(const std::vector<int>& tags, const std::vector<TTreeEntries>& entries) {
  const bool shared = file_->IsSharingMode();
  const bool mdx = file_->IsMdx();
  if (shared) file_->LoadHeader();
  const int64_t oldSize = file_->FileSizeNow();
  const int32_t filePages = int32_t((oldSize + kPageUnit - 1) / kPageUnit);
  const uint8_t* nextField = mdx ? file_->HeaderBuffer() + kMdxNextFreePage : file_->HeaderBuffer() + kTagNextPage;
  const int32_t headerPages = (mdx ? kMdxHeaderSize : kNdxHeaderSize) / kPageUnit;
  int32_t first = std::max<int32_t>(filePages, headerPages);
  // A next-free number a little past the end (pages claimed by others) is kept; one far
  // beyond it is damage and not followed.
  const int64_t stored = DecodeLE32(nextField);
  if (stored > first && stored <= int64_t(filePages) + 64) first = int32_t(stored);
  TAppendedPages sink(*file_, first);
  TBuiltTrees built;
  try {
    built = BuildTrees(*file_, tags, entries, sink);
    // Used alone, the new pages wait in memory: they reach the file before any tag
    // header points at them, so that a disk that fills up leaves the old trees whole.
    file_->WriteGatheredPages();
    RewriteStep("rebuild-trees");
  } catch (...) {
    // Nothing refers to the new pages yet: they go again, and the file is as it was.
    try {
      if (oldSize % kPageUnit == 0) file_->ResizeToRecordCount(int32_t(oldSize / kPageUnit));
    } catch (...) {
    }
    throw;
  }
  // The switch: every tag header to its new root, then the file's next free page.
  // A crash half-way leaves the change mark, and the next holder rebuilds.
  try {
    SwitchRoots(tags, built.Roots, built.PagesTaken, sink.Next());
  } catch (...) {
    damaged_ = true;
    throw;
  }
  ++changeCount_;
  if (shared && int(tags.size()) == file_->TagCount()) MoveTreesDown(tags, entries, first);
}

void TMaintainedIndex::SwitchRoots(const std::vector<int>& tags, const std::vector<int32_t>& roots,
                                   const std::vector<int32_t>& pagesTaken, int32_t nextFree) {
  const bool shared = file_->IsSharingMode();
  const bool mdx = file_->IsMdx();
  const int32_t headerPages = (mdx ? kMdxHeaderSize : kNdxHeaderSize) / kPageUnit;
  for (size_t k = 0; k < tags.size(); ++k) {
    file_->SelectTag(tags[k]);
    TTagInfo* tag = file_->CurrentTagInfo();
    if (shared) file_->ReloadTagRoot();
    EncodeLE32(tag->Header + kTagRootPage, uint32_t(roots[k]));
    if (mdx) {
      EncodeLE32(tag->Header + kTagNextPage, uint32_t(headerPages + pagesTaken[k]));
      if (!file_->StorePage(tag->HeaderPageNo, tag->Storage.data()) || file_->WriteFailed()) {
        file_->ClearWriteError();
        throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, file_->PagedFileName());
      }
    } else {
      EncodeLE32(tag->Header + kTagNextPage, uint32_t(nextFree));
      file_->SetHeaderDirty(true);
      file_->WriteHeaderNow();
    }
    tag->Dirty = false;
    RewriteStep("rebuild-tag");
  }
  if (mdx) {
    EncodeLE32(file_->HeaderBuffer() + kMdxNextFreePage, uint32_t(nextFree));
    file_->SetHeaderDirty(true);
    file_->WriteHeaderNow();
  }
  for (size_t k = 0; k < tags.size(); ++k) {
    file_->SelectTag(tags[k]);
    TTagInfo* tag = file_->CurrentTagInfo();
    tag->Root->Clear();
    tag->LeafDepth = -1;  // the new tree has its own height
    tag->Root->LoadPageNo(roots[k]);
  }
}

void TMaintainedIndex::MoveTreesDown(const std::vector<int>& tags, const std::vector<TTreeEntries>& entries,
                                     int32_t builtAt) {
  // Nothing refers to the old trees' pages any more, and every other handle reads the
  // trees again once the change count has moved: where the new trees fit behind the
  // tag headers they are built there once more and the file ends behind them. The
  // mark is still set, and every tag points to a whole tree at every step.
  const bool mdx = file_->IsMdx();
  const int pageUnits = file_->PagesPerIndexPage();
  int32_t low = (mdx ? kMdxHeaderSize : kNdxHeaderSize) / kPageUnit;
  if (mdx)
    for (int i = 0; i < file_->TagCount(); ++i) {
      file_->SelectTag(i);
      low = std::max(low, file_->CurrentTagInfo()->HeaderPageNo + pageUnits);
    }
  int64_t needed = 0;
  for (size_t k = 0; k < tags.size(); ++k) {
    file_->SelectTag(tags[k]);
    needed += DenseTreePages(file_->CurrentTagInfo()->KeysPerPage, entries[k].Size()) * pageUnits;
  }
  if (low + needed > builtAt) return;
  try {
    TAppendedPages sink(*file_, low);
    const TBuiltTrees built = BuildTrees(*file_, tags, entries, sink);
    RewriteStep("rebuild-moved");
    SwitchRoots(tags, built.Roots, built.PagesTaken, sink.Next());
    file_->ResizeToRecordCount(sink.Next());
  } catch (...) {
    // The next holder of the lock rebuilds from the table (the mark stays).
    damaged_ = true;
  }
}

void TMaintainedIndex::RebuildFromRecords() {
  // A crash in the middle of this is found again by the next holder.
  WriteMark(true);
  TTagRestore restore(*file_);
  std::vector<int> tags;
  for (int i = 0; i < file_->TagCount(); ++i) tags.push_back(i);
  WriteTrees(tags, CollectFromTable(tags));
  damaged_ = markedForReader_ = false;
  if (!file_->IsSharingMode()) compactWanted_ = true;
  // The index holds every record the file holds; an append that ended before its count
  // leaves the header one short, and other programs read the header's count.
  table_.SettleHeaderCount();
}

void TMaintainedIndex::RebuildTags(const std::string& tagName) {
  if (!file_->IsOpen() || file_->TagCount() == 0) return;
  RequireMaintainable();
  std::vector<int> tags;
  if (!tagName.empty()) {
    const int n = file_->TagNumberOf(tagName);
    if (n < 0) return;
    tags.push_back(n);
  } else {
    for (int i = 0; i < file_->TagCount(); ++i) tags.push_back(i);
  }
  TWholeIndexLock lock(*file_);
  const TIndexUpdateMode previousScope = file_->UpdateScope();
  TTagRestore restore(*file_);
  ++changeCount_;
  // Within a change of the table the old trees may be untrue already (an emptying
  // cuts the table first): failing there, the rebuild leaves the change mark.
  const bool withinChange = changeDepth_ > 0;
  try {
    // Everything is read and checked before any tree is written: a key held twice in a
    // distinct tag, or a key expression that raises, leaves the file as it was. Holes
    // mended on the way are record writes: in shared use inside the change like any other.
    std::optional<TChangeHold> hold;
    if (file_->IsSharingMode()) hold.emplace(*this);
    const std::vector<TTreeEntries> entries = CollectFromTable(tags);
    if (!hold) hold.emplace(*this);
    RewriteStep("rebuild-marked");
    WriteTrees(tags, entries);
    table_.SettleHeaderCount();
    RewriteStep("rebuild-done");
    if (tagName.empty() && !file_->IsSharingMode()) compactWanted_ = true;
  } catch (const EDbfWriteError&) {
    if (withinChange) damaged_ = true;
    const int error = file_->LastWriteErrorCode();
    if (error != ENOSPC && error != EDQUOT && error != EFBIG) throw;
    const std::string& name = file_->PagedFileName();
    // Within a change (an emptying) the old trees are untrue and the mark stays: the
    // next writable open rebuilds the index. Outside one, the mark was cleared again
    // over the old trees, which are true: only a mark left set is "probably corrupted".
    if (withinChange) throw EDbfDiskFull(FormatMessage(STRING_INDEX_REBUILD_DISK_FULL, {name}), name);
    if (damaged_) throw;
    throw EDbfDiskFull(FormatMessage(STRING_INDEX_NOT_REBUILT_DISK_FULL, {name}), name);
  } catch (...) {
    if (withinChange) damaged_ = true;
    throw;
  }
  file_->ApplyUpdateScope(previousScope == umAll);
}

}  // namespace dbf
