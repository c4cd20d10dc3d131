// B-tree pages of an index tag and the page objects that walk them.
//
// MDX page (1024 bytes):
//   0   4  number of entries (read as its low 16 bits)
//   4   4  not used
//   8      entries of entry-length bytes: 4-byte number (leaf: record number,
//          inner page: child page number), the key, padding
// NDX page (512 bytes):
//   0   4  number of entries
//   4      entries: 4-byte child page (0 in a leaf), 4-byte record number, the key, padding
// An inner page with n keys holds n + 1 child pointers: slot [n] carries only the
// right-most child. The key of an inner entry is the greatest key below its child.
// This engine writes inner pages of at most keys-per-page - 1 keys; other programs
// fill them to keys-per-page keys, the pointer after them still inside the page.
// Inner or leaf is told by the tree's structure, not by the entry count: every leaf
// of a tag lies at one depth from the root, learned from the first page whose bytes
// can only be a leaf's (MDX: no pointer in slot [count], which every leaf keeps 0;
// NDX: no child in slot 0). Damage (EDbfIndexDamaged, corrupt index): a child pointer
// into the file header or at a tag header, a page seen twice on one path, a page that
// breaks the leaf depth, a leaf entry with record number 0 (NDX: or with a child
// page), a leaf without entries under a parent entry that carries a key, keys out of
// order within a page (checked once per page while the file is unchanged), a page
// whose keys leave the bounds its parent's keys set, and, from one leaf to the next in
// a walk, a first key that sorts before the last.
//
// One page object per tree level forms the tag's current path, root to leaf. The
// current entry is an entry number; below the low bound it is the before-first
// marker, above the high bound the after-last marker. Low/high page and index
// restrict the path to a key range (page 0 = no limit).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_key.h"
#include "engine/index/index_tag.h"

namespace dbf {

class TIndexFile;
struct TTagInfo;

// Inner (true) or leaf by the tree's structure. `layoutSaysInner`: the page's own
// bytes say so; `full`: it holds keys-per-page entries; `leafDepth`: the tag's leaf
// depth (-1 unknown), learned here from the first page that can only be a leaf.
// `damage` is emptied, or tells what makes the page impossible at this depth.
bool PageIsInnerByDepth(bool layoutSaysInner, bool full, int depth, int& leafDepth, std::string& damage);

class TIndexPage {
 public:
  TIndexPage(TIndexFile& file, TTagInfo& tag);
  virtual ~TIndexPage();
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;

  // --- layout (implemented by TMdxPage / TNdxPage) ---
  virtual uint8_t* EntryAddress(int n) = 0;
  virtual int32_t ChildPageAt(int n) = 0;
  virtual int32_t RecordAt(int n) = 0;
  virtual uint8_t* KeyAt(int n) = 0;
  virtual int EntryCount() const = 0;
  virtual void StoreEntryCount(int n) = 0;
  // Stores record and child numbers into entry n (MDX keeps one of them).
  virtual void StoreEntryNumbersAt(int n, int32_t recNo, int32_t childPage) = 0;
  virtual bool IsInnerPage() const = 0;
  virtual int PageHeaderSize() const = 0;
  virtual int EntryHeaderSize() const = 0;
  virtual std::unique_ptr<TIndexPage> MakeChild() = 0;

  // --- the current entry ---
  int EntryNo() const { return entryNo_; }
  bool OnEntry() const { return entryNo_ >= LowBound() && entryNo_ <= HighBound(); }
  int32_t ChildPageOfEntry() { return ChildPageAt(entryNo_); }
  int32_t RecordOfEntry() { return RecordAt(entryNo_); }
  uint8_t* KeyOfEntry() { return KeyAt(entryNo_); }
  // Effective bounds: the range limits when they lie in this page, else the whole page.
  int LowBound() const;
  int HighBound() const;

  // --- operations ---
  // Loads page n (reloads in a shared mode) and positions at the low bound.
  // A page beyond the file, a short read or an impossible count: EDbfError (corrupt index).
  void LoadPageNo(int32_t n);
  // Positions at entry n, or at a marker when n lies outside the bounds; an inner
  // page chooses the child of that entry, which is read when the path is next
  // followed down (Child()), so that a search reads only the pages it passes.
  void PositionAt(int n);
  // Binary search for the file's current key; code -3 after equal keys, -2 at the
  // first not-less key, a record number at that record among equal keys.
  // Inner: 0. Leaf: 0 found, <0 the entry is greater, 1 past the range.
  int LocateInPage(int32_t code);
  // Inserts at the current entry (the caller guarantees a free slot).
  void InsertEntryHere(int32_t recNo, const uint8_t* key, int32_t childPage);
  // Removes the current entry, keeping inner keys right and dropping emptied pages from their parent.
  void RemoveEntryHere();
  // Writes the current entry (and the parent's key when it is the last entry in range).
  void WriteEntry(int32_t recNo, const uint8_t* key, int32_t childPage);
  // Splits this full page into itself (lower keys) and a new right neighbour.
  void SplitPage();
  void DescendToFirst();
  void DescendToLast();
  // From the leaf: next / previous entry of the tree; false when the root runs out.
  bool StepForwardInTree();
  bool StepBackInTree();
  void HoldPage();
  void ReleasePage();
  // Writes the page when modified; EDbfWriteError when the write fails.
  void FlushPage();
  // FlushPage on this page and every page below it.
  void FlushPageChain();
  void AttachToParent(TIndexPage* parent);
  void RecomputeWeights();
  // Forgets the loaded page (after the tree changed on disk).
  void Clear();
  // Reads this leaf's page again from the file, keeping the current entry number
  // (shared use: to check, under the caller's lock, that an entry is still in its
  // slot). False, with the page forgotten, when the page no longer reads as a leaf
  // of a sane count; the caller then descends from the root again.
  bool RereadLeaf();
  // What is wrong with the entries of this page read as a leaf (empty: nothing):
  // a record number below 1, an NDX child page.
  std::string LeafEntriesDamage();

