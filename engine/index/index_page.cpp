// B-tree pages and the path of page objects; layouts in index_page.h.
#include "engine/index/index_page.h"

#include <algorithm>
#include <cstring>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_file.h"

namespace dbf {
namespace {

constexpr int kMaxTreeDepth = 32;  // deeper paths only come from damaged (cyclic) files

}  // namespace

bool PageIsInnerByDepth(bool layoutSaysInner, bool full, int depth, int& leafDepth, std::string& damage) {
  damage.clear();
  if (leafDepth < 0) {
    if (layoutSaysInner) return true;
    leafDepth = depth;
    return false;
  }
  if (depth < leafDepth) {
    if (!layoutSaysInner) damage = "has no child pointer although it lies above the leaves";
    return true;
  }
  if (depth > leafDepth) {
    damage = "lies below the leaves";
    return false;
  }
  // Only a full leaf of another program may carry stray bytes where the pointer
  // after the last entry would be.
  if (layoutSaysInner && !full) damage = "is a leaf with a child pointer";
  return false;
}

TIndexPage::TIndexPage(TIndexFile& file, TTagInfo& tag)
    : file_(file), tag_(tag), buffer_(size_t(file.IndexPageSize()), 0) {}

TIndexPage::~TIndexPage() {
  // Pages are flushed explicitly (FlushPages, ShutIndexFile) where a failure can be
  // reported; a destructor cannot raise.
  try {
    if (modified_ && lockCount_ == 0) FlushPage();
  } catch (...) {
  }
}

int TIndexPage::LowBound() const { return (LowPage != 0 && LowPage == pageNo_) ? LowIndex : 0; }

int TIndexPage::HighBound() const {
  if (HighPage != 0 && HighPage == pageNo_) return HighIndex;
  return inner_ ? EntryCount() : EntryCount() - 1;
}

void TIndexPage::Clear() {
  std::fill(buffer_.begin(), buffer_.end(), 0);
  pageNo_ = -1;
  entryNo_ = -1;
  inner_ = false;
  modified_ = false;
  pendingPage_ = -1;
  child_.reset();
  RecomputeWeights();
}

bool TIndexPage::RereadLeaf() {
  if (pageNo_ < 1 || child_ || modified_ || lockCount_ != 0 || AwaitsLoad()) return false;
  // A page beyond the end of the file reads short; no size query needed.
  if (file_.FetchPage(pageNo_, buffer_.data()) == file_.IndexPageSize()) {
    const int count = EntryCount();
    if (!IsInnerPage() && count >= 0 && count <= tag_.KeysPerPage && LeafEntriesDamage().empty()) {
      CheckKeysInOrder(pageNo_);
      return true;
    }
  }
  Clear();
  return false;
}

std::string TIndexPage::LeafEntriesDamage() {
  const int count = EntryCount();
  for (int i = 0; i < count; ++i) {
    if (RecordAt(i) < 1) return "holds a leaf entry with record number " + std::to_string(RecordAt(i));
    if (EntryHeaderSize() == kNdxEntryHeaderSize && ChildPageAt(i) != 0) return "holds a leaf entry with a child page";
  }
  return {};
}

TIndexPage* TIndexPage::Child() const {
  if (child_ && child_->AwaitsLoad()) child_->LoadPageNo(child_->pendingPage_);
  return child_.get();
}

void TIndexPage::ChoosePage(int32_t n) {
  // The buffer still holds the page read before, modifications included: the load
  // writes them out first, when it reads another page, as before.
  pendingPage_ = n;
}

void TIndexPage::LoadPageNo(int32_t n) {
  pendingPage_ = -1;
  if (n != pageNo_ || file_.IsSharingMode()) {
    FlushPage();
    pageNo_ = -1;
    entryNo_ = -1;
    int depth = 0;
    for (TIndexPage* p = parent_; p; p = p->parent_) ++depth;
    if (depth >= kMaxTreeDepth) file_.RaiseCorrupt("the tree is deeper than any index can be");
    // A page above this one on the path would lead here again, and so for ever.
    for (TIndexPage* p = parent_; p; p = p->parent_)
      if (p->pageNo_ == n) file_.RaiseCorrupt("page " + std::to_string(n) + " is seen twice on one path");
    // The size is asked only when the page does not read whole: a search asks none.
    file_.CheckTreePagePlace(n);
    if (file_.FetchPage(n, buffer_.data()) != file_.IndexPageSize()) {
      file_.CheckTreePage(n);
      file_.RaiseCorrupt("page " + std::to_string(n) + " cannot be read whole");
    }
    const int count = EntryCount();
    if (count < 0 || count > tag_.KeysPerPage)
      file_.RaiseCorrupt("page " + std::to_string(n) + " holds an impossible entry count");
    std::string damage;
    const bool inner = PageIsInnerByDepth(IsInnerPage(), count >= tag_.KeysPerPage, depth, tag_.LeafDepth, damage);
    if (damage.empty() && !inner) damage = LeafEntriesDamage();
    // The parent's key of an entry is the greatest key below it: a leaf reached through
    // such an entry holds that key at least (a zeroed page holds none). An emptied leaf
    // stays only under entries without a key (the right-most pointer).
    if (damage.empty() && !inner && count == 0 && parent_ && parent_->entryNo_ >= 0 &&
        parent_->entryNo_ < parent_->EntryCount())
      damage = "holds no entry below its parent's key";
    if (damage.empty() && inner &&
        PageHeaderSize() + count * tag_.EntryLength + EntryHeaderSize() > file_.IndexPageSize())
      damage = "has no room for the pointer after its last entry";
    if (!damage.empty()) file_.RaiseCorrupt("page " + std::to_string(n) + " " + damage);
    CheckKeysInOrder(n);
    checkedPage_ = -1;
    pageNo_ = n;
    inner_ = inner;
    if (inner_) {
      if (!child_) {
        child_ = MakeChild();
        child_->AttachToParent(this);
      }
    } else if (child_) {
      child_.reset();
      RecomputeWeights();
    }
  }
  // Also when the page is the one held already, if the parent reached it by another entry.
  if (parent_ &&
      (parent_->pageNo_ != checkedParentPage_ || parent_->entryNo_ != checkedParentEntry_ || n != checkedPage_)) {
    CheckKeysAgainstParent(n);
    checkedPage_ = n;
    checkedParentPage_ = parent_->pageNo_;
    checkedParentEntry_ = parent_->entryNo_;
  }
  PositionAt(LowBound());
}

void TIndexPage::CheckKeysInOrder(int32_t n) {
  // Searches trust the order of a page's keys: checked in full once while the file is
  // unchanged, on bytes already read; a page read again costs a look-up.
  if (!file_.KeyOrderKnown() || file_.PageKnownInOrder(n, tag_)) return;
  const int keys = EntryCount();
  for (int i = 1; i < keys; ++i) file_.CheckKeyOrder(tag_, KeyAt(i - 1), KeyAt(i), n);
  file_.NotePageInOrder(n, tag_);
}

void TIndexPage::CheckKeysAgainstParent(int32_t n) {
  // The parent's key of its entry is the greatest key below that entry, the key of the
  // entry before it the greatest key before: this page's first and last keys lie
  // between. Two comparisons on bytes already read; a child pointer that repeats a
  // sibling's or strays into another part of the tree fails them.
  if (!parent_ || !file_.KeyOrderKnown()) return;
  const int keys = EntryCount();
  const int at = parent_->entryNo_;
  const int parentKeys = parent_->EntryCount();
  if (keys < 1 || at < 0 || at > parentKeys) return;
  if (at < parentKeys && file_.CompareInTagOrder(tag_, KeyAt(keys - 1), parent_->KeyAt(at)) > 0)
    file_.RaiseCorrupt("page " + std::to_string(n) + " holds keys beyond its parent's key");
  if (at > 0 && file_.CompareInTagOrder(tag_, parent_->KeyAt(at - 1), KeyAt(0)) > 0)
    file_.RaiseCorrupt("page " + std::to_string(n) + " holds keys before its parent's previous key");
}

void TIndexPage::PositionAt(int n) {
  const int low = LowBound();
  const int high = HighBound();
  if (n < low) {
    entryNo_ = low - 1;
  } else if (n > high) {
    entryNo_ = high + 1;
  } else {
    entryNo_ = n;
    if (inner_ && child_) {
      const int32_t childPage = ChildPageAt(n);
      if (childPage == pageNo_) file_.RaiseCorrupt("a page points to itself");
      child_->ChoosePage(childPage);
    }
  }
}

void TIndexPage::DescendToFirst() {
  PositionAt(LowBound());
  if (inner_ && child_ && OnEntry()) Child()->DescendToFirst();
}

void TIndexPage::DescendToLast() {
  PositionAt(HighBound());
  if (inner_ && child_ && OnEntry()) Child()->DescendToLast();
}

int TIndexPage::LocateInPage(int32_t code) {
  int lo = LowBound();
  int hi = EntryCount();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = file_.CompareEntryKey(KeyAt(mid));
    if (c < 0 || (c == 0 && code != -3)) hi = mid;
    else lo = mid + 1;
  }
  PositionAt(hi);
  if (inner_) return OnEntry() ? 0 : 1;
  if (hi > HighBound()) return 1;
  int r = file_.CompareEntryKey(KeyAt(hi));
  if (code >= 1) {
    while (entryNo_ <= HighBound()) {
      if (r != 0) break;
      if (RecordAt(entryNo_) == code) break;
      ++entryNo_;
      r = 1;
      if (entryNo_ <= HighBound()) r = file_.CompareEntryKey(KeyAt(entryNo_));
    }
  }
  return r;
}

