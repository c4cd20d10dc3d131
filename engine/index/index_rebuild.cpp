// Renumbering and densifying rewrites of an index file (see index_rebuild.h).
#include "engine/index/index_rebuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/table_file.h"
#include "engine/index/index_file.h"
#include "engine/index/index_maintenance.h"
#include "platform/dataset/errors.h"

namespace dbf {

namespace {

// Both recursive walks check this limit on entry, so a chain of pages that loops back ends in a
// corrupt-index error instead of unbounded recursion.
constexpr int kMaxDepth = 32;  // deeper trees only come from damaged (cyclic) files

// The new file: written with checked writes, flushed to disk, removed unless committed.
class TNewIndexFile : public TPageSink {
 public:
  // The first page to hand out is the first page unit after the header. O_EXCL makes creation fail
  // when the name already exists, and O_NOFOLLOW refuses a symbolic link.
  TNewIndexFile(std::string name, int pageSize, int pagesPerPage, int32_t firstPage, const std::string& tableName)
      : name_(std::move(name)), pageSize_(pageSize), pagesPerPage_(pagesPerPage), next_(firstPage),
        temporaries_(tableName) {
    // Listed before it exists: the table's next open removes it after a crash.
    temporaries_.Add(name_);
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EDbfError(FormatMessage(STRING_CANNOT_CREATE_FILE, {name_, platform::SystemErrorText(errno)}));
    temporaries_.Made(name_);
  }
  // Unless CommitAs succeeded, the destructor unlinks the file, so an exception anywhere before
  // the rename leaves no temporary file behind.
  ~TNewIndexFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }
  TNewIndexFile(const TNewIndexFile&) = delete;
  TNewIndexFile& operator=(const TNewIndexFile&) = delete;

  // Page numbers count kPageUnit blocks, and each index page spans pagesPerPage_ of them. For
  // example, starting at 4 with 2 blocks per page hands out 4, 6, 8.
  int32_t TakePage() override {
    const int32_t page = next_;
    next_ += pagesPerPage_;
    return page;
  }
  int32_t NextPage() const { return next_; }
  // Short writes are continued from where they stopped and EINTR is retried. A zero-byte write or
  // any other error raises, and RewriteStep runs before every chunk.
  void WriteAt(int64_t offset, const uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      RewriteStep("write");
      const ssize_t n = ::pwrite(fd_, data + done, count - done, off_t(offset + int64_t(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, name_);
      done += size_t(n);
    }
  }
  void WritePage(int32_t page, const uint8_t* data) override {
    WriteAt(int64_t(page) * kPageUnit, data, size_t(pageSize_));
  }
  // Flushes and closes; the file is complete on disk afterwards.
  void Finish() {
    if (::fsync(fd_) != 0) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, name_);
    // fd_ is cleared before close, so a failing close is not retried by the destructor. The file
    // is then still uncommitted and is removed.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, name_);
  }
  // Replaces `target` by this file in one step.
  void CommitAs(const std::string& target) {
    RewriteStep("index-rename");
    // rename replaces the target in one step, and committed_ is set only after it succeeds. The
    // directory is synced afterwards so that the new name survives a crash.
    if (std::rename(name_.c_str(), target.c_str()) != 0)
      throw EDbfError(FormatMessage(STRING_CANNOT_CREATE_FILE, {target, platform::SystemErrorText(errno)}));
    committed_ = true;
    temporaries_.Keep();
    SyncDirectoryOf(target);
  }

 private:
  std::string name_;
  int pageSize_;
  int pagesPerPage_;
  int32_t next_;
  int fd_ = -1;
  bool committed_ = false;
  TRewriteTemporaries temporaries_;
};

// Raw access to the pages of one tag of the source file.
class TTagPages {
 public:
  TTagPages(TIndexFile& file, const TTagInfo& tag) : file_(file), tag_(tag), mdx_(file.IsMdx()) {}

