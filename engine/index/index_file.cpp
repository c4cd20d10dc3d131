// The index file: headers, tags and the B-tree operations of the current tag.
// Layouts in index_tag.h (file header, tag table, tag header) and index_page.h (pages).
#include "engine/index/index_file.h"

#include <time.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"
#include "engine/index/index_parser.h"
#include "platform/text/text.h"

namespace dbf {
namespace {

// A tag's key expression over the table's fields (the expression layer's parser).
std::unique_ptr<TIndexKeySource> MakeKeySource(TDbfFile* table) { return std::make_unique<TParserKeySource>(table); }

using platform::UpperAscii;

// Name part of a path without directory and extension.
std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FileExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// How many pages a handle keeps across read holds (1 MB of dBase IV pages a tag of
// 1,000 pages, 4 MB in all); beyond that it starts again.
constexpr size_t kMaxSharedPages = 4096;

void PutDate(uint8_t* p) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  p[0] = uint8_t(local.tm_year);
  p[1] = uint8_t(local.tm_mon + 1);
  p[2] = uint8_t(local.tm_mday);
}

}  // namespace

TIndexFile::TOpenReadLock::TOpenReadLock(TIndexFile& file) : file_(file) { Renew(); }

TIndexFile::TOpenReadLock::~TOpenReadLock() {
  if (locked_) file_.UnlockWholeFile();
}

void TIndexFile::TOpenReadLock::Renew() {
  if (locked_) file_.UnlockWholeFile();
  locked_ = file_.IsSharingMode() && !file_.WholeFileLocked() && file_.LockWholeFile(true);
}

// The proof's head is the file's first page unit.
static_assert(TSharedProof::kHeadSize == kPageUnit);

TIndexFile::TIndexFile(TDbfFile* table)
    : table_(table),
      proof_([this](TFileStatus& status) { return QueryFileStatus(status); },
             [this](uint8_t* head) {
               return View().Read(head, kPageUnit, 0) || ReadBytesAt(head, kPageUnit, 0) == kPageUnit;
             }) {
  // Opened exclusively, the tree's pages change only through this handle; they reach
  // the file together (the change mark covers a program that ends before they do).
  SetPageCacheAllowed(true);
  SetWriteBehindAllowed(true);
}

TIndexFile::~TIndexFile() {
  try {
    ShutIndexFile();
  } catch (...) {
    // Close explicitly to see write failures.
  }
}

void TIndexFile::SetTableLanguage(int languageId, TXBaseVersion version) {
  languageId_ = languageId;
  tableVersion_ = version;
}

int64_t TIndexFile::FileSizeNow() {
  StoredRecordCount();  // refreshes the cached size in a shared mode
  return CachedFileSize();
}

void TIndexFile::RaiseCorrupt(const std::string& what) const {
  throw EDbfIndexDamaged(FormatMessage(STRING_INDEX_CORRUPT, {PagedFileName(), what}), PagedFileName());
}

void TIndexFile::RequireTagsKept() const {
  if (!readOnlyReason_.empty())
    throw EDbfIndexDamaged(FormatMessage(STRING_INDEX_DAMAGED_READ_ONLY, {PagedFileName(), readOnlyReason_}),
                           PagedFileName());
}

void TIndexFile::RequireTagsFilled() const {
  if (!emptyTag_.empty() && recordsSeen_ > 0)
    RaiseCorrupt("tag " + emptyTag_ + " holds 0 entries for the " + std::to_string(recordsSeen_) +
                 " records of the table");
}

void TIndexFile::RaiseKeyOutOfOrder(int32_t page) const {
  RaiseCorrupt("page " + std::to_string(page) + " holds a key out of order");
}

bool TIndexFile::PageKnownInOrder(int32_t n, const TTagInfo& tag) {
  if (pagesInOrderEpoch_ != sharedEpoch_) {
    pagesInOrder_.clear();
    pagesInOrderEpoch_ = sharedEpoch_;
  }
  const auto found = pagesInOrder_.find(n);
  return found != pagesInOrder_.end() && found->second == &tag;
}

void TIndexFile::NotePageInOrder(int32_t n, const TTagInfo& tag) {
  if (pagesInOrder_.size() >= kMaxSharedPages) pagesInOrder_.clear();
  pagesInOrder_[n] = &tag;
}

bool TIndexFile::StorePage(int32_t n, const uint8_t* buffer) {
  pagesInOrder_.erase(n);
  return TPagedFile::StorePage(n, buffer);
}

bool TIndexFile::IsTagHeaderPage(int32_t n) const {
  if (!isMdx_ || HeaderSize() < kMdxHeaderSize) return false;
  const int count = std::min<int>(DecodeLE16(HeaderBuffer() + kMdxTagsInUse), TagTableCapacity(tagEntryLength_));
  for (int i = 0; i < count; ++i) {
    const int64_t page = DecodeLE32(HeaderBuffer() + kTagTableOffset + size_t(tagEntryLength_) * size_t(i + 1));
    if (n >= page && n < page + PagesPerIndexPage()) return true;
  }
  return false;
}

void TIndexFile::CheckTreePagePlace(int32_t n) {
  if (n < FirstTreePage()) RaiseCorrupt("page " + std::to_string(n) + " lies in the file header");
  if (IsTagHeaderPage(n)) RaiseCorrupt("page " + std::to_string(n) + " is a tag header");
  // No file reaches that far.
  if (int64_t(n) * kPageUnit + IndexPageSize() > kMaxFilePosition)
    RaiseCorrupt("page " + std::to_string(n) + " lies beyond the end of the file");
}

void TIndexFile::CheckTreePage(int32_t n) {
  CheckTreePagePlace(n);
  if (int64_t(n) * kPageUnit + IndexPageSize() > FileSizeNow())
    RaiseCorrupt("page " + std::to_string(n) + " lies beyond the end of the file");
}

TIndexPage* TIndexFile::Leaf() const {
  TIndexPage* page = Root();
  while (page && page->Child()) page = page->Child();
  return page;
}

std::unique_ptr<TIndexPage> TIndexFile::MakePage(TTagInfo& tag) {
  if (isMdx_) return std::make_unique<TMdxPage>(*this, tag);
  return std::make_unique<TNdxPage>(*this, tag);
}

TIndexTag& TIndexFile::TagAccessor(int n) {
  tagAccessor_->Bind(HeaderBuffer() + kTagTableOffset + size_t(tagEntryLength_) * size_t(n + 1));
  return *tagAccessor_;
}

void TIndexFile::ResetTagSlot(int n) {
  pagesInOrder_.clear();  // it names tags by their objects
  auto tag = std::make_unique<TTagInfo>();
  if (isMdx_) {
    tag->Storage.assign(size_t(kMdxPageSize), 0);
    tag->Header = tag->Storage.data();
  } else {
    tag->Header = HeaderBuffer();
  }
  tags_[size_t(n)] = std::move(tag);
}

