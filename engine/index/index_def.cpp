// Index definitions.
#include "engine/index/index_def.h"

#include "platform/text/text.h"

namespace dbf {

// Trims first, then walks the text once, holding the open quote character in `quote` (0 outside a
// literal); a literal ends only at its own quote, so "it's" keeps its apostrophe and lower case.
std::string UpperCaseExpression(const std::string& text) {
  std::string out = platform::TrimControls(text);
  char quote = 0;
  for (char& c : out) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      c = platform::UpperAscii(c);
    }
  }
  return out;
}

void TDbfIndexDef::SetIndexFile(const std::string& value) {
  indexFile_ = platform::UpperAscii(platform::TrimControls(value));
}

void TDbfIndexDef::SetSortField(const std::string& value) { sortField_ = UpperCaseExpression(value); }

// fromFile_ is not copied: the target keeps its own flag.
void TDbfIndexDef::Assign(const TDbfIndexDef& other) {
  indexFile_ = other.indexFile_;
  sortField_ = other.sortField_;
  options_ = other.options_;
}

}  // namespace dbf
