// TDbfTable: the dataset over one table file, with its memo and index files.
//
// Record buffer, one per framework buffer (record size + calc size + 17 bytes):
//   0   4  physical record number (1-based; -1 after a failed fetch): the bookmark
//   4   4  bookmark flag (current, at start, at end, inserted)
//   8   4  sequential record number: the cursor's sequence position of the record
//   12  record size   the raw record as stored, deleted flag first ('*' deleted)
//   12 + record size  calculated fields: per field a presence byte + its value
//   end 5  spare
//
// Relative FilePath values resolve against BasePathFunction() (the program file's
// directory unless replaced, e.g. by tests); a backslash counts as a separator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/blob_stream.h"
#include "engine/dataset/index_defs.h"
#include "engine/index/index_seam.h"
#include "engine/dataset/master_link.h"
#include "engine/expr/field_expr.h"
#include "engine/file/byte_stream.h"
#include "engine/file/table_file.h"
#include "engine/index/index_file.h"
#include "platform/dataset/data_set.h"

namespace dbf {

enum TDbfOpenMode { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage { stoMemory, stoFile };
enum TDbfTranslationMode { tmNoneAvailable, tmNoneNeeded, tmSimple, tmAdvanced };
enum TDbfLanguageAction { laReadOnly, laForceOEM, laForceANSI, laDefault };
enum TDbfFileName { dfDbf = 1, dfMemo = 2, dfIndex = 4 };
using TDbfFileNames = uint8_t;  // a set of TDbfFileName bits

class TDbfTable;
using TBeforeAutoCreateEvent = std::function<void(TDbfTable&, bool& doCreate)>;
using TLanguageWarningEvent = std::function<void(TDbfTable&, TDbfLanguageAction& action)>;
// Converts the NUL-terminated source into target; returns the bytes written (-1: the
// length of the NUL-terminated target).
using TTranslateEvent = std::function<int32_t(TDbfTable&, const char* source, char* target, bool toOem)>;
using TConvertFieldEvent = std::function<void(TDbfTable&, platform::TField* target, platform::TField* source)>;
using TDbf_GetBasePathFunction = std::function<std::string()>;

// The directory against which relative FilePath values resolve; the program file's
// directory (ExecutableDirectory) by default.
void SetBasePathFunction(TDbf_GetBasePathFunction function);
std::string BasePath();
// Directory of the running program's file, ending with "/".
std::string ExecutableDirectory();

class TDbfTable : public platform::TDataSet {
 public:
  TDbfTable();
  ~TDbfTable() override;

  // ---- settings
  const std::string& FilePath() const { return filePath_; }
  void ApplyFilePath(const std::string& value);          // REQUIRES: inactive
  void SetFilePath(const std::string& value) { ApplyFilePath(value); }
  const std::string& FilePathFull() const { return filePathFull_; }
  const std::string& TableName() const { return tableName_; }
  std::string MessageFileName() const override { return filePathFull_ + tableName_; }
  // A directory part moves FilePath there (REQUIRES: inactive then).
  void SetTableName(const std::string& value);
  int32_t TableLevel() const { return tableLevel_; }
  void SetTableLevel(int32_t value);                     // 3, 4, 7, 25; others ignored
  TDbfIndexDefs& IndexDefs() { return *indexDefs_; }
  TDbfIndexDefs& Indexes() { return *indexDefs_; }
  void SetIndexDefs(const TDbfIndexDefs& value) { indexDefs_->Assign(value); }
  const std::string& IndexName() const { return ActiveIndexName(); }
  void SetIndexName(const std::string& value) { ApplyIndexName(value); }
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& value);
  platform::TDataSource* MasterSource() const;
  void SetMasterSource(platform::TDataSource* value);
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& value);
  TDbfOpenMode OpenMode() const { return openMode_; }
  void SetOpenMode(TDbfOpenMode value) { openMode_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool ShowDeleted() const { return showDeleted_; }
  void SetShowDeleted(bool value);                       // refreshes an open dataset
  TDbfStorage Storage() const { return storage_; }
  void SetStorage(TDbfStorage value) { storage_ = value; }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }
  TDateTimeHandling DateTimeHandling() const { return dateTimeHandling_; }
  void SetDateTimeHandling(TDateTimeHandling value) { dateTimeHandling_ = value; }
  std::string Version() const;                           // "6.09"
  void SetVersion(const std::string&) {}

