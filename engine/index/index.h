// engine/index: the table's index files.
//   collation_registry.h  weight tables of the language drivers, CompareByWeights
//   index_key.h           packed-decimal (.mdx) and double (.ndx) numeric keys
//   index_tag.h           file header, tag table and tag header layouts; TMdx4Tag, TMdx7Tag
//   index_page.h          B-tree pages (TIndexPage, TMdxPage, TNdxPage) and the path walk
//   index_file.h          TIndexFile: open/create, tags, keys, insert/remove/search, stepping
//   index_def.h           TDbfIndexDef, key-expression upper-casing
//   index_parser.h        TDbfIndexParser: key expressions over a table's fields
#pragma once

#include "engine/index/collation_registry.h"
#include "engine/index/index_def.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_parser.h"
#include "engine/index/index_tag.h"
