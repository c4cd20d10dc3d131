/*
 * Keeps a dataset's field definitions as heap-allocated entries in insertion order, numbers each
 * by its position when added, and finds them by name ignoring ASCII case; Update asks the owning
 * dataset to refill them.
 */
#include "platform/dataset/field_defs.h"

#include "platform/dataset/data_set.h"
#include "platform/text/text.h"

namespace platform {

bool SameFieldName(const std::string& a, const std::string& b) { return SameAsciiText(a, b); }

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int32_t size,
                           bool required) {
  auto def = std::make_unique<TFieldDef>();
  def->Name = name;
  def->DataType = dataType;
  def->Size = size;
  def->Required = required;
  def->FieldNo = Count() + 1;
  items_.push_back(std::move(def));
  return *items_.back();
}

TFieldDef* TFieldDefs::Find(const std::string& name) {
  int32_t i = IndexOf(name);
  return i < 0 ? nullptr : items_[i].get();
}

int32_t TFieldDefs::IndexOf(const std::string& name) const {
  // Linear scan where the first match wins, so a duplicate name added later is never found.
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameFieldName(items_[i]->Name, name)) return static_cast<int32_t>(i);
  return -1;
}

void TFieldDefs::Update() {
  if (dataSet_) dataSet_->InitFieldDefs();
}

}  // namespace platform
