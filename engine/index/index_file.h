// TIndexFile: one open index file of a table: an MDX file with up to 47 tags
// (dBase IV layout; 31 in the dBase 7 layout) or an NDX file with one index.
// It opens or creates the file, checks the collation against the table, loads
// the tags, creates and removes tags, keeps one tag current and runs the B-tree
// operations of that tag (index_page.h). Layouts: index_tag.h, index_page.h,
// index_key.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/file/collation_registry.h"
#include "engine/file/field_def.h"
#include "engine/file/locale_error.h"
#include "engine/file/paged_file.h"
#include "engine/index/index_def.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tag.h"
#include "engine/index/shared_proof.h"

namespace dbf {

class TDbfFile;

// %s file name, %s what is wrong: an index file that cannot be read as one.
inline constexpr const char* STRING_INDEX_CORRUPT = "Invalid index file \"%s\": %s.";
// %s the index file, %s why: the file itself is damaged so that its tags cannot be
// kept current, nor walked (an empty or cut .mdx).
inline constexpr const char* STRING_INDEX_DAMAGED_READ_ONLY =
    "Index file \"%s\" cannot be kept current: %s; the table is read-only.";
// %s the key expression: a tag whose key would hold no byte.
inline constexpr const char* STRING_INDEX_KEY_EMPTY = "Index result for \"%s\" is empty (0 characters).";

enum TIndexUniqueType { iuNormal, iuUnique, iuDistinct };
enum TIndexUpdateMode { umCurrent, umAll };
enum TIndexModifyMode { mmNormal, mmDeleteRecall };

// A key value computed from a record by a tag's key expression.
struct TKeyResult {
  char Kind = 0;                 // 'C' text, 'I' integer, 'F' float, 0 other
  const uint8_t* Text = nullptr; // 'C': the bytes
  int TextLength = 0;            // 'C': their count (may be shorter than the key)
  int64_t Integer = 0;
  double Float = 0;
};

// A compiled key expression of one tag (the expression layer implements it).
class TIndexKeySource {
 public:
  virtual ~TIndexKeySource() = default;
  // Compiles text; raises the expression layer's errors.
  virtual void Compile(const std::string& text) = 0;
  // 'C' text, 'N' number, 0 anything else; valid after Compile.
  virtual char ResultKind() const = 0;
  // Byte length of a text result (0 when the result holds no byte).
  virtual int KeyLength() const = 0;
  virtual TKeyResult Evaluate(const uint8_t* record) = 0;
  // The key bytes must be translated from code page 1252 to the table's.
  virtual bool TranslatesText() const { return false; }
};

// What the current tag's header says, plus its path.
struct TTagInfo {
  uint8_t* Header = nullptr;           // the tag header (NDX: the file header)
  std::vector<uint8_t> Storage;        // MDX: one index page
  int32_t HeaderPageNo = 0;            // 0 for NDX
  bool Dirty = false;                  // header must reach the disk
  std::unique_ptr<TIndexPage> Root;
  std::unique_ptr<TIndexKeySource> Parser;
  std::string Name;
  int KeyLength = 0;
  int EntryLength = 0;
  int KeysPerPage = 0;
  char KeyType = 'C';
  bool Descending = false;
  TIndexUniqueType Unique = iuNormal;
  bool Usable = true;                  // false: key type or header this engine cannot keep current
  int LeafDepth = -1;                  // depth of the leaves below the root (-1: not known yet)
};

class TIndexFile : public TPagedFile {
 public:
  // table may be null (the B-tree alone, as tests and tools use it).
  explicit TIndexFile(TDbfFile* table);
  ~TIndexFile() override;

  // --- settings taken from the table before opening ---
  // The table's language driver id (0 none) and format version.
  void SetTableLanguage(int languageId, TXBaseVersion version);
  void SetCodePage(int32_t codePage) { codePage_ = codePage; }
  void SetOnLocaleError(TDbfLocaleErrorEvent handler) { onLocaleError_ = std::move(handler); }