  // Read rejects what CheckTreePage rejects and any entry count outside 0..KeysPerPage. ReadRaw,
  // used for MDX tag header pages, checks only the file bounds and a whole read.
  std::vector<uint8_t> Read(int32_t page) {
    file_.CheckTreePage(page);
    std::vector<uint8_t> buffer = ReadRaw(page);
    if (Count(buffer) < 0 || Count(buffer) > tag_.KeysPerPage)
      file_.RaiseCorrupt("page " + std::to_string(page) + " holds an impossible entry count");
    return buffer;
  }
  std::vector<uint8_t> ReadRaw(int32_t page) {
    std::vector<uint8_t> buffer(size_t(file_.IndexPageSize()), 0);
    if (page < 1 || int64_t(page) * kPageUnit + file_.IndexPageSize() > file_.FileSizeNow())
      file_.RaiseCorrupt("page " + std::to_string(page) + " lies beyond the end of the file");
    if (file_.FetchPage(page, buffer.data()) != file_.IndexPageSize())
      file_.RaiseCorrupt("page " + std::to_string(page) + " cannot be read whole");
    return buffer;
  }
  int Count(const std::vector<uint8_t>& b) const {
    // MDX keeps the count in the low 16 bits; NDX reads all 32 bits as signed, so a huge value
    // becomes negative and fails Read's range check.
    return mdx_ ? int(DecodeLE16(b.data())) : int(int32_t(DecodeLE32(b.data())));
  }
  uint8_t* Entry(std::vector<uint8_t>& b, int n) const {
    return b.data() + (mdx_ ? kMdxPageHeaderSize : kNdxPageHeaderSize) + size_t(n) * size_t(tag_.EntryLength);
  }
  // Inner or leaf by the tree's structure (index_page.h); raises for a page that
  // breaks it and for a leaf entry that cannot be one.
  bool IsInner(std::vector<uint8_t>& b, int32_t page, int depth) {
    const int count = Count(b);
    // slot is the byte offset of entry [count], the place where an MDX inner page keeps its
    // right-most child pointer; a leaf keeps that pointer at 0.
    const size_t slot = size_t(Entry(b, count) - b.data());
    const bool says = mdx_ ? slot + kMdxEntryHeaderSize <= b.size() && DecodeLE32(Entry(b, count)) != 0
                           : DecodeLE32(Entry(b, 0)) != 0;
    std::string damage;
    const bool inner = PageIsInnerByDepth(says, count >= tag_.KeysPerPage, depth, leafDepth_, damage);
    for (int i = 0; damage.empty() && !inner && i < count; ++i) {
      if (Record(b, i) < 1) damage = "holds a leaf entry with record number " + std::to_string(Record(b, i));
      else if (!mdx_ && Child(b, i) != 0) damage = "holds a leaf entry with a child page";
    }
    // A full inner page is accepted only when the pointer after its last key still fits inside the
    // page buffer.
    if (damage.empty() && inner && slot + (mdx_ ? kMdxEntryHeaderSize : kNdxEntryHeaderSize) > b.size())
      damage = "has no room for the pointer after its last entry";
    if (!damage.empty()) file_.RaiseCorrupt("page " + std::to_string(page) + " " + damage);
    return inner;
  }
  int32_t Child(std::vector<uint8_t>& b, int n) const { return int32_t(DecodeLE32(Entry(b, n))); }
  void SetChild(std::vector<uint8_t>& b, int n, int32_t page) const { EncodeLE32(Entry(b, n), uint32_t(page)); }
  int32_t Record(std::vector<uint8_t>& b, int n) const {
    return int32_t(DecodeLE32(Entry(b, n) + (mdx_ ? 0 : kNdxEntryRecord)));
  }
  uint8_t* Key(std::vector<uint8_t>& b, int n) const {
    return Entry(b, n) + (mdx_ ? kMdxEntryHeaderSize : kNdxEntryHeaderSize);
  }
  // Stores one entry: a record (leaf) or a child page (inner page).
  void Store(std::vector<uint8_t>& b, int n, bool inner, int32_t number, const uint8_t* key) const {
    uint8_t* e = Entry(b, n);
    if (mdx_) {
      EncodeLE32(e, uint32_t(number));
    } else {
      EncodeLE32(e, uint32_t(inner ? number : 0));
      EncodeLE32(e + kNdxEntryRecord, uint32_t(inner ? 0 : number));
    }
    if (key) std::memcpy(Key(b, n), key, size_t(tag_.KeyLength));
  }
  // All 32 bits are written for both formats; MDX readers use only the low 16.
  void SetCount(std::vector<uint8_t>& b, int n) const { EncodeLE32(b.data(), uint32_t(n)); }

