// TMaintainedIndex: one index file of an open table, kept in step with the
// table's records. It is the index layer's side of the table seam
// (engine/file/table_index.h): TDbfFile calls it once per record change, and it
// adds, removes and replaces the record's key in every tag in scope.
//
// Rules per tag kind: a normal tag holds every record's key (equal keys in
// append order); a unique tag one record per key (a duplicate is silently not
// indexed, and takes over when the indexed record lets the key go); a distinct tag refuses a duplicate (key violation) and
// holds no key of a deleted record.
//
// Shared use: every record change runs under one lock of the whole index file;
// the tree is re-read after the lock is taken and every changed page is written
// before it is released, so handles and processes never see half a change.
//
// Crashes: every change is made under the change mark in the file header
// (index_tag.h); a mark that outlives its maker makes the next holder of the lock
// (or the next writable open) rebuild the index from the table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/table_index.h"
#include "engine/index/index_file.h"
#include "engine/index/index_rebuild.h"

namespace dbf {

class TDbfFile;

// Why a read-only handle refuses the orders of an index file that carries the change
// mark (the reason of STRING_INDEX_CORRUPT): a change of it was cut short, and only a
// handle that may write can rebuild it.
inline constexpr const char* STRING_INDEX_CHANGE_INTERRUPTED =
    "a change to it was interrupted, and it is rebuilt only when the table is opened for writing";
// %s the index file: the rebuild that a left change mark asks for found no room. The
// table is whole and the index is rebuilt from it once there is room again.
inline constexpr const char* STRING_INDEX_REBUILD_DISK_FULL =
    "The disk is full, so the index file \"%s\" cannot be rebuilt; nothing has been lost. Free some space "
    "and open the table again.";

// %s the index file: a rebuild asked for by the user found no room. The old trees are
// kept until new ones are written, and no change mark is left: the index is as it was.
inline constexpr const char* STRING_INDEX_NOT_REBUILT_DISK_FULL =
    "The disk is full, so the index file \"%s\" was not rebuilt; it is as it was, and nothing has been lost.";

// The index file mode that goes with a table opened in `tableMode`; `create`
// asks for the matching creating mode.
TPagedFileMode IndexModeForTable(TPagedFileMode tableMode, bool create);

// The change mark (index_tag.h) is on the disk of the open index file: read under a
// read hold in shared use, so that it was left by a change that never ended (a program
// killed, a disk that filled up), not one that runs now. Its trees may be half-made.
bool ChangeMarkOnDisk(TIndexFile& file);

class TMaintainedIndex : public TTableIndex {
 public:
  // An index file `fileName` of `table` (not opened yet).
  TMaintainedIndex(TDbfFile& table, const std::string& fileName);
  ~TMaintainedIndex() override;
  TMaintainedIndex(const TMaintainedIndex&) = delete;
  TMaintainedIndex& operator=(const TMaintainedIndex&) = delete;

  // Sets the open mode (see IndexModeForTable) and whether a missing file is created;
  // only while closed. Settings of the table (language, code page) are taken on open.
  void Configure(TPagedFileMode mode, bool createIfMissing);
  TIndexFile& File() { return *file_; }
  const TIndexFile& File() const { return *file_; }
  TDbfFile& Table() { return table_; }
  // Counts every change of the trees made through this object (cursors compare it
  // to know whether their range limits and position are still valid).
  uint64_t ChangeCount() const { return changeCount_; }
  void NoteChange() { ++changeCount_; }

