// The type-ahead search that the five list forms share: a key typed into the list's grid
// grows the text of its search box; the text is looked up first as a code prefix, then
// as a name prefix; a text that neither confirms empties the box, so the next key starts
// a new search. The lists differ only in the rule they pass.
#pragma once

#include <string>

class QLineEdit;

namespace dbf {
class TDbfTable;
}

namespace app {

struct TTypeAheadRule {
  std::string nameIndex;     // index and field of the names ("nev", "nev1")
  // Longest text the code / name locate runs for; 0: the length of the current record's
  // KOD / name, read just before the locate (the name-day calendar).
  int codeLimit = 5;
  int nameLimit = 10;
  // Index selected afterwards; empty: the index the search selected last stays.
  std::string restoreIndex;
};

// A key typed into the grid: Enter (13) and Escape (27) do nothing; any other key is
// appended to the box's text, which is then searched (TypeAheadFind).
void TypeAheadKey(dbf::TDbfTable& table, QLineEdit& box, char32_t key, const TTypeAheadRule& rule);

// Searches text as it stands: the code index and field "kod" first, then the name index;
// a match counts only when the found record's KOD (or name) starts with text exactly, byte
// for byte. Found: that record is current. Not found: the box is emptied and the current
// record stays. Returns whether a record was found.
bool TypeAheadFind(dbf::TDbfTable& table, QLineEdit& box, const std::string& text,
                   const TTypeAheadRule& rule);

}  // namespace app