void TIndexPage::WriteEntry(int32_t recNo, const uint8_t* key, int32_t childPage) {
  if (parent_ && entryNo_ == HighBound()) {
    parent_->HoldPage();
    parent_->WriteEntry(0, key, pageNo_);
    parent_->ReleasePage();
  }
  uint8_t* dest = KeyAt(entryNo_);
  if (key) std::memcpy(dest, key, size_t(tag_.KeyLength));
  else dest[0] = 0;
  StoreEntryNumbersAt(entryNo_, recNo, childPage);
  modified_ = true;
}

void TIndexPage::InsertEntryHere(int32_t recNo, const uint8_t* key, int32_t childPage) {
  HoldPage();
  const int count = EntryCount();
  const int free = tag_.KeysPerPage - count - (inner_ ? 1 : 0);
  if (free < 1 || entryNo_ < 0 || entryNo_ > count) {
    ReleasePage();
    file_.RaiseCorrupt("no room for an entry in page " + std::to_string(pageNo_));
  }
  const int e = entryNo_;
  size_t bytes = size_t(count - e) * size_t(tag_.EntryLength);
  if (inner_ || free > 1) bytes += size_t(EntryHeaderSize());
  std::memmove(EntryAddress(e + 1), EntryAddress(e), bytes);
  if (HighPage == pageNo_ && HighPage != 0) ++HighIndex;
  StoreEntryCount(count + 1);
  WriteEntry(recNo, key, childPage);
  ReleasePage();
}