  // --- the table seam ---
  void OpenIndex() override;
  void CloseIndex() override;
  std::string IndexFileName() const override;
  bool FileIdentity(TFileStatus& identity) const override;
  // MDX: the tag names; NDX: the file's path (a single-index file is named by it).
  std::vector<std::string> TagNames() const override;
  TIndexUpdateResult InsertRecordKeys(int32_t recNo, const uint8_t* record) override;
  void RemoveRecordKeys(int32_t recNo, const uint8_t* record) override;
  TIndexUpdateResult UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord,
                                      const uint8_t* newRecord) override;
  std::string KeyViolationMessage() const override { return violation_; }
  // Refills every tag from the records.
  void RebuildFromTable() override { RebuildTags(std::string()); }
  void ReopenIndexExclusive() override;
  void RestoreIndexSharedMode() override;
  bool KeptCurrent() const override;
  void RequireKeptCurrent() const override;
  void BeginChange() override;
  void EndChange() override;
  bool ChangeRunning() const override { return changeDepth_ > 0; }

  // Refills the tag `tagName` (empty: every tag) from every stored record, deleted
  // ones included: the new trees are written into new pages and the tag headers
  // switched to them only then, under the change mark. A key held twice in a
  // distinct tag raises the key violation, and so does any other failure before
  // the switch, with the file left as it was. A slot of the table that no record
  // was ever written to becomes a deleted blank record on the way. Within a change of
  // the table (an emptying) a failure leaves the change mark: the table may have
  // changed already, and the old trees with it.
  void RebuildTags(const std::string& tagName);

  // For a handle that cannot write (read-only): the index carried the change mark
  // when it was opened, and its trees may be half-made. Such a handle cannot rebuild
  // them, so it gives no order of the index: this raises the damaged-index error
  // (STRING_INDEX_CORRUPT with STRING_INDEX_CHANGE_INTERRUPTED) while the mark stays on
  // disk, and lets the orders be used once a handle that may write has rebuilt it.
  void RequireTrueTrees();
  // A read hold found the change mark of a change that never ended
  // (TIndexFile::ChangeMarkUnderHold) and has been let go: a handle that may write
  // rebuilds the index from the table as an open would; one that cannot raises the
  // damaged-index error, as RequireTrueTrees does, until one that may write has rebuilt it.
  void SettleMarkOfEndedChange();

 private:
  using TKeyCopy = std::array<uint8_t, kMaxKeyLength + 1>;
  // One entry made (Inserted) or removed in one tag's tree.
  struct TKeyChange {
    int Tag;
    bool Inserted;
    int32_t Record;
    TKeyCopy Key;
  };

  // One record operation over the tags in scope; 'a' add, 'r' remove, 'u' replace.
  // Any failure takes back every entry the operation made or removed.
  TIndexUpdateResult RunOperation(char kind, int32_t recNo, const uint8_t* oldRecord,
                                  const uint8_t* newRecord);
  std::vector<int> TagsInScope() const;
  // The record's key into / out of the current tag.
  bool AddRecordKey(int32_t recNo, const uint8_t* record);
  void RemoveRecordKey(int32_t recNo, const uint8_t* record);
  bool ReplaceTagKey(int32_t recNo, const uint8_t* oldRecord, const uint8_t* newRecord);
  // One entry of the current tag made / removed, noted in the operation's undo log;
  // false: a distinct key refused / no entry of that record.
  bool InsertKey(int32_t recNo, const uint8_t* key);
  bool RemoveKey(int32_t recNo, const uint8_t* key);
  void UndoChanges(const std::vector<TKeyChange>& log);
  // After record recNo's entry left a unique tag: indexes the next record with that key.
  void IndexSubstitute(int32_t recNo, const uint8_t* key);
  // A distinct tag holds no key of a deleted record.
  bool TagHoldsRecord(const uint8_t* record) const;
  void TakeViolation();
  void RequireMaintainable() const;
  // Kept open, though its handler chose not to open it, by a handle that shares the
  // table for writing (OpenTable): no change of the table can keep it current.
  bool KeptUnopened() const;

