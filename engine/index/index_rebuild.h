// Rewriting a whole index file: renumbering (every tree copied page by page,
// pages numbered consecutively in tree order: a page before its children,
// children in entry order) and densifying (every tree rebuilt from its keys into
// full pages). Both write a new file under a free numbered name (listed first
// among the table's rewrite temporaries, engine/file/rewrite_journal.h, so that the next
// open removes it after a crash), check every write, flush it to disk and only
// then replace the old file by one atomic rename; a failure before the rename
// leaves the old file untouched (the new one is removed) and raises the error.
// Pages are read raw, so a key range that is in force on a tag does not limit
// what is copied. Building a tree from its entries in key order into full pages
// serves the rebuild of an index from its table too (index_maintenance.h).
//
// Page layouts: index_page.h; headers: index_tag.h. The new MDX file gets the old
// file header (next free page and last update date renewed, tag header pages
// renumbered); each tag gets its old tag header with the new root page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/engine_common.h"  // RewriteStep: the steps tests can stop at

namespace dbf {

class TMaintainedIndex;
class TIndexFile;
struct TTagInfo;

// The entries of one tag in key order: record numbers and their keys.
struct TTreeEntries {
  int KeyLength = 0;
  std::vector<uint8_t> Keys;  // KeyLength bytes per entry
  std::vector<int32_t> Records;
  size_t Size() const { return Records.size(); }
  const uint8_t* Key(size_t i) const { return Keys.data() + i * size_t(KeyLength); }
};

// Where built pages go: page numbers taken in turn, pages written whole.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  virtual int32_t TakePage() = 0;
  virtual void WritePage(int32_t page, const uint8_t* data) = 0;
};

// Writes the tree of `entries` (tag `tag` of `file`) into full pages, leaves
// first, every inner key the greatest key below it; answers the root page. No
// entries: one empty leaf.
int32_t BuildDenseTree(TIndexFile& file, const TTagInfo& tag, TPageSink& sink, const TTreeEntries& entries);

// Both need the index file (and so its table) in exclusive use; EDbfError
// "Exclusive access is required for this operation." otherwise. The file is left
// open on the new contents with the same tag current.
void CopyTreesRenumbered(TMaintainedIndex& index);
void CopyTreesDensified(TMaintainedIndex& index);

}  // namespace dbf