void TIndexPage::RemoveEntryHere() {
  HoldPage();
  const int count = EntryCount();
  const int low = LowBound();
  int high = HighBound();
  if (entryNo_ < low || entryNo_ > high) {
    ReleasePage();
    return;
  }
  if (inner_ && count == 0) {
    // The only pointer of an inner page: the page is unreferenced from now on.
    StoreEntryNumbersAt(0, 0, 0);
    modified_ = true;
    ReleasePage();
    if (parent_) parent_->RemoveEntryHere();
    return;
  }
  if (entryNo_ < high) {
    std::memmove(EntryAddress(entryNo_), EntryAddress(entryNo_ + 1),
                 size_t(high - entryNo_) * size_t(tag_.EntryLength));
  } else if (parent_ && high - low + 1 > 1) {
    // The last entry goes: the one before it becomes the greatest key of the page.
    parent_->HoldPage();
    parent_->WriteEntry(0, KeyAt(high - 1), pageNo_);
    parent_->ReleasePage();
  }
  StoreEntryCount(count - 1);
  if (HighPage == pageNo_ && HighPage != 0) --HighIndex;
  high = HighBound();
  StoreEntryNumbersAt(high + 1, 0, 0);
  modified_ = true;
  const bool empty = high < low || (!inner_ && EntryCount() == 0);
  if (empty && parent_) {
    bool onlyPointers = true;
    for (TIndexPage* p = parent_; p; p = p->parent_)
      if (p->HighBound() > 0) onlyPointers = false;
    if (!onlyPointers) {
      ReleasePage();
      parent_->RemoveEntryHere();
      return;
    }
  }
  if (entryNo_ > high) entryNo_ = high;
  if (entryNo_ < low) entryNo_ = low - 1;
  if (inner_ && child_ && OnEntry()) child_->LoadPageNo(ChildPageAt(entryNo_));
  ReleasePage();
}

