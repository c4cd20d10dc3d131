// engine/dataset: the table dataset of the dBase engine.
//   table_dataset.h  TDbfTable: a platform dataset over one table file with its memo and
//                    index files: settings, open/close and auto-creation, record buffers,
//                    navigation, bookmarks, editing under record locks, blob streams,
//                    emptying, index selection, key search, Locate/Lookup, filters, key
//                    ranges and the master-detail link
//   blob_stream.h    TDbfBlobStream: the shared stream of one memo or blob field
//   index_defs.h     TDbfIndexDefs: the index definitions opened with a table
//   master_link.h    TDbfMasterLink: a detail table's link to its master data source
// The index-order cursor the dataset walks with is engine/index/index_seam.h (the index
// layer implements it).
#pragma once

#include "engine/dataset/blob_stream.h"
#include "engine/dataset/index_defs.h"
#include "engine/dataset/master_link.h"
#include "engine/dataset/table_dataset.h"
#include "engine/index/index_seam.h"