// ---- pages kept across read holds (shared use) ---------------------------------

void TIndexFile::DropSharedPages() {
  sharedPages_.clear();
  pagesInOrder_.clear();
  proof_.Reset();
  ++sharedEpoch_;
}

void TIndexFile::KeepViewOver(int64_t size) {
  // Room to grow, so that a file others append to is mapped again only now and then.
  constexpr int64_t kViewRoom = int64_t(4) << 20;
  if (viewAllowed_ && size > View().Length()) {
    const int64_t length = std::min((size / kViewRoom + 2) * kViewRoom, kMaxFilePosition + 1);
    if (length > viewRefused_ && !MapForReading(length)) viewRefused_ = length;
  }
  proof_.SetHeadReadFree(View().Length() >= kPageUnit);
}

bool TIndexFile::SharedPagesProven() {
  if (!IsOpen() || !IsSharingMode() || !WholeFileReadLocked()) return false;
  // Once per hold; this handle's own writes count in the proof.
  if (!proof_.TakenInHold(HoldCount())) {
    if (!proof_.TakeInHold(HoldCount(), WriteCount())) {
      sharedPages_.clear();
      ++sharedEpoch_;
    }
    KeepViewOver(proof_.Status().Size);
  }
  return proof_.Proven(WriteCount());
}

bool TIndexFile::ProofCoversRecords() const {
  return IsOpen() && IsSharingMode() && proof_.CoversRecords(WriteCount());
}

bool TIndexFile::SharedPagesStillProven() { return IsOpen() && IsSharingMode() && proof_.StillProven(WriteCount()); }

bool TIndexFile::LeafStillProven(int32_t leafPage, const uint8_t* leafBytes) {
  if (!IsOpen() || !IsSharingMode()) return false;
  if (!proof_.HeadReadFree()) return proof_.StillProven(WriteCount());
  return View().Holds(leafBytes, IndexPageSize(), int64_t(leafPage) * kPageUnit) &&
         proof_.StillProvenInBatch(WriteCount());
}

bool TIndexFile::ChangeMarkUnderHold() {
  if (!IsOpen() || !IsSharingMode() || !WholeFileReadLocked()) return false;
  if (SharedPagesProven()) return std::memcmp(proof_.Head().data() + kChangeMarkOffset, kChangeMark, 4) == 0;
  uint8_t mark[4] = {};
  return ReadBytesAt(mark, 4, kChangeMarkOffset) == 4 && std::memcmp(mark, kChangeMark, 4) == 0;
}

int32_t TIndexFile::FetchPage(int32_t n, uint8_t* buffer) {
  if (keptPagesOnly_) {
    const auto kept = sharedPages_.find(n);
    if (kept == sharedPages_.end() || !isMdx_) throw TPageNotKept();
    std::memcpy(buffer, kept->second.data(), size_t(RecordSize()));
    return RecordSize();
  }
  if (!SharedPagesProven()) return TPagedFile::FetchPage(n, buffer);
  const size_t size = size_t(RecordSize());
  const auto kept = sharedPages_.find(n);
  if (kept != sharedPages_.end()) {
    std::memcpy(buffer, kept->second.data(), size);
    return RecordSize();
  }
  const int32_t got = TPagedFile::FetchPage(n, buffer);
  if (got == RecordSize()) {
    if (sharedPages_.size() >= kMaxSharedPages) sharedPages_.clear();
    sharedPages_[n].assign(buffer, buffer + size);
  }
  return got;
}

// ---- opening and closing ---------------------------------------------------

void TIndexFile::OpenNdxOrMdx() {
  if (opened_) return;
  DropSharedPages();
  isMdx_ = UpperAscii(FileExtension(PagedFileName())) == ".MDX";
  SetHighByteLocks(false);
  ApplyPagesAfterHeader(false);
  ApplyRecordSize(IndexPageSize());
  ApplyPageSize(kPageUnit);
  OpenPagedFile();
  const bool local = OnLocalFileSystem();
  viewAllowed_ = local;
  viewRefused_ = 0;
  proof_.SetStatusTellsEveryWrite(local);
  try {
    // Other handles change the tag table and the roots under this lock (a root split
    // writes a new root page and then the tag header): read under it, an open never
    // sees half of such a change.
    TOpenReadLock lock(*this);
    ApplyHeaderSize(isMdx_ ? kMdxHeaderSize : kNdxHeaderSize);
    LoadHeader();
    forcedClose_ = forcedReadOnly_ = false;
    emptyTag_.clear();
    recordsSeen_ = 0;
    currentKey_ = nullptr;
    opRecNo_ = -1;
    headerLocking_ = true;
    currentTag_ = -1;
    current_ = nullptr;
    tagCount_ = 0;
    for (auto& tag : tags_) tag.reset();
    const bool creating = IsCreatingMode();
    if (isMdx_) {
      formatVersion_ = creating ? (tableVersion_ == xBaseVII ? 6 : 3) : (HeaderBuffer()[kMdxVersion] == 3 ? 6 : 3);
      // The entry layout follows the version byte; header byte 26 is not trusted
      // for the size, so that no entry can reach past the header.
      if (formatVersion_ == 6) tagAccessor_ = std::make_unique<TMdx7Tag>();
      else tagAccessor_ = std::make_unique<TMdx4Tag>();
      tagEntryLength_ = formatVersion_ == 6 ? 48 : 32;
    } else {
      formatVersion_ = 2;
      tagAccessor_.reset();
      ResetTagSlot(0);
    }
    collation_ = BinaryCollation();
    keyOrderKnown_ = true;
    readOnlyReason_.clear();
    // An .mdx without its header has lost its tags: the table must not change, as
    // nothing could keep them (and the next rebuild could not bring them back).
    const int64_t size = creating ? 0 : FileSizeNow();
    if (isMdx_ && !creating && size < kMdxHeaderSize) {
      readOnlyReason_ = size == 0 ? "the file is empty: its tags are lost" : "the file is cut short: its tags are lost";
      forcedReadOnly_ = true;
      opened_ = true;
      return;
    }
    if (creating) {
      std::fill(HeaderBytes().begin(), HeaderBytes().end(), 0);
      if (isMdx_) {
        InitMdxHeader();
      } else {
        tagCount_ = 1;
        MakeCurrent(0);
      }
      if (isMdx_) CheckCollation();
    } else {
      if (isMdx_) CheckCollation();
      if (!forcedClose_) LoadTagTableOnce(lock);
      // Shorter than the pages its header has handed out, the file lost some of its
      // tags' pages (cut by a crash, a full disk, a copy that ended half-way): no change
      // could keep them, and one would meet the loss only after writing its mark. A mark
      // left on disk is another matter: the rebuild it asks for mends the file.
      const uint32_t nextFree = DecodeLE32(HeaderBuffer() + (isMdx_ ? kMdxNextFreePage : kTagNextPage));
      const bool marked = std::memcmp(HeaderBuffer() + kChangeMarkOffset, kChangeMark, 4) == 0;
      if (!forcedClose_ && !marked && int64_t(nextFree) * kPageUnit > size) {
        readOnlyReason_ = "the file is cut short: pages of its tags are lost";
        forcedReadOnly_ = true;
      }
    }
    ApplyUpdateScope(true);
    opened_ = true;
  } catch (...) {
    for (auto& tag : tags_) tag.reset();
    current_ = nullptr;
    currentTag_ = -1;
    SetHeaderDirty(false);
    try {
      ClosePagedFile();
    } catch (...) {
    }
    throw;
  }
}

