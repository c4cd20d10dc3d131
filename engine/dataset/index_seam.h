// What the table dataset asks of the index layer: an index-order cursor with key
// search and key ranges, and opening, creating, dropping and rewriting index files
// of an open table. The index layer installs the services; without them the
// dataset walks in record-number order only, and index operations raise
// STRING_INDEX_LAYER_MISSING.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/file/record_cursor.h"
#include "engine/index/index_def.h"
#include "platform/dataset/value.h"

namespace dbf {

class TDbfFile;
class TTableIndex;

inline constexpr const char* STRING_INDEX_LAYER_MISSING =
    "Index files cannot be opened or changed: no index layer is installed.";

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

struct TDatasetIndexServices {
  // Opens the index `name` of the table (a tag of the production index for a name
  // without extension, else a single-index file path), creating it from the
  // expression and options when `create` is set; registers it with the table.
  std::function<void(TDbfFile& table, const std::string& name, const std::string& expression,
                     TIndexOptions options, bool create)>
      OpenIndex;
  // Removes a tag (the whole file with its last tag) or a single-index file.
  std::function<void(TDbfFile& table, const std::string& name)> DropIndex;
  // Closes an index file opened before.
  std::function<void(TDbfFile& table, const std::string& fileName)> CloseIndexFile;
  // A cursor over the tag `tagName` of an open index file of the table.
  std::function<std::unique_ptr<TDatasetIndexCursor>(TDbfFile& table, TTableIndex& index,
                                                     const std::string& tagName)>
      MakeCursor;
  // Name, key expression and options of a tag of an open index file.
  std::function<void(TTableIndex& index, const std::string& tagName, TDbfIndexDef& definition)>
      DescribeTag;
  // Rewrites the index file of `name` with its pages renumbered, or densified.
  std::function<void(TDbfFile& table, const std::string& name, bool densify)> RewriteIndex;
  // Rebuilds the table without deleted records (pack) and/or with new field
  // definitions (restructure); needs exclusive use.
  std::function<void(TDbfFile& table, const class TDbfFieldDefs* newDefs, bool pack)> Restructure;
};

// Installed by the index layer at start-up (and by tests).
void SetDatasetIndexServices(TDatasetIndexServices services);
const TDatasetIndexServices& DatasetIndexServices();

}  // namespace dbf
