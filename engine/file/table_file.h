// TDbfFile: a dBase table file (.dbf) with its memo file and index files.
//
// File layout:
//   fixed header       32 bytes (68 at level 7)
//   field descriptors  32 bytes each (48 at level 7)
//   0x0D               terminator
//   [level 7]          optional standard property block (read, never written)
//   [FoxPro]           263 further bytes counted in the header length
//   records            record length bytes each, from byte `header length`
//   0x1A               end-of-file byte after the last record
//
// Fixed header (little-endian):
//   0   1  version byte: 0x03 level 3/4, 0x83 level 3 with memo, 0x8B level 4 with
//          memo, 0x04/0x8C level 7, 0x02/0x30/0x31/0xF5 FoxPro
//   1   3  last update: year - 1900, month, day
//   4   4  record count
//   8   2  header length (bytes before the first record)
//   10  2  record length (deleted flag included)
//   12  16 reserved
//   28  1  production index (.mdx) flag
//   29  1  language id (levels 3-5, FoxPro)
//   30  2  reserved
//   32  32 level 7: language-driver name, NUL-terminated
//   64  4  level 7: reserved
// Short descriptor (32 bytes): 0 name[11], 11 type, 12 FoxPro field offset (4),
//   16 length, 17 decimals (FoxPro C: high byte of the length), 18 FoxPro flags
//   (0x02 nullable).
// Long descriptor (48 bytes, level 7): 0 name[32], 32 type, 33 length,
//   34 decimals, 42 next autoincrement value (4).
// Property block (level 7, right after the terminator, P): 0 entry count (2),
//   2 position of the first entry (2); entries of 15 bytes: 2 field number (2),
//   4 property (1 required, 2 min, 3 max, 4 default), 11 value position (2,
//   from P), 13 value length (2).
// _DBASELOCK field: 0 change counter (LE16), 2 hour, minute, second,
//   year - 1900, month, day, 8 owner name (blank padded).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/field_def.h"
#include "engine/file/locale_error.h"
#include "engine/file/memo_file.h"
#include "engine/file/paged_file.h"
#include "engine/file/table_index.h"

namespace dbf {

// Raised when a record is to be edited or posted that no longer exists (the
// table was emptied meanwhile); %d the record number.
inline constexpr const char* STRING_RECORD_GONE = "Record %d no longer exists.";

// Raised when several files of a table's folder could be one of its companion files
// (memo, production index): their names differ only in case. %s the names, %s the table.
inline constexpr const char* STRING_COMPANION_AMBIGUOUS =
    "The files %s could each be a file of table \"%s\": their names differ only in case.";

// The name a companion file of `tableName` has with extension `ext` (in lower case:
// ".dbt", ".fpt", ".mdx"): the table's stem, the extension in the case of the table's
// own (CUST.DBF, CUST.DBT).
std::string CompanionFileName(const std::string& tableName, const std::string& ext);
// The companion file of `tableName` with extension `ext` that exists in the table's
// folder: that name when it exists, else the one file whose name differs from it only in
// case (CUST.DBF beside cust.mdx); "" when there is none. Several such files raise
// EDbfError (STRING_COMPANION_AMBIGUOUS) naming them. Looks through the folder: once per open.
std::string FindCompanionFile(const std::string& tableName, const std::string& ext);

class TDbfFile;
// Called for a record write that breaks the premise of TDbfFile::StorePage (the tests
// install one that fails the test); none by default.
using TRecordWriteCheck = void (*)(const TDbfFile& table, int32_t recNo);
void SetRecordWriteCheck(TRecordWriteCheck check);

class TDbfFile : public TPagedFile {
 public:
  TDbfFile();
  ~TDbfFile() override;

  // --- Opening, creating, closing ---