void TIndexFile::CheckCollation() {
  const int headerLang = HeaderBuffer()[kMdxLanguageId];
  TDbfLocaleError error = leNone;
  PCollationTable collation = nullptr;
  if (languageId_ == 0) {
    collation = headerLang == 0 ? BinaryCollation() : CollationForLanguage(headerLang);
  } else if (headerLang != 0 && headerLang != languageId_) {
    error = leTableIndexMismatch;
  } else {
    collation = CollationForLanguage(languageId_);
  }
  if (collation == UnknownCollation()) error = leNotAvailable;
  if (error != leNone && collation != BinaryCollation() && !TLCIDList::Instance().Contains(uint32_t(languageId_)))
    error = leNotAvailable;
  if (error == leNone) {
    collation_ = collation;
    return;
  }
  // Without a handler the file stays readable in the order it was written in, but
  // its keys are not maintained: the table must be opened read-only.
  TDbfLocaleErrorSolution solution = lsNoEdit;
  if (onLocaleError_) onLocaleError_(error, solution);
  const PCollationTable own = headerLang != 0 ? CollationForLanguage(headerLang) : BinaryCollation();
  const bool ownKnown = own && own != UnknownCollation();
  collation_ = ownKnown ? own : BinaryCollation();
  keyOrderKnown_ = ownKnown;
  if (solution == lsNotOpen) {
    forcedClose_ = true;
  } else if (solution == lsNoEdit) {
    forcedReadOnly_ = true;
  } else {
    // Keys read in an order of the caller's choice may well seem out of order.
    collation_ = BinaryCollation();
    keyOrderKnown_ = own == BinaryCollation();
  }
}

void TIndexFile::CheckHeaderFit(TTagInfo& tag) {
  uint8_t* h = tag.Header;
  int keyLength = DecodeLE16(h + kTagKeyLength);
  int keysPerPage = DecodeLE16(h + kTagKeysPerPage);
  int entryLength = DecodeLE16(h + kTagEntryLength);
  const int entryHeader = isMdx_ ? kMdxEntryHeaderSize : kNdxEntryHeaderSize;
  const int pageHeader = isMdx_ ? kMdxPageHeaderSize : kNdxPageHeaderSize;
  if (keyLength == 0) RaiseCorrupt("a tag has a key of length 0");
  // A header that does not fit its pages is damage: recomputing it here would read
  // and write the pages by sizes the file does not have.
  const std::string tagName = tag.Name.empty() ? std::string() : "tag " + tag.Name + ": ";
  if (keyLength > kMaxKeyLength)
    RaiseCorrupt(tagName + "the key length " + std::to_string(keyLength) + " is impossible");
  if (entryLength < keyLength + entryHeader || entryLength > IndexPageSize())
    RaiseCorrupt(tagName + "the entry length " + std::to_string(entryLength) + " is impossible");
  if (keysPerPage < 3 || int64_t(keysPerPage) * entryLength + pageHeader > IndexPageSize())
    RaiseCorrupt(tagName + "the keys-per-page value " + std::to_string(keysPerPage) + " is impossible");
  tag.KeyLength = keyLength;
  tag.EntryLength = entryLength;
  tag.KeysPerPage = keysPerPage;
}

void TIndexFile::ReadTagFlags(TTagInfo& tag) {
  const uint8_t flags = tag.Header[kTagFlags];
  tag.Descending = (flags & kFlagDescending) != 0;
  tag.Unique = (flags & kFlagDistinct) ? iuDistinct : (flags & kFlagUnique) ? iuUnique : iuNormal;
  tag.KeyType = char(tag.Header[kTagKeyType]);
  // Only character and numeric keys can be computed and kept current here; a date
  // key of another program is read (ordered as a Julian-day double) but never written.
  tag.Usable = tag.KeyType == 'C' || tag.KeyType == 'N' || tag.KeyType == 'F';
  // Keys of any other kind have no order this engine knows: no walk or search could
  // tell a damaged tree from a sound one.
  if (!tag.Usable && tag.KeyType != 'D') {
    const uint8_t type = tag.Header[kTagKeyType];
    char shown[16];
    if (type > 32 && type < 127)
      std::snprintf(shown, sizeof shown, "'%c'", char(type));
    else
      std::snprintf(shown, sizeof shown, "#%02X", unsigned(type));
    const std::string tagName = tag.Name.empty() ? std::string() : "tag " + tag.Name + ": ";
    RaiseCorrupt(tagName + "the key type " + shown + " is unknown");
  }
}

void TIndexFile::LoadTagHeader(TTagInfo& tag) {
  if (isMdx_) {
    // The size is asked only when the page does not read whole.
    const auto outside = [&] {
      RaiseCorrupt("tag header page " + std::to_string(tag.HeaderPageNo) + " lies outside the file");
    };
    if (tag.HeaderPageNo < kMdxHeaderSize / kPageUnit ||
        int64_t(tag.HeaderPageNo) * kPageUnit + kMdxPageSize > kMaxFilePosition)
      outside();
    if (FetchPage(tag.HeaderPageNo, tag.Storage.data()) != kMdxPageSize) {
      if (int64_t(tag.HeaderPageNo) * kPageUnit + kMdxPageSize > FileSizeNow()) outside();
      RaiseCorrupt("tag header page " + std::to_string(tag.HeaderPageNo) + " cannot be read whole");
    }
  } else if (SharedPagesProven() && !HeaderDirty() && HeaderSize() == kPageUnit) {
    // The header is the first page unit, read (or proven unchanged) in this hold.
    std::memcpy(HeaderBuffer(), proof_.Head().data(), size_t(kPageUnit));
  } else {
    LoadHeader();
  }
  CheckHeaderFit(tag);
  ReadTagFlags(tag);
}