  // --- opening and closing ---
  // Opens (or creates, per PagedMode) and loads the tags.
  void OpenNdxOrMdx();
  // Flushes and closes; EDbfWriteError when a page or header could not be written.
  void ShutIndexFile();
  bool IsMdx() const { return isMdx_; }
  // The format version: 2 NDX, 3 dBase IV MDX, 6 dBase 7 MDX.
  int FormatVersion() const { return formatVersion_; }
  // Keys of this file cannot be kept current (collation mismatch, a tag with an
  // unknown key type, a file that lost its tags or pages of them): the table must not
  // be changed while it is open.
  bool ForcedReadOnly() const { return forcedReadOnly_; }
  // Why the keys cannot be kept current, when the file itself says so (empty otherwise).
  const std::string& ReadOnlyReason() const { return readOnlyReason_; }
  // Raises STRING_INDEX_DAMAGED_READ_ONLY when the file itself is so damaged (ReadOnlyReason).
  void RequireTagsKept() const;
  // For a handle that may write, after the open: raises the corrupt-index error when the
  // open found a tag without any entry (its root an empty leaf) while the table held
  // records. Every tag but a distinct one holds a key of every record, deleted ones too,
  // so such a tag lost its entries (a zeroed page, say). Judged on what the open read
  // under its lock, the records counted with the roots: it costs no page read.
  void RequireTagsFilled() const;
  bool ForcedClose() const { return forcedClose_; }
  bool EditingAllowed() const { return !forcedReadOnly_; }
  PCollationTable Collation() const { return collation_; }

  // --- tags ---
  // Creates a tag (MDX) or sets up the NDX index from a key expression.
  void AddIndexTag(const std::string& expression, const std::string& name, TIndexOptions options);
  // The same with the key already known ('C' with its length, or 'N'); used when
  // no expression layer is involved.
  void CreateTag(const std::string& expression, const std::string& name, TIndexOptions options,
                 char keyType, int keyLength);
  // Removes a tag (MDX) or closes and deletes the NDX file. Unknown names: nothing.
  void RemoveIndexTag(const std::string& name);
  int TagCount() const { return tagCount_; }
  int TagNumberOf(const std::string& name) const;
  void SelectTagByName(const std::string& name);
  void SelectTag(int n);
  int CurrentTag() const { return currentTag_; }
  std::string CurrentTagName() const { return current_ ? current_->Name : std::string(); }
  void ListTagNames(std::vector<std::string>& names) const;
  void DescribeTag(const std::string& name, TDbfIndexDef& definition);
  std::string TagExpressionText() const;
  int TagKeyLength() const { return current_ ? current_->KeyLength : 0; }
  char TagKeyType() const { return current_ ? current_->KeyType : 0; }
  TIndexUniqueType TagUniqueness() const { return current_ ? current_->Unique : iuNormal; }
  bool TagDescending() const { return current_ && current_->Descending; }
  TTagInfo* CurrentTagInfo() const { return current_; }
  void ApplyUpdateScope(bool allTags);
  TIndexUpdateMode UpdateScope() const { return updateMode_; }

