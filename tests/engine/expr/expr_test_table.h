// A small field set with a record buffer, for expression tests and the fuzz target:
//   NEV C(10)  SZAM N(5,0) -> ftInteger  AR N(10,2) -> ftFloat  DATUM D
//   FIZETVE L  NAGY N(15,0) -> ftLargeint  KIS N(3,0) -> ftSmallint  MEGJ M(10)
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/field_expr.h"
#include "engine/file/field_def.h"

namespace dbf::testing {

class ExprTestTable {
 public:
  ExprTestTable() {
    Add("NEV", 'C', 10, 0);
    Add("SZAM", 'N', 5, 0);
    Add("AR", 'N', 10, 2);
    Add("DATUM", 'D', 8, 0);
    Add("FIZETVE", 'L', 1, 0);
    Add("NAGY", 'N', 15, 0);
    Add("KIS", 'N', 3, 0);
    Add("MEGJ", 'M', 10, 0);
    Record.assign(static_cast<size_t>(offset_), ' ');
    Source.Codec.Version = xBaseIV;
    Source.CodePage = 1252;
  }

  // Writes the stored text of a field (blank padded, or cut) into the record.
  void SetText(const std::string& field, const std::string& text) {
    const TDbfFieldDef* def = Defs.FindFieldDef(field);
    std::memset(&Record[static_cast<size_t>(def->FieldOffset)], ' ', static_cast<size_t>(def->Size()));
    std::memcpy(&Record[static_cast<size_t>(def->FieldOffset)], text.data(),
                std::min(text.size(), static_cast<size_t>(def->Size())));
  }
  // Right-aligned text for numeric fields.
  void SetNumber(const std::string& field, const std::string& text) {
    const TDbfFieldDef* def = Defs.FindFieldDef(field);
    SetText(field, std::string(static_cast<size_t>(def->Size()) - text.size(), ' ') + text);
  }
  void Bind(TDbfParser& parser) const { parser.SetFieldSource(&Defs, Source); }

  TDbfFieldDefs Defs;
  TFieldSource Source;
  std::vector<uint8_t> Record;

 private:
  void Add(const char* name, char type, int32_t size, int32_t decimals) {
    TDbfFieldDef* def = Defs.NewFieldDef();
    def->FieldName = name;
    def->ApplySize(size);
    def->ApplyPrecision(decimals);
    def->ApplyNativeFieldType(type);  // the dataset type follows length and decimals
    def->FieldOffset = offset_;
    offset_ += def->Size();
  }
  int32_t offset_ = 1;
};

}  // namespace dbf::testing
