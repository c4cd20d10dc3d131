// The index cursor, key search and key ranges (see index_cursor.h).
#include "engine/index/index_cursor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/file/case_mapping.h"
#include "engine/file/collation_registry.h"
#include "engine/file/engine_messages.h"
#include "engine/file/field_def.h"
#include "engine/file/table_file.h"
#include "engine/index/index_maintenance.h"
#include "platform/text/text.h"

namespace dbf {

// %s the tag name: the tag of a cursor was removed from its index file.
inline constexpr const char* STRING_TAG_GONE = "Index tag \"%s\" no longer exists.";

namespace {

constexpr int32_t kAfterLastPosition = 0x7FFFFFFF;

// Makes the current path the low (or high) limit on every level.
void PathToLimit(TIndexFile& file, bool low) {
  for (TIndexPage* p = file.Root(); p; p = p->Child()) {
    if (low) {
      p->LowPage = p->PageNo();
      p->LowIndex = p->EntryNo();
    } else {
      p->HighPage = p->PageNo();
      p->HighIndex = p->EntryNo();
    }
  }
}

}  // namespace

// ---- index file operations ----------------------------------------------------

bool SeekKey(TIndexFile& file, const uint8_t* key, TSearchKeyType type) {
  if (!file.Root()) return false;
  file.SetOperationRecNo(-2);  // lower bound: the first entry not less than the key
  file.SetCurrentKey(key);
  const int r = file.FindKeyPosition(false);
  if (r == 1 || file.EntryRecordNumber() < 0) return false;
  switch (type) {
    case stEqual:
      return r == 0;
    case stGreaterEqual:
      return r <= 0;
    case stGreater:
      if (r < 0) return true;
      while (file.StepForwardEntry())
        if (file.CompareEntryKey(file.EntryKey()) != 0) return true;
      return false;
  }
  return false;
}

int CompareWithCurrentKey(TIndexFile& file, const uint8_t* key) {
  const uint8_t* entry = file.EntryKey();
  if (!entry) return file.EntrySequenceNumber() == 0 ? 1 : -1;
  file.SetCurrentKey(key);
  return file.CompareEntryKey(entry);
}

void DropKeyRange(TIndexFile& file) {
  for (TIndexPage* p = file.Root(); p; p = p->ChildLevel()) p->LowPage = p->HighPage = 0;
}

void EstablishKeyRange(TIndexFile& file, const uint8_t* low, const uint8_t* high) {
  DropKeyRange(file);
  if (!file.Root()) return;
  if (!SeekKey(file, low, stGreaterEqual)) file.GoToLastEntry();
  PathToLimit(file, true);
  if (SeekKey(file, high, stGreater)) {
    if (!file.StepBackEntry()) file.GoToFirstEntry();
  } else {
    file.GoToLastEntry();
    if (!file.StepBackEntry()) file.GoToFirstEntry();
  }
  PathToLimit(file, false);
}

// ---- the cursor -------------------------------------------------------------------

bool TIndexCursor::TRecordSet::Contains(int32_t recNo) const {
  return std::binary_search(records_.begin(), records_.end(), recNo);
}

void TIndexCursor::TRecordSet::Insert(int32_t recNo) {
  // Equal keys lie in record order as a rule: a walk adds at one end.
  if (records_.empty() || records_.back() < recNo) {
    records_.push_back(recNo);
  } else if (records_.front() > recNo) {
    records_.push_front(recNo);
  } else {
    const auto at = std::lower_bound(records_.begin(), records_.end(), recNo);
    if (*at != recNo) records_.insert(at, recNo);
  }
}

void TIndexCursor::TRecordSet::Erase(int32_t recNo) {
  const auto at = std::lower_bound(records_.begin(), records_.end(), recNo);
  if (at != records_.end() && *at == recNo) records_.erase(at);
}

TIndexCursor::TIndexCursor(TDbfFile& table, TMaintainedIndex& index, const std::string& tagName)
    : TDatasetIndexCursor(&index.File()), table_(table), index_(index), file_(index.File()),
      tagName_(platform::UpperAscii(tagName)) {
  // A handle that cannot write walks no tree that a change left half-made, however
  // the cursor came to be (every hold checks again).
  index_.RequireTrueTrees();
  EnsureTag();
  if (!file_.IsMdx()) tagName_ = file_.CurrentTagName();
}

TIndexCursor::~TIndexCursor() = default;

void TIndexCursor::EnsureTag() {
  if (!file_.IsMdx()) {
    if (file_.CurrentTag() != 0) file_.SelectTag(0);
    return;
  }
  if (file_.CurrentTag() >= 0 && platform::UpperAscii(file_.CurrentTagName()) == tagName_) return;
  const int n = file_.TagNumberOf(tagName_);
  if (n < 0) {
    file_.RequireTagsKept();  // the file lost them all
    throw EDbfError(FormatMessage(STRING_TAG_GONE, {tagName_}));
  }
  file_.SelectTag(n);
}

bool TIndexCursor::PathStale() const {
  return file_.IsSharingMode() || index_.ChangeCount() != seenChange_;
}

std::string TIndexCursor::Pad(const std::string& key) const {
  std::string padded = key;
  const size_t length = size_t(file_.TagKeyLength());
  if (padded.size() < length) padded.resize(length, file_.TagKeyType() == 'C' ? ' ' : '\0');
  else padded.resize(length);
  return padded;
}

bool TIndexCursor::SameKey(const uint8_t* a, const std::string& b) const {
  // Equal bytes are equal keys in every collation; only different bytes need the weights.
  if (std::memcmp(a, b.data(), b.size()) == 0) return true;
  return file_.CompareKeys(a, reinterpret_cast<const uint8_t*>(b.data())) == 0;
}

TIndexPage* TIndexCursor::LeafForStep() {
  // Own changes move the shared path; a range pins it to page numbers: both need the full way.
  if (!file_.IsSharingMode() || place_ != TPlace::OnEntry || rangeActive_ || index_.ChangeCount() != seenChange_)
    return nullptr;
  // The leaf as the last hold left it; a level whose page was chosen then but never
  // read leads to no proof here.
  TIndexPage* leaf = file_.Root();
  for (TIndexPage* p = leaf; p; p = p->ChildLevel()) {
    if (p->LowPage != 0 || p->HighPage != 0 || p->AwaitsLoad()) return nullptr;
    leaf = p;
  }
  if (!leaf || leaf->PageNo() < 1 || key_.size() != size_t(file_.TagKeyLength())) return nullptr;
  return leaf;
}

int TIndexCursor::NextSlotInLeaf(TIndexPage& leaf, bool forward) {
  const int at = leaf.EntryNo();
  const int count = leaf.EntryCount();
  if (at < 0 || at >= count || leaf.RecordAt(at) != recNo_ ||
      std::memcmp(leaf.KeyAt(at), key_.data(), key_.size()) != 0)
    return kEntryMoved;
  int next = at;
  do {
    next += forward ? 1 : -1;
    if (next < 0 || next >= count) return kBeyondLeaf;
  } while (leaf.RecordAt(next) == recNo_);
  return next;
}

int TIndexCursor::StepWithinLeaf(bool forward) {
  TIndexPage* leaf = LeafForStep();
  if (!leaf) return kEntryMoved;
  // A page a rebuild left behind keeps its old entries, and one a rebuild wrote again
  // may belong to another tree: a slot proves the entry only over a file that did not
  // change since the entry was taken. Such a file costs no read here.
  if (!file_.SharedPagesProven() || file_.SharedEpoch() != seenEpoch_) return kEntryMoved;
  if (!leaf->RereadLeaf()) return kEntryMoved;
  const int next = NextSlotInLeaf(*leaf, forward);
  if (next < 0) return next;
  leaf->PositionAt(next);
  NoteEntry(forward, true);
  return next;
}

bool TIndexCursor::RecordsProvenByIndex() const {
  // Every open of the table takes its production .mdx, and none writes without it
  // (TDbfFile::ProductionIndexFlagged, StorePage).
  return &index_ == table_.ProductionIndex() && file_.IsMdx() && table_.ProductionIndexFlagged() &&
         file_.ProofCoversRecords();
}

bool TIndexCursor::StepWithoutHold(bool forward) {
  if (file_.WholeFileLocked() || file_.WholeFileReadLocked() || file_.CurrentTagInfo() != tagSeen_) return false;
  TIndexPage* leaf = LeafForStep();
  // The leaf's bytes are those of the kept page while nothing of this handle changed
  // them and the file is in the epoch the entry was taken in.
  if (!leaf || leaf->Modified() || file_.SharedEpoch() != seenEpoch_ || !RecordsProvenByIndex()) return false;
  const int next = NextSlotInLeaf(*leaf, forward);
  if (next < 0) return false;
  // A record beyond the table is damage, said under the hold.
  const int32_t rec = leaf->RecordAt(next);
  if (!table_.IsRecordStored(rec)) return false;
  if (!BatchHolds(rec) && !ReadEntryRecords(*leaf, next, forward)) return false;
  // The proof comes after the reads: the file as the proof left it shows that no page
  // and no record changed before it, the record's read included.
  if (!file_.LeafStillProven(leaf->PageNo(), leaf->Buffer())) {
    batchCount_ = 0;
    return false;
  }
  batchKept_ = true;
  leaf->PositionAt(next);
  NoteEntry(forward, true);
  TakeRecordOf(rec);
  return true;
}

bool TIndexCursor::BatchHolds(int32_t recNo) const {
  return batchKept_ && recNo >= batchFirst_ && recNo - batchFirst_ < batchCount_ && batchSize_ == table_.RecordSize() &&
         batchEpoch_ == file_.SharedEpoch() && batchWrites_ == table_.WriteCount();
}

bool TIndexCursor::ReadEntryRecords(TIndexPage& leaf, int at, bool forward) {
  // Up to 32 records and 8 KB in one read.
  constexpr int32_t kBatchRecords = 32;
  constexpr int32_t kBatchBytes = 8192;
  const int32_t size = table_.RecordSize();
  batchCount_ = 0;
  if (size < 1) return false;
  const int32_t rec = leaf.RecordAt(at);
  const int32_t most = std::clamp(kBatchBytes / size, 1, kBatchRecords);
  int32_t low = rec, high = rec;
  const int count = leaf.EntryCount();
  const int direction = forward ? 1 : -1;
  for (int j = at + direction; j >= 0 && j < count && high - low + 1 < most; j += direction) {
    const int32_t next = leaf.RecordAt(j);
    if (next == high + 1) {
      high = next;
    } else if (next == low - 1 && next >= 1) {
      low = next;
    } else if (next < low || next > high) {
      break;
    }
  }
  if (high > low && !table_.IsRecordStored(high)) low = high = rec;
  batch_.resize(size_t(high - low + 1) * size_t(size));
  batchFirst_ = low;
  batchSize_ = size;
  batchEpoch_ = file_.SharedEpoch();
  batchWrites_ = table_.WriteCount();
  batchKept_ = false;
  batchCount_ = table_.FetchPageRun(low, high - low + 1, batch_.data());
  return rec - low < batchCount_;
}

void TIndexCursor::TakeStepRecord(bool forward) {
  // Under the hold: the pages and records read now belong together. They serve later
  // steps only where the proof covers the records, or where no other handle writes.
  const bool kept = !file_.IsSharingMode() || (file_.SharedPagesProven() && RecordsProvenByIndex());
  if (!(kept && BatchHolds(recNo_))) {
    TIndexPage* leaf = file_.Leaf();
    const int at = leaf ? leaf->EntryNo() : -1;
    if (leaf && at >= 0 && at < leaf->EntryCount() && leaf->RecordAt(at) == recNo_) {
      if (!ReadEntryRecords(*leaf, at, forward)) return;
    } else {
      batch_.resize(size_t(std::max(table_.RecordSize(), 1)));
      batchFirst_ = recNo_;
      batchSize_ = table_.RecordSize();
      batchEpoch_ = file_.SharedEpoch();
      batchWrites_ = table_.WriteCount();
      batchCount_ = table_.ReadRecord(recNo_, batch_.data()) == batchSize_ && batchSize_ > 0 ? 1 : 0;
      if (batchCount_ == 0) return;
    }
  }
  batchKept_ = kept;
  TakeRecordOf(recNo_);
}

bool TIndexCursor::StepStillAnswered() const {
  // Unless this handle read or wrote since, a record or the index (another cursor, a
  // search): what it saw then may be newer than the step.
  return place_ == TPlace::OnEntry && recordOf_ == recNo_ && table_.PageReadCount() == recordReads_ &&
         table_.WriteCount() == recordWrites_ && file_.HoldCount() == recordHolds_ &&
         file_.PageReadCount() == recordPageReads_;
}

void TIndexCursor::TakeRecordOf(int32_t recNo) {
  recordOf_ = recNo;
  recordReads_ = table_.PageReadCount();
  recordWrites_ = table_.WriteCount();
  recordHolds_ = file_.HoldCount();
  recordPageReads_ = file_.PageReadCount();
}

bool TIndexCursor::Resync(bool restore, bool forward) {
  if (!PathStale()) return true;
  const bool ownChanges = index_.ChangeCount() != seenChange_;
  if (rangeActive_)
    EstablishKeyRange(file_, reinterpret_cast<const uint8_t*>(low_.data()),
                      reinterpret_cast<const uint8_t*>(high_.data()));
  else
    DropKeyRange(file_);
  seenChange_ = index_.ChangeCount();
  if (!restore) return true;
  switch (place_) {
    case TPlace::BeforeFirst:
      file_.GoToFirstEntry();
      return true;
    case TPlace::AfterLast:
      file_.GoToLastEntry();
      return true;
    case TPlace::OnEntry:
      if (Refind(forward)) return true;
      // The entry was taken from this very tree, proven unchanged since: a search that
      // cannot find it by its own key was led astray by keys out of order.
      if (!ownChanges && file_.KeyOrderKnown() && file_.SharedEpoch() == seenEpoch_ && file_.SharedPagesProven())
        file_.RaiseCorrupt("the key of record " + std::to_string(recNo_) + "'s entry is out of order");
      return false;
  }
  return true;
}

bool TIndexCursor::Refind(bool forward) {
  const uint8_t* key = reinterpret_cast<const uint8_t*>(key_.data());
  auto toRunStart = [&] {
    if (!SeekKey(file_, key, stGreaterEqual)) file_.GoToLastEntry();
  };
  toRunStart();
  for (const uint8_t* entry = file_.EntryKey(); entry && SameKey(entry, key_); entry = file_.EntryKey()) {
    if (file_.EntryRecordNumber() == recNo_) return true;
    if (!file_.StepForwardEntry()) break;
  }
  // The entry is gone. Surviving entries of its key keep their order, so the
  // ones known to lie before it form the start of the run.
  auto wasBefore = [&](int32_t rec) {
    const bool known = known_.Contains(rec);
    return knownBefore_ ? known : !known;
  };
  toRunStart();
  for (const uint8_t* entry = file_.EntryKey(); entry && SameKey(entry, key_); entry = file_.EntryKey()) {
    if (!wasBefore(file_.EntryRecordNumber())) break;
    if (!file_.StepForwardEntry()) break;
  }
  if (!forward) file_.StepBackEntry();
  return false;
}

void TIndexCursor::NoteEntry(bool forward, bool step) {
  seenChange_ = index_.ChangeCount();
  seenEpoch_ = file_.SharedEpoch();
  tagSeen_ = file_.CurrentTagInfo();
  const int32_t rec = file_.EntryRecordNumber();
  const uint8_t* entry = file_.EntryKey();
  if (rec < 0 || !entry) {
    place_ = forward ? TPlace::AfterLast : TPlace::BeforeFirst;
    key_.clear();
    known_.Clear();
    recNo_ = -1;
    return;
  }
  // An entry of a record the table does not hold would show another record, or none,
  // in its place. Asked of the system only beyond the count known so far.
  if (!table_.IsRecordStored(rec))
    file_.RaiseCorrupt("page " + std::to_string(file_.Leaf()->PageNo()) + " holds record number " +
                       std::to_string(rec) + ", beyond the end of the table");
  if (step && place_ == TPlace::OnEntry && SameKey(entry, key_)) {
    // A step within a run of equal keys: keep the set of known neighbours exact.
    const bool fromBefore = forward;  // the entry left lies before the new one
    if (fromBefore == knownBefore_) {
      // In a tree that did not change since the run began, a walk meets every entry
      // once: one met again was reached by a pointer that leads back, and the walk
      // would go round for ever.
      if (known_.Contains(rec) && runEpoch_ == file_.SharedEpoch() && runChange_ == index_.ChangeCount())
        file_.RaiseCorrupt("page " + std::to_string(file_.Leaf()->PageNo()) + " is reached twice in one walk");
      known_.Insert(recNo_);
    } else {
      known_.Erase(rec);
    }
  } else {
    known_.Clear();
    knownBefore_ = !step || forward;
    runEpoch_ = file_.SharedEpoch();
    runChange_ = index_.ChangeCount();
  }
  place_ = TPlace::OnEntry;
  key_.assign(reinterpret_cast<const char*>(entry), size_t(file_.TagKeyLength()));
  recNo_ = rec;
}

int32_t TIndexCursor::PhysicalPosition() {
  return place_ == TPlace::OnEntry ? recNo_ : -1;
}

int32_t TIndexCursor::SequencePosition() {
  if (place_ == TPlace::BeforeFirst) return 0;
  if (place_ == TPlace::AfterLast) return kAfterLastPosition;
  // Right after a shared step (the dataset asks with every record it reads): the
  // position of the entry the step took, on the path it took it from.
  if (file_.IsSharingMode() && StepStillAnswered() && file_.CurrentTagInfo() == tagSeen_ &&
      index_.ChangeCount() == seenChange_ && file_.SharedEpoch() == seenEpoch_) {
    TIndexPage* leaf = LeafForStep();
    if (leaf && leaf->EntryNo() >= 0 && leaf->EntryNo() < leaf->EntryCount() &&
        leaf->RecordAt(leaf->EntryNo()) == recNo_)
      return file_.EntrySequenceNumber();
  }
  TIndexReadHold lock(index_);
  EnsureTag();
  if (!Resync(true, true)) NoteEntry(true, true);
  if (place_ != TPlace::OnEntry) return place_ == TPlace::BeforeFirst ? 0 : kAfterLastPosition;
  return file_.EntrySequenceNumber();
}

int32_t TIndexCursor::SequenceLength() {
  TIndexReadHold lock(index_);
  EnsureTag();
  if (!Resync(true, true)) NoteEntry(true, true);
  return file_.TagEntryCount();
}

void TIndexCursor::ApplyPhysicalPosition(int32_t recNo) {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  // Back to the record it stands on (the dataset does so between its steps), a walk goes on.
  if (!(place_ == TPlace::OnEntry && recNo_ == recNo)) walk_ = false;
  if (recNo < 1) {
    Resync(false, true);
    file_.GoToFirstEntry();
    NoteEntry(false, false);
    place_ = TPlace::BeforeFirst;
    return;
  }
  if (place_ == TPlace::OnEntry && recNo_ == recNo) {
    if (!PathStale()) return;
    // Back to the entry it stands on by the entry's own key, found while the record
    // keeps that key: a key that no longer matches its record (another program's key
    // function, damage) does not send a walk back to an earlier place, and for ever.
    if (Resync(true, true)) {
      seenEpoch_ = file_.SharedEpoch();
      return;
    }
  }
  if (!table_.IsRecordStored(recNo)) return;
  std::vector<uint8_t> record(size_t(std::max(table_.RecordSize(), 1)));
  if (table_.ReadRecord(recNo, record.data()) < table_.RecordSize()) return;
  const uint8_t* bytes = file_.RecordToKeyBytes(record.data());
  if (!bytes) return;
  const std::string key(reinterpret_cast<const char*>(bytes), size_t(file_.TagKeyLength()));
  Resync(false, true);
  file_.SetOperationRecNo(recNo);
  file_.SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
  const int r = file_.FindKeyPosition(false);
  if (r == 1 || file_.EntryRecordNumber() < 0) {
    file_.GoToLastEntry();
    NoteEntry(true, false);
    return;
  }
  NoteEntry(true, false);
}

void TIndexCursor::ApplySequencePosition(int32_t position) {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  walk_ = false;
  Resync(false, true);
  if (position <= 0) {
    file_.GoToFirstEntry();
    NoteEntry(false, false);
  } else if (position >= kAfterLastPosition) {
    file_.GoToLastEntry();
    NoteEntry(true, false);
  } else {
    file_.GoToSequenceNumber(position);
    NoteEntry(true, false);
  }
}

bool TIndexCursor::Step(bool forward) {
  const int within = StepWithinLeaf(forward);
  if (within >= 0) return true;
  // Beyond the leaf, from an entry still in its slot of a file proven unchanged since the
  // path was read down to it: the parents are as the file holds them, and the tree's own
  // step goes on from there.
  if (within == kEntryMoved && !Resync(true, forward)) {
    // The entry went away: the path already stands on its successor.
    NoteEntry(forward, true);
    return place_ == TPlace::OnEntry;
  }
  const int32_t previous = file_.EntryRecordNumber();
  bool moved = false;
  do {
    moved = forward ? file_.StepForwardEntry() : file_.StepBackEntry();
  } while (moved && previous >= 0 && file_.EntryRecordNumber() == previous);
  NoteEntry(forward, true);
  return moved && place_ == TPlace::OnEntry;
}

bool TIndexCursor::StepWithRecord(bool forward) {
  recordOf_ = -1;
  if (StepWithoutHold(forward)) {
    CountWalk(forward, true);
    return true;
  }
  TIndexReadHold lock(index_);
  EnsureTag();
  const bool moved = Step(forward);
  if (moved) TakeStepRecord(forward);
  CountWalk(forward, moved);
  return moved;
}

bool TIndexCursor::StepForward() { return StepWithRecord(true); }

bool TIndexCursor::StepBack() { return StepWithRecord(false); }

int32_t TIndexCursor::ReadCurrentRecord(uint8_t* record) {
  if (place_ != TPlace::OnEntry) return 0;
  const int32_t size = table_.RecordSize();
  if (StepStillAnswered() && recNo_ >= batchFirst_ && recNo_ - batchFirst_ < batchCount_ && size == batchSize_) {
    std::memcpy(record, batch_.data() + size_t(recNo_ - batchFirst_) * size_t(size), size_t(size));
    return size;
  }
  return table_.ReadRecord(recNo_, record);
}

void TIndexCursor::StartWalk(bool forward) {
  // A normal tag holds one entry for every record of the table, deleted ones too.
  walk_ = !rangeActive_ && file_.TagUniqueness() == iuNormal;
  walkForward_ = forward;
  walkEntries_ = 0;
  walkEpoch_ = file_.SharedEpoch();
  walkChange_ = index_.ChangeCount();
}

void TIndexCursor::CountWalk(bool forward, bool moved) {
  if (!walk_) return;
  if (forward != walkForward_) {
    walk_ = false;
    return;
  }
  if (moved) {
    ++walkEntries_;
    return;
  }
  walk_ = false;
  // Only over a tree that did not change during the walk (in shared use: one proven
  // unchanged in every hold) do the entries count the records.
  if (walkEpoch_ != file_.SharedEpoch() || walkChange_ != index_.ChangeCount()) return;
  // The count the table's header gave last costs nothing; the system is asked only
  // when the walk disagrees with it.
  if (walkEntries_ == int64_t(table_.HeaderRecordCount())) return;
  const int32_t records = table_.StoredRecordCount();
  if (walkEntries_ != int64_t(records))
    file_.RaiseCorrupt("tag " + file_.CurrentTagName() + " holds " + std::to_string(walkEntries_) +
                       " entries for the " + std::to_string(records) + " records of the table");
}

void TIndexCursor::GoToStart() {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  Resync(false, true);
  file_.GoToFirstEntry();
  NoteEntry(false, false);
  StartWalk(true);
}

void TIndexCursor::GoToEnd() {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  Resync(false, true);
  file_.GoToLastEntry();
  NoteEntry(true, false);
  StartWalk(false);
}

std::string TIndexCursor::KeyExpression() const {
  const_cast<TIndexCursor*>(this)->EnsureTag();
  return file_.TagExpressionText();
}

int32_t TIndexCursor::KeyLength() const {
  const_cast<TIndexCursor*>(this)->EnsureTag();
  return file_.TagKeyLength();
}

char TIndexCursor::KeyType() const {
  const_cast<TIndexCursor*>(this)->EnsureTag();
  const char type = file_.TagKeyType();
  return type == 'F' ? 'N' : type;
}

std::string TIndexCursor::ValueToKey(const platform::Variant& value) {
  EnsureTag();
  if (value.IsNull()) return std::string();
  TKeyResult result;
  std::string text;
  try {
    switch (KeyType()) {
      case 'C':
        text = value.AsString();
        result.Kind = 'C';
        result.Text = reinterpret_cast<const uint8_t*>(text.data());
        result.TextLength = int(text.size());
        break;
      case 'D':
        result.Kind = 'F';
        result.Float = value.AsDateTime();
        break;
      default:
        result.Kind = 'F';
        result.Float = value.AsFloat();
        break;
    }
  } catch (const platform::Exception&) {
    return std::string();
  }
  // No code-page conversion here: the caller's text is already in the table's.
  const uint8_t* bytes = file_.ResultToKeyBytes(result);
  return std::string(reinterpret_cast<const char*>(bytes), size_t(file_.TagKeyLength()));
}

std::string TIndexCursor::RecordToKey(const uint8_t* record) {
  EnsureTag();
  const uint8_t* bytes = file_.RecordToKeyBytes(record);
  if (!bytes) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes), size_t(file_.TagKeyLength()));
}