void TIndexPage::SplitPage() {
  const bool wasRoot = parent_ == nullptr;
  if (wasRoot) file_.AddRootLevel();
  else parent_->HoldPage();
  HoldPage();
  const int n = EntryCount();
  int keep = n / 2 + ((inner_ && n % 2 == 1) ? 1 : 0);
  int move = n - keep;
  if (move > keep && entryNo_ > keep) {
    ++keep;
    --move;
  } else if (move < keep && entryNo_ < keep) {
    --keep;
    ++move;
  }
  const int remembered = entryNo_;
  const int32_t oldPage = pageNo_;
  const int32_t newPage = file_.AllocPage();

  std::vector<uint8_t> fresh(buffer_.size(), 0);
  size_t bytes = size_t(move) * size_t(tag_.EntryLength);
  if (inner_) bytes += size_t(EntryHeaderSize());
  std::memcpy(fresh.data() + PageHeaderSize(), EntryAddress(keep), bytes);
  // The new page's count, in this layout's own field.
  std::vector<uint8_t> saved = buffer_;
  std::memcpy(buffer_.data(), fresh.data(), buffer_.size());
  StoreEntryCount(move);
  fresh.assign(buffer_.begin(), buffer_.end());
  buffer_ = std::move(saved);

  if (inner_) {
    StoreEntryCount(keep - 1);
  } else {
    StoreEntryCount(keep);
    StoreEntryNumbersAt(keep, 0, 0);
  }
  modified_ = true;
  if (!file_.StorePage(newPage, fresh.data())) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, file_.PagedFileName());

  // Range limits that lay in the moved part move with it.
  if (LowPage == oldPage && LowIndex >= keep) {
    LowPage = newPage;
    LowIndex -= keep;
  }
  if (HighPage == oldPage && HighIndex >= keep) {
    HighPage = newPage;
    HighIndex -= keep;
  }

  // The parent's entry for this page now covers the lower half; a new entry after it
  // leads to the new page.
  TIndexPage* parent = parent_;
  const int parentEntry = parent->entryNo_;
  std::array<uint8_t, kMaxKeyLength + 1> key{};
  std::memcpy(key.data(), KeyAt(keep - 1), size_t(tag_.KeyLength));
  parent->InsertEntryHere(0, key.data(), oldPage);
  parent->StoreEntryNumbersAt(parentEntry + 1, 0, newPage);
  parent->modified_ = true;

  ReleasePage();
  parent->ReleasePage();
  if (wasRoot) file_.ReleaseRootLevelLock();

  if (remembered >= keep) {
    parent->entryNo_ = parentEntry + 1;
    FlushPage();
    LoadPageNo(newPage);
    PositionAt(remembered - keep);
    // A position past the last entry stays the after-last marker of the new page.
    if (remembered - keep > HighBound()) entryNo_ = HighBound() + 1;
  } else {
    parent->entryNo_ = parentEntry;
    PositionAt(remembered);
    if (remembered > HighBound()) entryNo_ = HighBound() + 1;
  }
}