  // --- headers and pages ---
  void InitMdxHeader();
  void NewEmptyRoot();
  void StoreDataFileName(const std::string& name);
  void StoreHeader() override;
  void FlushPages() override;
  // FlushPages after a record's keys changed. Used alone, the file header (the next
  // free page, an NDX root) waits for the close like the gathered pages do: a program
  // that ends before leaves the change mark, and the index is rebuilt from its table.
  void FlushRecordChange();
  // Shared use, under a read hold of the whole file: a page read under an earlier
  // hold comes from memory while the file provably did not change since (see
  // SharedPagesProven); everything else reads the file.
  int32_t FetchPage(int32_t n, uint8_t* buffer) override;
  // Writes page n (forgetting that it was found in order).
  bool StorePage(int32_t n, const uint8_t* buffer) override;
  // The pages of this read hold may be kept and reused. Proven once per hold: the
  // system's status of the file (size, write and change times, which file) is what
  // it was under the hold that read the pages, that status was settled then (its
  // times far enough back that a later write cannot share them), the real-time clock
  // was not set since, and this handle wrote nothing since; where the status cannot
  // tell every write of this engine (not a local file system, times of whole seconds)
  // and wherever the file is mapped (then at no cost), the file's first 512 bytes (the
  // change count and mark, index_tag.h, and the header) are also read and compared in
  // every hold. Otherwise the kept pages go. On a local file system the hold maps the
  // file (TPagedFile::MapForReading) for the checks without a hold.
  bool SharedPagesProven();
  // The proof may serve without a hold (a local file system, a settled status, no write
  // of this handle since it was taken, and a head compared or times with a fraction of a
  // second). Such a proof covers the table's records too: every record change of a
  // handle of this engine that keeps this index (append, edit, delete, recall, emptying)
  // runs inside a change of the index, which writes its change mark into this file
  // before the record and clears it after with the change count moved on.
  bool ProofCoversRecords() const;
  // Shared use, with or without a hold: the kept pages, and the records read since the
  // proof was taken, are still what the files hold now. One status query, equal to the
  // proof's (ProofCoversRecords), and the head where the file is mapped; whatever was
  // read before it is then proven with it.
  bool SharedPagesStillProven();
  // Shared use without a hold, after the reads of one step within a leaf kept from an
  // earlier hold (page `leafPage`, whose bytes the step took its entries from): the kept
  // pages and what was read since the proof are still what the files hold
  // (ProofCoversRecords). Where the file is mapped (a local file system) no system call:
  // the leaf as the file holds it now (another program's write to it moves no change
  // count) and the head as the proof read it, the status once a batch
  // (TSharedProof::StillProvenInBatch); elsewhere SharedPagesStillProven.
  bool LeafStillProven(int32_t leafPage, const uint8_t* leafBytes);
  // Under a read hold: the change mark is on disk. A writer of this engine holds the
  // whole file from setting its mark to clearing it, so a mark seen here belongs to a
  // change that never ended (a program killed half-way). Read with the proof: where the
  // status proves the file unchanged, the mark is the one read with it.
  bool ChangeMarkUnderHold();
  // Moves whenever the kept pages go because the file may have changed (or was
  // opened again): a page read at one value may be trusted while it still holds.
  uint64_t SharedEpoch() const { return sharedEpoch_; }
  // The proof behind SharedPagesProven (its clock may be given).
  TSharedProof& SharedProof() { return proof_; }
  // Shared use without a hold, for the scope of one object: pages come only from those
  // kept under earlier holds (MDX: every page a search reads, the tag header included);
  // a page not kept raises TPageNotKept. What is read so is proven only by a status
  // query after it (SharedPagesStillProven).
  struct TPageNotKept {};
  class TKeptPagesOnly {
   public:
    explicit TKeptPagesOnly(TIndexFile& file) : file_(file) { file_.keptPagesOnly_ = true; }
    ~TKeptPagesOnly() { file_.keptPagesOnly_ = false; }
    TKeptPagesOnly(const TKeptPagesOnly&) = delete;
    TKeptPagesOnly& operator=(const TKeptPagesOnly&) = delete;

   private:
    TIndexFile& file_;
  };
  // A new page number (file header locked while it is taken).
  int32_t AllocPage();
  // Re-reads the current tag header and root (shared use).
  void ReloadTagRoot();

  // --- keys ---
  // The key the next search, insert or removal works with (key-length bytes).
  void SetCurrentKey(const uint8_t* key) { currentKey_ = key; }
  const uint8_t* CurrentKey() const { return currentKey_; }
  void SetOperationRecNo(int32_t recNo) { opRecNo_ = recNo; }
  int32_t OperationRecNo() const { return opRecNo_; }
  // Compares two keys of the current tag (<0, 0, >0), ascending.
  int CompareKeys(const uint8_t* a, const uint8_t* b) const;
  // Current key against an entry key, reversed for a descending tag.
  int CompareEntryKey(const uint8_t* entryKey) const;
  // Two keys of `tag`, ascending (<0 a first, 0 equal, >0 b first).
  int CompareKeysOf(const TTagInfo& tag, const uint8_t* a, const uint8_t* b) const;
  // Two keys of `tag` in the tag's order.
  int CompareInTagOrder(const TTagInfo& tag, const uint8_t* a, const uint8_t* b) const {
    const int c = CompareKeysOf(tag, a, b);
    return tag.Descending ? -c : c;
  }
  // The keys compare here as the file sorted them, so that a key out of order is
  // damage; not so when a collation other than the file's was chosen for it.
  bool KeyOrderKnown() const { return keyOrderKnown_; }
  // Raises the corrupt-index error when `later`, met after `earlier` in a walk of
  // `tag`, sorts before it (page: where `later` lies).
  void CheckKeyOrder(const TTagInfo& tag, const uint8_t* earlier, const uint8_t* later, int32_t page) const {
    if (keyOrderKnown_ && CompareInTagOrder(tag, earlier, later) > 0) RaiseKeyOutOfOrder(page);
  }
  [[noreturn]] void RaiseKeyOutOfOrder(int32_t page) const;
  // Page n of `tag` was found in order since the file last changed (a write of this
  // handle to it, or any change SharedEpoch tells).
  bool PageKnownInOrder(int32_t n, const TTagInfo& tag);
  void NotePageInOrder(int32_t n, const TTagInfo& tag);
  // Key bytes of an expression result for the current tag: text padded with blanks
  // to the key length (a longer text is cut, never in a UTF-8 sequence), numbers
  // packed (MDX) or as doubles (NDX).
  const uint8_t* ResultToKeyBytes(const TKeyResult& result);
  // Evaluates the current tag's expression on a record and returns its key bytes.
  const uint8_t* RecordToKeyBytes(const uint8_t* record);
  // A text shorter than the key, padded with blanks (character tags).
  std::string PadKeyText(const std::string& text) const;