  TIndexFile& file_;
  const TTagInfo& tag_;
  bool mdx_;
  int leafDepth_ = -1;
};

// Numbering is pre-order: a page takes its new number before its children do, so a parent always
// precedes its subtree in the new file. Each child slot 0..count is rewritten with the child's new
// number before the page is written.
int32_t CopyRenumbered(TTagPages& pages, TNewIndexFile& out, int32_t oldPage, int depth) {
  if (depth > kMaxDepth) pages.file_.RaiseCorrupt("the tree is deeper than any index can be");
  std::vector<uint8_t> buffer = pages.Read(oldPage);
  const int32_t newPage = out.TakePage();
  if (pages.IsInner(buffer, oldPage, depth)) {
    const int count = pages.Count(buffer);
    for (int i = 0; i <= count; ++i) {
      const int32_t child = pages.Child(buffer, i);
      // Only a direct self-pointer is caught here; longer loops end at kMaxDepth or in the
      // leaf-depth rule of IsInner.
      if (child == oldPage) pages.file_.RaiseCorrupt("a page points to itself");
      pages.SetChild(buffer, i, CopyRenumbered(pages, out, child, depth + 1));
    }
  }
  out.WritePage(newPage, buffer.data());
  return newPage;
}

// The walk is in order, children left to right, so records and keys come out in tree order. Keys
// are appended flat, KeyLength bytes each, parallel to Records.
void CollectEntries(TTagPages& pages, int32_t page, int depth, TTreeEntries& entries) {
  if (depth > kMaxDepth) pages.file_.RaiseCorrupt("the tree is deeper than any index can be");
  std::vector<uint8_t> buffer = pages.Read(page);
  const int count = pages.Count(buffer);
  if (pages.IsInner(buffer, page, depth)) {
    for (int i = 0; i <= count; ++i) {
      const int32_t child = pages.Child(buffer, i);
      if (child == page) pages.file_.RaiseCorrupt("a page points to itself");
      CollectEntries(pages, child, depth + 1, entries);
    }
    return;
  }
  const int length = pages.tag_.KeyLength;
  for (int i = 0; i < count; ++i) {
    const uint8_t* key = pages.Key(buffer, i);
    entries.Records.push_back(pages.Record(buffer, i));
    entries.Keys.insert(entries.Keys.end(), key, key + length);
  }
}

void RewriteIndexFile(TMaintainedIndex& index, bool densify) {
  TIndexFile& file = index.File();
  if (!file.IsOpen()) return;
  // The pages are flushed first, because the raw page reads below see only what is on disk.
  file.RequireExclusive();
  const std::string remembered = file.CurrentTagName();
  const bool mdx = file.IsMdx();
  file.FlushPages();
  const std::string target = file.PagedFileName();
  int32_t modifier = 0;
  const std::string temporary = NumberedFreeName(target, modifier);
  RewriteStep("index-begin");
  {
    const int headerSize = mdx ? kMdxHeaderSize : kNdxHeaderSize;
    TNewIndexFile out(temporary, file.IndexPageSize(), file.PagesPerIndexPage(), headerSize / kPageUnit,
                      index.Table().PagedFileName());
    std::vector<uint8_t> header(file.HeaderBuffer(), file.HeaderBuffer() + headerSize);
    // The new file is complete once it has its name: no change of it is in flight;
    // its change count moves on from the old file's.
    std::memset(header.data() + kChangeMarkOffset, 0, 4);
    // The header copy comes from the open file's header buffer, so any tag or option settings it
    // holds carry over unchanged.
    EncodeLE64(header.data() + kChangeCountOffset, DecodeLE64(header.data() + kChangeCountOffset) + 1);
    const int tagEntryLength = file.TagEntryLength();
    // SelectTag moves the file's current tag; the previous one is restored once all trees are
    // copied.
    const int previousTag = file.CurrentTag();
    for (int t = 0; t < file.TagCount(); ++t) {
      file.SelectTag(t);
      TTagInfo* tag = file.CurrentTagInfo();
      if (!tag) continue;
      TTagPages pages(file, *tag);
      std::vector<uint8_t> tagHeader;
      int32_t tagHeaderPage = 0;
      // In an MDX file, each tag's header page is copied raw and takes a new page just ahead of
      // its own tree pages.
      if (mdx) {
        tagHeader = pages.ReadRaw(tag->HeaderPageNo);
        tagHeaderPage = out.TakePage();
      }
      const int32_t firstPage = out.NextPage();
      const int32_t oldRoot = int32_t(DecodeLE32(tag->Header + kTagRootPage));
      int32_t root = 0;
      if (densify) {
        TTreeEntries entries;
        entries.KeyLength = tag->KeyLength;
        CollectEntries(pages, oldRoot, 0, entries);
        root = BuildDenseTree(file, *tag, out, entries);
      } else {
        root = CopyRenumbered(pages, out, oldRoot, 0);
      }
      if (mdx) {
        EncodeLE32(tagHeader.data() + kTagRootPage, uint32_t(root));
        // The next-page field counts the pages this tag's tree used, plus one index page. For
        // example, a tree starting at 10 that ends with NextPage 16 and 2 blocks per page stores
        // 8.
        EncodeLE32(tagHeader.data() + kTagNextPage, uint32_t(out.NextPage() - firstPage + file.PagesPerIndexPage()));
        out.WritePage(tagHeaderPage, tagHeader.data());
        // The tag's entry is the one at index t + 1 from the tag table offset, and it is pointed
        // at the new header page.
        EncodeLE32(header.data() + kTagTableOffset + size_t(tagEntryLength) * size_t(t + 1), uint32_t(tagHeaderPage));
      } else {
        // An NDX file has a single tree whose root lives in the file header itself.
        EncodeLE32(header.data() + kTagRootPage, uint32_t(root));
      }
      RewriteStep("index-tag");
    }
    file.SelectTag(previousTag);
    if (mdx) {
      EncodeLE32(header.data() + kMdxNextFreePage, uint32_t(out.NextPage()));
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      // tm_year counts years since 1900 and is stored as one byte; the month is stored 1-based.
      header[kMdxUpdateDate] = uint8_t(local.tm_year);
      header[kMdxUpdateDate + 1] = uint8_t(local.tm_mon + 1);
      header[kMdxUpdateDate + 2] = uint8_t(local.tm_mday);
    } else {
      EncodeLE32(header.data() + kTagNextPage, uint32_t(out.NextPage()));
    }
    // The header is written last, after every page it points to.
    out.WriteAt(0, header.data(), header.size());
    out.Finish();
    RewriteStep("index-written");
    // The old file is closed (its pages written) before the new one takes its name.
    index.CloseIndex();
    try {
      out.CommitAs(target);
    } catch (...) {
      file.SetPagedMode(CreateModeToOpenMode(file.PagedMode()));
      index.OpenIndex();
      if (!remembered.empty()) file.SelectTagByName(remembered);
      throw;
    }
  }
  RewriteStep("index-replaced");
  file.SetPagedMode(CreateModeToOpenMode(file.PagedMode()));
  index.OpenIndex();
  if (!remembered.empty()) file.SelectTagByName(remembered);
}

}  // namespace

