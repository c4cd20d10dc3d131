// A stand-in for the index layer in the dataset tests: an index "file" whose tags
// sort the table's records afresh on every cursor call (keys from the tag's
// expression through the field-bound parser). Small tables only; nothing is stored.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/index_seam.h"
#include "engine/expr/field_expr.h"
#include "engine/file/table_file.h"
#include "platform/dataset/errors.h"

namespace dbf::testing {

// Holds only tag names mapped to expressions. Every key-maintenance call below does nothing and
// reports Ok, because the cursors re-read the table on each call and never look at stored keys.
class TFakeIndex : public TTableIndex {
 public:
  TFakeIndex(std::string fileName, std::string tag, std::string expression)
      : fileName_(std::move(fileName)) {
    tags_[tag] = std::move(expression);
  }
  // Assigning through the map means a tag name that is already present gets its expression
  // replaced, not duplicated; TagNames lists tags in the map's sorted order.
  void AddTag(const std::string& tag, const std::string& expression) { tags_[tag] = expression; }
  void OpenIndex() override {}
  void CloseIndex() override {}
  std::string IndexFileName() const override { return fileName_; }
  std::vector<std::string> TagNames() const override {
    std::vector<std::string> names;
    for (const auto& [name, expression] : tags_) names.push_back(name);
    return names;
  }
  TIndexUpdateResult InsertRecordKeys(int32_t, const uint8_t*) override { return TIndexUpdateResult::Ok; }
  void RemoveRecordKeys(int32_t, const uint8_t*) override {}
  TIndexUpdateResult UpdateRecordKeys(int32_t, const uint8_t*, const uint8_t*) override {
    return TIndexUpdateResult::Ok;
  }
  TIndexUpdateResult RecordDeleted(int32_t, const uint8_t*) override { return TIndexUpdateResult::Ok; }
  TIndexUpdateResult RecordRecalled(int32_t, const uint8_t*) override { return TIndexUpdateResult::Ok; }
  // Nothing is stored, so no key is ever refused and there is never a violation to describe.
  std::string KeyViolationMessage() const override { return std::string(); }
  void RebuildFromTable() override {}
  void ReopenIndexExclusive() override {}
  void RestoreIndexSharedMode() override {}
  // Throws std::out_of_range for a tag this index does not hold.
  const std::string& Expression(const std::string& tag) const { return tags_.at(tag); }

 private:
  std::string fileName_;
  std::map<std::string, std::string> tags_;
};

// pos_ is a 1-based place in the sorted entries_: 0 is before the first entry, Count()+1 is after
// the last. recNo_ is the record at pos_, or 0 at either end.
class TFakeIndexCursor : public TDatasetIndexCursor {
 public:
  TFakeIndexCursor(TDbfFile& table, std::string tag, std::string expression)
      : TDatasetIndexCursor(&table), table_(table), tag_(std::move(tag)), expression_(std::move(expression)),
        parser_(&table) {
    // Any result type other than a string is keyed as an 8-byte number. A string whose length the
    // parser reports as negative gets 20-byte keys.
    parser_.ParseAndBind(expression_);
    numeric_ = parser_.ExpressionResultType() != etString;
    keyLength_ = numeric_ ? 8 : parser_.ExpressionResultLength();
    if (keyLength_ < 0) keyLength_ = 20;
  }

  std::string TagName() const override { return tag_; }
  std::string KeyExpression() const override { return expression_; }
  int32_t KeyLength() const override { return keyLength_; }
  char KeyType() const override { return numeric_ ? 'N' : 'C'; }

