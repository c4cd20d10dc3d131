// TDbfIndexDefs: the index definitions of a table dataset, opened with the table.
// Items added by the open from the production index file carry a temporary mark
// and are dropped again at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_def.h"

namespace dbf {

class TDbfTable;

class TDbfIndexDefs {
 public:
  explicit TDbfIndexDefs(TDbfTable* owner = nullptr) : owner_(owner) {}
  TDbfIndexDefs(const TDbfIndexDefs&) = delete;
  TDbfIndexDefs& operator=(const TDbfIndexDefs&) = delete;

  // Adds an empty item and returns it (valid until it is removed).
  TDbfIndexDef* Add();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TDbfIndexDef* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).def.get(); }
  // Replaces item i's published values by those of `value`.
  void SetItems(int32_t i, const TDbfIndexDef& value) { Items(i)->Assign(value); }
  void Delete(int32_t i);
  void Clear() { items_.clear(); }
  // Replaces the items by copies of another collection's items (marks included).
  void Assign(const TDbfIndexDefs& source);

  bool Temporary(int32_t i) const { return items_.at(static_cast<size_t>(i)).temporary; }
  void SetTemporary(int32_t i, bool value) { items_.at(static_cast<size_t>(i)).temporary = value; }

  // The first item whose IndexFile equals `name` exactly; nullptr when absent.
  TDbfIndexDef* FindByIndexFile(const std::string& name) const;
  // nullptr for a text empty after trimming; else the first item whose key expression,
  // trimmed and upper-cased, equals the trimmed, upper-cased text.
  TDbfIndexDef* FindBySortField(const std::string& text) const;
  // Re-reads field definitions and temporary items from the owner's open table.
  void Update();
  TDbfTable* Owner() const { return owner_; }

 private:
  struct Item {
    std::unique_ptr<TDbfIndexDef> def;
    bool temporary = false;  // added by the open from the production index
  };
  TDbfTable* owner_;         // not owned
  std::vector<Item> items_;
};

}  // namespace dbf