// Leaves are built first, each filled with up to KeysPerPage entries. Levels are then grouped
// upward until one page remains. The do-while always writes at least one leaf, so zero entries
// give a single empty leaf with an all-zero max key.
int32_t BuildDenseTree(TIndexFile& file, const TTagInfo& tag, TPageSink& sink, const TTreeEntries& entries) {
  TTagPages pages(file, tag);
  const int perPage = tag.KeysPerPage;
  const size_t size = size_t(file.IndexPageSize());
  struct TBuilt {
    int32_t Page;
    std::vector<uint8_t> MaxKey;
  };
  std::vector<TBuilt> level;
  size_t at = 0;
  do {
    std::vector<uint8_t> buffer(size, 0);
    // For example, 250 entries at 100 per page give leaves of 100, 100 and 50.
    const int n = int(std::min<size_t>(size_t(perPage), entries.Size() - at));
    for (int i = 0; i < n; ++i) pages.Store(buffer, i, false, entries.Records[at + size_t(i)], entries.Key(at + size_t(i)));
    pages.SetCount(buffer, n);
    const int32_t page = sink.TakePage();
    sink.WritePage(page, buffer.data());
    std::vector<uint8_t> maxKey(size_t(tag.KeyLength), 0);
    if (n > 0) std::memcpy(maxKey.data(), entries.Key(at + size_t(n) - 1), maxKey.size());
    level.push_back({page, std::move(maxKey)});
    at += size_t(n);
  } while (at < entries.Size());
  // Inner pages: up to keys-per-page children (one key fewer than children).
  while (level.size() > 1) {
    std::vector<TBuilt> upper;
    size_t i = 0;
    while (i < level.size()) {
      size_t group = std::min<size_t>(size_t(perPage), level.size() - i);
      // Never leave a last inner page with a single child when its neighbour can spare one.
      if (level.size() - i - group == 1 && group > 2) --group;
      std::vector<uint8_t> buffer(size, 0);
      for (size_t k = 0; k < group; ++k) pages.Store(buffer, int(k), true, level[i + k].Page, level[i + k].MaxKey.data());
      // The count is one below the number of children, so the last stored entry acts as the
      // right-most pointer. An inner page thus holds at most KeysPerPage - 1 keys.
      pages.SetCount(buffer, int(group) - 1);
      const int32_t page = sink.TakePage();
      sink.WritePage(page, buffer.data());
      // A parent's key for this page is the greatest key below it, which is the max key of its
      // last child.
      upper.push_back({page, level[i + group - 1].MaxKey});
      i += group;
    }
    level = std::move(upper);
  }
  // The one page left is the root; with a single leaf, the leaf itself is the root.
  return level.front().Page;
}

void CopyTreesRenumbered(TMaintainedIndex& index) { RewriteIndexFile(index, false); }
void CopyTreesDensified(TMaintainedIndex& index) { RewriteIndexFile(index, true); }

}  // namespace dbf
