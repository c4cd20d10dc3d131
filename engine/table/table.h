// engine/table: a table with its index files kept, above the index files themselves.
//   table_index_files.h   a table's index files by name; the opening of its production index
//   table_restructure.h   packing and restructuring a table (through the rewrite journal)
//   index_set_aside.h     a damaged production index set aside and made anew from the records
#pragma once

#include "engine/table/index_set_aside.h"
#include "engine/table/table_index_files.h"
#include "engine/table/table_restructure.h"
