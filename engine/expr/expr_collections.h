// Pointer collections that the expression language keeps its words in:
//   TList               growable list of untyped item pointers
//   TOCollection        owns its items (frees them through ReleaseItem)
//   TNoOwnerCollection  never frees its items
//   TSortedCollection   keeps items in ascending key order
//   TStrCollection      sorted NUL-terminated byte strings it owns
#pragma once

#include <cstdint>
#include <vector>

namespace dbf {

// Root of the objects that an owning collection may free.
class TOwnedObject {
 public:
  virtual ~TOwnedObject() = default;
};

// Growable list of untyped pointers. A position outside the list raises
// platform::Exception ("List index out of bounds (%d)").
class TList {
 public:
  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  virtual ~TList() = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Grows with null items or drops items from the end (never frees them).
  void SetCount(int32_t count);
  void* Items(int32_t position) const;
  void SetItem(int32_t position, void* item);
  int32_t Add(void* item);
  void Insert(int32_t position, void* item);  // position may equal Count()
  void Delete(int32_t position);              // removes without freeing
  void Exchange(int32_t a, int32_t b);
  int32_t IndexOf(const void* item) const;    // -1 when absent

 private:
  void CheckPosition(int32_t position, int32_t limit) const;
  std::vector<void*> items_;
};

// A list that owns its items: destruction frees every item through ReleaseItem.
class TOCollection : public TList {
 public:
  ~TOCollection() override;

  // Releases every item, first to last; the count becomes 0 even when a release throws.
  void FreeEveryItem();
  // Takes the item at `position` out of the list, then releases it.
  void FreeItemAt(int32_t position);
  // Finds the item by identity and frees it as FreeItemAt does.
  void FreeOneItem(void* item);

  // Frees one item; REQUIRES: items are TOwnedObject-derived. Null is ignored.
  virtual void ReleaseItem(void* item);

 protected:
  // Every class that overrides ReleaseItem calls this from its destructor: the
  // base destructor would reach only TOCollection::ReleaseItem.
  void ReleaseAllOnce();

 private:
  bool released_ = false;  // ReleaseAllOnce has emptied the list already
};

// A collection that never frees its items.
class TNoOwnerCollection : public TOCollection {
 public:
  ~TNoOwnerCollection() override { ReleaseAllOnce(); }
  void ReleaseItem(void*) override {}
};

// Items in ascending key order; equal keys may repeat (a new one goes first).
class TSortedCollection : public TOCollection {
 public:
  // Negative when key1 sorts before key2, zero when equal, positive after.
  virtual int CompareKeys(const void* key1, const void* key2) const = 0;
  // Position of this very item (pointer identity), or -1.
  virtual int32_t PositionOf(const void* item) const;
  // Inserts at the sorted position, before items with an equal key.
  virtual void InsertSorted(void* item);
  // Removes (without releasing) the item with an equal key, then inserts `item`.
  virtual void ReplaceSorted(void* item);
  // The key of an item; the item itself by default.
  virtual const void* ItemKey(const void* item) const { return item; }
  // True when found; `position` is the first position whose key is not less than `key`.
  virtual bool BinarySearch(const void* key, int32_t& position) const;

  // InsertSorted for the items of `source` at positions first..last.
  void InsertSortedRange(const TList& source, int32_t first, int32_t last);
};

// Sorted NUL-terminated byte strings, compared byte-wise (unsigned, case-sensitive).
// Items are allocated with strdup and freed with free.
class TStrCollection : public TSortedCollection {
 public:
  ~TStrCollection() override;
  int CompareKeys(const void* key1, const void* key2) const override;
  void ReleaseItem(void* item) override;
};

}  // namespace dbf
