/*
 * Fills the engine's message texts and builds the field-type description. FormatMessage walks the
 * text once, copying characters and replacing each %s, %d or %x with the next argument.
 */
#include "engine/file/engine_messages.h"

#include <cstdio>

namespace dbf {

std::string FormatMessage(const char* text, std::initializer_list<TMessageArg> args) {
  std::string result;
  auto next = args.begin();
  for (const char* p = text; *p != '\0'; ++p) {
    // A percent sign not followed by s, d, x or % is copied as plain text, so "100%" stays as it
    // is.
    if (*p != '%' || (p[1] != 's' && p[1] != 'd' && p[1] != 'x' && p[1] != '%')) {
      result += *p;
      continue;
    }
    const char kind = *++p;
    if (kind == '%') {
      result += '%';
      continue;
    }
    if (next == args.end()) continue;
    const TMessageArg& arg = *next++;
    if (arg.IsText) {
      result += arg.Text;
    } else {
      char digits[32];
      // A text argument fills any placeholder kind. For %x the bits print unsigned, so -1 gives
      // FFFFFFFFFFFFFFFF.
      std::snprintf(digits, sizeof digits, kind == 'x' ? "%llX" : "%lld",
                    kind == 'x' ? static_cast<long long>(static_cast<unsigned long long>(arg.Number))
                                : arg.Number);
      result += digits;
    }
  }
  return result;
}

std::string DescribeFieldType(unsigned char type) {
  std::string word;
  if (type == 0) {
    word = "NULL";
  } else if (type > 127) {
    word = "ASCII " + std::to_string(type);
  } else {
    word = std::string(" \"") + static_cast<char>(type) + "\" ";
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", type);
  return " " + word + "(#" + hex + ") ";
}

}  // namespace dbf
