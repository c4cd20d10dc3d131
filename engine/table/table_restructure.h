// Rewriting a table: packing (deleted records removed) and/or restructuring (a new
// field list), with memo values and indexes carried over.
//
// The new table, memo and index files are written under free numbered names
// first. The swap is then made atomic by a journal beside the table,
// "<table file>.rwj", one line per file:
//   R <new file> TAB <final name> TAB <backup name or empty>
//   D <file to delete>
// written to "<table file>.rwj.tmp", flushed, and renamed into place (the commit
// point). Each R line moves an existing final file to its backup name (a
// restructure keeps the old table and memo) and the new file onto the final
// name; a line whose new file is gone is done. FinishTableRewrite replays a
// committed journal (after a crash) and drops an uncommitted one, so a table is
// always seen either with its old or with its new file set. Index files are
// paired by name: each new index file replaces the old file of the same name.
#pragma once

#include <string>
#include <vector>

#include "engine/file/table_index.h"

namespace dbf {

class TDbfFile;
class TDbfFieldDefs;

// Rewrites the open table (exclusive use required: "Exclusive access is required
// for this operation."). newDefs: the new fields (each SourceFieldNo names the old
// field that fills it, -1 none), or null to keep the fields; pack: leave deleted
// records out. Numeric fields whose width or decimals change are decoded and
// encoded again (a value that does not fit raises and nothing changes); memo values
// are copied whole into a new memo file, and a table whose memo file is missing is
// refused. The table is reopened on the new files.
void RebuildTableFile(TDbfFile& table, const TDbfFieldDefs* newDefs, bool pack);

// FinishTableRewrite (engine/file/table_index.h) completes a committed rewrite, or
// drops an uncommitted one, when the table is opened next; nothing without a journal.
// SettleTableRewrite, once the table is open, removes what an uncommitted one left.

// The temporary files of a rewrite of one table (pack, restructure, an index file
// rewritten), listed in "<table file>.rwp" before each is made, so that the next
// open of the table removes them when a crash ended the rewrite before its commit.
class TRewriteTemporaries {
 public:
  explicit TRewriteTemporaries(std::string tableFileName);
  // Removes the listed files that are left, unless kept, and the list.
  ~TRewriteTemporaries();
  TRewriteTemporaries(const TRewriteTemporaries&) = delete;
  TRewriteTemporaries& operator=(const TRewriteTemporaries&) = delete;
  void Add(const std::string& fileName);
  // The files were committed (renamed into place or handed to a journal): only the list goes.
  void Keep() { kept_ = true; }

 private:
  std::string list_;
  std::vector<std::string> names_;
  bool kept_ = false;
};

}  // namespace dbf