  std::string ValueToKey(const platform::Variant& value) override {
    // A null value, or a number that fails to convert, gives the empty key, which sorts before
    // every other key.
    if (value.IsNull()) return std::string();
    if (numeric_) {
      try {
        return NumberKey(value.AsFloat());
      } catch (const platform::Exception&) {
        return std::string();
      }
    }
    std::string text = value.AsString();
    // The cut falls at a UTF-8-safe point no longer than keyLength_, and the padding then brings
    // the key up to that length; with keyLength_ 10, "Kiss" becomes "Kiss" followed by six spaces.
    text.resize(Utf8SafeCut(text.data(), text.size(), static_cast<size_t>(keyLength_)));
    text.resize(static_cast<size_t>(keyLength_), ' ');
    return text;
  }
  std::string RecordToKey(const uint8_t* record) override {
    const char* result = parser_.EvaluateOnRecord(record);
    if (numeric_) {
      double v = 0;
      // Integer results are 4 bytes in the parser's buffer; every other numeric result is read as
      // an 8-byte double.
      if (parser_.ExpressionResultType() == etInteger) {
        int32_t i;
        std::memcpy(&i, result, 4);
        v = i;
      } else {
        std::memcpy(&v, result, 8);
      }
      return NumberKey(v);
    }
    int32_t length = parser_.ExpressionResultLength();
    // A negative length means the result is NUL-terminated.
    if (length < 0) length = static_cast<int32_t>(std::strlen(result));
    return ValueToKey(platform::Variant(std::string(result, static_cast<size_t>(length))));
  }
  // Scans linearly over the freshly sorted entries. Because they are in order, an equality search
  // stops at the first larger key. Search types other than the three tested here never match.
  bool SearchKey(const std::string& key, TSearchKeyType type) override {
    Rebuild();
    for (size_t i = 0; i < entries_.size(); ++i) {
      int c = CompareKeys(entries_[i].first, key);
      if ((type == stEqual && c == 0) || (type == stGreaterEqual && c >= 0) || (type == stGreater && c > 0)) {
        Place(static_cast<int32_t>(i) + 1);
        return true;
      }
      if (type == stEqual && c > 0) break;
    }
    return false;
  }
  std::string CurrentKey() override {
    Rebuild();
    return pos_ >= 1 && pos_ <= Count() ? entries_[static_cast<size_t>(pos_ - 1)].first : std::string();
  }
  // std::string::compare orders bytes as unsigned char, which the NumberKey encoding needs.
  int CompareKeys(const std::string& a, const std::string& b) override { return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1); }
  // Takes effect at the next Rebuild, which keeps only keys from low to high, both ends included.
  void SetRange(const std::string& low, const std::string& high) override {
    ranged_ = true;
    low_ = low;
    high_ = high;
  }
  void CancelRange() override { ranged_ = false; }
  // Counts ActivateTag calls so tests can check how often a tag was activated.
  void ActivateTag() override { ++activations; }
  int activations = 0;

