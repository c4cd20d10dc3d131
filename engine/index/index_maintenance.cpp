// Keeping an index file's tags in step with record changes (see index_maintenance.h).
#include "engine/index/index_maintenance.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/file/engine_messages.h"
#include "engine/file/langdriver_registry.h"
#include "engine/file/table_file.h"

namespace dbf {

// %s the index file: its keys cannot be computed or compared here, so changing
// the table would leave them behind.
inline constexpr const char* STRING_INDEX_NOT_MAINTAINABLE =
    "Index file \"%s\" cannot be kept current here; the table is read-only.";

namespace {

using TKeyCopy = std::array<uint8_t, kMaxKeyLength + 1>;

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

// Restores the current tag and the maintenance mode on every way out.
class TTagRestore {
 public:
  explicit TTagRestore(TIndexFile& file)
      : file_(file), tag_(file.CurrentTag()), mode_(file.ModifyMode()) {}
  ~TTagRestore() {
    file_.SelectTag(tag_);
    file_.SetModifyMode(mode_);
  }
  TIndexModifyMode Mode() const { return mode_; }
  TTagRestore(const TTagRestore&) = delete;
  TTagRestore& operator=(const TTagRestore&) = delete;

 private:
  TIndexFile& file_;
  int tag_;
  TIndexModifyMode mode_;
};

// Copies the current tag's key of a record; false when the tag has no key source.
bool KeyOfRecord(TIndexFile& file, const uint8_t* record, TKeyCopy& key) {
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

void TMaintainedIndex::RequireMaintainable() const {
  // Any index of the table that cannot follow makes the whole table read-only: the
  // refusal comes before the first index file is touched.
  for (const auto& index : table_.OpenIndexFiles()) {
    const auto* maintained = dynamic_cast<const TMaintainedIndex*>(index.get());
    if (maintained && maintained->file_->IsOpen() && maintained->file_->ForcedReadOnly())
      throw EDbfError(FormatMessage(STRING_INDEX_NOT_MAINTAINABLE, {maintained->file_->PagedFileName()}));
  }
  if (file_->ForcedReadOnly())
    throw EDbfError(FormatMessage(STRING_INDEX_NOT_MAINTAINABLE, {file_->PagedFileName()}));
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

bool TMaintainedIndex::AddRecordKey(int32_t recNo, const uint8_t* record, bool& added) {
  added = false;
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return true;
  if (file_->ModifyMode() == mmNormal && !TagHoldsRecord(record)) return true;
  if (file_->ModifyMode() == mmDeleteRecall && tag->Unique != iuDistinct) return true;
  TKeyCopy key{};
  if (!KeyOfRecord(*file_, record, key)) return true;
  // The insert's search reads the tree afresh under the lock (another handle may
  // have changed it).
  file_->SetOperationRecNo(recNo);
  file_->SetCurrentKey(key.data());
  if (!file_->InsertUserKey()) return false;
  added = file_->EntryRecordNumber() == recNo;
  return true;
}

void TMaintainedIndex::RemoveRecordKey(int32_t recNo, const uint8_t* record) {
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return;
  if (file_->ModifyMode() == mmNormal && !TagHoldsRecord(record)) return;
  if (file_->ModifyMode() == mmDeleteRecall && tag->Unique != iuDistinct) return;
  TKeyCopy key{};
  if (!KeyOfRecord(*file_, record, key)) return;
  // Never trust the path left by an earlier search: a stale page would be written back.
  if (file_->IsSharingMode()) file_->ReloadTagRoot();
  file_->SetOperationRecNo(recNo);
  file_->SetCurrentKey(key.data());
  if (file_->RemoveUserKey() && tag->Unique == iuUnique) IndexSubstitute(recNo, key.data());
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
    file_->SetOperationRecNo(n);
    file_->SetCurrentKey(other.data());
    file_->InsertUserKey();
    break;
  }
  file_->SetOperationRecNo(recNo);
}

bool TMaintainedIndex::ReplaceTagKey(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord) {
  TTagInfo* tag = file_->CurrentTagInfo();
  if (!tag || tag->KeyLength == 0 || !file_->EditingAllowed()) return true;
  // A deleted record stays out of a distinct tag while it is edited.
  const bool oldIn = TagHoldsRecord(oldRecord);
  const bool newIn = TagHoldsRecord(newRecord);
  TKeyCopy oldKey{}, newKey{};
  if (!KeyOfRecord(*file_, oldRecord, oldKey) || !KeyOfRecord(*file_, newRecord, newKey)) return true;
  if (oldIn == newIn && file_->CompareKeys(oldKey.data(), newKey.data()) == 0) return true;
  file_->SetOperationRecNo(recNo);
  auto reload = [&] {
    if (file_->IsSharingMode()) file_->ReloadTagRoot();
  };
  if (oldIn) {
    reload();
    file_->SetCurrentKey(oldKey.data());
    if (file_->RemoveUserKey() && tag->Unique == iuUnique) IndexSubstitute(recNo, oldKey.data());
  }
  if (!newIn) return true;
  reload();
  file_->SetCurrentKey(newKey.data());
  if (file_->InsertUserKey()) return true;
  TakeViolation();
  if (oldIn) {
    reload();
    file_->SetCurrentKey(oldKey.data());
    file_->InsertUserKey();
    file_->ClearKeyViolation();
  }
  return false;
}

TIndexUpdateResult TMaintainedIndex::RunOperation(char kind, int32_t recNo, const uint8_t* oldRecord,
                                                  const uint8_t* newRecord) {
  if (!file_->IsOpen() || file_->TagCount() == 0) return TIndexUpdateResult::Ok;
  RequireMaintainable();
  TWholeIndexLock lock(*file_);
  TTagRestore restore(*file_);
  const std::vector<int> tags = TagsInScope();
  ++changeCount_;
  TIndexUpdateResult result = TIndexUpdateResult::Ok;
  std::vector<int> done;  // tags this call has really changed, in order
  try {
    for (int t : tags) {
      file_->SelectTag(t);
      if (kind == 'a') {
        bool added = false;
        if (!AddRecordKey(recNo, newRecord, added)) {
          TakeViolation();
          result = TIndexUpdateResult::KeyViolation;
          break;
        }
        if (added) done.push_back(t);
      } else if (kind == 'r') {
        RemoveRecordKey(recNo, newRecord);
      } else {
        if (!ReplaceTagKey(recNo, oldRecord, newRecord)) {
          result = TIndexUpdateResult::KeyViolation;
          break;
        }
        done.push_back(t);
      }
    }
  } catch (const EDbfWriteError&) {
    result = TIndexUpdateResult::WriteError;
  }
  if (result != TIndexUpdateResult::Ok) {
    // Undo only what this call did, in the mode it was done in (a failed insert
    // falls back to the normal mode).
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      file_->SelectTag(*it);
      file_->SetModifyMode(restore.Mode());
      try {
        if (kind == 'a') RemoveRecordKey(recNo, newRecord);
        else ReplaceTagKey(recNo, newRecord, oldRecord);
      } catch (const EDbfWriteError&) {
        result = TIndexUpdateResult::WriteError;
      }
    }
    file_->ClearKeyViolation();
  }
  try {
    lock.Finish();
  } catch (const EDbfWriteError&) {
    result = TIndexUpdateResult::WriteError;
  }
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

TIndexUpdateResult TMaintainedIndex::RecordDeleted(int32_t recNo, const uint8_t* record) {
  const TIndexModifyMode previous = file_->ModifyMode();
  file_->SetModifyMode(mmDeleteRecall);
  TIndexUpdateResult result = TIndexUpdateResult::Ok;
  try {
    result = RunOperation('r', recNo, nullptr, record);
  } catch (...) {
    file_->SetModifyMode(previous);
    throw;
  }
  file_->SetModifyMode(previous);
  return result;
}

TIndexUpdateResult TMaintainedIndex::RecordRecalled(int32_t recNo, const uint8_t* record) {
  const TIndexModifyMode previous = file_->ModifyMode();
  file_->SetModifyMode(mmDeleteRecall);
  TIndexUpdateResult result = TIndexUpdateResult::Ok;
  try {
    result = RunOperation('a', recNo, nullptr, record);
  } catch (...) {
    file_->SetModifyMode(previous);
    throw;
  }
  file_->SetModifyMode(previous);
  return result;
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
        bool added = false;
        if (!AddRecordKey(n, record.data(), added)) {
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
