/*
 * Checks the collection classes that the expression engine builds on: sorted insertion and binary
 * search over a key taken from each item, plus which collections free their items. Item keeps a
 * shared counter of live instances. Each test checks ownership by reading that counter after items
 * are removed or a collection is destroyed.
 */
#include "engine/expr/expr_collections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/dataset/errors.h"

namespace dbf {
namespace {

struct Item : TOwnedObject {
  // The constructor and destructor move the shared counter, so alive always equals the number of
  // Items not yet destroyed.
  Item(int key, int* alive) : Key(key), Alive(alive) { ++*alive; }
  ~Item() override { --*Alive; }
  int Key;
  int* Alive;
};

// Sorted by Key; the key of an item is the address of its Key.
class ItemList : public TSortedCollection {
 public:
  ~ItemList() override { ReleaseAllOnce(); }
  int CompareKeys(const void* a, const void* b) const override {
    // The sign of the difference gives the order: comparing key 1 with key 9 gives -8, so 1 sorts
    // first.
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
  }
  const void* ItemKey(const void* item) const override { return &static_cast<const Item*>(item)->Key; }
};

TEST(SortedCollectionTest, BinarySearchGivesInsertPositionAndFirstOfEqualKeys) {
  int alive = 0;
  ItemList list;
  int32_t position = -1;
  int key = 5;
  // On an empty list the search fails and reports 0 as the place where a new item would go.
  EXPECT_FALSE(list.BinarySearch(&key, position));
  EXPECT_EQ(0, position);

  auto* a1 = new Item(1, &alive);
  auto* a2 = new Item(1, &alive);
  auto* a3 = new Item(1, &alive);
  list.InsertSorted(a1);
  list.InsertSorted(a2);
  list.InsertSorted(a3);
  // A new item goes before the items with an equal key.
  EXPECT_EQ(a3, list.Items(0));
  EXPECT_EQ(a2, list.Items(1));
  EXPECT_EQ(a1, list.Items(2));
  key = 1;
  EXPECT_TRUE(list.BinarySearch(&key, position));
  EXPECT_EQ(0, position);
  key = 9;
  EXPECT_FALSE(list.BinarySearch(&key, position));
  // Key 9 is above every key present, so the insert position is the count, 3.
  EXPECT_EQ(3, position);

  EXPECT_EQ(1, list.PositionOf(a2));
  Item stranger(1, &alive);
  // stranger has an equal key but is not in the list, so PositionOf looks for the item itself and
  // not for its key.
  EXPECT_EQ(-1, list.PositionOf(&stranger));

  auto* b = new Item(1, &alive);
  list.ReplaceSorted(b);  // takes a3 out without freeing it
  EXPECT_EQ(3, list.Count());
  EXPECT_EQ(b, list.Items(0));
  // Five are alive: a1, a2, a3, b and stranger. a3 left the list without being deleted, so the
  // test frees it.
  EXPECT_EQ(5, alive);
  delete a3;
}

TEST(SortedCollectionTest, OwningAndNonOwningCollectionsFreeAccordingly) {
  int alive = 0;
  {
    ItemList owning;
    owning.InsertSorted(new Item(2, &alive));
    owning.InsertSorted(new Item(1, &alive));
    // FreeItemAt deletes the item at position 0 (key 1), and the destructor's ReleaseAllOnce frees
    // the other, bringing alive to 0.
    owning.FreeItemAt(0);
    EXPECT_EQ(1, alive);
  }
  EXPECT_EQ(0, alive);

  Item kept(1, &alive);
  {
    TNoOwnerCollection borrowing;
    borrowing.Add(&kept);
  }
  EXPECT_EQ(1, alive);

  TOCollection plain;
  plain.Add(nullptr);  // a missing item is ignored
  plain.Add(new Item(3, &alive));
  plain.FreeEveryItem();
  EXPECT_EQ(0, plain.Count());
  EXPECT_EQ(1, alive);
  // Asking to free an item the list does not hold throws instead of deleting it.
  EXPECT_THROW(plain.FreeOneItem(&kept), platform::Exception);  // not in the list
}

TEST(StrCollectionTest, OrdersBytesUnsignedAndCaseSensitive) {
  TStrCollection list;
  for (const char* s : {"ABC", "a", "B", "AB", "\xC3\xA1"}) list.InsertSorted(strdup(s));
  std::string order;
  for (int32_t i = 0; i < list.Count(); ++i) order += std::string(static_cast<char*>(list.Items(i))) + "|";
  // Comparison is by unsigned bytes. Upper case comes before lower case, a prefix comes before its
  // longer text, and bytes above 0x7F come after all ASCII.
  EXPECT_EQ("AB|ABC|B|a|\xC3\xA1|", order);
}

TEST(SortedCollectionTest, InsertSortedRangeTakesTheGivenPositions) {
  int alive = 0;
  TNoOwnerCollection source;
  Item i3(3, &alive), i1(1, &alive), i2(2, &alive);
  source.Add(&i3);
  source.Add(&i1);
  source.Add(&i2);
  ItemList target;
  // The arguments are a first and a last position, inclusive, so 1..2 takes i1 and i2. When the
  // last is below the first the range is empty.
  target.InsertSortedRange(source, 1, 2);
  target.InsertSortedRange(source, 2, 1);  // nothing
  ASSERT_EQ(2, target.Count());
  EXPECT_EQ(&i1, target.Items(0));
  EXPECT_EQ(&i2, target.Items(1));
  // The Items live on the stack. Zeroing the count keeps the destructor's ReleaseAllOnce from
  // freeing them.
  target.SetCount(0);  // borrowed items
}

}  // namespace
}  // namespace dbf
