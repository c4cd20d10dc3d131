#include "engine/dataset/index_defs.h"

#include <clocale>
#include <cwctype>

#include "engine/dataset/table_dataset.h"

namespace dbf {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Upper case through the C library's locale (ASCII and the single-byte letters of
// the locale; UTF-8 multi-byte letters stay as they are, which both sides share).
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) c = static_cast<char>(std::towupper(u));
  }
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
