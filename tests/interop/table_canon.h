// The canonical dump of a table, for the fixture and interop tests: the same dump that
// tools/dbf-canon prints (see tools/canon_dump.h).
#pragma once

#include <string>

#include "tools/canon_dump.h"

namespace dbf::testing {

using canon::Md5Hex;

inline std::string CanonicalDump(const std::string& tableName) { return canon::DumpTable(tableName); }

}  // namespace dbf::testing
