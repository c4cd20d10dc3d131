// The record layouts of the sixteen tables of the program, held once as data:
// stored fields (dBase type, length, decimals), table level and production index tags,
// and the table components that the forms declare over them (declared field kinds and
// sizes, listed tags, index, when they open). Everything else names these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/field_types.h"

namespace app {

// One stored field of a table file.
struct FieldLayout {
  std::string name;
  char type;      // dBase native type: C N I L M + D @
  int length;
  int decimals;
  // Added to the layout after tables were made with it: those tables lack the field, and
  // the components declare it only where the file has it.
  bool optional = false;
};

enum TagOption : unsigned { tagNone = 0, tagPrimary = 1, tagExpression = 2 };

// One tag of the production index (.mdx).
struct TagLayout {
  std::string name;
  std::string expression;
  unsigned options;  // TagOption bits
};

struct TableLayout {
  std::string fileName;  // as delivered, e.g. "System.DBF", "cikktorzs.dbf"
  int level;             // 7, or 4 for hang.dbf
  std::vector<FieldLayout> fields;
  std::vector<TagLayout> tags;

  const FieldLayout* Field(std::string_view name) const;  // case-blind; null when absent
  const TagLayout* Tag(std::string_view name) const;      // case-blind; null when absent
};

// One field component that a table component declares.
struct DeclaredField {
  std::string name;
  platform::TFieldType kind;
  int size = 0;        // strings: declared length
  int precision = 0;   // floats: display precision
  std::string displayFormat;
  bool currency = false;  // floats: shown as money when no display format applies
  bool calculated = false;
  bool optional = false;  // declared only when the stored file has the field (FieldLayout)
};

// A table component of a form or data module.
struct ComponentDecl {
  std::string owner;       // form or data module class, e.g. "Tfforaktar"
  std::string name;        // component name, e.g. "table1"
  std::string fileName;    // table file it is bound to
  std::vector<DeclaredField> fields;
  std::vector<std::string> tags;  // tag names the component lists as index definitions
  std::string indexName;          // index selected at open ("" = record order)
  bool opensAtCreation = false;
  bool autoCreate = false;        // open mode omAutoCreate
  std::string masterSource;       // data source of the master, for detail tables
  std::string masterFields;
  std::string filter;
};

// All sixteen tables, in a fixed order.
const std::vector<TableLayout>& AllTableLayouts();
// The layout of one table by file name (case-blind); throws std::out_of_range when unknown.
const TableLayout& TableLayoutOf(std::string_view fileName);

// Every table component of the program.
const std::vector<ComponentDecl>& AllComponents();
// One component by owner and name ("Tfforaktar", "table1"); throws std::out_of_range when unknown.
const ComponentDecl& ComponentOf(std::string_view owner, std::string_view name);

// The field component kind a stored field reads back as when a component names no other.
platform::TFieldType StoredKind(const FieldLayout& field);

}  // namespace app
