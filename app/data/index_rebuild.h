// A production index (.mdx) of one of the program's tables that cannot be read: which file
// an engine error names, the name the damaged file is kept under, making the index anew
// from the table's records with the tags a new table of that kind gets, and the mark that
// a damaged index not yet made anew leaves beside it.
#pragma once

#include <exception>
#include <string>

#include "app/data/table_layouts.h"

namespace dbf {
class TDbfTable;
}

namespace app {

// The index file a damaged-index error of the engine (dbf::EDbfIndexDamaged) names, as
// opened: the full path; "" for any other error.
std::string DamagedIndexFile(const std::exception& error);

// The table of the program whose production index indexFile is (same folder, same name
// before the extension, letter case aside), or null.
const TableLayout* LayoutOfIndexFile(const std::string& indexFile);

// The table file beside indexFile that the index belongs to (the name as it lies in the folder).
std::string TableFileOfIndex(const std::string& indexFile, const TableLayout& layout);

// Where the damaged file is kept: "<file>.serult", or the first of "<file>.serult2",
// "<file>.serult3", ... that does not exist; an existing file is never replaced.
std::string SetAsideName(const std::string& indexFile);

// Makes the production index anew with every tag of the layout, filled from the records,
// and keeps the damaged indexFile under setAside (which must not exist); the damage mark
// goes. The table is held alone from before anything moves until the new index is in
// place, so no handle of this or another program may have it open (an open one is
// refused: close the components over it first, TTableUseSuspended). The records (.dbf,
// .dbt) and the table's index mark are not changed. A failure raises its error with the
// damaged file in place; a crash leaves the one or the other whole (the engine's
// RebuildProductionIndexAside).
void RebuildProductionIndex(const std::string& indexFile, const std::string& setAside, const TableLayout& layout);

// Leaves a mark beside indexFile ("<file>.hibas") that it was found damaged and not made
// anew, so that every later open of its table, on any workstation, says so (and the
// program offers the rebuild again). The mark names the file as it is now (its inode
// number): a file put in its place (made anew, or restored from a backup) carries no mark.
void MarkIndexDamaged(const std::string& indexFile);
// True when indexFile carries the mark; a mark left by a file no longer in place is removed.
bool IndexMarkedDamaged(const std::string& indexFile);
// The production index of the table file `tableFile` that carries the mark, or "".
std::string MarkedIndexOfTable(const std::string& tableFile);
// Raises dbf::EDbfIndexDamaged when the production index of the open (or closed) table
// component carries the mark: a list shown again must not show its table as if it were whole.
void RequireIndexUsable(const dbf::TDbfTable& table);

}  // namespace app