void TIndexFile::LoadTagTable() {
  LoadHeader();
  if (isMdx_) {
    const int count = DecodeLE16(HeaderBuffer() + kMdxTagsInUse);
    if (count > TagTableCapacity(tagEntryLength_))
      RaiseCorrupt("the tag table holds " + std::to_string(count) + " tags, more than it has room for");
    // The entry after the last tag is cleared whenever a tag goes: a tag there was
    // lost from the count, and with it from every walk and every change.
    if (count < TagTableCapacity(tagEntryLength_)) {
      TIndexTag& next = TagAccessor(count);
      if (next.HeaderPageNo() != 0 || !next.TagName().empty())
        RaiseCorrupt("the tag table counts " + std::to_string(count) + " tags but holds more");
    }
    for (int i = 0; i < count; ++i) {
      ResetTagSlot(i);
      TTagInfo& tag = *tags_[size_t(i)];
      TIndexTag& entry = TagAccessor(i);
      tag.HeaderPageNo = entry.HeaderPageNo();
      tag.Name = entry.TagName();
      LoadTagHeader(tag);
      tag.Root = MakePage(tag);
      tag.Root->LoadPageNo(int32_t(DecodeLE32(tag.Header + kTagRootPage)));
      tagCount_ = i + 1;
    }
    tagCount_ = count;
  } else {
    TTagInfo& tag = *tags_[0];
    tag.Name = UpperAscii(FileStem(PagedFileName()));
    LoadTagHeader(tag);
    tag.Root = MakePage(tag);
    tag.Root->LoadPageNo(int32_t(DecodeLE32(tag.Header + kTagRootPage)));
    tagCount_ = 1;
  }
  // Compile the key expressions: a tag whose key cannot be computed is not kept current.
  for (int i = 0; i < tagCount_; ++i) {
    TTagInfo& tag = *tags_[size_t(i)];
    const uint8_t* text = tag.Header + kTagExpression;
    const std::string expression(reinterpret_cast<const char*>(text),
                                 strnlen(reinterpret_cast<const char*>(text), 220));
    if (table_ && tag.Usable) {
      try {
        tag.Parser = MakeKeySource(table_);
        tag.Parser->Compile(expression);
      } catch (const platform::Exception&) {
        tag.Parser.reset();
      }
    }
    if (!tag.Usable || (table_ && !tag.Parser)) forcedReadOnly_ = true;
  }
  // Seen under the open's lock with the roots: the records a change of this engine makes
  // come with their keys (RequireTagsFilled).
  emptyTag_.clear();
  recordsSeen_ = 0;
  for (int i = 0; i < tagCount_ && emptyTag_.empty(); ++i) {
    const TTagInfo& tag = *tags_[size_t(i)];
    if (tag.Unique != iuDistinct && tag.Root && !tag.Root->ChildLevel() && tag.Root->EntryCount() == 0)
      emptyTag_ = tag.Name;
  }
  if (!emptyTag_.empty() && table_) recordsSeen_ = table_->StoredRecordCount();
  if (tagCount_ > 0) MakeCurrent(0);
}

void TIndexFile::LoadTagTableOnce(TOpenReadLock& lock) {
  const bool readOnlyBefore = forcedReadOnly_;
  const int64_t sizeSeen = FileSizeNow();
  try {
    LoadTagTable();
  } catch (const EDbfError&) {
    // A writer that keeps no lock (another program) may have changed the file while it
    // was read: once, when its size shows that, it is read again.
    if (!IsSharingMode()) throw;
    lock.Renew();
    if (FileSizeNow() == sizeSeen) throw;
    for (auto& tag : tags_) tag.reset();
    if (!isMdx_) ResetTagSlot(0);
    current_ = nullptr;
    currentTag_ = -1;
    tagCount_ = 0;
    forcedReadOnly_ = readOnlyBefore;
    LoadTagTable();
  }
}

void TIndexFile::ShutIndexFile() {
  if (!opened_) return;
  opened_ = false;
  std::exception_ptr failure;
  try {
    FlushPages();
  } catch (...) {
    failure = std::current_exception();
  }
  current_ = nullptr;
  currentTag_ = -1;
  for (auto& tag : tags_) {
    if (tag && tag->Root) tag->Root->Clear();  // already flushed (or failed): nothing more to write
    tag.reset();
  }
  tagAccessor_.reset();
  tagCount_ = 0;
  DropSharedPages();
  try {
    ClosePagedFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- headers ---------------------------------------------------------------

void TIndexFile::WriteFileHeaderNow() {
  SetHeaderDirty(true);
  if (IsSharingMode()) WriteHeaderNow();
}

void TIndexFile::WriteTagHeader(TTagInfo& tag) {
  if (!isMdx_) {
    WriteFileHeaderNow();
    tag.Dirty = false;
    return;
  }
  // A tag header lives on its own page after the file header, never on page 0.
  if (tag.HeaderPageNo < kMdxHeaderSize / kPageUnit) RaiseCorrupt("a tag has no header page");
  if (!StorePage(tag.HeaderPageNo, tag.Storage.data())) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, PagedFileName());
  tag.Dirty = false;
}

void TIndexFile::StoreHeader() {
  if (!isMdx_) {
    TPagedFile::StoreHeader();
    return;
  }
  if (!current_) return;
  if (IsSharingMode()) WriteTagHeader(*current_);
  else current_->Dirty = true;
}

void TIndexFile::FlushPages() {
  if (!IsOpen()) return;
  FlushRecordChange();
  WriteHeaderNow();
}

void TIndexFile::FlushRecordChange() {
  if (!IsOpen()) return;
  for (int i = 0; i < (isMdx_ ? tagCount_ : 1); ++i) {
    TTagInfo* tag = tags_[size_t(i)].get();
    if (!tag) continue;
    if (isMdx_ && tag->Dirty) WriteTagHeader(*tag);
    if (tag->Root) tag->Root->FlushPageChain();
  }
  if (!WriteBehindActive()) WriteHeaderNow();
}

void TIndexFile::StoreDataFileName(const std::string& name) {
  uint8_t* h = HeaderBuffer();
  std::memset(h + kMdxDataFileName, 0, kMdxDataFileNameSize);
  const std::string stem = FileStem(name).substr(0, kMdxDataFileNameSize - 1);
  std::memcpy(h + kMdxDataFileName, stem.data(), stem.size());
  WriteFileHeaderNow();
}

void TIndexFile::InitMdxHeader() {
  uint8_t* h = HeaderBuffer();
  h[kMdxVersion] = formatVersion_ == 6 ? 3 : 2;
  PutDate(h + kMdxCreationDate);
  std::memset(h + kMdxDataFileName, 0, kMdxDataFileNameSize);
  const std::string stem = FileStem(PagedFileName()).substr(0, kMdxDataFileNameSize - 1);
  std::memcpy(h + kMdxDataFileName, stem.data(), stem.size());
  EncodeLE16(h + kMdxPageUnits, kMdxPageSize / kPageUnit);
  EncodeLE16(h + kMdxPageSizeField, kMdxPageSize);
  h[kMdxProductionFlag] = 1;
  h[kMdxTagSlots] = 48;
  h[kMdxTagEntryLength] = uint8_t(tagEntryLength_);
  EncodeLE16(h + kMdxTagsInUse, uint16_t(tagCount_));
  h[kMdxReserved] = 0;
  h[kMdxLanguageId] = uint8_t(languageId_);
  EncodeLE32(h + kMdxNextFreePage, kMdxHeaderSize / kPageUnit);
  PutDate(h + kMdxUpdateDate);
  h[kMdxNewFileMark] = 1;
  WriteFileHeaderNow();
  WriteHeaderNow();
  ResizeToRecordCount(kMdxHeaderSize / kPageUnit);
  const int previous = currentTag_;
  for (int i = 0; i < tagCount_; ++i) {
    MakeCurrent(i);
    current_->HeaderPageNo = AllocPage();
    TagAccessor(i).SetHeaderPageNo(current_->HeaderPageNo);
    WriteTagHeader(*current_);
    NewEmptyRoot();
  }
  WriteFileHeaderNow();
  if (previous >= 0 && previous < tagCount_) MakeCurrent(previous);
}

void TIndexFile::NewEmptyRoot() {
  if (!current_) return;
  const bool lockedHere = headerLocking_;
  if (lockedHere) LockPageNumber(0, true);
  headerLocking_ = false;
  try {
    EncodeLE32(current_->Header + kTagNextPage, uint32_t((isMdx_ ? kMdxHeaderSize : kNdxHeaderSize) / kPageUnit));
    const int32_t page = AllocPage();
    std::vector<uint8_t> zeros(size_t(IndexPageSize()), 0);
    if (!StorePage(page, zeros.data())) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, PagedFileName());
    EncodeLE32(current_->Header + kTagRootPage, uint32_t(page));
    StoreHeader();
    if (!current_->Root) current_->Root = MakePage(*current_);
    current_->Root->Clear();
    current_->LeafDepth = -1;
    current_->Root->LoadPageNo(page);
  } catch (...) {
    headerLocking_ = lockedHere;
    if (lockedHere) UnlockPageNumber(0);
    throw;
  }
  headerLocking_ = lockedHere;
  if (lockedHere) UnlockPageNumber(0);
}

