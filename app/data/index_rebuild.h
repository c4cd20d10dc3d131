// A production index (.mdx) of one of the program's tables that cannot be read: which file
// an engine error names, the name the damaged file is kept under, and making the index anew
// from the table's records with the tags a new table of that kind gets.
#pragma once

#include <exception>
#include <string>

#include "app/data/table_layouts.h"

namespace app {

// The index file a damaged-index error of the engine names (as opened: the full path), or
// "" for any other error.
std::string DamagedIndexFile(const std::exception& error);

// The table of the program whose production index indexFile is (same folder, same name
// before the extension, letter case aside), or null.
const TableLayout* LayoutOfIndexFile(const std::string& indexFile);

// The table file beside indexFile that the index belongs to (the name as it lies in the folder).
std::string TableFileOfIndex(const std::string& indexFile, const TableLayout& layout);

// Where the damaged file is kept: "<file>.serult", or the first of "<file>.serult2",
// "<file>.serult3", ... that does not exist; an existing file is never replaced.
std::string SetAsideName(const std::string& indexFile);

// Moves indexFile to setAside (which must not exist), then makes the production index anew
// with every tag of the layout, filled from the records. The records (.dbf, .dbt) are not
// changed; only the table header's index mark is cleared and set again. When the new index
// cannot be made, what was made of it is removed, the damaged file goes back to its place
// and the error is raised.
void RebuildProductionIndex(const std::string& indexFile, const std::string& setAside, const TableLayout& layout);

}  // namespace app