int TIndexCursor::SearchWithoutHold(const std::string& wanted, TSearchKeyType type) {
  if (!file_.IsSharingMode() || !file_.IsMdx() || file_.WholeFileLocked() || file_.WholeFileReadLocked() ||
      rangeActive_ || type == stGreater || index_.ChangeCount() != seenChange_ || !file_.ProofCoversRecords())
    return 0;
  bool found = false;
  try {
    TIndexFile::TKeptPagesOnly keptOnly(file_);
    found = SeekKey(file_, reinterpret_cast<const uint8_t*>(wanted.data()), type);
  } catch (const TIndexFile::TPageNotKept&) {
    found = false;
  } catch (const EDbfError&) {
    // Said under the hold, where the pages are the file's for certain.
    found = false;
  }
  // The path may stand anywhere now: the next movement finds its place again.
  seenChange_ = ~index_.ChangeCount();
  if (!found || !file_.SharedPagesStillProven()) return 0;
  NoteEntry(true, false);
  return 1;
}

bool TIndexCursor::SearchKey(const std::string& key, TSearchKeyType type) {
  recordOf_ = -1;
  walk_ = false;
  EnsureTag();
  const std::string wanted = Pad(key);
  if (SearchWithoutHold(wanted, type) == 1) return true;
  TIndexReadHold lock(index_);
  EnsureTag();
  Resync(false, true);
  if (SeekKey(file_, reinterpret_cast<const uint8_t*>(wanted.data()), type)) {
    NoteEntry(true, false);
    return true;
  }
  // Back to where the cursor was.
  seenChange_ = ~index_.ChangeCount();
  if (!Resync(true, true)) NoteEntry(true, true);
  return false;
}

