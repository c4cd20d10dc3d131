/*
 * Keeps index definitions as owned items, each with a temporary mark, in insertion order. Lookups
 * are linear and the first match wins. Update asks the owning table to rebuild its definitions,
 * which also adds the production index's tags as temporary items.
 */
#include "engine/dataset/index_defs.h"


#include "engine/dataset/table_dataset.h"
#include "engine/file/case_mapping.h"
#include "platform/dataset/format_settings.h"

namespace dbf {

namespace {

// Upper case through the engine's fixed mapping of the program's text.
std::string Upper(const std::string& s) {
  // Built once and shared by every call.
  static const TCaseMapping mapping;
  std::string out = s;
  mapping.ToUpper(out.data(), out.size());
  return out;
}

}  // namespace

TDbfIndexDef* TDbfIndexDefs::Add() {
  items_.push_back(Item{std::make_unique<TDbfIndexDef>(), false});
  return items_.back().def.get();
}

void TDbfIndexDefs::Delete(int32_t i) { items_.erase(items_.begin() + i); }

void TDbfIndexDefs::Assign(const TDbfIndexDefs& source) {
  // Assigning to itself would clear the source's items before copying them.
  if (&source == this) return;
  items_.clear();
  for (const Item& item : source.items_) {
    TDbfIndexDef* def = Add();
    def->Assign(*item.def);
    items_.back().temporary = item.temporary;
  }
}

TDbfIndexDef* TDbfIndexDefs::FindByIndexFile(const std::string& name) const {
  for (const Item& item : items_)
    if (item.def->IndexFile() == name) return item.def.get();
  return nullptr;
}

TDbfIndexDef* TDbfIndexDefs::FindBySortField(const std::string& text) const {
  // Both sides are trimmed and upper-cased, so " cust_no " finds an item whose expression is
  // "CUST_NO".
  std::string wanted = Upper(platform::TrimBlanks(text));
  if (wanted.empty()) return nullptr;
  for (const Item& item : items_)
    if (Upper(platform::TrimBlanks(item.def->SortField())) == wanted) return item.def.get();
  return nullptr;
}

void TDbfIndexDefs::Update() {
  // Does nothing without an owner or while its table file is closed.
  if (owner_ && owner_->TableFile()) owner_->BuildFieldDefs();
}

}  // namespace dbf
