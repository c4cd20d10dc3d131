// TIndexCursor: walks one tag of an open index file in key order, within the
// tag's key range, for the table dataset (engine/index/index_seam.h); and the
// index file operations behind it: key search by search kind, key ranges.
//
// Position: the tag's path (index_page.h) plus what the cursor remembers of it:
// before the first entry, after the last, or on the entry (key, record number).
// When the tree may have changed under the path (shared use; this handle's own
// record changes: the index's change count), a movement re-establishes the range
// and finds its entry again by key and record number. An entry that is gone is
// replaced by its neighbour in the walking direction; equal keys already passed in
// this direction are not visited again.
//
// A shared step spares that search while the index file provably did not change
// since its entry was taken (TIndexFile::SharedPagesProven, SharedEpoch) and the
// entry still stands in its slot of the leaf: it steps on from the pages kept from
// earlier holds, within the leaf or, under the read hold, by the tree's own step into
// the next leaf. Where the proof may serve without a hold
// (TIndexFile::ProofCoversRecords), over the production .mdx of its table, which every
// handle that writes the table keeps (RecordsProvenByIndex), a step within the leaf
// takes no lock at all: it reads its record, then proves it (LeafStillProven). Where
// the index file is mapped that costs no system call: the file's head as the proof read
// it shows that no handle of this engine changed a page or a record since (a record
// change writes the index's change mark first and moves its change count), the leaf as
// the file holds it that no other program changed it, and one status query every
// TSharedProof::kBatchChecks steps tells another program's other writes; elsewhere one
// status query, as the proof left it (SharedPagesStillProven). So the entry and the
// record belonged together, no write was under way while the record was read, and
// nothing older than what this handle saw before is shown. Anything else (a changed
// file, a moved entry, a range, own changes) takes the read hold and the search above.
//
// Every step reads the record of the entry it takes within its proof (under the
// read hold, or before the proof without one), and ReadCurrentRecord answers it; right
// after a step SequencePosition is answered from the step's path. The records of the
// next entries of the leaf, where their record numbers follow one another in the
// table, come in the same read and serve the next steps while the proof they were
// read under holds.
//
// Damage the cursor sees on the way is the corrupt-index error, so that every walk
// ends: an entry of a record the table does not hold, an entry met twice in one
// walk, an entry of an unchanged tree that its own key cannot find, and a walk of a
// normal tag from end to end whose entries do not count the table's records.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/index/index_seam.h"
#include "engine/index/index_file.h"

namespace dbf {

class TDbfFile;
class TMaintainedIndex;

// --- index file operations on the current tag ---

// Moves the path to the first entry whose key relates to `key` (key-length bytes)
// as asked; answers whether one was found. Not found: the path is left where the
// search ended (the caller restores its position).
bool SeekKey(TIndexFile& file, const uint8_t* key, TSearchKeyType type);
// +1 before the first entry, -1 after the last, else key against the current
// entry's key in the tag's order.
int CompareWithCurrentKey(TIndexFile& file, const uint8_t* key);
// Sets the path's range limits to the entries from `low` to `high` (inclusive, in
// the tag's order); the path is left at an arbitrary place.
void EstablishKeyRange(TIndexFile& file, const uint8_t* low, const uint8_t* high);
// Switches the path's range limits off.
void DropKeyRange(TIndexFile& file);

class TIndexCursor : public TDatasetIndexCursor {
 public:
  // A cursor over the tag `tagName` of `index` (for a single-index file any name);
  // it starts before the first entry. The index must outlive the cursor.
  TIndexCursor(TDbfFile& table, TMaintainedIndex& index, const std::string& tagName);
  ~TIndexCursor() override;

