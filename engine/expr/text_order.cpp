/*
 * Orders two texts by the table's collation weights, falling back to byte order when no collation
 * is set or the weights do not decide.
 */
#include "engine/expr/text_order.h"

#include <cstring>
#include <string>

#include "engine/file/engine_common.h"

namespace dbf {

namespace {
constexpr int32_t kProgramCodePage = 1252;  // The program's own text (UTF-8 here)
}

int TTextOrder::Compare(const char* a, const char* b) const {
  const int bytes = std::strcmp(a, b);
  if (bytes == 0 || collation_ == nullptr) return bytes;
  std::string left, right;
  if (codePage_ != 0) {
    left = ConvertCodePageText(kProgramCodePage, codePage_, a);
    right = ConvertCodePageText(kProgramCodePage, codePage_, b);
    a = left.c_str();
    b = right.c_str();
  }
  const int weighed = CompareByWeights(collation_, reinterpret_cast<const uint8_t*>(a), int(std::strlen(a)),
                                       int(std::strlen(b)), reinterpret_cast<const uint8_t*>(b));
  // A weight result of 1 becomes -1 and 3 becomes 1; any other result keeps the nonzero byte
  // difference, so distinct texts never compare equal.
  if (weighed == 1) return -1;
  if (weighed == 3) return 1;
  return bytes;
}

}  // namespace dbf