  // --- B-tree operations on the current tag ---
  // Searches the current key (with the operation's record number unless inserting).
  int FindKeyPosition(bool insert);
  // Inserts the current key for the operation's record; false on a distinct-key violation.
  bool InsertUserKey();
  // Removes the operation record's entry for the current key; false (nothing removed)
  // when that record has no entry with that key.
  bool RemoveUserKey();
  void AddRootLevel();
  // The root and leaf of the current tag's path.
  TIndexPage* Root() const { return current_ ? current_->Root.get() : nullptr; }
  TIndexPage* Leaf() const;
  // Path switches the header lock state needs.
  void SetModifyMode(TIndexModifyMode mode) { modifyMode_ = mode; }
  TIndexModifyMode ModifyMode() const { return modifyMode_; }
  const std::string& KeyViolationText() const { return keyViolation_; }
  void ClearKeyViolation() { keyViolation_.clear(); }

  // --- key range of the current tag (kept by the cursor layer) ---
  // A range restricts the path through the pages' low/high limits. Selecting another
  // tag parks the current tag's range (limits saved and switched off); selecting the
  // tag again restores it.
  bool RangeActive() const { return rangeActive_; }
  void SetRangeActive(bool active) { rangeActive_ = active; }
  int ParkedTag() const { return parkedTag_; }
  uint8_t* RangeLowKey() { return rangeLow_.data(); }
  uint8_t* RangeHighKey() { return rangeHigh_.data(); }

  // --- walking the current tag ---
  void GoToFirstEntry();
  void GoToLastEntry();
  bool StepForwardEntry();
  bool StepBackEntry();
  // Position numbers by weights (exact only while every page is full; for scroll bars):
  // 0 before the first entry, 0x7FFFFFFF after the last, else 1 + sum of entry x weight.
  int32_t EntrySequenceNumber() const;
  // Moves the path to sequence number n (clamped into the tag).
  void GoToSequenceNumber(int32_t n);
  // Estimated entry count: (root's last entry + 1) x root weight.
  int32_t TagEntryCount() const;
  // Record number of the current entry; -1 on a marker.
  int32_t EntryRecordNumber() const;
  // Key bytes of the current entry; nullptr on a marker.
  const uint8_t* EntryKey() const;

  // Geometry of the file kind.
  int IndexPageSize() const { return isMdx_ ? kMdxPageSize : kNdxPageSize; }
  int PagesPerIndexPage() const { return isMdx_ ? 2 : 1; }
  int TagEntryLength() const { return tagEntryLength_; }
  // The file size, asked again of the system in a shared mode (others may have grown it).
  int64_t FileSizeNow();
  // Raises the corrupt-index error naming this file.
  [[noreturn]] void RaiseCorrupt(const std::string& what) const;
  // First page number a tree page can have (MDX 4, NDX 1).
  int32_t FirstTreePage() const { return (isMdx_ ? kMdxHeaderSize : kNdxHeaderSize) / kPageUnit; }
  // Page n is one of the page numbers of a tag header (MDX).
  bool IsTagHeaderPage(int32_t n) const;
  // Raises the corrupt-index error when page n cannot be a tree page: in the file
  // header, a tag header, beyond the end of the file.
  void CheckTreePage(int32_t n);
  // The same without the end of the file (no size query): the header and the tag headers.
  void CheckTreePagePlace(int32_t n);
  // The header page lock taken by AddRootLevel, released when the split ends.
  void ReleaseRootLevelLock();