  // --- the change mark (index_tag.h) ---
  // Changes of this file carry the mark: open, writable, tags kept current, on disk.
  bool Markable() const;
  // Reads the change count and the mark (under the caller's lock); answers whether the mark is set.
  bool MarkOnDisk();
  // Writes the mark set or cleared with the change count, in one write (see there).
  void WriteMark(bool set);
  static constexpr int kMarkedBytes = 12;  // the change count and the mark
  // An exclusive user's mark goes when no change is running and all is written.
  void ClearSessionMark();
  // After an open (or a switch of mode): a mark left on disk makes a handle that may
  // write rebuild the index at once, and one that cannot refuse its orders. True when a
  // mark was found and settled.
  bool SettleLeftMark();
  // Rebuilds every tag from the table under the mark (a mark left by a program that
  // ended, or a change of this handle that could not be completed).
  void RebuildFromRecords();
  // The entries of `tags` from every record, sorted and checked (distinct keys);
  // writes nothing but deleted blank records into holes.
  std::vector<TTreeEntries> CollectFromTable(const std::vector<int>& tags);
  // Slot recNo reads as a hole: makes it a deleted blank record under its lock and
  // leaves that in `record`; false when the slot is held (a record on its way).
  bool MendHole(int32_t recNo, uint8_t* record);
  // New trees for `tags` in new pages, then the tag headers switched to them.
  void WriteTrees(const std::vector<int>& tags, const std::vector<TTreeEntries>& entries);
  // Every tag header of `tags` to its root in `roots`; the file's next free page `nextFree`.
  void SwitchRoots(const std::vector<int>& tags, const std::vector<int32_t>& roots,
                   const std::vector<int32_t>& pagesTaken, int32_t nextFree);
  // Shared use, every tag rebuilt (the new trees from page `builtAt` on): where they
  // fit behind the tag headers, the trees are built there again and the file is cut
  // behind them, so that the old trees' pages do not stay behind.
  void MoveTreesDown(const std::vector<int>& tags, const std::vector<TTreeEntries>& entries, int32_t builtAt);

  TDbfFile& table_;
  std::unique_ptr<TIndexFile> file_;
  std::string violation_;      // text of the last refused change
  uint64_t changeCount_ = 0;   // ChangeCount
  std::vector<TKeyChange>* undoLog_ = nullptr;  // the running operation's, if any
  int changeDepth_ = 0;          // BeginChange calls not yet ended
  bool lockedForChange_ = false; // the whole-file lock was taken by BeginChange
  bool sessionMarked_ = false;   // exclusive use: the mark is on disk until the close
  bool damaged_ = false;         // a change could not be completed: rebuild before the next
  bool compactWanted_ = false;   // exclusive use: write the file again without old trees
  bool markedForReader_ = false;  // cannot write, and the mark was on disk (RequireTrueTrees)
  bool identityKnown_ = false;    // FileIdentity
  TFileStatus identity_;
  // Takes the open file's identity (it changes only with a new open of the file).
  void NoteIdentity();
  uint64_t changeCountOnDisk_ = 0;    // the file's change count as last read or written
  uint64_t writesAtCountRead_ = 0;    // the file's WriteCount then
  uint64_t markWritesSinceRead_ = 0;  // mark writes since then
  uint64_t tableWritesAtMark_ = 0;    // the table's WriteCount when the mark was last set
};

// A read hold of the whole index file for reading its trees (shared use): writers of
// other handles wait, readers read alongside. Under the hold a set change mark can only
// be that of a change that never ended: the hold lets go, has the index settle it
// (TMaintainedIndex::SettleMarkOfEndedChange: rebuilt, or the damaged-index error) and
// holds again, so that nothing read under it comes from half-made trees. Nothing when
// the handle holds the file already or does not share it.
class TIndexReadHold {
 public:
  explicit TIndexReadHold(TMaintainedIndex& index);
  ~TIndexReadHold();
  TIndexReadHold(const TIndexReadHold&) = delete;
  TIndexReadHold& operator=(const TIndexReadHold&) = delete;

 private:
  TIndexFile& file_;
  bool locked_ = false;
};

}  // namespace dbf