  // --- TVirtualCursor ---
  // Record number of the current entry; -1 before the first or after the last.
  int32_t PhysicalPosition() override;
  // 0 before the first entry, 0x7FFFFFFF after the last, else an estimate by weights
  // (right after a step: of the entry the step took, as it stood then).
  int32_t SequencePosition() override;
  int32_t SequenceLength() override;
  // Goes to record n's entry; n below 1 is before the first entry; a record not
  // stored leaves the cursor where it is.
  void ApplyPhysicalPosition(int32_t recNo) override;
  void ApplySequencePosition(int32_t position) override;
  bool StepForward() override;
  bool StepBack() override;
  void GoToStart() override;
  void GoToEnd() override;
  // After a step, the record as it stood together with the entry the step took; else
  // the record of the current entry as the table holds it now.
  int32_t ReadCurrentRecord(uint8_t* record) override;

  // --- TDatasetIndexCursor ---
  std::string TagName() const override { return tagName_; }
  std::string KeyExpression() const override;
  int32_t KeyLength() const override;
  char KeyType() const override;
  // The key of a value; text is taken as it is (already in the table's code page).
  std::string ValueToKey(const platform::Variant& value) override;
  std::string RecordToKey(const uint8_t* record) override;
  bool SearchKey(const std::string& key, TSearchKeyType type) override;
  std::string CurrentKey() override;
  int CompareKeys(const std::string& a, const std::string& b) override;
  void SetRange(const std::string& low, const std::string& high) override;
  void CancelRange() override;
  void ActivateTag() override;
  TPrefixFind FindCaseBlindPrefix(const std::string& prefix, bool first) override;

 private:
  enum class TPlace { BeforeFirst, AfterLast, OnEntry };
  // Makes the cursor's tag current (raises when the tag no longer exists).
  void EnsureTag();
  // True when the path may no longer show the tree (shared use, own changes).
  bool PathStale() const;
  // Re-reads the tree as needed, re-establishes the range and (restore) puts the
  // path back on the remembered place; answers false when the remembered entry
  // is gone (the path is then at its successor in `forward` direction).
  bool Resync(bool restore, bool forward);
  // Finds the remembered entry; when gone, leaves the path on the first entry
  // not yet passed in the walking direction.
  bool Refind(bool forward);
  // Shared use, under the caller's hold: steps without a descent from the root when the
  // index file provably did not change since the remembered entry was taken from the
  // path's leaf (every level of the path was read in that proof), that entry still
  // stands in its slot of the leaf read again, and the step stays in that leaf. Answers
  // the new slot; kBeyondLeaf when the entry stands but the next one lies in another
  // leaf (the path is then proven, on the entry); kEntryMoved when nothing is proven.
  int StepWithinLeaf(bool forward);
  static constexpr int kEntryMoved = -1;
  static constexpr int kBeyondLeaf = -2;
  // Shared use, before any lock: the same step from the leaf as the last hold left it,
  // with its record, both proven by one status query of the index file made after
  // the record was read. Answers whether it stepped.
  bool StepWithoutHold(bool forward);
  // The path's leaf as the last hold left it, when a step within it may be tried.
  TIndexPage* LeafForStep();
  // The slot of the next entry of another record in the walking direction, when the
  // remembered entry still stands in the leaf's current slot; kBeyondLeaf when that entry
  // lies in another leaf, kEntryMoved when the remembered entry is not in the slot.
  int NextSlotInLeaf(TIndexPage& leaf, bool forward);
  // The index file's status, as its proof took it (TIndexFile::ProofCoversRecords),
  // answers for the table's records too: every handle that may write them keeps this
  // index and writes them only inside a change of it. So it is for the production .mdx
  // of a table that no handle opens for writing without it; not so for a single-index
  // file, which a handle keeps only when it opened it.
  bool RecordsProvenByIndex() const;
  // Shared use, before any lock: an equal (or greater-or-equal) search through the pages
  // kept from earlier holds alone, proven by one status query of the index file after
  // it (the status the proof left, on a local file system: no page changed since they
  // were read). Answers 1 found, 0 where the hold must search (a page not kept, a changed
  // file, nothing found, a range, own changes).
  int SearchWithoutHold(const std::string& wanted, TSearchKeyType type);
  // One step in the walking direction with its record: without a lock where it can,
  // else under the read hold.
  bool StepWithRecord(bool forward);
  // Under the step's hold: the record of the entry just taken (recordOf_).
  void TakeStepRecord(bool forward);
  // batch_ holds the record the step took with its entry.
  void TakeRecordOf(int32_t recNo);
  // The last movement was a step, and this handle read and wrote nothing of the table
  // or the index since: the step's record and position still answer for the cursor.
  bool StepStillAnswered() const;
  // Reads the record of the entry in slot `at` of `leaf` into batch_, with the records
  // of the next entries in the walking direction that lie next to it in the table.
  // False when that record does not read whole.
  bool ReadEntryRecords(TIndexPage& leaf, int at, bool forward);
  // batch_ holds record recNo as proven with the pages kept now (or, in exclusive use,
  // as this handle last left it).
  bool BatchHolds(int32_t recNo) const;
  // Takes the remembered place from the path; `step` continues a walk.
  void NoteEntry(bool forward, bool step);
  // One step in the walking direction (under the caller's hold); answers whether it moved.
  bool Step(bool forward);
  // A walk from one end of the tag counts its entries; at the other end the count must
  // be the table's record count (normal tags, no range, a tree that did not change).
  void StartWalk(bool forward);
  void CountWalk(bool forward, bool moved);
  std::string Pad(const std::string& key) const;
  bool SameKey(const uint8_t* a, const std::string& b) const;

