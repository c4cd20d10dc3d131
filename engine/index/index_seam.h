// The index-order cursor the table dataset walks with: key search and key ranges.
// The index layer implements it (engine/index/index_cursor.h); the dataset opens,
// creates, drops and rewrites index files through engine/table/table_index_files.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/file/record_cursor.h"
#include "engine/index/index_def.h"
#include "platform/dataset/value.h"

namespace dbf {

class TDbfFile;
class TTableIndex;

enum TSearchKeyType { stEqual, stGreaterEqual, stGreater };

// A cursor over one tag in key order, within the tag's key range. Positions and
// steps as TVirtualCursor; the physical position of an entry is its record number
// (-1 or 0 on a marker). The dataset returns to a buffer's record through
// ApplyPhysicalPosition (sequence positions of an index are estimates); it restores
// saved sequence positions only while the tree is unchanged. Made by MakeCursor with
// its tag already current.
class TDatasetIndexCursor : public TVirtualCursor {
 public:
  using TVirtualCursor::TVirtualCursor;

  // The tag the cursor walks: its name, key expression (upper case) and key geometry.
  virtual std::string TagName() const = 0;
  virtual std::string KeyExpression() const = 0;
  virtual int32_t KeyLength() const = 0;
  virtual char KeyType() const = 0;  // 'C' text, 'N' number, 'D' date
  // Key bytes of a value for this tag: a text padded with blanks to the key length,
  // a longer one cut (never inside a UTF-8 sequence); numbers and dates in the tag's
  // numeric form. Empty when the value cannot be a key of this tag.
  virtual std::string ValueToKey(const platform::Variant& value) = 0;
  // The key of a raw record under the tag's expression.
  virtual std::string RecordToKey(const uint8_t* record) = 0;
  // Moves to the first entry whose key relates to `key` as asked (equal: the first
  // entry with that key). False, without moving, when there is none in range.
  virtual bool SearchKey(const std::string& key, TSearchKeyType type) = 0;
  // The key under the position; empty before the first or after the last entry.
  virtual std::string CurrentKey() = 0;
  // Key order of two keys of this tag (<0, 0, >0).
  virtual int CompareKeys(const std::string& a, const std::string& b) = 0;
  // Limits the walk to keys from low to high (inclusive) / drops the limit.
  virtual void SetRange(const std::string& low, const std::string& high) = 0;
  virtual void CancelRange() = 0;
  // Makes this cursor's tag the current tag of its index file again: a search through
  // another tag of the same file (Locate) switches the file's tag for a while.
  virtual void ActivateTag() = 0;

  // A case-blind prefix search that reads only the keys that can match. Moves to the
  // first entry whose key begins with `prefix` ignoring case (the engine's fixed case
  // mapping; the prefix cut to the key length): from the start of the tag when `first`,
  // else after the current entry. Found; None (no later key begins so); Unsupported: the
  // tag's order does not keep such keys together (its collation, a descending tag, a key
  // range), so only a walk of the whole tag finds them.
  enum class TPrefixFind { Found, None, Unsupported };
  virtual TPrefixFind FindCaseBlindPrefix(const std::string& prefix, bool first) {
    (void)prefix;
    (void)first;
    return TPrefixFind::Unsupported;
  }
};

}  // namespace dbf
