// The seam between a table file and the index files that follow it. The index
// layer implements TTableIndex; TDbfFile keeps every open index in step through
// it when records are appended, rewritten, deleted and recalled. The table layer
// above both opens the production index for TDbfFile (engine/table: OpenTable).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/paged_file.h"

namespace dbf {

class TDbfFile;

// Outcome of one key change in one index file.
enum class TIndexUpdateResult {
  Ok,            // done
  KeyViolation,  // a unique or distinct index already holds the key; nothing changed
  WriteError     // a page write failed
};

class TTableIndex {
 public:
  virtual ~TTableIndex() = default;

  // Opens the index file (nothing when open) / closes it (nothing when closed).
  virtual void OpenIndex() = 0;
  virtual void CloseIndex() = 0;
  // The index file's name and the names of its tags (a single-index file: one).
  virtual std::string IndexFileName() const = 0;
  // Which file the open index is, the same under every name of it (a link, another
  // folder): its device and inode. False when not known. A change takes the locks of
  // several index files in this order, so that no two handles take them in two orders.
  virtual bool FileIdentity(TFileStatus& identity) const {
    (void)identity;
    return false;
  }
  virtual std::vector<std::string> TagNames() const = 0;

  // A new record: insert its keys into every tag. Every change runs whole or not at
  // all: a refusal or any error takes back what it did before it reports.
  virtual TIndexUpdateResult InsertRecordKeys(int32_t recNo, const uint8_t* record) = 0;
  // Undo of InsertRecordKeys for a record that was not stored.
  virtual void RemoveRecordKeys(int32_t recNo, const uint8_t* record) = 0;
  // A rewritten record: replace its keys from the old to the new contents (the
  // deleted flag included: a distinct index holds no deleted record).
  virtual TIndexUpdateResult UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord,
                                              const uint8_t* newRecord) = 0;
  // The full key-violation text of the last refused change (tag, record, key).
  virtual std::string KeyViolationMessage() const = 0;
  // Rebuilds every tag from the table (used after the table was emptied): whole
  // or not at all, the old trees kept until the new ones are written.
  virtual void RebuildFromTable() = 0;
  // One change of the table (a record appended or rewritten, the table emptied)
  // runs between BeginChange and EndChange, which nest: meanwhile the index file is
  // locked (shared use) and marked as changing on disk, so that a program that ends
  // half-way leaves a mark that makes the next holder rebuild the index from the
  // table. BeginChange does that rebuild first when it finds such a mark.
  virtual void BeginChange() {}
  virtual void EndChange() {}
  // False when no change of the table can keep this index current (its file lost its
  // tags, a collation it cannot follow): the table is read-only while it is open.
  virtual bool KeptCurrent() const { return true; }
  // Raises why the index cannot be kept current (nothing when it can).
  virtual void RequireKeptCurrent() const {}
  // A change runs (between BeginChange and EndChange).
  virtual bool ChangeRunning() const { return false; }
  // The table switches to exclusive use and back.
  virtual void ReopenIndexExclusive() = 0;
  virtual void RestoreIndexSharedMode() = 0;
};

// The production index of a table opens through the table layer (engine/table), which
// hands its opener to TDbfFile::OpenTableFile: programs open tables through that layer
// (OpenTable), so one that does not link it fails to link. A table whose production
// index exists is refused without an opener (STRING_INDEX_FILES_NOT_KEPT), so that it
// is never opened, and so never written, without its index kept in step.

// Opens the production index (.mdx) `fileName` of a table in the index mode that
// goes with the table's open mode; answers none when the file cannot be used.
using TProductionIndexOpener = std::unique_ptr<TTableIndex> (*)(TDbfFile& table, const std::string& fileName,
                                                                TPagedFileMode tableMode, int32_t codePage);

// %s the production index: the program links no table layer to keep it in step.
inline constexpr const char* STRING_INDEX_FILES_NOT_KEPT =
    "Index file \"%s\" cannot be kept current by this program; its table is not opened.";

}  // namespace dbf
