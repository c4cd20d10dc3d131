// Keeping an index file's tags in step with record changes (see index_maintenance.h).
#include "engine/index/index_maintenance.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "engine/file/engine_messages.h"
#include "engine/file/langdriver_registry.h"
#include "engine/file/table_file.h"

namespace dbf {

// %s the index file: its keys cannot be computed or compared here, so changing
// the table would leave them behind.
inline constexpr const char* STRING_INDEX_NOT_MAINTAINABLE =
    "Index file \"%s\" cannot be kept current here; the table is read-only.";
// %s the index file, %s why: the file itself is damaged.
inline constexpr const char* STRING_INDEX_DAMAGED_READ_ONLY =
    "Index file \"%s\" cannot be kept current: %s; the table is read-only.";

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
}

void TMaintainedIndex::CloseIndex() {
  ++changeCount_;
  file_->ShutIndexFile();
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
  if (!file.ReadOnlyReason().empty())
    throw EDbfError(FormatMessage(STRING_INDEX_DAMAGED_READ_ONLY, {file.PagedFileName(), file.ReadOnlyReason()}));
  throw EDbfError(FormatMessage(STRING_INDEX_NOT_MAINTAINABLE, {file.PagedFileName()}));
}
}  // namespace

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
  TWholeIndexLock lock(*file_);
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
    lock.Finish();
  } catch (const EDbfWriteError&) {
    result = TIndexUpdateResult::WriteError;
  }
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

void TMaintainedIndex::BeginChange() {
  if (changeDepth_++ > 0) return;
  // A file that cannot follow is refused by the change itself, with its reason.
  if (!file_->IsOpen() || !file_->IsSharingMode() || file_->PagedMode() == pfReadOnly ||
      file_->ForcedReadOnly() || file_->WholeFileLocked())
    return;
  try {
    lockedForChange_ = file_->LockWholeFile(true);
  } catch (...) {
    --changeDepth_;
    throw;
  }
}

void TMaintainedIndex::EndChange() {
  if (changeDepth_ == 0 || --changeDepth_ > 0 || !lockedForChange_) return;
  lockedForChange_ = false;
  if (!file_->IsOpen()) return;
  try {
    file_->FlushPages();
  } catch (...) {
    // The change itself reported a failed write; the lock must go in any case.
  }
  file_->UnlockWholeFile();
}

void TMaintainedIndex::ReopenIndexExclusive() {
  if (!file_->IsOpen()) return;
  file_->FlushPages();
  file_->ReopenExclusive();
  ++changeCount_;
}

void TMaintainedIndex::RestoreIndexSharedMode() {
  if (!file_->IsOpen()) return;
  file_->FlushPages();
  file_->RestoreSharedMode();
  ++changeCount_;
}

void TMaintainedIndex::RebuildTags(const std::string& tagName) {
  if (!file_->IsOpen() || file_->TagCount() == 0) return;
  RequireMaintainable();
  TWholeIndexLock lock(*file_);
  const int previousTag = file_->CurrentTag();
  const TIndexUpdateMode previousScope = file_->UpdateScope();
  ++changeCount_;
  std::vector<int> tags;
  if (!tagName.empty()) {
    const int n = file_->TagNumberOf(tagName);
    if (n < 0) return;
    tags.push_back(n);
  } else {
    for (int i = 0; i < file_->TagCount(); ++i) tags.push_back(i);
  }
  auto restore = [&] {
    file_->ApplyUpdateScope(previousScope == umAll);
    file_->SelectTag(previousTag);
  };
  try {
    if (tagName.empty() && file_->IsMdx() && !file_->IsSharingMode()) {
      // Alone with the file: start it afresh (tag definitions kept, trees emptied).
      file_->SelectTag(-1);
      file_->InitMdxHeader();
    } else {
      // Shared: new empty roots only, so other handles' tag header pages stay valid.
      for (int t : tags) {
        file_->SelectTag(t);
        file_->NewEmptyRoot();
      }
    }
    std::vector<uint8_t> record(size_t(std::max(table_.RecordSize(), 1)));
    const int32_t count = table_.StoredRecordCount();
    for (int32_t n = 1; n <= count; ++n) {
      if (table_.ReadRecord(n, record.data()) < table_.RecordSize()) break;
      for (int t : tags) {
        file_->SelectTag(t);
        if (!AddRecordKey(n, record.data())) {
          TakeViolation();
          const std::string name = file_->CurrentTagName();
          if (!file_->IsSharingMode() && file_->IsMdx()) {
            restore();
            file_->RemoveIndexTag(name);
          }
          throw EDbfError(violation_);
        }
      }
    }
    lock.Finish();
  } catch (...) {
    if (file_->IsOpen()) {
      try {
        restore();
      } catch (...) {
      }
    }
    throw;
  }
  restore();
}

}  // namespace dbf
