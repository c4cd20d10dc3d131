// Collation of character index keys: one weight table per language driver id.
//
// A weight table gives each byte 0-255 a weight; keys compare weight by weight.
// Two reserved references are not tables: BinaryCollation() (compare raw bytes)
// and UnknownCollation() (the driver's order is not available here).
//
// Text bytes of the application's Western tables are UTF-8 (see the
// architecture notes), which a byte table cannot order: the table of DBWINWE0 /
// DBWINES0 is therefore compared character by character instead. Each key is
// decoded as UTF-8 (a byte that does not start a valid sequence counts as its
// code page 1252 character, so old 1252 data sorts the same way), and every
// character gets three weights:
//   primary    the base letter (a, á, à, â, ä, A, Á ... all weigh as "a"; ö, ő as "o";
//              ü, ű as "u"), the digit, or the symbol;
//   secondary  the accent: none < acute < grave < circumflex < tilde < diaeresis <
//              double acute < ring < ... (so o < ó < ö < ő and u < ú < ü < ű);
//   tertiary   the case: lower before upper.
// Keys compare by their primary weights over the whole key first, then by the
// secondary, then by the tertiary weights, and last by the raw bytes, so case only
// breaks ties and two different texts never compare equal. Characters beyond
// Latin Extended-A sort after every letter, by code point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbf {

using TCollationTable = std::array<uint8_t, 256>;
using PCollationTable = const TCollationTable*;
using TCollationBDEName = std::string;  // at most 8 characters

struct TCollationDefinition {
  TCollationBDEName Name;
  PCollationTable Table = nullptr;
};

// The reserved references: raw byte order, and "this driver's order is not available".
PCollationTable BinaryCollation();
PCollationTable UnknownCollation();

// The weight table reference of language driver id; nullptr outside 0-255.
// Every registered id answers a table, BinaryCollation() or UnknownCollation().
PCollationTable CollationForLanguage(int id);

// The registered driver name of id ("" when none or outside 0-255).
std::string CollationNameOf(int id);

// Stores table and name (cut to 8 characters) in slot id; false outside 0-255.
bool RegisterWeights(int id, PCollationTable table, std::string_view name);

// Compares key1 (length1 bytes) with key2 (length2 bytes) under table:
// 1 when key1 sorts first, 2 when equal, 3 when key2 sorts first.
// Binary and unknown references compare raw bytes.
int CompareByWeights(PCollationTable table, const uint8_t* key1, int length1, int length2,
                     const uint8_t* key2);

// True for the tables that compare UTF-8 text character by character (DBWINWE0).
bool IsUtf8Collation(PCollationTable table);

// Case-blind prefix runs, for the UTF-8 table only. `lowered` is a text in lower case
// (the engine's fixed case mapping, engine/expr/case_mapping.h). True when every key
// whose first bytes equal `lowered` once lowered the same way sorts not before
// `lowered` blank-padded, and inside the run of keys that ComparePrefixRun places at 0:
// each of its characters and its capital weigh alike but for case, the capital after.
// False for every other table and for an empty text.
bool CaseBlindPrefixRun(PCollationTable table, const uint8_t* lowered, int length);

// Where `key` (blank-padded) stands to the run of keys whose characters begin, by
// primary weight (base letter, digit, symbol), with those of `prefix`: -1 before it,
// 0 in it, +1 after it. Trailing blanks of both are left out, as the order does.
// A byte table compares the first bytes by their weights.
int ComparePrefixRun(PCollationTable table, const uint8_t* key, int keyLength, const uint8_t* prefix,
                     int prefixLength);

// The installed system locales (32-bit locale ids). This platform reports none.
class TLCIDList {
 public:
  static TLCIDList& Instance();
  bool Contains(uint32_t lcid) const;
  size_t Count() const { return Ids_.size(); }

 private:
  std::vector<uint32_t> Ids_;
};

}  // namespace dbf