std::string TIndexCursor::CurrentKey() {
  if (place_ != TPlace::OnEntry) return std::string();
  return key_;
}

int TIndexCursor::CompareKeys(const std::string& a, const std::string& b) {
  EnsureTag();
  const std::string left = Pad(a), right = Pad(b);
  const int c = file_.CompareKeys(reinterpret_cast<const uint8_t*>(left.data()),
                                  reinterpret_cast<const uint8_t*>(right.data()));
  return file_.TagDescending() ? -c : c;
}

void TIndexCursor::SetRange(const std::string& low, const std::string& high) {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  walk_ = false;
  low_ = Pad(low);
  high_ = Pad(high);
  rangeActive_ = true;
  seenChange_ = ~index_.ChangeCount();
  // Stay on the entry when it lies in the range, else before the first.
  if (place_ == TPlace::OnEntry && Resync(true, true)) return;
  Resync(false, true);
  file_.GoToFirstEntry();
  NoteEntry(false, false);
}

void TIndexCursor::CancelRange() {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  walk_ = false;
  rangeActive_ = false;
  seenChange_ = ~index_.ChangeCount();
  if (!Resync(true, true)) NoteEntry(true, true);
}

TDatasetIndexCursor::TPrefixFind TIndexCursor::FindCaseBlindPrefix(const std::string& prefix, bool first) {
  recordOf_ = -1;
  TIndexReadHold lock(index_);
  EnsureTag();
  walk_ = false;
  if (rangeActive_ || file_.TagKeyType() != 'C' || file_.TagDescending()) return TPrefixFind::Unsupported;
  static const TCaseMapping mapping;
  const size_t keyLength = size_t(file_.TagKeyLength());
  std::string lowered = platform::Utf8Truncate(prefix, keyLength);
  mapping.ToLower(lowered.data(), lowered.size());
  const auto* wanted = reinterpret_cast<const uint8_t*>(lowered.data());
  const int wantedLength = int(lowered.size());
  // Every key that can begin so sorts from the lowered prefix on, within the run of its
  // base letters: the walk reads only that run, under one hold of the lock.
  if (!CaseBlindPrefixRun(file_.Collation(), wanted, wantedLength)) return TPrefixFind::Unsupported;
  auto none = [&] {
    file_.GoToLastEntry();
    NoteEntry(true, false);
    return TPrefixFind::None;
  };
  if (first) {
    Resync(false, true);
    const std::string start = Pad(lowered);
    if (!SeekKey(file_, reinterpret_cast<const uint8_t*>(start.data()), stGreaterEqual)) return none();
  } else {
    if (place_ != TPlace::OnEntry) return none();
    if (Resync(true, true)) {
      // On the current entry: the walk starts after it.
      const int32_t current = file_.EntryRecordNumber();
      bool moved = false;
      do {
        moved = file_.StepForwardEntry();
      } while (moved && file_.EntryRecordNumber() == current);
      if (!moved) return none();
    }
  }
  std::string head;
  for (;;) {
    const uint8_t* key = file_.EntryKey();
    if (!key || file_.EntryRecordNumber() < 0) return none();
    const int where = ComparePrefixRun(file_.Collation(), key, int(keyLength), wanted, wantedLength);
    if (where > 0) return none();
    if (where == 0) {
      head.assign(reinterpret_cast<const char*>(key), lowered.size());
      mapping.ToLower(head.data(), head.size());
      if (head == lowered) {
        NoteEntry(true, false);
        return TPrefixFind::Found;
      }
    }
    if (!file_.StepForwardEntry()) return none();
  }
}

void TIndexCursor::ActivateTag() {
  EnsureTag();
  seenChange_ = ~index_.ChangeCount();
}

}  // namespace dbf
