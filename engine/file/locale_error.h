// What an index file does when its collation does not fit its table: the table
// dataset's handler, handed through the table file to each index file it opens.
#pragma once

#include <functional>

namespace dbf {

enum TDbfLocaleError { leNone, leUnknown, leTableIndexMismatch, leNotAvailable };
enum TDbfLocaleErrorSolution { lsNotOpen, lsNoEdit, lsBinary };
// Called when the index's collation does not fit the table; the handler picks a solution.
using TDbfLocaleErrorEvent = std::function<void(TDbfLocaleError error, TDbfLocaleErrorSolution& solution)>;

}  // namespace dbf