  TBeforeAutoCreateEvent BeforeAutoCreate;
  TLanguageWarningEvent OnLanguageWarning;
  TDbfLocaleErrorEvent OnLocaleError;
  std::function<void(bool& dropLink)> OnIndexMissing;
  TTranslateEvent OnTranslate;
  TConvertFieldEvent OnCopyDateTimeAsString;

  // ---- table services
  void ApplyLanguageId(uint8_t id);                      // REQUIRES: inactive
  int32_t TableCodePage() const;                         // 0 when closed
  std::string TableLanguageName() const;                 // empty when closed
  TDbfTranslationMode TranslationMode() const { return translationMode_; }
  // Creates the table from FieldDefs (or `definitions`) and IndexDefs; leaves it closed.
  void CreateNewTable() { CreateNewTableFrom(nullptr); }
  void CreateNewTableFrom(const TDbfFieldDefs* definitions);
  void FieldDefsFromFields();
  // Exclusive use of the open table (Exclusive tells whether it was granted), or of the
  // next open; a read-only dataset stays read-only.
  void SwitchToExclusive();
  void SwitchToShared();
  bool LockWholeTable(bool wait);                        // REQUIRES: active
  void UnlockWholeTable();
  void ListFileNames(std::vector<std::string>& list, TDbfFileNames kinds);
  std::string FileNamesText(TDbfFileNames kinds);
  // The memo file that the open table's memo fields need and that is missing (their values
  // read empty, and a value cannot be stored: EDbfMemoMissing); "" when it is there, when
  // the table has no memo field, and while closed.
  std::string MissingMemoFile() const;
  TDbfFieldDefs* TableFieldDefs() const;
  TDbfFile* TableFile() const { return tableFile_.get(); }
  // Code-page conversion of NUL-terminated text into at most `capacity` bytes (NUL
  // included, never a partial character); returns the bytes written.
  int32_t TranslateText(const char* source, char* target, int32_t capacity, bool toOem);
  // The same for a whole text (no length limit).
  std::string TranslateString(const std::string& source, bool toOem);

  // ---- records and navigation
  int32_t PhysicalRecordNumber();                        // -1 without cursor / inserting
  void SetPhysicalRecordNumber(int32_t value);
  int32_t CountVisibleRecords();
  int32_t StoredRecordTotal();
  bool IsRecordDeleted();
  uint8_t* CurrentRecordBuffer();                        // the raw record field access uses
  void SetRecNo(int32_t value) override;

