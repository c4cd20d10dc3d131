// engine/file: the files of a dBase table.
//   paged_file.h           TPagedFile: header + fixed-size pages, open modes, byte-range locks
//   mapped_view.h          TMappedView: a file's bytes as they stand, read without a system call
//   table_file.h           TDbfFile: table header, field descriptors, records, record locks
//   field_def.h            TDbfFieldDef/TDbfFieldDefs and the stored form of every field value
//   memo_file.h            TMemoFile: .dbt/.fpt memo values (and the stand-in for a missing file)
//   table_index.h          TTableIndex: what the table asks of its index files
//   rewrite_journal.h      the journalled file swap of a table rewrite, its temporaries
//   record_cursor.h        TVirtualCursor, TDbfCursor: walking records by number
//   langdriver_registry.h  language ids and driver names to code pages
//   collation_registry.h   weight tables of the language drivers, CompareByWeights
//   dbf_globals.h          TDbfGlobals: engine-wide defaults
//   fixed_width.h          integers as fixed-width decimal text
//   engine_messages.h      EDbfError, EDbfWriteError and the message texts
//   engine_common.h, coding.h  paths, byte order, numeric text, code pages
#pragma once

#include "engine/file/collation_registry.h"
#include "engine/file/dbf_globals.h"
#include "engine/file/engine_messages.h"
#include "engine/file/field_def.h"
#include "engine/file/fixed_width.h"
#include "engine/file/langdriver_registry.h"
#include "engine/file/mapped_view.h"
#include "engine/file/memo_file.h"
#include "engine/file/paged_file.h"
#include "engine/file/record_cursor.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/table_file.h"
#include "engine/file/table_index.h"