int32_t TIndexFile::AllocPage() {
  const bool lockedHere = headerLocking_;
  if (lockedHere) {
    LockPageNumber(0, true);
    if (IsSharingMode()) LoadHeader();
  }
  int32_t page = 0;
  try {
    // Never hand out a page that the file already holds, whatever a header says.
    const int32_t filePages = int32_t((FileSizeNow() + kPageUnit - 1) / kPageUnit);
    if (!isMdx_ && !current_) RaiseCorrupt("the index has no header");
    // A next-free number far past the end of the file is damage, not room to use.
    const uint32_t stored = DecodeLE32(isMdx_ ? HeaderBuffer() + kMdxNextFreePage : current_->Header + kTagNextPage);
    if (stored > uint32_t(filePages) + 64) RaiseCorrupt("the next free page lies far beyond the end of the file");
    if (isMdx_) {
      page = std::max<int32_t>(int32_t(DecodeLE32(HeaderBuffer() + kMdxNextFreePage)), filePages);
      page = std::max<int32_t>(page, kMdxHeaderSize / kPageUnit);
      EncodeLE32(HeaderBuffer() + kMdxNextFreePage, uint32_t(page + PagesPerIndexPage()));
      WriteFileHeaderNow();
    } else {
      page = std::max<int32_t>(int32_t(DecodeLE32(current_->Header + kTagNextPage)), filePages);
      page = std::max<int32_t>(page, 1);
    }
    if (int64_t(page) * kPageUnit + IndexPageSize() > kMaxFilePosition) RaiseCorrupt("the file is full");
    if (current_) {
      if (isMdx_)
        EncodeLE32(current_->Header + kTagNextPage,
                   DecodeLE32(current_->Header + kTagNextPage) + uint32_t(PagesPerIndexPage()));
      else
        EncodeLE32(current_->Header + kTagNextPage, uint32_t(page + 1));
      StoreHeader();
    }
    // Claim the page on disk at once, so that a count from the file size never hands it out again.
    if (int64_t(page) * kPageUnit + IndexPageSize() > CachedFileSize()) {
      std::vector<uint8_t> zeros(size_t(IndexPageSize()), 0);
      if (!StorePage(page, zeros.data())) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, PagedFileName());
    }
  } catch (...) {
    if (lockedHere) UnlockPageNumber(0);
    throw;
  }
  if (lockedHere) UnlockPageNumber(0);
  return page;
}

void TIndexFile::ReloadTagRoot() {
  if (!current_ || !current_->Root) return;
  LoadTagHeader(*current_);
  // Another handle may have added a root level meanwhile.
  current_->LeafDepth = -1;
  current_->Root->LoadPageNo(int32_t(DecodeLE32(current_->Header + kTagRootPage)));
}

void TIndexFile::ApplyUpdateScope(bool allTags) {
  if (!isMdx_ || tagCount_ < 2) updateMode_ = umCurrent;
  else updateMode_ = allTags ? umAll : umCurrent;
}

// ---- tags ------------------------------------------------------------------

void TIndexFile::MakeCurrent(int n) {
  if (n < 0 || n >= tagCount_ || !tags_[size_t(n)]) {
    current_ = nullptr;
    currentTag_ = -1;
    return;
  }
  current_ = tags_[size_t(n)].get();
  currentTag_ = n;
  if (isMdx_) {
    TIndexTag& entry = TagAccessor(n);
    current_->Name = entry.TagName();
    current_->HeaderPageNo = entry.HeaderPageNo();
  }
}

void TIndexFile::SelectTag(int n) { MakeCurrent(n); }

int TIndexFile::TagNumberOf(const std::string& name) const {
  if (!isMdx_) return tagCount_ > 0 ? 0 : -1;
  for (int i = 0; i < tagCount_; ++i)
    if (tags_[size_t(i)] && platform::SameAsciiText(tags_[size_t(i)]->Name, name)) return i;
  return -1;
}

void TIndexFile::SelectTagByName(const std::string& name) {
  const int n = isMdx_ ? TagNumberOf(name) : 0;
  if (rangeActive_ && n != currentTag_ && current_) {
    parkedTag_ = currentTag_;
    for (TIndexPage* p = Root(); p; p = p->ChildLevel()) {
      p->SavedLowPage = p->LowPage;
      p->SavedLowIndex = p->LowIndex;
      p->SavedHighPage = p->HighPage;
      p->SavedHighIndex = p->HighIndex;
      p->LowPage = p->HighPage = 0;
    }
    rangeActive_ = false;
  }
  if (n < 0) return;
  MakeCurrent(n);
  if (n == parkedTag_) {
    for (TIndexPage* p = Root(); p; p = p->ChildLevel()) {
      p->LowPage = p->SavedLowPage;
      p->LowIndex = p->SavedLowIndex;
      p->HighPage = p->SavedHighPage;
      p->HighIndex = p->SavedHighIndex;
    }
    rangeActive_ = true;
    parkedTag_ = -1;
  }
}

