// Rewriting a table: packing (deleted records removed) and/or restructuring (a new
// field list), with memo values and indexes carried over.
//
// The new table, memo and index files are written under free numbered names (listed
// among the rewrite's temporaries) and swapped in through the journal of
// engine/file/rewrite_journal.h, so a table is always seen either with its old or with
// its new file set. Index files are paired by name: each new index file replaces the
// old file of the same name.
#pragma once

namespace dbf {

class TDbfFile;
class TDbfFieldDefs;

// Rewrites the open table (a handle that may change its files, TDbfFile::
// RequireChangesAllowed, in exclusive use: "Exclusive access is required for this
// operation." otherwise). newDefs: the new fields (each SourceFieldNo names the old
// field that fills it, -1 none), or null to keep the fields; pack: leave deleted
// records out. Numeric fields whose width or decimals change are decoded and
// encoded again (a value that does not fit raises and nothing changes); memo values
// are copied whole into a new memo file, and a table whose memo file is missing is
// refused. The table is reopened on the new files.
void RebuildTableFile(TDbfFile& table, const TDbfFieldDefs* newDefs, bool pack);

}  // namespace dbf
