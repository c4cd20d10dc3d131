// A table's index files by name: opening or creating an index (a tag of the
// production .mdx for a name without extension, a single-index file for a path),
// finding, closing, dropping and rewriting it, refilling it from the records; the
// opening of a table with its production index (OpenTable); and the index cursor the
// table dataset uses (engine/index/index_seam.h). Names compare case-insensitively.
#pragma once

#include <memory>
#include <string>

#include "engine/index/index_seam.h"
#include "engine/file/table_index.h"
#include "engine/index/index_def.h"
#include "engine/index/index_maintenance.h"

namespace dbf {

class TDbfFile;

// %s the file name: creating an index would replace a file this call did not make.
inline constexpr const char* STRING_INDEX_FILE_EXISTS = "Index file \"%s\" already exists.";
// %s the index name: an index is created from a key expression.
inline constexpr const char* STRING_INDEX_EXPRESSION_EMPTY = "Cannot create index \"%s\": its key expression is empty.";

// Opens the table file (TDbfFile::OpenTableFile) with its production index kept in step
// through this layer: every program opens its tables here.
void OpenTable(TDbfFile& table);

// The name of the table's production index (.mdx): the existing file, whatever the case
// of its name (FindCompanionFile), else one whose extension takes the letter case of the
// table's.
std::string ProductionFileName(const TDbfFile& table);
// The index file that holds `name` (tag or single-index path), or none.
TMaintainedIndex* IndexFileByName(TDbfFile& table, const std::string& name);
// Opens the index `name`, or creates it from the key expression when `create` is
// set (or when a production index lacks that tag and an expression is given).
// Creating switches a shared table to exclusive use for the time it takes, fills
// the tag from every record and sets the table's production index flag. An existing
// file is never emptied or deleted: a new single-index file over an existing one is
// refused with STRING_INDEX_FILE_EXISTS, creating without an expression with
// STRING_INDEX_EXPRESSION_EMPTY. On failure nothing this call added stays.
void OpenOrCreateIndex(TDbfFile& table, const std::string& name, const std::string& expression,
                       bool create, TIndexOptions options);
// Closes a single-index file (tags of the production index stay open).
void CloseIndexByName(TDbfFile& table, const std::string& name);
// Removes a tag (the .mdx with its last tag, clearing the header flag) or a
// single-index file with its file; false when the name is not known.
bool DropIndexByName(TDbfFile& table, const std::string& name);
// Rewrites the index file of `name` (empty: the production index), renumbered or densified.
void RenumberIndexFile(TDbfFile& table, const std::string& name);
void DensifyIndexFile(TDbfFile& table, const std::string& name);
// Refills one tag (empty tag name: every tag) of an index file / every index file.
void RebuildIndexFile(TMaintainedIndex& index, const std::string& tagName);
void RebuildAllIndexes(TDbfFile& table);

// An index order by `name` (a tag) that no open index file holds: raises
// STRING_INDEX_DAMAGED_READ_ONLY when the production index lost its tags (an empty or
// cut .mdx), so that the order is refused rather than shown empty or in record order.
void RequireIndexOrderFound(TDbfFile& table, const std::string& name);
// The dataset's index cursor over the tag `tagName` of an open index file of the
// table; none when the file is not open. A handle that cannot write is refused the
// cursor while the index carries the change mark (TIndexCursor).
std::unique_ptr<TDatasetIndexCursor> MakeIndexCursor(TDbfFile& table, TTableIndex& index, const std::string& tagName);
// Name, key expression and options of a tag of an open index file.
void DescribeIndexTag(TTableIndex& index, const std::string& tagName, TDbfIndexDef& definition);

}  // namespace dbf