void TIndexFile::ListTagNames(std::vector<std::string>& names) const {
  if (!isMdx_) return;
  for (int i = 0; i < tagCount_; ++i)
    if (tags_[size_t(i)]) names.push_back(tags_[size_t(i)]->Name);
}

std::string TIndexFile::TagExpressionText() const {
  if (!current_) return {};
  const char* text = reinterpret_cast<const char*>(current_->Header + kTagExpression);
  return std::string(text, strnlen(text, 220));
}

void TIndexFile::DescribeTag(const std::string& name, TDbfIndexDef& definition) {
  const std::string previous = CurrentTagName();
  const int previousNo = currentTag_;
  SelectTagByName(name);
  if (!current_) return;
  definition.SetIndexFile(name);
  definition.SetSortField(TagExpressionText());
  TIndexOptions options = ixExpression;
  if (current_->Descending) options |= ixDescending;
  if (current_->Unique == iuUnique) options |= ixUnique;
  if (current_->Unique == iuDistinct) options |= ixPrimary;
  definition.SetOptions(options);
  definition.SetFromFile(true);
  if (previousNo >= 0) SelectTagByName(previous);
  else MakeCurrent(-1);
}

void TIndexFile::FillTagHeader(TTagInfo& tag, const std::string& expression, TIndexOptions options,
                               char keyType, int keyLength) {
  uint8_t* h = tag.Header;
  std::memset(h, 0, isMdx_ ? size_t(kMdxPageSize) : size_t(kNdxHeaderSize));
  uint8_t flags = 0;
  if (options & ixDescending) flags |= kFlagDescending;
  if (keyType == 'C') flags |= kFlagCharacter;
  if (options & ixPrimary) {
    flags |= kFlagDistinct | kFlagUnique;
    h[kTagUniqueness] = 0x21;
  } else if (options & ixUnique) {
    flags |= kFlagUnique;
    h[kTagUniqueness] = 1;
  }
  h[kTagFlags] = flags;
  h[kTagKeyType] = uint8_t(keyType);
  EncodeLE16(h + kTagNdxMark, isMdx_ ? 0 : 0x5800);
  const int entryHeader = isMdx_ ? kMdxEntryHeaderSize : kNdxEntryHeaderSize;
  const int pageHeader = isMdx_ ? kMdxPageHeaderSize : kNdxPageHeaderSize;
  const int entryLength = (keyLength + entryHeader + 3) / 4 * 4;
  EncodeLE16(h + kTagKeyLength, uint16_t(keyLength));
  EncodeLE16(h + kTagKeysPerPage, uint16_t((IndexPageSize() - pageHeader) / entryLength));
  EncodeLE16(h + kTagKeyTypeCode, keyType == 'C' ? 0 : (isMdx_ ? 0 : 1));
  EncodeLE16(h + kTagEntryLength, uint16_t(entryLength));
  EncodeLE16(h + 20, 2);
  h[22] = 0;
  const size_t textLength = std::min<size_t>(expression.size(), kMaxExpressionLength);
  std::memcpy(h + kTagExpression, expression.data(), textLength);
  h[246] = 1;
  CheckHeaderFit(tag);
  ReadTagFlags(tag);
}

void TIndexFile::AddIndexTag(const std::string& expression, const std::string& name, TIndexOptions options) {
  if (table_) static_cast<TPagedFile*>(table_)->RequireExclusive();
  RequireExclusive();
  std::unique_ptr<TIndexKeySource> parser = MakeKeySource(table_);
  parser->Compile(expression);
  char keyType = parser->ResultKind();
  int keyLength = 0;
  if (keyType == 'C') keyLength = parser->KeyLength();
  else if (keyType == 'N') keyLength = isMdx_ ? kPackedDecimalKeySize : kDoubleKeySize;
  else throw EDbfError(STRING_INVALID_INDEX_TYPE);
  CreateTag(expression, name, options, keyType, keyLength);
  current_->Parser = std::move(parser);
}

void TIndexFile::CreateTag(const std::string& expression, const std::string& name, TIndexOptions options,
                           char keyType, int keyLength) {
  RequireExclusive();
  // A file that lost its header is not written into as if it were a new one.
  RequireTagsKept();
  if (keyLength <= 0) throw EDbfError(FormatMessage(STRING_INDEX_KEY_EMPTY, {expression}));
  if (keyLength > kMaxKeyLength)
    throw EDbfError(FormatMessage(STRING_INDEX_EXPRESSION_TOO_LONG, {expression, keyLength}));
  if (isMdx_) {
    const int n = tagCount_;
    if (n >= TagTableCapacity(tagEntryLength_)) throw EDbfError(STRING_TOO_MANY_INDEXES);
    ResetTagSlot(n);
    TTagInfo& tag = *tags_[size_t(n)];
    TIndexTag& entry = TagAccessor(n);
    entry.SetTagName(name);
    entry.SetKeyFormat((options & ixExpression) ? 0 : 0x10);
    entry.SetForwardTag1(0);
    entry.SetForwardTag2(0);
    entry.SetBackwardTag(0);
    entry.SetReserved(2);
    entry.SetKeyType(uint8_t(keyType));
    tagCount_ = n + 1;
    current_ = &tag;
    currentTag_ = n;
    FillTagHeader(tag, expression, options, keyType, keyLength);
    tag.HeaderPageNo = AllocPage();
    TagAccessor(n).SetHeaderPageNo(tag.HeaderPageNo);
    EncodeLE16(HeaderBuffer() + kMdxTagsInUse, uint16_t(tagCount_));
    ApplyUpdateScope(true);
    WriteFileHeaderNow();
    MakeCurrent(n);
  } else {
    ResetTagSlot(0);
    tagCount_ = 1;
    current_ = tags_[0].get();
    currentTag_ = 0;
    FillTagHeader(*current_, expression, options, keyType, keyLength);
    current_->Name = UpperAscii(FileStem(PagedFileName()));
  }
  current_->Root = MakePage(*current_);
  NewEmptyRoot();
  StoreHeader();
  if (isMdx_ && !IsSharingMode()) WriteTagHeader(*current_);
}