bool TIndexPage::StepForwardInTree() {
  TIndexPage* leaf = this;
  while (leaf->child_) leaf = leaf->Child();
  // A page's keys are in order (checked when it is read); from one leaf to the next
  // the last key is checked against the first: a tree whose pointers lead back shows a
  // key out of order at the latest where the walk returns.
  TKeyCopy previous;
  bool hasPrevious = false;
  for (;;) {
    if (leaf->entryNo_ < leaf->HighBound()) {
      const int next = leaf->entryNo_ + 1;
      if (hasPrevious) file_.CheckKeyOrder(tag_, previous.data(), leaf->KeyAt(next), leaf->pageNo_);
      leaf->PositionAt(next);
      return true;
    }
    if (!hasPrevious && leaf->OnEntry()) hasPrevious = CopyKey(leaf->KeyOfEntry(), previous);
    TIndexPage* p = leaf->parent_;
    while (p && p->entryNo_ >= p->HighBound()) p = p->parent_;
    if (!p) {
      leaf->entryNo_ = leaf->HighBound() + 1;
      return false;
    }
    p->PositionAt(p->entryNo_ + 1);
    // PositionAt put every level below at its low bound; the leaf is before its first entry.
    leaf = p;
    while (leaf->child_) leaf = leaf->Child();
    leaf->entryNo_ = leaf->LowBound() - 1;
  }
}

bool TIndexPage::StepBackInTree() {
  TIndexPage* leaf = this;
  while (leaf->child_) leaf = leaf->Child();
  TKeyCopy previous;
  bool hasPrevious = false;
  for (;;) {
    if (leaf->entryNo_ > leaf->LowBound()) {
      const int next = std::min(leaf->entryNo_, leaf->HighBound() + 1) - 1;
      if (hasPrevious) file_.CheckKeyOrder(tag_, leaf->KeyAt(next), previous.data(), leaf->pageNo_);
      leaf->PositionAt(next);
      return true;
    }
    if (!hasPrevious && leaf->OnEntry()) hasPrevious = CopyKey(leaf->KeyOfEntry(), previous);
    TIndexPage* p = leaf->parent_;
    while (p && p->entryNo_ <= p->LowBound()) p = p->parent_;
    if (!p) {
      leaf->entryNo_ = leaf->LowBound() - 1;
      return false;
    }
    p->PositionAt(p->entryNo_ - 1);
    if (p->child_) p->Child()->DescendToLast();
    leaf = p;
    while (leaf->child_) leaf = leaf->Child();
    leaf->entryNo_ = leaf->HighBound() + 1;
  }
}

bool TIndexPage::CopyKey(const uint8_t* key, TKeyCopy& copy) const {
  if (!file_.KeyOrderKnown()) return false;
  std::memcpy(copy.data(), key, size_t(tag_.KeyLength));
  return true;
}

void TIndexPage::HoldPage() {
  if (lockCount_++ == 0 && file_.IsSharingMode() && pageNo_ > 0) file_.LockPageNumber(pageNo_, true);
}

void TIndexPage::ReleasePage() {
  if (lockCount_ == 0) return;
  if (--lockCount_ == 0 && file_.IsSharingMode() && pageNo_ > 0) {
    FlushPage();
    file_.UnlockPageNumber(pageNo_);
  }
}

void TIndexPage::FlushPage() {
  if (!modified_ || pageNo_ < 1) return;
  if (!file_.StorePage(pageNo_, buffer_.data())) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, file_.PagedFileName());
  modified_ = false;
}

void TIndexPage::FlushPageChain() {
  for (TIndexPage* p = this; p; p = p->child_.get()) p->FlushPage();
}

