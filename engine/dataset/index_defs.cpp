#include "engine/dataset/index_defs.h"


#include "engine/dataset/table_dataset.h"
#include "engine/expr/case_mapping.h"

namespace dbf {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Upper case through the engine's fixed mapping of the program's text.
std::string Upper(const std::string& s) {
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
  std::string wanted = Upper(Trim(text));
  if (wanted.empty()) return nullptr;
  for (const Item& item : items_)
    if (Upper(Trim(item.def->SortField())) == wanted) return item.def.get();
  return nullptr;
}

void TDbfIndexDefs::Update() {
  if (owner_ && owner_->TableFile()) owner_->BuildFieldDefs();
}

}  // namespace dbf