  // ---- editing
  void RecallRecord();
  // Empties the table: browse mode, a table that may change (RequireModifiable), whole-table
  // lock (refused: raises, nothing changes), records cut, indexes emptied; the dataset then
  // shows the empty table.
  void RemoveAllRecords();
  void EmptyTable() { RemoveAllRecords(); }
  // Leaves the deleted records out: browse mode, a table that may change, exclusive use.
  void PackRecords();
  // REQUIRES: inactive, not ReadOnly. Rewrites the table with `definitions` (null: its
  // own), without deleted records when `pack`; refused as RebuildTableFile refuses.
  void RewriteTableLayout(TDbfFieldDefs* definitions, bool pack);
  // REQUIRES: the dataset is inactive. Makes the table's production index anew from the
  // records with the tags `tags` and keeps the old file (damaged, as a rule: it is not read)
  // under `setAside`, the index file's name with a dot and up to 16 letters and digits after
  // it; the table held alone throughout, a crash at any write leaving the old index or the
  // new one whole (engine/table/index_set_aside.h). An open handle anywhere refuses it.
  void RebuildIndexSetAside(const std::string& setAside, const std::vector<TDbfIndexDef>& tags);
  void CheckFieldTypesForLevel(const TDbfFieldDefs* definitions);
  void CopyFromDataset(platform::TDataSet& source, const std::string& fileName,
                       bool dateTimeAsText, int32_t level);
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field,
                                                      platform::TBlobStreamMode mode) override;

  // ---- indexes and key search
  const std::string& ActiveIndexName() const { return indexNameText_; }
  void ApplyIndexName(const std::string& name);
  std::string ResolveIndexName(const std::string& name) const;
  void CreateIndex(const std::string& name, const std::string& expression, TIndexOptions options);
  void DropIndex(const std::string& name);
  void OpenIndexFileByName(const std::string& fileName);
  void CloseIndexFileByName(const std::string& fileName);
  void RenumberIndex(const std::string& name);
  void DensifyIndex(const std::string& name);
  void RebuildIndexes();
  void ListIndexNames(std::vector<std::string>& list);
  void ListNdxFiles(std::vector<std::string>& list);
  bool SeekKeyValue(const platform::Variant& key, TSearchKeyType type, bool keyIsAnsi);
  bool SeekKeyText(const std::string& key, TSearchKeyType type, bool keyIsAnsi);
  bool SeekKeyBytes(const std::string& key, TSearchKeyType type);
  // Key bytes of a value for the selected tag; empty without a selected index.
  std::string MakeSearchKey(const platform::Variant& value);
  std::string CurrentRecordKey();                        // empty without a selected index
  int32_t CurrentKeyLength();
  TDatasetIndexCursor* IndexCursor() const;              // the cursor when in index order
  bool Locate(const std::string& keyFields, const platform::Variant& keyValues,
              platform::TLocateOptions options) override;
  platform::Variant Lookup(const std::string& keyFields, const platform::Variant& keyValues,
                           const std::string& resultFields) override;

  // ---- filters, ranges, master-detail
  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(platform::TFilterOptions value) override;
  void SetKeyRange(const platform::Variant& low, const platform::Variant& high, bool keyIsAnsi);
  void SetKeyRangeText(const std::string& low, const std::string& high, bool keyIsAnsi);
  void ApplyRangeKeys(const std::string& low, const std::string& high);
  void ClearKeyRange();
  void MasterRecordChanged();
  void MasterLinkDisabled();
  TDbfMasterLink& MasterLink() { return *masterLink_; }

  // ---- field data
  using platform::TDataSet::GetFieldData;
  using platform::TDataSet::SetFieldData;
  bool GetFieldData(platform::TField* field, void* buffer) override;
  bool GetFieldData(platform::TField* field, void* buffer, bool nativeFormat) override;
  bool GetFieldDigits(platform::TField* field, std::string& digits) override;
  bool SetFieldDigits(platform::TField* field, const std::string& digits) override;
  void SetFieldData(platform::TField* field, const void* buffer) override;
  void SetFieldData(platform::TField* field, const void* buffer, bool nativeFormat) override;

  // Framework state as the engine's helpers need it.
  platform::TDataSetState CurrentState() const { return State(); }

 protected:
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
  int32_t GetRecordSize() override;
  platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode,
                                 bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(platform::TRecordBuffer buffer) override;
  void InternalRefresh() override;
  void GetBookmarkData(platform::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(platform::TRecordBuffer buffer, const void* data) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag flag) override;
  void InternalGotoBookmark(const void* bookmark) override;
 public:
  int32_t CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
 protected:
  bool IsCursorOpen() override { return recordCursor_ != nullptr; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void ClearCalcFields(platform::TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  bool GetCanModify() override;
  void RaiseCannotModify() override;
  // The question the edits ask (GetCanModify), asked by every other change of the files
  // (emptying, packing, index creation, removal and rebuilds): raises its reason.
  void RequireModifiable();
  void InternalInitRecord(platform::TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(platform::TRecordBuffer buffer, bool append) override;
  bool FindRecord(bool restart, bool goForward) override;

 private:
  friend class TDbfBlobStream;
  friend class TDbfMasterLink;
  friend class TDbfIndexDefs;

  static constexpr int32_t kHeaderSize = 12;   // TDbfRecordHeader
  static constexpr int32_t kSpareSize = 5;

  // Puts the record cursor back at its sequence position when it goes out of scope. An
  // index's positions are estimates: the next movement seeks the shown record again.
  class TCursorRestore {
   public:
    explicit TCursorRestore(TDbfTable& table);
    ~TCursorRestore();
    TCursorRestore(const TCursorRestore&) = delete;
    TCursorRestore& operator=(const TCursorRestore&) = delete;

   private:
    TDbfTable& table_;
    int32_t position_;
  };

  void PrepareTableFile(TPagedFileMode mode);
  void ChooseTranslationMode();
  void BuildFieldDefs();
  void AddProductionIndexDefs();
  void OpenIndexDefs(bool create);
  void FreeBlobStreams();
  void ForgetBlobChanges();
  void CommitBlobStreams();
  platform::TGetResult ReadCursorRecord(platform::TRecordBuffer buffer, bool& acceptable);
  bool RecordPassesFilter(bool accept);
  void CompileFilter(const std::string& text);
  void ApplyMasterRange();
  void RangeFromMaster();
  void ReapplyRange();
  void RequireBrowseMode();
  bool FindMatchingRecord(const std::string& keyFields, const platform::Variant& keyValues,
                          platform::TLocateOptions options);
  bool SeekForMatch(TDatasetIndexCursor& cursor, const std::string& keyFields,
                    const platform::Variant& keyValues, platform::TLocateOptions options);
  bool ScanForMatch(const std::string& keyFields, const platform::Variant& keyValues,
                    platform::TLocateOptions options);
  bool FieldMatchesValue(platform::TField* field, const platform::Variant& value, bool last,
                         platform::TLocateOptions options);
  // True when the current order is a tag whose key is the one text field's bytes (or
  // their UPPER) and the value is text: `prefix` becomes the value.
  bool TextKeyOfField(const std::vector<platform::TField*>& fields, const platform::Variant& keyValues,
                      std::string& prefix);
  std::unique_ptr<TDatasetIndexCursor> MakeIndexCursor(const std::string& resolvedName);
  TTableIndex* FindIndexFile(const std::string& resolvedName) const;
  static int32_t& HeaderRecNo(platform::TRecordBuffer buffer);
  static int32_t& HeaderFlag(platform::TRecordBuffer buffer);
  static int32_t& HeaderSeqNo(platform::TRecordBuffer buffer);
  // HeaderSeqNo of a record fetched in index order until GetRecNo asks for it.
  static constexpr int32_t kSequenceNotTaken = INT32_MIN;
  // The sequence number of a physical record in the selected index's order.
  int32_t IndexSequenceOf(int32_t record);
  uint8_t* CalcArea(platform::TRecordBuffer buffer) const;

  // Internal state, in the order of the component's description.
  std::unique_ptr<TDbfFile> tableFile_;              // TableFile, none while closed
  std::unique_ptr<TVirtualCursor> recordCursor_;     // RecordCursor
  std::unique_ptr<TDbfMasterLink> masterLink_;       // MasterLink
  std::unique_ptr<TDbfFilterParser> filterParser_;   // FilterParser, made on demand
  std::vector<std::shared_ptr<TDbfBlobStream>> blobStreamSlots_;  // one per field def
  std::unique_ptr<TMemoryByteStream> userStream_;    // stoMemory table, kept across closes
  std::string indexNameText_;                        // IndexNameText
  platform::TRecordBuffer filterBuffer_ = nullptr;   // the buffer filters evaluate
  std::vector<uint8_t> ownTempBuffer_;               // TempBuffer
  int32_t editingRecord_ = -1;                       // record locked for editing
  int32_t locatedRecord_ = -1;                       // found by an index search in Locate
  uint8_t languageIdValue_ = 0;                      // language byte of the table
  bool inCopy_ = false;
  bool copyDateTimeAsText_ = false;
  bool findUsesFilter_ = false;
  TTableIndex* selectedIndexFile_ = nullptr;         // index file of the selected index
  TDbfTranslationMode translationMode_ = tmNoneNeeded;

  // Settings.
  std::string filePath_;
  std::string filePathFull_;
  std::string tableName_;
  int32_t tableLevel_ = 4;
  std::unique_ptr<TDbfIndexDefs> indexDefs_;
  TDbfOpenMode openMode_ = omNormal;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool showDeleted_ = false;
  TDbfStorage storage_ = stoFile;
  bool storeDefs_ = false;
  TDateTimeHandling dateTimeHandling_ = dtBDETimeStamp;
  bool declinedAutoCreate_ = false;                  // BeforeAutoCreate said no

  // Key range of the selected index (kept here so that a new cursor gets it again).
  bool rangeActive_ = false;
  std::string rangeLow_;
  std::string rangeHigh_;
  bool masterEmpty_ = false;                         // linked master has no current record

  std::vector<std::unique_ptr<uint8_t[]>> buffers_;  // record buffers handed out
};

}  // namespace dbf