  // Opens an existing table: reads and checks the header, the descriptors, the
  // records' area, the memo file and the production index, and only then, for an
  // accepted table in a writable mode, makes the repairs (RepairOnOpen); a refused
  // table is left as it was, and no open shortens a file. In a create mode only opens
  // the file; the caller then calls WriteNewTableLayout. Raises EDbfError "Invalid DBF
  // file." (or the field-count text) for a header that cannot be accepted, and the
  // memo and index files' own errors. The production index (.mdx) opens through
  // `openProductionIndex`, which the table layer hands in (engine/table: OpenTable, the
  // one way programs open tables); none: a table whose .mdx exists is refused
  // (STRING_INDEX_FILES_NOT_KEPT), never opened, and so never written, without it.
  void OpenTableFile(TProductionIndexOpener openProductionIndex);
  // Writes the header block of a new, empty table of FileVersion from the
  // definitions, and creates its memo file when a blob field exists.
  void WriteNewTableLayout(const TDbfFieldDefs& fieldDefs, int32_t memoBlockSize);
  // Closes indexes, memo file and table.
  void CloseTableFile();
  // Stamps today's date and writes the header (at once in a shared mode). The
  // end-of-file byte is written only by appends, creation and emptying, so
  // that it never lands on a record another process is appending.
  void StoreHeader() override;
  // True in the modes that may change the file (MayWrite: not pfReadOnly or pfNone, nor
  // a read-only handle switched to exclusive use).
  bool IsWritable() const;
  // May this handle change the table's files? Not when it cannot write (IsWritable), nor
  // while an open index file cannot be kept current (TTableIndex::KeptCurrent: its file
  // lost its tags or is cut short, a collation it cannot follow). The one question every
  // change asks before its first write: records, emptying, packing and restructuring,
  // index creation and removal, the repairs of a writable open.
  bool MayChangeFiles() const;
  // Raises why this handle may not change the table's files: the first index that cannot
  // be kept current names itself and why; a read-only handle STRING_FILE_READ_ONLY.
  // Nothing when it may.
  void RequireChangesAllowed() const;

  // --- Header facts ---

  TXBaseVersion FileVersion() const { return version_; }
  // The level of a table to be created (before WriteNewTableLayout).
  void SetFileVersion(TXBaseVersion version);
  uint8_t HeaderLanguageByte() const;
  std::string HeaderLanguageName() const;
  std::string MemoFileExtension() const { return version_ == xFoxPro ? ".fpt" : ".dbt"; }
  bool HasBlobField() const;
  // Record count as the header states it (the engine counts from the file size).
  int32_t HeaderRecordCount() const;

  uint8_t StoredLanguageId() const { return storedLanguageId_; }
  // The language id of a table to be created (0: the engine-wide default).
  void SetStoredLanguageId(uint8_t id) { storedLanguageId_ = id; }
  // A new layout written for a level-IV table whose memo file is a dBase III one
  // (version byte 0x83 with a language id): the version byte stays 0x83 and the new
  // memo file is a dBase III one, as other programs know the table.
  void SetDbaseIIIMemo(bool value) { dbase3Memo_ = value; }
  // A rewrite's temporary table: the table, memo and index files it creates are made
  // new by it (CreatesNewFile), never taken over from an entry already there.
  bool MakesNewFiles() const { return makesNewFiles_; }
  void SetMakesNewFiles(bool value) {
    makesNewFiles_ = value;
    SetCreatesNewFile(value);
  }
  int32_t StoredCodePage() const { return storedCodePage_; }
  int32_t ActiveCodePage() const { return activeCodePage_; }
  // The code page text is read and written in (a dataset may force another one).
  void SetActiveCodePage(int32_t codePage) { activeCodePage_ = codePage; }

  // --- Fields ---

  TDbfFieldDefs& TableFields() { return tableFields_; }
  const TDbfFieldDefs& TableFields() const { return tableFields_; }
  TDbfFieldDef* LockInfoField() const { return lockInfoField_; }
  int32_t LockOwnerLength() const { return lockOwnerLength_; }
  TDbfFieldDef* NullFlagsField() const { return nullFlagsField_; }
  bool HasAutoIncField() const { return hasAutoIncField_; }
  bool StoreDateTimeAsText() const { return storeDateTimeAsText_; }
  void SetStoreDateTimeAsText(bool value) { storeDateTimeAsText_ = value; }
  TDateTimeHandling DateTimeHandling() const { return dateTimeHandling_; }
  void SetDateTimeHandling(TDateTimeHandling value) { dateTimeHandling_ = value; }

  // --- Field values (forms in field_def.h) ---

  bool DecodeFieldValue(const TDbfFieldDef& def, TFieldType requested, const uint8_t* record,
                        void* dest, bool nativeFormat) const;
  bool ReadFieldValue(int fieldNo, TFieldType requested, const uint8_t* record, void* dest,
                      bool nativeFormat) const;
  void EncodeFieldValue(int fieldNo, TFieldType requested, uint8_t* record, const void* value,
                        bool nativeFormat) const;
  // Copies the blank-record template (record length bytes) into record.
  void CopyBlankRecord(uint8_t* record);