  // The next level of the path, its chosen page read first when it is not yet.
  TIndexPage* Child() const;
  // The next level's page object as it stands, its page perhaps not read yet: for
  // what belongs to the level, not to its page (range limits, the path's shape).
  TIndexPage* ChildLevel() const { return child_.get(); }
  // The page was chosen by the parent and is not read yet.
  bool AwaitsLoad() const { return pendingPage_ >= 0; }
  TIndexPage* Parent() const { return parent_; }
  std::unique_ptr<TIndexPage>& ChildSlot() { return child_; }
  int32_t PageNo() const { return pageNo_; }
  int64_t Weight() const { return weight_; }
  bool Modified() const { return modified_; }
  uint8_t* Buffer() { return buffer_.data(); }
  TTagInfo& Tag() { return tag_; }

  // Range limits (set by the cursor layer), and their copies while the tag's range is parked.
  int32_t LowPage = 0, HighPage = 0;
  int LowIndex = 0, HighIndex = 0;
  int32_t SavedLowPage = 0, SavedHighPage = 0;
  int SavedLowIndex = 0, SavedHighIndex = 0;

 protected:
  friend class TIndexFile;
  TIndexFile& file_;
  TTagInfo& tag_;
  std::unique_ptr<TIndexPage> child_;  // next level down while the page is inner
  TIndexPage* parent_ = nullptr;       // nil for the root
  std::vector<uint8_t> buffer_;        // one index page
  int entryNo_ = -1;                   // current entry (-1 none)
  int lockCount_ = 0;
  bool modified_ = false;
  int32_t pageNo_ = -1;                // loaded page (-1 none)
  int64_t weight_ = 1;                 // entries one step of this level spans
  bool inner_ = false;                 // the loaded page is an inner page
  int32_t pendingPage_ = -1;           // chosen by the parent, read on the way down (-1 none)
  // The page last checked against its parent's keys, and the parent's page and entry then:
  // a page held already and reached again the same way needs no second check.
  int32_t checkedPage_ = -1;
  int32_t checkedParentPage_ = -1;
  int checkedParentEntry_ = -1;

 private:
  // Chooses page n for this level, to be read on the way down.
  void ChoosePage(int32_t n);
  // Page n, just read: its keys in order (EDbfError).
  void CheckKeysInOrder(int32_t n);
  // Page n against the keys of the parent entry that leads to it (EDbfError).
  void CheckKeysAgainstParent(int32_t n);
  using TKeyCopy = std::array<uint8_t, kMaxKeyLength + 1>;
  // Copies a key for a later order check; false when no order is checked.
  bool CopyKey(const uint8_t* key, TKeyCopy& copy) const;
};

class TMdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAddress(int n) override;
  int32_t ChildPageAt(int n) override;
  int32_t RecordAt(int n) override;
  uint8_t* KeyAt(int n) override;
  int EntryCount() const override;
  void StoreEntryCount(int n) override;
  void StoreEntryNumbersAt(int n, int32_t recNo, int32_t childPage) override;
  bool IsInnerPage() const override;
  int PageHeaderSize() const override { return kMdxPageHeaderSize; }
  int EntryHeaderSize() const override { return kMdxEntryHeaderSize; }
  std::unique_ptr<TIndexPage> MakeChild() override;
};

class TNdxPage : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAddress(int n) override;
  int32_t ChildPageAt(int n) override;
  int32_t RecordAt(int n) override;
  uint8_t* KeyAt(int n) override;
  int EntryCount() const override;
  void StoreEntryCount(int n) override;
  void StoreEntryNumbersAt(int n, int32_t recNo, int32_t childPage) override;
  bool IsInnerPage() const override;
  int PageHeaderSize() const override { return kNdxPageHeaderSize; }
  int EntryHeaderSize() const override { return kNdxEntryHeaderSize; }
  std::unique_ptr<TIndexPage> MakeChild() override;
};

}  // namespace dbf