void TIndexPage::AttachToParent(TIndexPage* parent) {
  parent_ = parent;
  TIndexPage* top = this;
  while (top->parent_) top = top->parent_;
  top->RecomputeWeights();
}

void TIndexPage::RecomputeWeights() {
  if (child_) {
    child_->RecomputeWeights();
    weight_ = int64_t(tag_.KeysPerPage) * child_->weight_;
    if (weight_ > (int64_t(1) << 40)) weight_ = int64_t(1) << 40;
  } else {
    weight_ = 1;
  }
}

// ---- MDX layout ----------------------------------------------------------

uint8_t* TMdxPage::EntryAddress(int n) {
  return buffer_.data() + kMdxPageHeaderSize + size_t(n) * size_t(tag_.EntryLength);
}
int32_t TMdxPage::ChildPageAt(int n) { return int32_t(DecodeLE32(EntryAddress(n))); }
int32_t TMdxPage::RecordAt(int n) { return int32_t(DecodeLE32(EntryAddress(n))); }
uint8_t* TMdxPage::KeyAt(int n) { return EntryAddress(n) + kMdxEntryHeaderSize; }
int TMdxPage::EntryCount() const { return DecodeLE16(buffer_.data()); }
void TMdxPage::StoreEntryCount(int n) { EncodeLE32(buffer_.data(), uint32_t(n)); }
void TMdxPage::StoreEntryNumbersAt(int n, int32_t recNo, int32_t childPage) {
  if (kMdxPageHeaderSize + n * tag_.EntryLength + kMdxEntryHeaderSize > int(buffer_.size()))
    return;  // slot beyond the page
  EncodeLE32(EntryAddress(n), uint32_t(inner_ ? childPage : recNo));
}
bool TMdxPage::IsInnerPage() const {
  // Other programs fill an inner page up to keys-per-page entries, with the pointer
  // after them where it still fits the page.
  const int count = EntryCount();
  if (count < 0 || count > tag_.KeysPerPage) return false;
  const size_t at = kMdxPageHeaderSize + size_t(count) * size_t(tag_.EntryLength);
  return at + kMdxEntryHeaderSize <= buffer_.size() && DecodeLE32(buffer_.data() + at) != 0;
}
std::unique_ptr<TIndexPage> TMdxPage::MakeChild() { return std::make_unique<TMdxPage>(file_, tag_); }

// ---- NDX layout ----------------------------------------------------------

uint8_t* TNdxPage::EntryAddress(int n) {
  return buffer_.data() + kNdxPageHeaderSize + size_t(n) * size_t(tag_.EntryLength);
}
int32_t TNdxPage::ChildPageAt(int n) { return int32_t(DecodeLE32(EntryAddress(n))); }
int32_t TNdxPage::RecordAt(int n) { return int32_t(DecodeLE32(EntryAddress(n) + kNdxEntryRecord)); }
uint8_t* TNdxPage::KeyAt(int n) { return EntryAddress(n) + kNdxEntryHeaderSize; }
int TNdxPage::EntryCount() const { return int(int32_t(DecodeLE32(buffer_.data()))); }
void TNdxPage::StoreEntryCount(int n) { EncodeLE32(buffer_.data(), uint32_t(n)); }
void TNdxPage::StoreEntryNumbersAt(int n, int32_t recNo, int32_t childPage) {
  if (kNdxPageHeaderSize + n * tag_.EntryLength + kNdxEntryHeaderSize > int(buffer_.size())) return;
  EncodeLE32(EntryAddress(n), uint32_t(childPage));
  EncodeLE32(EntryAddress(n) + kNdxEntryRecord, uint32_t(recNo));
}
// The child page of the first entry: 0 in a leaf.
bool TNdxPage::IsInnerPage() const { return DecodeLE32(buffer_.data() + kNdxPageHeaderSize) != 0; }
std::unique_ptr<TIndexPage> TNdxPage::MakeChild() { return std::make_unique<TNdxPage>(file_, tag_); }

}  // namespace dbf