  // --- Records (numbered from 1) ---

  // Reads record n into the buffer; answers the bytes read (0 past the end).
  int32_t ReadRecord(int32_t n, uint8_t* record) { return FetchPage(n, record); }
  // Writes record n. The premise of every record write in shared use: it runs inside a
  // change of every index file the handle keeps (TTableIndex::BeginChange), which writes
  // the index's change mark before the record and clears it after. A walker of the
  // production index trusts the index file's status for the records it read ahead
  // (TIndexCursor), so a write outside a change of it would be read stale: such a
  // write is reported to the record write check (SetRecordWriteCheck).
  bool StorePage(int32_t n, const uint8_t* buffer) override;
  // Appends the record under a record lock, keeping the indexes and the header
  // count in step; answers the new record number. Raises the index's key
  // violation or EDbfWriteError, leaving nothing behind.
  int32_t StoreNewRecord(uint8_t* record);
  // Locks record n without waiting ("Record locked." when taken), reads it into
  // the buffer and keeps a copy; publishes the lock information when the table
  // has a _DBASELOCK field.
  void LockRecordForEdit(int32_t n, uint8_t* record);
  // Updates the indexes from the kept copy, writes record n and releases its lock.
  // On failure the record stays locked and the indexes as they were.
  void WriteRecordAndUnlock(int32_t n, uint8_t* record);
  // Recalls record n, locked for editing, at once: the deleted flag of the buffer
  // is cleared and the keys and the record are written, still locked; the kept copy
  // becomes the recalled record. A key violation leaves the record deleted.
  // (Deleting needs no call of its own: the flag travels with WriteRecordAndUnlock.)
  void MarkRecordRecalled(int32_t n, uint8_t* record);
  // Fills the level-7 autoincrement fields of a new record.
  void AssignAutoIncValues(uint8_t* record);
  // Writes the lock information into the buffer's _DBASELOCK field.
  void WriteLockInfo(uint8_t* record);
  // Removes every record; refused ("Record locked.") while anyone holds a record.
  void TruncateRecords();
  // The header's count becomes the number of records the file holds, when it differs
  // (an append killed between its record and its count): other programs read that many.
  // Under the header lock; nothing for a handle that cannot write. REQUIRES: no append of
  // the table runs meanwhile (the caller holds its index files for a change, or the
  // table alone), as after an index rebuilt from the records.
  void SettleHeaderCount();
  // The record as it was when LockRecordForEdit took it.
  const std::vector<uint8_t>& OldRecordCopy() const { return oldRecord_; }
  void ApplyRecordSize(int32_t size) override;

  // --- Companion files ---

  TMemoFile* MemoFile() const { return memoFile_.get(); }
  // The memo file's name: the open memo file's, else the one a new memo file gets.
  std::string MemoFileName() const;
  // The first memo block that blob field `def` of `record` points to; 0 for an
  // empty value and for a null one (its null bit set). A pointer that cannot be one
  // (not a number, beyond the format's range, into the memo file's header, beyond its
  // end) raises the damaged-memo error naming the memo file: reading it would show
  // another value, writing from it would overwrite others.
  int32_t MemoBlockOf(const TDbfFieldDef& def, const uint8_t* record) const;
  TTableIndex* ProductionIndex() const { return productionIndex_; }
  // The header names a production index (.mdx) that every open of the table takes
  // where the file exists: no handle reads or writes the table without it.
  bool ProductionIndexFlagged() const;
  const std::vector<std::unique_ptr<TTableIndex>>& OpenIndexFiles() const { return indexFiles_; }
  // Adds an index file to keep in step (owned); its tags become known by name.
  TTableIndex* AddIndexFile(std::unique_ptr<TTableIndex> index);
  // Closes and removes an index file added before.
  void RemoveIndexFile(TTableIndex* index);
  // Tag name (upper case) to index file.
  TTableIndex* IndexOfTag(const std::string& tagName) const;
  const std::map<std::string, TTableIndex*>& IndexNameList() const { return indexNames_; }
  // Rebuilds the name list after an index file gained or lost tags.
  void RefreshIndexNames() { RecomputeIndexNames(); }
  // Marks an index file added before as the production index (a new .mdx).
  void AdoptProductionIndex(TTableIndex* index) { productionIndex_ = index; }
  // Called when the production index is missing; clear the flag to keep the link.
  std::function<void(bool& dropLink)> OnIndexMissing;
  // Handed to every index file of the table when it opens (collation misfits).
  TDbfLocaleErrorEvent OnLocaleError;

