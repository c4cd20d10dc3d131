// The file swap that ends a rewrite of a table (packing, restructuring), made atomic by
// a journal, and the list of a rewrite's temporary files. Both live with the table file,
// below the index files: opening a table finishes or drops an interrupted rewrite first,
// whatever else the program links.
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
// committed journal (after a crash), and SettleTableRewrite drops an uncommitted one once
// the table is held (a rewrite still writing it holds the table alone), so a table is
// always seen either with its old or with its new file set.
//
// The journal and the list of temporaries hold bare names, resolved in the table's
// folder, so a share mounted elsewhere finds the same files. Whoever can write into
// that folder can leave a journal there: one that names anything but the table's own
// files (its stem with the engine's extensions, single-index files, numbered
// temporaries and backups of these, its production index set aside under its own name
// with a suffix, engine/table/index_set_aside.h) or a link is refused whole and left in
// place, and so is one that would delete anything but a numbered name it moved one of the
// table's files to first, or move a file onto a numbered name that holds one.
// A read-only open changes nothing: a committed journal stops it with an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dbf {

// One line of the journal: 'R' moves From onto To (an existing To to Backup first,
// when one is named); 'D' deletes From.
struct TSwapLine {
  char Kind = 'R';
  std::string From, To, Backup;
};

// Writes the journal of `lines` for the table and commits it (flushed, then renamed
// into place). Called while the old table is still held, so that whoever opens it next
// finds the journal, never the old files with the new ones about to replace them.
void CommitRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines);
// Carries out the committed journal `lines` (under the journal's lock, against an opener
// replaying it at the same time), then removes it and the list of temporaries.
void ReplayRewriteJournal(const std::string& tableFileName, const std::vector<TSwapLine>& lines);

// Completes a table rewrite that a crash interrupted after its commit; called with the
// file name before an existing table file is opened. Nothing without a journal. Not
// writable (a read-only open): EDbfError STRING_REWRITE_WAITS when a committed journal
// waits, nothing otherwise. A journal that names more than the table's files: EDbfError
// STRING_REWRITE_JOURNAL_REFUSED, nothing done. A journal that another program holds
// locked for longer than a replay takes (SetRewriteJournalWait): EDbfError
// STRING_REWRITE_JOURNAL_HELD naming the table.
void FinishTableRewrite(const std::string& tableFileName, bool writable);
// Called once an existing table file is open (so no rewrite of it is running):
// true when a rewrite committed in the meantime, and the caller must close,
// FinishTableRewrite and open again; otherwise, when writable, what a rewrite ended by a
// crash before its commit left behind is removed: its journal written in part, and the
// temporary files of its list (a list that names anything else: EDbfError
// STRING_REWRITE_JOURNAL_REFUSED, nothing removed).
bool SettleTableRewrite(const std::string& tableFileName, bool writable);
// How long an opener waits for a journal that another program holds locked; 5 seconds
// unless set (tests shorten it).
void SetRewriteJournalWait(std::chrono::milliseconds wait);

// True when `path` lies in the table file's folder (the same folder, by whatever path).
bool InFolderOf(const std::string& tableFileName, const std::string& path);

// Flushes a file written before the commit; EDbfWriteError when it cannot be opened
// or flushed (it is not known to be on disk, and nothing may be committed).
void SyncFileToDisk(const std::string& path);

// The temporary files of a rewrite of one table (pack, restructure, an index file
// rewritten), listed in "<table file>.rwp" before each is made, so that the next
// open of the table removes them when a crash ended the rewrite before its commit.
class TRewriteTemporaries {
 public:
  explicit TRewriteTemporaries(std::string tableFileName);
  // Removes the files this rewrite made (Made) that are left, unless kept, and the list.
  ~TRewriteTemporaries();
  TRewriteTemporaries(const TRewriteTemporaries&) = delete;
  TRewriteTemporaries& operator=(const TRewriteTemporaries&) = delete;
  // Lists `fileName` on disk, before the file is made.
  void Add(const std::string& fileName);
  // The listed file was made by this rewrite (its exclusive create succeeded): removed
  // when the rewrite is abandoned. A listed name whose create failed, because a file
  // took the name in between, is someone else's file and stays.
  void Made(const std::string& fileName);
  // The files were committed (renamed into place or handed to a journal): only the list goes.
  void Keep() { kept_ = true; }

 private:
  std::string table_;
  std::vector<std::string> names_;
  std::map<std::string, std::pair<uint64_t, uint64_t>> made_;  // name -> device and inode as made
  bool kept_ = false;
};

}  // namespace dbf
