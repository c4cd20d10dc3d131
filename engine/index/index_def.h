// TDbfIndexDef: one index definition of a table (tag name or NDX file name, key
// expression, options), as the dataset's index definitions and the .mdx tags hold it.
#pragma once

#include <cstdint>
#include <string>

namespace dbf {

enum TIndexOption : uint8_t {
  ixPrimary = 0x01,
  ixUnique = 0x02,
  ixDescending = 0x04,
  ixCaseInsensitive = 0x08,
  ixExpression = 0x10,
  ixNonMaintained = 0x20
};
using TIndexOptions = uint8_t;  // a set of TIndexOption bits

class TDbfIndexDef {
 public:
  TDbfIndexDef() = default;
  // Tag name (MDX) or index file name (NDX); stored trimmed and upper-cased.
  const std::string& IndexFile() const { return indexFile_; }
  void SetIndexFile(const std::string& value);
  // Key expression; stored trimmed, upper-cased outside its string literals.
  const std::string& SortField() const { return sortField_; }
  void SetSortField(const std::string& value);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions value) { options_ = value; }
  // Set when the definition was read from an existing index file.
  bool FromFile() const { return fromFile_; }
  void SetFromFile(bool value) { fromFile_ = value; }
  // Copies the three published values.
  void Assign(const TDbfIndexDef& other);

 private:
  std::string indexFile_;
  std::string sortField_;
  TIndexOptions options_ = 0;
  bool fromFile_ = false;
};

// Upper-cases an expression outside its '...' and "..." string literals and trims it.
std::string UpperCaseExpression(const std::string& text);

}  // namespace dbf