  void ReopenExclusive() override;
  void RestoreSharedMode() override;

 private:
  void ReadFieldDescriptors();
  // Raise "Invalid DBF file." for a version byte whose memo mark the fields contradict,
  // and for bytes beyond the header's record count that do not start like records.
  void CheckMemoMark();
  void CheckRecordsBeyondCount();
  // The repairs of an accepted table opened for writing: the record count from the file
  // size, the end mark after the last record, the production index flag of a missing
  // .mdx, the memo file's own (TMemoFile::RepairOnOpen); the header stored with its date.
  void RepairOnOpen();
  void ReadPropertyBlock(int64_t position);
  void OpenMemoFileOf(bool creating, int32_t blockSize);
  void OpenProductionIndex();
  void DetermineCodePage();
  void BuildBlankTemplate();
  TFieldCodecContext CodecContext() const;
  void RecomputeIndexNames();
  // Runs `change` on a header freshly re-read from disk under the header lock,
  // then stores it when `change` answers true; in an exclusive mode without
  // lock or re-read.
  void UpdateHeaderLocked(const std::function<bool()>& change);
  // Writes 0x1A after record n when nobody is appending behind it.
  void WriteEndOfFileAfter(int32_t n);
  // Takes the keys of a record that was not stored back out of the first `count`
  // index files / puts the old keys back into them.
  void RollBackInsert(size_t count, int32_t n, const uint8_t* record);
  void RollBackUpdate(size_t count, int32_t n, const uint8_t* from, const uint8_t* to);
  // Keys and record n written, the record lock kept.
  void WriteLockedRecord(int32_t n, uint8_t* record);
  // A new last record n: written with the end-of-file byte after it in one write.
  bool WriteAppendedRecord(int32_t n, const uint8_t* record);
  // A record cut short at the end of the file (a write that failed half-way, disk
  // full) never reached its caller: it is cut off and the end-of-file byte written.
  void MendTrailingRecord();
  // The autoincrement values of a new record from the header buffer (advanced
  // there); RecallAutoIncValues takes the field definitions back to the header's.
  bool AssignAutoIncInHeader(uint8_t* record);
  void RecallAutoIncValues();
  // Takes the header's autoincrement values past those of records it has not counted (an
  // append ended before its header write); true when one moved. REQUIRES: the header lock.
  bool CatchUpAutoIncValues();
  void SetHeaderRecordCount(int32_t count);
  // Reports a record write of a shared handle outside a change of its production index.
  void CheckRecordWriteInChange(int32_t n) const;

  TXBaseVersion version_ = xBaseIV;                 // FileVersion
  TDbfFieldDefs tableFields_;                        // TableFields, rebuilt on every open
  uint8_t storedLanguageId_ = 0;                     // Language id byte (0 = none)
  int32_t storedCodePage_ = 0;                       // From the language id or driver name
  int32_t activeCodePage_ = 0;                       // StoredCodePage, or the default
  std::unique_ptr<TMemoFile> memoFile_;              // MemoFile
  TTableIndex* productionIndex_ = nullptr;           // Also in indexFiles_
  TProductionIndexOpener productionIndexOpener_ = nullptr;  // OpenTableFile's
  std::vector<std::unique_ptr<TTableIndex>> indexFiles_;  // OpenIndexFiles
  std::map<std::string, TTableIndex*> indexNames_;   // IndexNameList
  TDbfFieldDef* lockInfoField_ = nullptr;            // _DBASELOCK
  int32_t lockOwnerLength_ = 0;
  TDbfFieldDef* nullFlagsField_ = nullptr;           // _NULLFLAGS
  bool hasAutoIncField_ = false;
  bool storeDateTimeAsText_ = false;
  bool dbase3Memo_ = false;                          // SetDbaseIIIMemo
  bool makesNewFiles_ = false;                       // SetMakesNewFiles
  TDateTimeHandling dateTimeHandling_ = dtDateTime;
  std::vector<uint8_t> oldRecord_;                   // OldRecordCopy
  std::vector<uint8_t> blankRecord_;                 // Blank-record template (empty: not built)
  std::vector<uint8_t> appendBuffer_;                // A new record and the end-of-file byte
  int64_t cleanEndSize_ = -1;  // used alone: the file size at which it ends in our end-of-file byte
};

}  // namespace dbf
