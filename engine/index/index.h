// engine/index: the index files.
//   index_key.h           packed-decimal (.mdx) and double (.ndx) numeric keys
//   index_tag.h           file header, tag table and tag header layouts; TMdx4Tag, TMdx7Tag
//   index_page.h          B-tree pages (TIndexPage, TMdxPage, TNdxPage) and the path walk
//   index_file.h          TIndexFile: open/create, tags, keys, insert/remove/search, stepping
//   index_def.h           TDbfIndexDef, key-expression upper-casing
//   index_parser.h        TDbfIndexParser: key expressions over a table's fields
//   index_maintenance.h   TMaintainedIndex: an index file kept in step with record changes
//   index_cursor.h        TIndexCursor: key order, key search, key ranges (the dataset's cursor)
//   index_rebuild.h       renumbering and densifying rewrites of an index file
#pragma once

#include "engine/index/index_cursor.h"
#include "engine/index/index_def.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_maintenance.h"
#include "engine/index/index_page.h"
#include "engine/index/index_parser.h"
#include "engine/index/index_rebuild.h"
#include "engine/index/index_tag.h"