  int32_t PhysicalPosition() override {
    Rebuild();
    return pos_ >= 1 && pos_ <= Count() ? entries_[static_cast<size_t>(pos_ - 1)].second : 0;
  }
  int32_t SequencePosition() override {
    Rebuild();
    return pos_;
  }
  int32_t SequenceLength() override {
    Rebuild();
    return Count();
  }
  void ApplyPhysicalPosition(int32_t recNo) override {
    Rebuild();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].second == recNo) return Place(static_cast<int32_t>(i) + 1);
    // A record that is missing from entries_, because the range filtered it out or its read came
    // up short, puts the cursor after the end.
    Place(Count() + 1);
  }
  void ApplySequencePosition(int32_t position) override {
    Rebuild();
    Place(std::clamp(position, 0, Count() + 1));
  }
  bool StepForward() override {
    Rebuild();
    // At the end the cursor stays at Count()+1 and answers false; StepBack mirrors this at 0.
    if (pos_ <= Count()) Place(pos_ + 1);
    return pos_ <= Count();
  }
  bool StepBack() override {
    Rebuild();
    if (pos_ >= 1) Place(pos_ - 1);
    return pos_ >= 1;
  }
  // Needs no rebuild: Place(0) clears recNo_ whatever entries_ holds.
  void GoToStart() override { Place(0); }
  void GoToEnd() override {
    Rebuild();
    Place(Count() + 1);
  }

 private:
  static std::string NumberKey(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Flipping every bit of a negative and setting the sign bit of a positive, then writing the
    // bytes most significant first, makes byte order match numeric order. For example, 1.0
    // (0x3FF0...) becomes 0xBFF0..., and -1.0 (0xBFF0...) becomes 0x400F..., so -1 sorts first.
    bits = (bits >> 63) ? ~bits : (bits | (uint64_t{1} << 63));
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i) key[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    return key;
  }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Keeps recNo_ in step with pos_, so the next Rebuild can find the same record again.
  void Place(int32_t pos) {
    pos_ = pos;
    recNo_ = pos >= 1 && pos <= Count() ? entries_[static_cast<size_t>(pos - 1)].second : 0;
  }
  // Re-reads the table; the cursor keeps its record when that is still in range.
  void Rebuild() {
    entries_.clear();
    std::vector<uint8_t> record(static_cast<size_t>(table_.RecordSize()));
    int32_t count = table_.StoredRecordCount();
    for (int32_t n = 1; n <= count; ++n) {
      // A record that cannot be read in full gets no entry.
      if (table_.ReadRecord(n, record.data()) < table_.RecordSize()) continue;
      std::string key = RecordToKey(record.data());
      if (ranged_ && (CompareKeys(key, low_) < 0 || CompareKeys(key, high_) > 0)) continue;
      entries_.emplace_back(key, n);
    }
    // Pairs compare by key and then by record number, so duplicate keys come out in record order;
    // the two "Nagy" rows appended first and fourth sort as record 1, then record 4.
    std::stable_sort(entries_.begin(), entries_.end());
    if (recNo_ > 0) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].second == recNo_) {
          pos_ = static_cast<int32_t>(i) + 1;
          return;
        }
    }
    // When the current record is gone, pos_ stays where it was, limited to just past the new end.
    if (pos_ > Count()) pos_ = Count() + 1;
  }

  TDbfFile& table_;
  std::string tag_;
  std::string expression_;
  TDbfParser parser_;
  bool numeric_ = false;
  int32_t keyLength_ = 0;
  std::vector<std::pair<std::string, int32_t>> entries_;
  int32_t pos_ = 0;
  int32_t recNo_ = 0;
  bool ranged_ = false;
  std::string low_, high_;
};

// Installs the stand-in for the lifetime of the object.
class TFakeIndexLayer {
 public:
  // Routes the dataset's index opening, cursor making and tag describing to these classes until
  // the object is destroyed.
  TFakeIndexLayer() {
    TDatasetIndexServices services;
    services.OpenIndex = [](TDbfFile& table, const std::string& name, const std::string& expression,
                            TIndexOptions, bool) {
      // Upper-cases the tag name, so names that differ only in case open the same tag.
      std::string tag;
      for (char c : name) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // A tag the table already has is not added again, so reopening a dataset does not pile up
      // index files.
      if (table.IndexOfTag(tag)) return;
      table.AddIndexFile(std::make_unique<TFakeIndex>(table.PagedFileName() + ".fake", tag, expression));
    };
    services.MakeCursor = [](TDbfFile& table, TTableIndex& index, const std::string& tag)
        -> std::unique_ptr<TDatasetIndexCursor> {
      // Throws std::bad_cast if the index is not one of these.
      auto& fake = dynamic_cast<TFakeIndex&>(index);
      return std::make_unique<TFakeIndexCursor>(table, tag, fake.Expression(tag));
    };
    services.DescribeTag = [](TTableIndex& index, const std::string& tag, TDbfIndexDef& def) {
      def.SetIndexFile(tag);
      def.SetSortField(dynamic_cast<TFakeIndex&>(index).Expression(tag));
    };
    SetDatasetIndexServices(services);
  }
  // Restores the default-constructed services. Copying is deleted so that only one object resets
  // them.
  ~TFakeIndexLayer() { SetDatasetIndexServices(TDatasetIndexServices()); }
  TFakeIndexLayer(const TFakeIndexLayer&) = delete;
  TFakeIndexLayer& operator=(const TFakeIndexLayer&) = delete;
};

}  // namespace dbf::testing
