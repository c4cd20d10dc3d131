// Rebuilding a table's production index (.mdx) from its records while the old file is
// kept beside it under a name of its own: the way out of an index too damaged to use.
//
// The table is held alone (exclusive) before anything moves and until the new index is
// in place, its production index left unopened (the old file may be too damaged to read).
// The new file is written under a free numbered name (listed among the table's rewrite
// temporaries), flushed, and swapped in through the table's rewrite journal
// (engine/file/rewrite_journal.h): the old file moves to its set-aside name, the new one
// to the index's name. Whatever the moment a crash stops it, the next open of the table
// finds either the old index in place or the old one set aside and the whole new one in
// place; the table's production index mark is never cleared.
#pragma once

#include <string>
#include <vector>

#include "engine/index/index_def.h"

namespace dbf {

// Sets the production index of the table file `tableFileName` aside under `setAside` and
// makes it anew from every record with the tags `tags` (name, key expression, options).
// REQUIRES: setAside is the index file's name followed by a dot and up to 16 letters and
// digits ("cikktorzs.mdx.serult2"), and does not exist.
// No other handle may hold the table: its open is refused meanwhile, and a table in use is
// refused (the platform's open error) before anything changes. The records are not
// changed (a slot no record was ever written to becomes a deleted blank record). Any
// failure raises its error with the old index in place; the new file is removed.
void RebuildProductionIndexAside(const std::string& tableFileName, const std::string& setAside,
                                 const std::vector<TDbfIndexDef>& tags);

}  // namespace dbf
