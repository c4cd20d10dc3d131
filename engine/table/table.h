// engine/table: a table with its index files kept, above the index files themselves.
//   table_index_files.h   a table's index files by name; the opening of its production index
//   table_restructure.h   packing and restructuring a table (through the rewrite journal)
#pragma once

#include "engine/table/table_index_files.h"
#include "engine/table/table_restructure.h"
