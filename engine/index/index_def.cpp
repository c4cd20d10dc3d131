// Index definitions.
#include "engine/index/index_def.h"

#include <cctype>

namespace dbf {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// ASCII upper-casing: bytes of UTF-8 sequences and other code pages stay as they are.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string UpperCaseExpression(const std::string& text) {
  std::string out = Trim(text);
  char quote = 0;
  for (char& c : out) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      c = Upper(c);
    }
  }
  return out;
}

void TDbfIndexDef::SetIndexFile(const std::string& value) {
  std::string s = Trim(value);
  for (char& c : s) c = Upper(c);
  indexFile_ = s;
}

void TDbfIndexDef::SetSortField(const std::string& value) { sortField_ = UpperCaseExpression(value); }

void TDbfIndexDef::Assign(const TDbfIndexDef& other) {
  indexFile_ = other.indexFile_;
  sortField_ = other.sortField_;
  options_ = other.options_;
}

}  // namespace dbf
