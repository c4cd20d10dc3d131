/*
 * Implements the pointer lists that the expression words live in. TList wraps a vector of untyped
 * pointers and checks every position, throwing platform::Exception when it is out of range.
 * TOCollection adds ownership: items are released through the virtual ReleaseItem, but only by the
 * Free* methods and by the destructors through ReleaseAllOnce, never by Delete or SetCount.
 * TSortedCollection keeps items in order with a binary search over ItemKey and CompareKeys.
 * TStrCollection compares items with strcmp and frees them with free.
 */
#include "engine/expr/expr_collections.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dataset/errors.h"

namespace dbf {

// ---- TList ----

void TList::CheckPosition(int32_t position, int32_t limit) const {
  if (position < 0 || position >= limit)
    throw platform::Exception("List index out of bounds (" + std::to_string(position) + ")");
}

void TList::SetCount(int32_t count) {
  // A negative count reaches CheckPosition with a limit of 0, which always throws; any other count
  // goes straight to resize.
  if (count < 0) CheckPosition(count, 0);
  items_.resize(static_cast<size_t>(count), nullptr);
}

void* TList::Items(int32_t position) const {
  CheckPosition(position, Count());
  return items_[static_cast<size_t>(position)];
}

void TList::SetItem(int32_t position, void* item) {
  CheckPosition(position, Count());
  items_[static_cast<size_t>(position)] = item;
}

int32_t TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int32_t position, void* item) {
  // The limit is Count()+1, so a position equal to Count() passes the check and appends at the
  // end.
  CheckPosition(position, Count() + 1);
  items_.insert(items_.begin() + position, item);
}

void TList::Delete(int32_t position) {
  CheckPosition(position, Count());
  items_.erase(items_.begin() + position);
}

void TList::Exchange(int32_t a, int32_t b) {
  CheckPosition(a, Count());
  CheckPosition(b, Count());
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

int32_t TList::IndexOf(const void* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return static_cast<int32_t>(i);
  return -1;
}

// ---- TOCollection ----

// A virtual call made from ~TOCollection would reach only this class's ReleaseItem,
// so classes that release differently empty themselves in their own destructor.
TOCollection::~TOCollection() { ReleaseAllOnce(); }

void TOCollection::ReleaseAllOnce() {
  // The flag is set before freeing, so a derived destructor and then the base destructor release
  // the items only once, and with the derived ReleaseItem.
  if (released_) return;
  released_ = true;
  try {
    FreeEveryItem();
  } catch (...) {
    // A destructor must not throw; the items that could not be released are lost.
  }
}

void TOCollection::FreeEveryItem() {
  // ZeroCount's destructor runs on normal exit and during unwinding, so the list never keeps
  // pointers after a release has thrown partway.
  struct ZeroCount {
    TOCollection* list;
    ~ZeroCount() { list->SetCount(0); }
  } zero{this};
  for (int32_t i = 0; i < Count(); ++i) ReleaseItem(Items(i));
}

void TOCollection::FreeItemAt(int32_t position) {
  void* item = Items(position);
  // The item leaves the list before it is released, so the list never holds a freed pointer, even
  // if ReleaseItem throws.
  Delete(position);
  ReleaseItem(item);
}

// When the item is absent, IndexOf gives -1, and Items(-1) then throws the out-of-bounds
// exception.
void TOCollection::FreeOneItem(void* item) { FreeItemAt(IndexOf(item)); }

void TOCollection::ReleaseItem(void* item) {
  if (item != nullptr) delete static_cast<TOwnedObject*>(item);
}

// ---- TSortedCollection ----

bool TSortedCollection::BinarySearch(const void* key, int32_t& position) const {
  // This is a lower-bound search. For keys [1,3,3,5] and key 3: middle 1 compares equal, so high
  // becomes 0 and found becomes true; middle 0 is less, so low becomes 1; the result is position
  // 1, the first 3.
  int32_t low = 0;
  int32_t high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int c = CompareKeys(ItemKey(Items(middle)), key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      found = (c == 0);
    }
  }
  position = low;
  return found;
}

void TSortedCollection::InsertSorted(void* item) {
  int32_t position = 0;
  BinarySearch(ItemKey(item), position);
  Insert(position, item);
}

int32_t TSortedCollection::PositionOf(const void* item) const {
  int32_t position = 0;
  // Starts at the first equal key and scans forward for this very pointer, because equal keys may
  // repeat.
  if (!BinarySearch(ItemKey(item), position)) return -1;
  while (position < Count() && Items(position) != item) ++position;
  return position < Count() ? position : -1;
}

void TSortedCollection::ReplaceSorted(void* item) {
  int32_t position = 0;
  // Only the first item with an equal key is taken out, and it is not released; the caller keeps
  // any ownership of it.
  if (BinarySearch(ItemKey(item), position)) Delete(position);
  InsertSorted(item);
}

void TSortedCollection::InsertSortedRange(const TList& source, int32_t first, int32_t last) {
  // There is no range check of its own: Items throws when first..last leaves the source.
  for (int32_t i = first; i <= last; ++i) InsertSorted(source.Items(i));
}

// ---- TStrCollection ----

TStrCollection::~TStrCollection() { ReleaseAllOnce(); }

int TStrCollection::CompareKeys(const void* key1, const void* key2) const {
  // strcmp compares the bytes as unsigned char, so bytes above 0x7F sort after every ASCII byte.
  return std::strcmp(static_cast<const char*>(key1), static_cast<const char*>(key2));
}

void TStrCollection::ReleaseItem(void* item) { std::free(item); }

}  // namespace dbf