 private:
  int SearchWithCode(int32_t code, bool insert);
  // Keeps other handles out of the current tag's tree while it changes (shared modes).
  bool LockTagForChange();
  void UnlockTagForChange(bool locked);
  void RangeLimitsOff();
  void LoadTagTable();
  void CheckCollation();
  // Holds the whole file locked (shared use) while the open reads tags and roots.
  class TOpenReadLock {
   public:
    explicit TOpenReadLock(TIndexFile& file);
    ~TOpenReadLock();
    TOpenReadLock(const TOpenReadLock&) = delete;
    TOpenReadLock& operator=(const TOpenReadLock&) = delete;
    // Lets the lock go and takes it again: what others changed meanwhile is then seen.
    void Renew();

   private:
    TIndexFile& file_;
    bool locked_ = false;  // Taken here (not held before)
  };
  // LoadTagTable under `lock`, read again once when the file changed meanwhile.
  void LoadTagTableOnce(TOpenReadLock& lock);
  void MakeCurrent(int n);
  void ReadTagFlags(TTagInfo& tag);
  void CheckHeaderFit(TTagInfo& tag);
  void LoadTagHeader(TTagInfo& tag);
  void WriteTagHeader(TTagInfo& tag);
  void WriteFileHeaderNow();
  TIndexTag& TagAccessor(int n);
  void ResetTagSlot(int n);
  std::unique_ptr<TIndexPage> MakePage(TTagInfo& tag);
  void FillTagHeader(TTagInfo& tag, const std::string& expression, TIndexOptions options,
                     char keyType, int keyLength);

  TDbfFile* table_ = nullptr;                   // owning table (may be null)
  int32_t codePage_ = 0;                        // table's code page
  int languageId_ = 0;                          // table's language driver id
  TXBaseVersion tableVersion_ = xBaseIV;
  bool isMdx_ = false;
  int formatVersion_ = 2;                       // 2 NDX, 3 / 6 MDX
  int tagEntryLength_ = 32;
  std::unique_ptr<TIndexTag> tagAccessor_;      // TMdx4Tag or TMdx7Tag
  std::array<std::unique_ptr<TTagInfo>, kMaxTags> tags_;
  int tagCount_ = 0;                            // tags in use (NDX: 1)
  int currentTag_ = -1;
  TTagInfo* current_ = nullptr;
  PCollationTable collation_ = nullptr;
  bool opened_ = false;
  bool forcedClose_ = false;
  bool forcedReadOnly_ = false;
  bool keyOrderKnown_ = true;                   // KeyOrderKnown
  std::string readOnlyReason_;                  // set with forcedReadOnly_ for a damaged file
  std::string emptyTag_;                        // RequireTagsFilled: a tag the open found empty
  int32_t recordsSeen_ = 0;                     // the table's records then
  TIndexUpdateMode updateMode_ = umCurrent;
  TIndexModifyMode modifyMode_ = mmNormal;
  bool headerLocking_ = true;                   // AllocPage locks the file header itself
  int32_t rootLevelLock_ = -1;                  // tag header page locked by AddRootLevel
  const uint8_t* currentKey_ = nullptr;
  int32_t opRecNo_ = -1;
  std::array<uint8_t, kMaxKeyLength + 1> keyBuffer_{};   // text keys built here
  TPackedDecimalKey packedKey_{};
  std::array<uint8_t, kDoubleKeySize> doubleKey_{};
  std::string keyViolation_;
  bool rangeActive_ = false;
  int parkedTag_ = -1;                          // tag whose range is parked (-1 none)
  std::array<uint8_t, kMaxKeyLength + 1> rangeLow_{};
  std::array<uint8_t, kMaxKeyLength + 1> rangeHigh_{};
  TDbfLocaleErrorEvent onLocaleError_;
  // Pages kept across read holds in shared use (SharedPagesProven).
  TSharedProof proof_;
  bool viewAllowed_ = false;  // a local file system: the file may be mapped for shared use
  int64_t viewRefused_ = 0;   // a length MapForReading was refused (0: none)
  // Maps the file over `size` bytes and room to grow, where allowed and not mapped so far.
  void KeepViewOver(int64_t size);
  bool keptPagesOnly_ = false;  // TKeptPagesOnly
  std::unordered_map<int32_t, std::vector<uint8_t>> sharedPages_;
  uint64_t sharedEpoch_ = 0;  // SharedEpoch
  // Pages found in order (PageKnownInOrder): page number -> its tag, valid in one epoch.
  std::unordered_map<int32_t, const TTagInfo*> pagesInOrder_;
  uint64_t pagesInOrderEpoch_ = 0;
  void DropSharedPages();
};

}  // namespace dbf
