// TFieldDef / TFieldDefs: the stored fields a dataset offers (name, type, size, precision,
// required flag, field number from 1). Filled by the dataset's InternalInitFieldDefs; field
// objects bind to them by name when the dataset opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace platform {

class TDataSet;

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;       // text: bytes; bytes: length; other types 0
  int32_t Precision = 0;  // float: decimals
  bool Required = false;
  int32_t FieldNo = 0;    // position in the collection, from 1
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // Appends a definition numbered Count() + 1 and returns it (valid until Clear).
  TFieldDef& Add(const std::string& name, TFieldType dataType, int32_t size = 0,
                 bool required = false);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TFieldDef& operator[](int32_t i) { return *items_.at(i); }
  const TFieldDef& operator[](int32_t i) const { return *items_.at(i); }
  // Lookup by name without regard to ASCII case; nullptr / -1 when absent.
  TFieldDef* Find(const std::string& name);
  int32_t IndexOf(const std::string& name) const;
  // Re-reads the definitions from the dataset (its InternalInitFieldDefs).
  void Update();

 private:
  TDataSet* dataSet_;                            // owner
  std::vector<std::unique_ptr<TFieldDef>> items_;  // stable addresses
};

// ASCII case-insensitive name comparison used for field and definition names.
bool SameFieldName(const std::string& a, const std::string& b);

}  // namespace platform