void TIndexFile::RemoveIndexTag(const std::string& name) {
  if (table_) static_cast<TPagedFile*>(table_)->RequireExclusive();
  RequireExclusive();
  if (!isMdx_) {
    ShutIndexFile();
    RemoveFileIfClosed();
    return;
  }
  const int n = TagNumberOf(name);
  if (n < 0) return;
  pagesInOrder_.clear();  // its pages may go to another tag after a rebuild
  const std::string previous = CurrentTagName();
  const bool removingCurrent = currentTag_ == n;
  const int count = tagCount_;
  uint8_t* entries = HeaderBuffer() + kTagTableOffset + tagEntryLength_;
  std::memmove(entries + size_t(n) * size_t(tagEntryLength_), entries + size_t(n + 1) * size_t(tagEntryLength_),
               size_t(count - 1 - n) * size_t(tagEntryLength_));
  std::memset(entries + size_t(count - 1) * size_t(tagEntryLength_), 0, size_t(tagEntryLength_));
  // The removed tag's objects go to the freed slot and are dropped there.
  std::rotate(tags_.begin() + n, tags_.begin() + n + 1, tags_.begin() + count);
  if (tags_[size_t(count - 1)] && tags_[size_t(count - 1)]->Root) tags_[size_t(count - 1)]->Root->FlushPageChain();
  tags_[size_t(count - 1)].reset();
  tagCount_ = count - 1;
  EncodeLE16(HeaderBuffer() + kMdxTagsInUse, uint16_t(tagCount_));
  WriteFileHeaderNow();
  ApplyUpdateScope(updateMode_ == umAll);
  // The current tag stays current under its new number; when it was the removed
  // one, no tag is current.
  if (removingCurrent) MakeCurrent(-1);
  else MakeCurrent(TagNumberOf(previous));
}

// ---- keys ------------------------------------------------------------------

int TIndexFile::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  return current_ ? CompareKeysOf(*current_, a, b) : 0;  // no tag: keys of no byte, all equal
}

