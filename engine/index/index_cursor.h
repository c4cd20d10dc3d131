// TIndexCursor: walks one tag of an open index file in key order, within the
// tag's key range, for the table dataset (engine/index/index_seam.h); and the
// index file operations behind it: key search by search kind, key ranges.
//
// Position: the tag's path (index_page.h) plus what the cursor remembers of it:
// before the first entry, after the last, or on the entry (key, record number).
// Whenever the tree may have changed under the path (shared use: every
// movement; this handle's own record changes: the index's change count), the
// cursor re-establishes its range and finds its entry again by key and record
// number. An entry that is gone is replaced by its neighbour in the walking
// direction; equal keys already passed in this direction are not visited again.
//
// Damage the cursor sees on the way is the corrupt-index error, so that every walk
// ends: an entry of a record the table does not hold, an entry met twice in one
// walk, an entry of an unchanged tree that its own key cannot find, and a walk of a
// normal tag from end to end whose entries do not count the table's records.
#pragma once

#include <cstdint>
#include <set>
#include <string>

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
  // 0 before the first entry, 0x7FFFFFFF after the last, else an estimate by weights.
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
  // Shared use: steps without a descent from the root when the index file provably
  // did not change since the remembered entry was taken from the path's leaf, that
  // entry still stands in its slot of the leaf read again under the caller's lock,
  // and the step stays in that leaf. Answers whether it stepped.
  bool StepWithinLeaf(bool forward);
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
  std::set<int32_t> known_;       // records of equal keys known to lie before (or after) it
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
};

}  // namespace dbf
