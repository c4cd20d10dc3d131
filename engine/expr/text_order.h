// The order in which the comparisons "<", ">", "<=", ">=" and "<>" of an expression
// put two texts: the collation of the table the expression reads, the order of the
// table's character index keys, never the process's locale. Texts the collation
// weighs alike are told apart by their bytes, so that "=" (equal bytes) and "<>"
// never both fail.
#pragma once

#include <cstdint>

#include "engine/file/collation_registry.h"

namespace dbf {

class TTextOrder {
 public:
  // Raw byte order (no table).
  TTextOrder() = default;
  // `collation` of the table's language driver (nullptr: raw bytes). The compared texts
  // are converted to `codePage` first: the table's code page when they are program text
  // converted from it; 0 when they already are the table's bytes.
  TTextOrder(PCollationTable collation, int32_t codePage) : collation_(collation), codePage_(codePage) {}

  // Negative when a sorts first, 0 for equal bytes, positive when b sorts first.
  // REQUIRES: both texts end with a NUL.
  int Compare(const char* a, const char* b) const;

 private:
  PCollationTable collation_ = nullptr;
  int32_t codePage_ = 0;
};

}  // namespace dbf