  TDbfFile& table_;
  TMaintainedIndex& index_;
  TIndexFile& file_;
  std::string tagName_;
  TPlace place_ = TPlace::BeforeFirst;
  std::string key_;               // key of the remembered entry
  int32_t recNo_ = -1;            // its record number
  // Record numbers, sorted, without an allocation per step where a walk adds them.
  class TRecordSet {
   public:
    bool Contains(int32_t recNo) const;
    void Insert(int32_t recNo);
    void Erase(int32_t recNo);
    void Clear() { records_.clear(); }

   private:
    std::deque<int32_t> records_;
  };

  TRecordSet known_;              // records of equal keys known to lie before (or after) it
  bool knownBefore_ = true;       // known_ holds the ones before it (else the ones after)
  uint64_t runEpoch_ = 0;         // the file's SharedEpoch when known_ began
  uint64_t runChange_ = 0;        // the index change count then
  uint64_t seenChange_ = ~uint64_t{0};  // index change count the path was valid for
  uint64_t seenEpoch_ = ~uint64_t{0};   // the file's SharedEpoch when the entry was taken
  bool rangeActive_ = false;
  std::string low_, high_;        // range keys (key-length bytes)
  bool walk_ = false;             // walking from one end since StartWalk
  bool walkForward_ = true;
  int64_t walkEntries_ = 0;  // entries passed since
  uint64_t walkEpoch_ = 0;   // the file's SharedEpoch at the start
  uint64_t walkChange_ = 0;  // the index change count then
  const TTagInfo* tagSeen_ = nullptr;  // the file's current tag when the entry was taken
  // Records read for the steps: batchCount_ records from batchFirst_ on, of
  // batchSize_ bytes each, read in the file's SharedEpoch batchEpoch_ while the table
  // had seen batchWrites_ writes of this handle. batchKept_: they may serve later
  // steps while that proof holds (else only the step that read them).
  std::vector<uint8_t> batch_;
  int32_t batchFirst_ = 0;
  int32_t batchCount_ = 0;
  int32_t batchSize_ = 0;
  uint64_t batchEpoch_ = 0;
  uint64_t batchWrites_ = 0;
  bool batchKept_ = false;
  int32_t recordOf_ = -1;         // the record the last step took with its entry (-1: none)
  uint64_t recordReads_ = 0;      // the table's PageReadCount then
  uint64_t recordWrites_ = 0;     // the table's WriteCount then
  uint64_t recordHolds_ = 0;      // the index file's HoldCount then
  uint64_t recordPageReads_ = 0;  // its PageReadCount then
};

}  // namespace dbf