int TIndexFile::CompareKeysOf(const TTagInfo& tag, const uint8_t* a, const uint8_t* b) const {
  const int length = tag.KeyLength;
  switch (tag.KeyType) {
    case 'C': {
      const int r = CompareByWeights(collation_, a, length, length, b);
      return r == 1 ? -1 : (r == 2 ? 0 : 1);
    }
    case 'N':
    case 'F':
      return isMdx_ ? ComparePackedDecimal(a, b) : CompareDoubleKeys(a, b);
    case 'D':
      return CompareDoubleKeys(a, b);
    default: {
      const int c = std::memcmp(a, b, size_t(length));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

int TIndexFile::CompareEntryKey(const uint8_t* entryKey) const {
  return current_ ? CompareInTagOrder(*current_, currentKey_, entryKey) : 0;
}

const uint8_t* TIndexFile::ResultToKeyBytes(const TKeyResult& result) {
  const char type = current_ ? current_->KeyType : 'C';
  const int length = current_ ? current_->KeyLength : 0;
  if (type == 'N' || type == 'F') {
    if (isMdx_) {
      packedKey_ = result.Kind == 'I' ? PackedDecimalFromInteger(result.Integer)
                                      : PackedDecimalFromDouble(result.Float);
      return packedKey_.data();
    }
    EncodeLEDouble(doubleKey_.data(), result.Kind == 'I' ? double(result.Integer) : result.Float);
    return doubleKey_.data();
  }
  if (type == 'D') {
    EncodeLEDouble(doubleKey_.data(), DateTimeToJulianDay(result.Float));
    return doubleKey_.data();
  }
  // Character keys: exactly the key length, blank-padded, never stale bytes.
  keyBuffer_.fill(0);
  int used = 0;
  if (result.Kind == 'C' && result.Text) {
    used = int(platform::Utf8CutLength({reinterpret_cast<const char*>(result.Text), size_t(result.TextLength)},
                                       size_t(length)));
    std::memcpy(keyBuffer_.data(), result.Text, size_t(used));
  }
  std::memset(keyBuffer_.data() + used, ' ', size_t(length - used));
  return keyBuffer_.data();
}

const uint8_t* TIndexFile::RecordToKeyBytes(const uint8_t* record) {
  if (!current_ || !current_->Parser) return nullptr;
  const TKeyResult result = current_->Parser->Evaluate(record);
  const uint8_t* key = ResultToKeyBytes(result);
  if (current_->KeyType == 'C' && current_->Parser->TranslatesText() && codePage_ != 0 && codePage_ != 1252) {
    char converted[kMaxKeyLength * 4 + 1] = {};
    const int32_t n = ConvertCodePageText(1252, codePage_, reinterpret_cast<const char*>(key),
                                          current_->KeyLength, converted, int32_t(sizeof converted) - 1);
    const int used = std::min<int>(std::max<int32_t>(n, 0), current_->KeyLength);
    std::memcpy(keyBuffer_.data(), converted, size_t(used));
    std::memset(keyBuffer_.data() + used, ' ', size_t(current_->KeyLength - used));
    key = keyBuffer_.data();
  }
  return key;
}

std::string TIndexFile::PadKeyText(const std::string& text) const {
  if (!current_ || current_->KeyType != 'C' || int(text.size()) >= current_->KeyLength) return text;
  return text + std::string(size_t(current_->KeyLength) - text.size(), ' ');
}

// ---- B-tree operations -------------------------------------------------------

int TIndexFile::FindKeyPosition(bool insert) {
  if (!current_ || !current_->Root) return 1;
  if (IsSharingMode()) ReloadTagRoot();
  const int32_t code = current_->Unique != iuNormal ? -2 : (insert ? -3 : opRecNo_);
  return SearchWithCode(code, insert);
}

int TIndexFile::SearchWithCode(int32_t code, bool insert) {
  TIndexPage* page = current_->Root.get();
  int r = 1;
  for (int steps = 0;; ++steps) {
    r = page->LocateInPage(code);
    if (insert) {
      const int count = page->EntryCount();
      const bool full = page->ChildLevel() ? count >= current_->KeysPerPage - 1 : count >= current_->KeysPerPage;
      if (full) page->SplitPage();
    }
    if (page->ChildLevel()) {
      if (!page->OnEntry()) return 1;
      page = page->Child();
      continue;
    }
    if (r >= 1 && code >= 1) {
      // The record may lie in the next leaf: continue in the next subtree.
      TIndexPage* p = page->Parent();
      while (p && p->EntryNo() >= p->HighBound()) p = p->Parent();
      if (!p) return r;
      p->PositionAt(p->EntryNo() + 1);
      page = p->Child();
      continue;
    }
    return r;
  }
}

void TIndexFile::RangeLimitsOff() {
  for (TIndexPage* p = Root(); p; p = p->ChildLevel()) p->LowPage = p->HighPage = 0;
}

// One lock byte per tag far above any page (pages end below 2 GB - 64 KB in practice),
// held from the search to the last page written, so that no other handle sees or
// changes the tree half-way.
bool TIndexFile::LockTagForChange() {
  // The whole-file lock covers the tag byte; locking it again and releasing it
  // would only open a hole in the whole-file lock.
  if (!IsSharingMode() || WholeFileLocked()) return false;
  return LockByteRange(kMaxFilePosition - 1 - currentTag_, 1, true);
}

void TIndexFile::UnlockTagForChange(bool locked) {
  if (locked) UnlockByteRange(kMaxFilePosition - 1 - currentTag_, 1);
}

namespace {
// Releases the tag lock on every way out.
class TTagChangeGuard {
 public:
  TTagChangeGuard(std::function<void()> release) : release_(std::move(release)) {}
  ~TTagChangeGuard() { release_(); }
  TTagChangeGuard(const TTagChangeGuard&) = delete;
  TTagChangeGuard& operator=(const TTagChangeGuard&) = delete;

 private:
  std::function<void()> release_;
};
}  // namespace

bool TIndexFile::InsertUserKey() {
  if (!current_ || !current_->Root) return true;
  if (modifyMode_ == mmDeleteRecall && current_->Unique != iuDistinct) return true;
  const bool locked = LockTagForChange();
  TTagChangeGuard guard([this, locked] { UnlockTagForChange(locked); });
  RangeLimitsOff();
  const int r = FindKeyPosition(true);
  TIndexPage* leaf = Leaf();
  if (r != 0 || current_->Unique == iuNormal) {
    if (leaf->EntryNo() > leaf->HighBound()) leaf->PositionAt(leaf->HighBound() + 1);
    leaf->InsertEntryHere(opRecNo_, currentKey_, 0);
    return true;
  }
  if (current_->Unique == iuUnique) return true;
  modifyMode_ = mmNormal;
  if (keyViolation_.empty()) {
    // Read as the tag keys it: a number's or a date's bytes say nothing to the reader.
    const std::string key = KeyDisplayText(current_->KeyType, isMdx_, leaf->KeyOfEntry(), current_->KeyLength);
    const std::string indexName = isMdx_ ? current_->Name : PagedFileName();
    keyViolation_ = FormatMessage(STRING_KEY_VIOLATION, {indexName, leaf->RecordOfEntry(), key});
  }
  return false;
}

bool TIndexFile::RemoveUserKey() {
  if (!current_ || !current_->Root) return false;
  if (modifyMode_ == mmDeleteRecall && current_->Unique != iuDistinct) return true;
  const bool locked = LockTagForChange();
  TTagChangeGuard guard([this, locked] { UnlockTagForChange(locked); });
  RangeLimitsOff();
  auto ownEntry = [&](TIndexPage* leaf) {
    return leaf->OnEntry() && leaf->RecordOfEntry() == opRecNo_ && CompareEntryKey(leaf->KeyOfEntry()) == 0;
  };
  TIndexPage* leaf = Leaf();
  if (!ownEntry(leaf)) {
    if (IsSharingMode()) ReloadTagRoot();
    // Search by key and record number in every kind of tag: only the record's own
    // entry may go, never another record's entry with the same key.
    SearchWithCode(opRecNo_ >= 1 ? opRecNo_ : 0x7FFFFFFF, false);
    leaf = Leaf();
    if (!ownEntry(leaf)) return false;
  }
  leaf->RemoveEntryHere();
  return true;
}

void TIndexFile::AddRootLevel() {
  TIndexPage* oldRoot = current_->Root.get();
  const int32_t page = AllocPage();
  const int32_t headerPage = isMdx_ ? current_->HeaderPageNo : 0;
  LockPageNumber(headerPage, true);
  rootLevelLock_ = headerPage;
  std::unique_ptr<TIndexPage> root = MakePage(*current_);
  root->pageNo_ = page;
  root->inner_ = true;
  root->StoreEntryCount(0);
  root->StoreEntryNumbersAt(0, 0, oldRoot->PageNo());
  root->entryNo_ = 0;
  root->modified_ = true;
  root->HoldPage();
  root->child_ = std::move(current_->Root);
  root->child_->parent_ = root.get();
  current_->Root = std::move(root);
  current_->Root->RecomputeWeights();
  if (current_->LeafDepth >= 0) ++current_->LeafDepth;
  EncodeLE32(current_->Header + kTagRootPage, uint32_t(page));
  WriteTagHeader(*current_);
  if (!isMdx_) WriteHeaderNow();
}

void TIndexFile::ReleaseRootLevelLock() {
  if (rootLevelLock_ < 0) return;
  UnlockPageNumber(rootLevelLock_);
  rootLevelLock_ = -1;
}

// ---- walking -----------------------------------------------------------------

void TIndexFile::GoToFirstEntry() {
  if (!Root()) return;
  if (IsSharingMode()) ReloadTagRoot();
  Root()->DescendToFirst();
  TIndexPage* leaf = Leaf();
  leaf->entryNo_ = leaf->LowBound() - 1;
}

void TIndexFile::GoToLastEntry() {
  if (!Root()) return;
  if (IsSharingMode()) ReloadTagRoot();
  Root()->DescendToLast();
  TIndexPage* leaf = Leaf();
  leaf->entryNo_ = leaf->HighBound() + 1;
}

bool TIndexFile::StepForwardEntry() { return Root() && Root()->StepForwardInTree(); }
bool TIndexFile::StepBackEntry() { return Root() && Root()->StepBackInTree(); }

int32_t TIndexFile::EntrySequenceNumber() const {
  TIndexPage* root = Root();
  if (!root) return 0;
  if (root->EntryNo() < root->LowBound()) return 0;
  if (root->EntryNo() > root->HighBound()) return 0x7FFFFFFF;
  int64_t n = 1;
  for (TIndexPage* p = root; p; p = p->Child()) n += int64_t(p->EntryNo()) * p->Weight();
  if (n < 0) return 0;
  return n > 0x7FFFFFFE ? 0x7FFFFFFE : int32_t(n);
}

void TIndexFile::GoToSequenceNumber(int32_t n) {
  TIndexPage* root = Root();
  if (!root) return;
  int64_t t = int64_t(n) - 1;
  if (t < 0) {
    GoToFirstEntry();
    return;
  }
  for (TIndexPage* p = root; p; p = p->Child()) {
    const int64_t wanted = t / p->Weight();
    t %= p->Weight();
    if (wanted + p->LowBound() > p->HighBound()) {
      // Past this page: the next page of the level, or the last entries at the end.
      TIndexPage* up = p->Parent();
      while (up && up->EntryNo() >= up->HighBound()) up = up->Parent();
      if (!up) {
        p->DescendToLast();
        return;
      }
      up->PositionAt(up->EntryNo() + 1);
      continue;
    }
    p->PositionAt(p->LowBound() + int(wanted));
  }
}

int32_t TIndexFile::TagEntryCount() const {
  TIndexPage* root = Root();
  if (!root) return 0;
  const int64_t n = int64_t(root->HighBound() + 1) * root->Weight();
  return n > 0x7FFFFFFE ? 0x7FFFFFFE : int32_t(n);
}

int32_t TIndexFile::EntryRecordNumber() const {
  TIndexPage* leaf = Leaf();
  return (leaf && leaf->OnEntry()) ? leaf->RecordOfEntry() : -1;
}

const uint8_t* TIndexFile::EntryKey() const {
  TIndexPage* leaf = Leaf();
  return (leaf && leaf->OnEntry()) ? leaf->KeyOfEntry() : nullptr;
}

}  // namespace dbf
