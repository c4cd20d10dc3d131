// TDbfTable: settings, open and close, record buffers, navigation, bookmarks and
// editing. Index selection, searches, filters, ranges and the master link are in
// table_search.cpp.
#include "engine/dataset/table_dataset.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/file/dbf_globals.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/winapi_emulation.h"
#include "engine/table/index_set_aside.h"
#include "engine/table/table_index_files.h"
#include "engine/table/table_restructure.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"

namespace dbf {

using namespace platform;

namespace {

// Defaults to the executable's folder; SetBasePathFunction replaces it.
TDbf_GetBasePathFunction& BasePathFunction() {
  static TDbf_GetBasePathFunction function = ExecutableDirectory;
  return function;
}

// [ReadOnly][Exclusive]
constexpr TPagedFileMode kTableOpenModes[2][2] = {{pfReadWriteOpen, pfExclusiveOpen},
                                                  {pfReadOnly, pfReadOnly}};

// A creating mode becomes pfMemoryCreate and pfNone stays as it is; every other mode becomes
// pfMemoryOpen (pfExclusiveOpen gives pfMemoryOpen, for example).
TPagedFileMode MemoryStorageMode(TPagedFileMode mode) {
  switch (mode) {
    case pfNone: return pfNone;
    case pfMemoryCreate: case pfExclusiveCreate: case pfReadWriteCreate: return pfMemoryCreate;
    default: return pfMemoryOpen;
  }
}

// Level 4 and any level not listed map to xBaseIV; SetTableLevel accepts only 3, 4, 7 and 25.
TXBaseVersion LevelToFormatVersion(int32_t level) {
  switch (level) {
    case 3: return xBaseIII;
    case 7: return xBaseVII;
    case 25: return xFoxPro;
    default: return xBaseIV;
  }
}

// Only a dot after the last separator counts: "a.b/cust" has none, while "cust.dbf" has one.
bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

void SetBasePathFunction(TDbf_GetBasePathFunction function) {
  // An empty function restores the default.
  BasePathFunction() = function ? std::move(function) : TDbf_GetBasePathFunction(ExecutableDirectory);
}

std::string BasePath() { return BasePathFunction()(); }

std::string ExecutableDirectory() {
  std::error_code ec;
  // On failure to read the executable's link, the current working folder is used instead; both
  // results end in a separator.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return WithTrailingSlash(std::filesystem::current_path(ec).string());
  return WithTrailingSlash(exe.parent_path().string());
}

// ------------------------------------------------------------------ life

TDbfTable::TDbfTable() {
  // A bookmark is the 4-byte record number at the start of a record buffer (see GetBookmarkData).
  SetBookmarkSize(4);
  GlobalSettings();
  indexDefs_ = std::make_unique<TDbfIndexDefs>(this);
  masterLink_ = std::make_unique<TDbfMasterLink>(*this);
  // The link calls back into this dataset; it is owned here, so it cannot outlive the dataset it
  // calls.
  masterLink_->MasterChangeHandler = [this] { MasterRecordChanged(); };
  masterLink_->MasterDisableHandler = [this] { MasterLinkDisabled(); };
  // Resolves the empty path against BasePath, so filePathFull_ is usable before any path is given.
  ApplyFilePath("");
}

TDbfTable::~TDbfTable() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close explicitly to see write errors.
  }
  while (indexDefs_->Count() > 0) indexDefs_->Delete(indexDefs_->Count() - 1);
  // Reset in the body, while the dataset is still whole, so the link's destructor can leave its
  // data source.
  masterLink_.reset();
}

// ------------------------------------------------------------------ settings

void TDbfTable::ApplyFilePath(const std::string& value) {
  CheckInactive();
  filePath_ = value;
  // "data" becomes "data/"; an empty path stays empty.
  if (!filePath_.empty() && filePath_.back() != '/' && filePath_.back() != '\\') filePath_ += "/";
  // A rooted path is used as given, and a relative one is resolved against BasePath.
  if (IsRootedPath(value))
    filePathFull_ = filePath_;
  else
    filePathFull_ = ResolveDirectory(BasePath(), filePath_);
  // filePathFull_ always ends with a separator, so the table name can be appended directly.
  if (filePathFull_.empty() || (filePathFull_.back() != '/' && filePathFull_.back() != '\\'))
    filePathFull_ += "/";
}

void TDbfTable::SetTableName(const std::string& value) {
  // "dir/cust.dbf" sets the path to "dir/" through ApplyFilePath, which refuses an open dataset,
  // and the name to "cust.dbf". A name without a separator leaves the path unchanged.
  size_t slash = value.find_last_of("/\\");
  if (slash != std::string::npos) {
    ApplyFilePath(value.substr(0, slash + 1));
    tableName_ = value.substr(slash + 1);
  } else {
    tableName_ = value;
  }
}

void TDbfTable::SetTableLevel(int32_t value) {
  if (value == tableLevel_) return;
  // Other values are ignored silently, and the same value is accepted even while the dataset is
  // open, since both checks come before CheckInactive.
  if (value != 3 && value != 4 && value != 7 && value != 25) return;
  CheckInactive();
  tableLevel_ = value;
}

void TDbfTable::SetShowDeleted(bool value) {
  if (value == showDeleted_) return;
  showDeleted_ = value;
  // Only an open dataset, one with a cursor, refreshes.
  if (recordCursor_) Refresh();
}

std::string TDbfTable::Version() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", 6, 9);
  return text;
}

void TDbfTable::ApplyLanguageId(uint8_t id) {
  CheckInactive();
  languageIdValue_ = id;
}

int32_t TDbfTable::TableCodePage() const { return tableFile_ ? tableFile_->ActiveCodePage() : 0; }

// Only level 7 tables report a language name.
std::string TDbfTable::TableLanguageName() const {
  return tableFile_ && tableFile_->FileVersion() == xBaseVII ? tableFile_->HeaderLanguageName()
                                                             : std::string();
}

TDbfFieldDefs* TDbfTable::TableFieldDefs() const {
  return tableFile_ ? &tableFile_->TableFields() : nullptr;
}

// ------------------------------------------------------------------ open and close

void TDbfTable::PrepareTableFile(TPagedFileMode mode) {
  // Each call replaces tableFile_; BuildFieldDefs swaps its own pointer around this call to keep
  // the result.
  tableFile_ = std::make_unique<TDbfFile>();
  if (storage_ == stoMemory) {
    // A memory table's stream is kept in userStream_ after it is first created, so later opens
    // reach the same bytes.
    if (!userStream_) {
      // Only a creation brings a memory table into being.
      if (!IsCreatingMode(mode)) throw Exception(FormatMessage(STRING_FILE_NOT_FOUND, {tableName_}));
      userStream_ = std::make_unique<TMemoryByteStream>();
    }
    tableFile_->AttachStream(userStream_.get());
    tableFile_->SetPagedMode(MemoryStorageMode(mode));
  } else {
    tableFile_->AssignFileName(filePathFull_ + tableName_);
    tableFile_->SetPagedMode(mode);
  }
  // Missing files are never created implicitly; creation happens only through CreateNewTable.
  tableFile_->SetCreateIfMissing(false);
  tableFile_->SetDateTimeHandling(dateTimeHandling_);
  // OnIndexMissing is passed on only when it is set; OnLocaleError is always copied.
  if (OnIndexMissing) tableFile_->OnIndexMissing = OnIndexMissing;
  tableFile_->OnLocaleError = OnLocaleError;
}

void TDbfTable::InternalOpen() {
  tableFile_.reset();
  std::string fileName = filePathFull_ + tableName_;
  // With file storage the table is missing when the path does not exist; with memory storage it is
  // missing when there is no stream yet.
  bool missing = storage_ == stoFile ? !std::filesystem::exists(fileName) : !userStream_;
  // A memory table is always created when missing; a file table is created only under omAutoCreate
  // or omTemporary.
  if (missing && (storage_ == stoMemory || openMode_ == omAutoCreate || openMode_ == omTemporary)) {
    bool doCreate = true;
    if (BeforeAutoCreate) BeforeAutoCreate(*this, doCreate);
    // A declined creation must not leave a dataset that claims to be open.
    if (!doCreate) throw Exception(FormatMessage(STRING_FILE_NOT_FOUND, {fileName}));
    CreateNewTable();
  }
  // Read-only wins over exclusive: both read-only entries are pfReadOnly.
  PrepareTableFile(kTableOpenModes[readOnly_ ? 1 : 0][exclusive_ ? 1 : 0]);
  OpenTable(*tableFile_);
  // The level follows the opened file's format; an unknown format keeps the level set before.
  switch (tableFile_->FileVersion()) {
    case xBaseIII: tableLevel_ = 3; break;
    case xBaseIV: tableLevel_ = 4; break;
    case xBaseVII: tableLevel_ = 7; break;
    case xFoxPro: tableLevel_ = 25; break;
    default: break;
  }
  languageIdValue_ = tableFile_->HeaderLanguageByte();
  BuildFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // One empty slot per field definition, so no stream from an earlier open survives.
  blobStreamSlots_.clear();
  blobStreamSlots_.resize(static_cast<size_t>(FieldDefs().Count()));
  ChooseTranslationMode();
  // With no usable translation the handler may choose. laReadOnly keeps tmNoneAvailable, and
  // GetCanModify then refuses changes. laDefault chooses again after switching to the default code
  // page and may still find none.
  if (translationMode_ == tmNoneAvailable) {
    TDbfLanguageAction action = laReadOnly;
    if (OnLanguageWarning) OnLanguageWarning(*this, action);
    switch (action) {
      case laReadOnly: break;
      case laForceOEM:
        tableFile_->SetActiveCodePage(OemCodePage());
        translationMode_ = tmSimple;
        break;
      case laForceANSI:
        tableFile_->SetActiveCodePage(AnsiCodePage());
        translationMode_ = tmNoneNeeded;
        break;
      case laDefault:
        tableFile_->SetActiveCodePage(GlobalSettings().OpenCodePageDefault);
        ChooseTranslationMode();
        break;
    }
  }
  // Sized like every record buffer from AllocRecordBuffer (header, record, calculated fields,
  // spare), so GetRecord can fetch into it.
  ownTempBuffer_.assign(static_cast<size_t>(kHeaderSize + tableFile_->RecordSize() + CalcFieldsSize() + kSpareSize), 0);
  // Only definitions given by the program are opened here; the temporary ones come from the
  // production index itself.
  OpenIndexDefs(false);
  try {
    CompileFilter(Filter());
  } catch (const EExprFieldError&) {
    // An unknown or unusable field name only drops the filter; a text that is no
    // expression, or no logical one, fails the open.
    TDataSet::SetFilterText("");
  }
  ApplyIndexName(indexNameText_);
  ApplyMasterRange();
  recordCursor_->GoToStart();
}

void TDbfTable::ChooseTranslationMode() {
  int32_t codePage = tableFile_->ActiveCodePage();
  // ANSI needs no translation and OEM takes the simple one; any other code page known to the
  // global settings takes the advanced one, and the rest have none.
  if (codePage == AnsiCodePage())
    translationMode_ = tmNoneNeeded;
  else if (codePage == OemCodePage())
    translationMode_ = tmSimple;
  else if (GlobalSettings().HasCodePage(codePage))
    translationMode_ = tmAdvanced;
  else
    translationMode_ = tmNoneAvailable;
}

void TDbfTable::OpenIndexDefs(bool create) {
  for (int32_t i = 0; i < indexDefs_->Count(); ++i) {
    if (indexDefs_->Temporary(i)) continue;
    TDbfIndexDef* def = indexDefs_->Items(i);
    // create is true only from CreateNewTableFrom, which builds the new table's index files from
    // these definitions.
    OpenOrCreateIndex(*tableFile_, ResolveIndexName(def->IndexFile()), def->SortField(), create, def->Options());
  }
}

void TDbfTable::BuildFieldDefs() {
  std::unique_ptr<TDbfFile> temporary;
  TDbfFile* file = tableFile_.get();
  if (!file) {
    // The definitions of a closed table come from a short read-only open.
    std::swap(temporary, tableFile_);
    PrepareTableFile(pfReadOnly);
    std::swap(temporary, tableFile_);
    // A read-only open leaves an interrupted rewrite waiting; a dataset that is to write
    // completes it here, as its own open would.
    if (!readOnly_ && storage_ == stoFile) FinishTableRewrite(temporary->PagedFileName(), true);
    OpenTable(*temporary);
    file = temporary.get();
  }
  FieldDefs().Clear();
  TDbfFieldDefs& defs = file->TableFields();
  for (int i = 0; i < defs.Count(); ++i) {
    TDbfFieldDef* def = defs.FieldDefAt(i);
    std::string first = def->FieldName;
    // Duplicate names get a number: a second "NAME" becomes "NAME2", a third "NAME3". The rename
    // is made in the table file's own definition as well.
    for (int n = 2; FieldDefs().Find(def->FieldName); ++n) def->FieldName = first + std::to_string(n);
    TFieldType type = def->FieldType();
    // Only these types carry a size; all others are added with size 0.
    bool sized = type == ftString || type == ftBCD || type == ftBytes || type == ftFixedChar ||
                 type == ftWideString;
    TFieldDef& added = FieldDefs().Add(def->FieldName, type, sized ? def->Size() : 0, false);
    if (type == ftFloat) added.Precision = def->Precision();
  }
  for (const auto& [name, index] : file->IndexNameList()) {
    // Only tags of the production index not yet listed are added, and they are marked temporary so
    // that the close drops them.
    if (index != file->ProductionIndex() || indexDefs_->FindByIndexFile(name)) continue;
    TDbfIndexDef* def = indexDefs_->Add();
    DescribeIndexTag(*index, name, *def);
    indexDefs_->SetTemporary(indexDefs_->Count() - 1, true);
  }
  if (temporary) temporary->CloseTableFile();
}

void TDbfTable::InternalInitFieldDefs() { BuildFieldDefs(); }

void TDbfTable::InternalClose() {
  // Walks backwards, so a deletion never shifts an index still to be visited; only temporary items
  // without an extension (production tags) go.
  for (int32_t i = indexDefs_->Count(); i-- > 0;)
    if (indexDefs_->Temporary(i) && !HasExtension(indexDefs_->Items(i)->IndexFile())) indexDefs_->Delete(i);
  FreeBlobStreams();
  ownTempBuffer_.clear();
  filterParser_.reset();
  recordCursor_.reset();
  selectedIndexFile_ = nullptr;
  filterBuffer_ = nullptr;
  editingRecord_ = -1;
  masterEmpty_ = false;
  // tableFile_ is empty before the close runs, so a close that throws still leaves the dataset
  // without a file.
  std::unique_ptr<TDbfFile> file = std::move(tableFile_);
  if (file) file->CloseTableFile();
}

void TDbfTable::CreateNewTableFrom(const TDbfFieldDefs* definitions) {
  CheckInactive();
  std::unique_ptr<TDbfFieldDefs> built;
  try {
    // Without given definitions, they are built from the dataset's FieldDefs at the current table
    // level.
    if (!definitions) {
      built = std::make_unique<TDbfFieldDefs>();
      built->SetDbfVersion(LevelToFormatVersion(tableLevel_));
      for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& source = FieldDefs()[i];
        TDbfFieldDef* def = built->NewFieldDef();
        def->FieldName = source.Name;
        def->ApplyFieldType(source.DataType);
        // A sized definition carries its size and precision; otherwise the type's default size
        // applies.
        if (source.Size > 0) {
          def->ApplySize(source.Size);
          def->ApplyPrecision(source.Precision);
        } else {
          def->ApplyDefaultSize();
        }
        def->Required = source.Required;
      }
      definitions = built.get();
    }
    PrepareTableFile(pfExclusiveCreate);
    // Dates and times are stored as text only while CopyFromDataset runs with that option.
    tableFile_->SetStoreDateTimeAsText(inCopy_ && copyDateTimeAsText_);
    tableFile_->SetFileVersion(LevelToFormatVersion(tableLevel_));
    tableFile_->SetStoredLanguageId(languageIdValue_);
    OpenTable(*tableFile_);
    tableFile_->WriteNewTableLayout(*definitions, 512);
    OpenIndexDefs(true);
    std::unique_ptr<TDbfFile> file = std::move(tableFile_);
    file->CloseTableFile();
  } catch (...) {
    // Nothing half-made stays behind: the table, its memo file and index files go.
    if (tableFile_ && storage_ == stoFile) {
      std::vector<std::string> names;
      names.push_back(tableFile_->PagedFileName());
      if (tableFile_->MemoFile()) names.push_back(tableFile_->MemoFile()->PagedFileName());
      for (const auto& index : tableFile_->OpenIndexFiles()) names.push_back(index->IndexFileName());
      std::string base = tableFile_->PagedFileName();
      std::string stem = HasExtension(base) ? base.substr(0, base.find_last_of('.')) : base;
      names.push_back(stem + tableFile_->MemoFileExtension());
      names.push_back(stem + ".mdx");
      names.push_back(stem + ".MDX");
      try {
        tableFile_->CloseTableFile();
      } catch (...) {
      }
      tableFile_.reset();
      std::error_code ec;
      for (const std::string& name : names)
        if (!name.empty()) std::filesystem::remove(name, ec);
    }
    // A memory table only loses the file object; its stream stays in userStream_.
    tableFile_.reset();
    throw;
  }
  tableFile_.reset();
}

void TDbfTable::FieldDefsFromFields() {
  // Only data fields become definitions; calculated and lookup fields are skipped.
  for (TField* field : Fields()) {
    if (field->FieldKind() != fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

// A read-only dataset stays read-only through both switches: only SetReadOnly lifts it.
void TDbfTable::SwitchToExclusive() {
  if (tableFile_) {
    tableFile_->ReopenExclusive();
    // Both flags follow the file's actual state after the call, so they show the mode that was
    // really obtained.
    exclusive_ = !tableFile_->IsSharingMode();
    readOnly_ = readOnly_ || !tableFile_->IsWritable();
  } else {
    // A closed dataset only records the choice for its next open.
    exclusive_ = true;
  }
}

void TDbfTable::SwitchToShared() {
  if (tableFile_) {
    tableFile_->RestoreSharedMode();
    exclusive_ = !tableFile_->IsSharingMode();
    readOnly_ = readOnly_ || !tableFile_->IsWritable();
  } else {
    exclusive_ = false;
  }
}

bool TDbfTable::LockWholeTable(bool wait) {
  CheckActive();
  return tableFile_->LockWholeFile(wait);
}

void TDbfTable::UnlockWholeTable() {
  CheckActive();
  tableFile_->UnlockWholeFile();
}

void TDbfTable::ListFileNames(std::vector<std::string>& list, TDbfFileNames kinds) {
  list.clear();
  if (!tableFile_) {
    // A closed dataset lists just the table's path, whatever kinds are asked for.
    list.push_back(filePathFull_ + tableName_);
    return;
  }
  if (kinds & dfDbf) list.push_back(tableFile_->PagedFileName());
  if ((kinds & dfMemo) && tableFile_->MemoFile()) list.push_back(tableFile_->MemoFile()->PagedFileName());
  if (kinds & dfIndex)
    for (const auto& index : tableFile_->OpenIndexFiles()) list.push_back(index->IndexFileName());
}

std::string TDbfTable::MissingMemoFile() const {
  const TMemoFile* memo = tableFile_ ? tableFile_->MemoFile() : nullptr;
  // The name is reported only when the memo file object is a TNullMemoFile; otherwise the result
  // is empty.
  return dynamic_cast<const TNullMemoFile*>(memo) ? memo->PagedFileName() : std::string();
}

std::string TDbfTable::FileNamesText(TDbfFileNames kinds) {
  std::vector<std::string> list;
  ListFileNames(list, kinds);
  std::string text;
  // Every name, the last one included, is followed by a newline.
  for (const std::string& name : list) text += name + "\n";
  return text;
}

bool TDbfTable::GetCanModify() {
  if (readOnly_ || translationMode_ == tmNoneAvailable) return false;
  // An index that no change can keep current makes the table read-only from the open on.
  return !tableFile_ || tableFile_->MayChangeFiles();
}

void TDbfTable::RaiseCannotModify() {
  // Where an index is the reason, its text says which and why.
  if (!readOnly_ && translationMode_ != tmNoneAvailable && tableFile_) tableFile_->RequireChangesAllowed();
  TDataSet::RaiseCannotModify();
}

void TDbfTable::RequireModifiable() {
  if (!GetCanModify()) RaiseCannotModify();
}

void TDbfTable::InternalHandleException() {}

int32_t TDbfTable::TranslateText(const char* source, char* target, int32_t capacity, bool toOem) {
  // A result of 0 covers null pointers or no room at all; otherwise up to capacity - 1 bytes are
  // written plus a terminator.
  if (!source || !target || capacity <= 0) return 0;
  std::string converted = TranslateString(source, toOem);
  // The cut never splits a UTF-8 sequence: with capacity 5 and a two-byte character at bytes 3-4,
  // only 3 bytes are kept.
  size_t cut = platform::Utf8CutLength(converted, static_cast<size_t>(capacity - 1));
  // memmove, because target may be the same memory as source.
  std::memmove(target, converted.data(), cut);
  target[cut] = 0;
  return static_cast<int32_t>(cut);
}

std::string TDbfTable::TranslateString(const std::string& source, bool toOem) {
  if (OnTranslate) {
    // The handler's buffer holds four times the source plus 16 bytes. A negative return means a
    // zero-terminated result, and the length is clamped to the buffer.
    std::vector<char> target(source.size() * 4 + 16, 0);
    int32_t written = OnTranslate(*this, source.c_str(), target.data(), toOem);
    if (written < 0) written = static_cast<int32_t>(std::strlen(target.data()));
    written = std::min<int32_t>(written, static_cast<int32_t>(target.size()));
    return std::string(target.data(), static_cast<size_t>(written));
  }
  int32_t tableCodePage = tableFile_ ? tableFile_->ActiveCodePage() : AnsiCodePage();
  if (translationMode_ == tmNoneNeeded) return source;
  // toOem converts the program's text (ANSI) to the table's code page; the other direction
  // converts back.
  return toOem ? ConvertCodePageText(AnsiCodePage(), tableCodePage, source)
               : ConvertCodePageText(tableCodePage, AnsiCodePage(), source);
}

// ------------------------------------------------------------------ record buffers

int32_t& TDbfTable::HeaderRecNo(TRecordBuffer buffer) { return *reinterpret_cast<int32_t*>(buffer); }
// Header layout: record number at 0, bookmark flag at 4, sequence number at 8.
int32_t& TDbfTable::HeaderFlag(TRecordBuffer buffer) { return *reinterpret_cast<int32_t*>(buffer + 4); }
int32_t& TDbfTable::HeaderSeqNo(TRecordBuffer buffer) { return *reinterpret_cast<int32_t*>(buffer + 8); }

uint8_t* TDbfTable::CalcArea(TRecordBuffer buffer) const {
  // Calculated fields follow the header and the stored record.
  return buffer + kHeaderSize + (tableFile_ ? tableFile_->RecordSize() : 0);
}

TRecordBuffer TDbfTable::AllocRecordBuffer() {
  // Every buffer is owned by buffers_ until FreeRecordBuffer erases it; an unknown pointer is only
  // set to null.
  size_t size = static_cast<size_t>(kHeaderSize + GetRecordSize() + CalcFieldsSize() + kSpareSize);
  buffers_.push_back(std::make_unique<uint8_t[]>(size));
  return buffers_.back().get();
}

void TDbfTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  auto it = std::find_if(buffers_.begin(), buffers_.end(),
                         [&](const std::unique_ptr<uint8_t[]>& p) { return p.get() == buffer; });
  if (it != buffers_.end()) buffers_.erase(it);
  buffer = nullptr;
}

int32_t TDbfTable::GetRecordSize() { return tableFile_ ? tableFile_->RecordSize() : 0; }

void TDbfTable::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer && CalcFieldsSize() > 0) std::memset(CalcArea(buffer), 0, static_cast<size_t>(CalcFieldsSize()));
}

TGetResult TDbfTable::ReadCursorRecord(TRecordBuffer buffer, bool& acceptable) {
  acceptable = false;
  int32_t recNo = recordCursor_->PhysicalPosition();
  // Positions below 1 are markers before the first or after the last entry.
  if (recNo < 1 || !tableFile_->IsRecordStored(recNo)) return grError;
  uint8_t* record = buffer + kHeaderSize;
  // After a step, the record as it stood with the entry the step took.
  if (recordCursor_->ReadCurrentRecord(record) < tableFile_->RecordSize()) return grError;
  // A '*' in the first byte marks a deleted record, which is acceptable only while deleted records
  // are shown.
  acceptable = showDeleted_ || record[0] != '*';
  return grOK;
}

TGetResult TDbfTable::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  // Closed, or a master key with no detail records, reads as the end.
  if (!recordCursor_ || masterEmpty_) {
    if (buffer) HeaderRecNo(buffer) = -1;
    return grEOF;
  }
  bool acceptable = false;
  TGetResult result;
  // Steps on until a record passes or the walk ends; gmCurrent does not step, so an unacceptable
  // current record ends with grError.
  do {
    result = grOK;
    if (mode == gmNext) {
      acceptable = recordCursor_->StepForward();
      if (!acceptable) result = grEOF;
    } else if (mode == gmPrior) {
      acceptable = recordCursor_->StepBack();
      if (!acceptable) result = grBOF;
    }
    if (result == grOK) result = ReadCursorRecord(buffer, acceptable);
    if (result == grOK && acceptable) {
      HeaderRecNo(buffer) = recordCursor_->PhysicalPosition();
      HeaderFlag(buffer) = bfCurrent;
      // An index's sequence number takes another hold of the index: it is found when
      // asked for (GetRecNo), not for every record a window fetches.
      HeaderSeqNo(buffer) = IndexCursor() ? kSequenceNotTaken : recordCursor_->SequencePosition();
      GetCalcFields(buffer);
      if (Filtered() || findUsesFilter_) {
        // The filter reads fields through filterBuffer_ in dsFilter state; the previous pointer is
        // restored for a nested evaluation.
        TRecordBuffer saved = filterBuffer_;
        filterBuffer_ = buffer;
        TempStateScope scope(*this, dsFilter);
        acceptable = RecordPassesFilter(acceptable);
        filterBuffer_ = saved;
      }
    }
    if (mode == gmCurrent && !acceptable) result = grError;
  } while (result == grOK && !acceptable);
  // A failed fetch leaves the buffer naming no record.
  if (result != grOK) HeaderRecNo(buffer) = -1;
  return result;
}

void TDbfTable::InternalFirst() {
  if (recordCursor_) recordCursor_->GoToStart();
}

void TDbfTable::InternalLast() {
  if (recordCursor_) recordCursor_->GoToEnd();
}

void TDbfTable::InternalSetToRecord(TRecordBuffer buffer) {
  // An inserted buffer has no stored record to return to.
  if (!buffer || !recordCursor_ || HeaderFlag(buffer) == bfInserted) return;
  // In record-number order the sequence number is the record number; an index's
  // sequence numbers are estimates, so there the record itself is sought, always:
  // its key may have changed (a post of ours, or another handle's) while the
  // cursor still names it at the old key's place.
  if (IndexCursor()) {
    recordCursor_->ApplyPhysicalPosition(HeaderRecNo(buffer));
  } else {
    recordCursor_->ApplySequencePosition(HeaderSeqNo(buffer));
  }
}

void TDbfTable::InternalRefresh() {
  // Another handle may have changed the shown record's key: in index order the cursor
  // seeks the record again by its stored key before the window is read anew.
  TRecordBuffer active = ActiveBuffer();
  // Only a shown, stored record (number above 0) is sought again.
  if (IndexCursor() && active && !IsEmpty() && HeaderRecNo(active) > 0)
    recordCursor_->ApplyPhysicalPosition(HeaderRecNo(active));
}

void TDbfTable::GetBookmarkData(TRecordBuffer buffer, void* data) { std::memcpy(data, buffer, 4); }

void TDbfTable::SetBookmarkData(TRecordBuffer buffer, const void* data) { std::memcpy(buffer, data, 4); }

TBookmarkFlag TDbfTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(HeaderFlag(buffer));
}

void TDbfTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { HeaderFlag(buffer) = flag; }

void TDbfTable::InternalGotoBookmark(const void* bookmark) {
  if (!recordCursor_) return;
  int32_t recNo;
  std::memcpy(&recNo, bookmark, 4);
  // 0 goes to the start. The largest int32, or a number beyond the stored records, goes to the
  // end. The current record causes no move.
  if (recNo == 0) {
    recordCursor_->GoToStart();
  } else if (recNo == 2147483647 || recNo > tableFile_->StoredRecordCount()) {
    // A record that no longer exists lands on the last one.
    recordCursor_->GoToEnd();
  } else if (recNo != recordCursor_->PhysicalPosition()) {
    recordCursor_->ApplyPhysicalPosition(recNo);
  }
}

int32_t TDbfTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks sort after the others: empty against filled gives 1, and two empty ones are
  // equal.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty() ? 0 : (a.IsEmpty() ? 1 : -1);
  int32_t x, y;
  std::memcpy(&x, a.Data(), 4);
  std::memcpy(&y, b.Data(), 4);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The cursor's sequence length; an index's sequence positions are estimates.
int32_t TDbfTable::GetRecordCount() { return recordCursor_ ? recordCursor_->SequenceLength() : 0; }

int32_t TDbfTable::GetRecNo() {
  if (!recordCursor_) return 0;
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!buffer) return 0;
  // Found on first request and stored in the buffer, so later calls for the same buffer are free.
  if (HeaderSeqNo(buffer) == kSequenceNotTaken) HeaderSeqNo(buffer) = IndexSequenceOf(HeaderRecNo(buffer));
  return HeaderSeqNo(buffer);
}

int32_t TDbfTable::IndexSequenceOf(int32_t record) {
  if (record < 1) return 0;
  const std::string resolved = ResolveIndexName(TrimBlanks(indexNameText_));
  TDatasetIndexCursor* cursor = IndexCursor();
  // The dataset's own cursor on that record (while a fetched record's calculated fields
  // are computed, say) tells at once.
  if (cursor && cursor->PhysicalPosition() == record && platform::SameAsciiText(cursor->TagName(), resolved))
    return cursor->SequencePosition();
  // Elsewhere the cursor stays where it is (a walk or a scan may be under way): a cursor of
  // its own is put on the record. It moves the index file's position, which the current
  // cursor then finds again, as after a search through another tag.
  std::unique_ptr<TDatasetIndexCursor> probe = MakeIndexCursor(resolved);
  if (!probe) return 0;
  // The probe takes the same key range, so its sequence position counts within the range, as the
  // dataset's own cursor does.
  if (rangeActive_) probe->SetRange(rangeLow_, rangeHigh_);
  probe->ApplyPhysicalPosition(record);
  const int32_t sequence = probe->SequencePosition();
  probe.reset();
  // The probe moved the file's current tag; the dataset's cursor takes it back.
  if (cursor) cursor->ActivateTag();
  return sequence;
}

void TDbfTable::SetRecNo(int32_t value) {
  RequireBrowseMode();
  // Asking for the current number scrolls nothing and raises no scroll events.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  recordCursor_->ApplySequencePosition(value);
  CursorPosChanged();
  Resync(0);
  DoAfterScroll();
}

int32_t TDbfTable::PhysicalRecordNumber() {
  if (!recordCursor_ || State() == dsInsert) return -1;
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? HeaderRecNo(buffer) : -1;
}

void TDbfTable::SetPhysicalRecordNumber(int32_t value) {
  RequireBrowseMode();
  DoBeforeScroll();
  recordCursor_->ApplyPhysicalPosition(value);
  CursorPosChanged();
  Resync(0);
  DoAfterScroll();
}

// Saves the cursor's sequence position, and the destructor returns to it; sequence positions hold
// only while the index tree is unchanged.
TDbfTable::TCursorRestore::TCursorRestore(TDbfTable& table)
    : table_(table), position_(table.recordCursor_->SequencePosition()) {}

TDbfTable::TCursorRestore::~TCursorRestore() {
  table_.recordCursor_->ApplySequencePosition(position_);
  table_.CursorPosChanged();
}

int32_t TDbfTable::CountVisibleRecords() {
  if (!recordCursor_) return 0;
  TCursorRestore restore(*this);
  recordCursor_->GoToStart();
  int32_t count = 0;
  while (GetRecord(ownTempBuffer_.data(), gmNext, false) == grOK) ++count;
  return count;
}

int32_t TDbfTable::StoredRecordTotal() { return tableFile_ ? tableFile_->StoredRecordCount() : 0; }

uint8_t* TDbfTable::CurrentRecordBuffer() {
  TRecordBuffer buffer;
  switch (State()) {
    case dsCalcFields: buffer = CalcBuffer(); break;
    case dsFilter: buffer = filterBuffer_; break;
    default: buffer = ActiveBuffer(); break;
  }
  // Points past the header at the record itself; which buffer depends on the state (calculating,
  // filtering, or the active one).
  return buffer ? buffer + kHeaderSize : nullptr;
}

bool TDbfTable::IsRecordDeleted() {
  uint8_t* record = CurrentRecordBuffer();
  // Having no record at all counts as deleted.
  return !record || record[0] == '*';
}

void TDbfTable::RequireBrowseMode() {
  CheckBrowseMode();
  if (!recordCursor_) CheckActive();
}

// ------------------------------------------------------------------ field data

bool TDbfTable::GetFieldData(TField* field, void* buffer) { return GetFieldData(field, buffer, true); }

bool TDbfTable::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  uint8_t* record = CurrentRecordBuffer();
  if (!record || !tableFile_) return false;
  int32_t fieldNo = field->FieldNo();
  // A positive number is a stored field and a negative one a calculated field.
  if (fieldNo == 0) return false;  // unbound: neither stored nor calculated
  if (fieldNo >= 1) {
    if (fieldNo > tableFile_->TableFields().Count()) return false;
    if (field->IsBlob()) {
      // Written but not yet posted content counts as a value.
      size_t slot = static_cast<size_t>(fieldNo - 1);
      // In filter state the stored value counts, not unposted stream content.
      if (slot < blobStreamSlots_.size() && blobStreamSlots_[slot] && blobStreamSlots_[slot]->Dirty() &&
          State() != dsFilter)
        return blobStreamSlots_[slot]->Size() > 0;
      // A stored blob has a value when its record holds a block number above 0.
      return tableFile_->MemoBlockOf(*tableFile_->TableFields().FieldDefAt(fieldNo - 1), record) > 0;
    }
    return tableFile_->ReadFieldValue(fieldNo - 1, field->DataType(), record, buffer, nativeFormat);
  }
  TRecordBuffer whole = record - kHeaderSize;
  uint8_t* area = CalcArea(whole) + field->Offset();
  // The first byte of a calculated field's area marks presence, and the value follows it.
  bool present = area[0] != 0;
  if (present && buffer) {
    if (!nativeFormat && field->DataType() == ftDate) {
      int32_t day;
      std::memcpy(&day, area + 1, 4);
      // A non-native date is kept as an int32 day number; subtracting DateDelta gives the double
      // date (SetFieldData adds it back).
      double value = static_cast<double>(day) - DateDelta;
      std::memcpy(buffer, &value, sizeof value);
    } else {
      std::memcpy(buffer, area + 1, static_cast<size_t>(field->DataSize()));
    }
  }
  return present;
}

bool TDbfTable::GetFieldDigits(TField* field, std::string& digits) {
  uint8_t* record = CurrentRecordBuffer();
  const int32_t fieldNo = field->FieldNo();
  if (!record || !tableFile_ || fieldNo < 1 || fieldNo > tableFile_->TableFields().Count()) return false;
  const TDbfFieldDef& def = *tableFile_->TableFields().FieldDefAt(fieldNo - 1);
  const char native = def.NativeFieldType();
  if (native != 'N' && native != 'F') return false;
  // Read as the text it is stored as; a null or blank field reads "".
  std::string text(static_cast<size_t>(def.Size()) + 1, '\0');
  if (!tableFile_->ReadFieldValue(fieldNo - 1, ftString, record, text.data(), true)) text[0] = 0;
  text.resize(std::strlen(text.c_str()));
  const size_t begin = text.find_first_not_of(' ');
  // Leading blanks are dropped: "   12.50" gives "12.50". The result is true even when the field
  // is blank and digits comes back empty.
  digits = begin == std::string::npos ? std::string() : text.substr(begin);
  return true;
}

bool TDbfTable::SetFieldDigits(TField* field, const std::string& digits) {
  const int32_t fieldNo = field->FieldNo();
  TRecordBuffer active = ActiveBuffer();
  if (!active || !tableFile_ || fieldNo < 1 || fieldNo > tableFile_->TableFields().Count()) return false;
  const TDbfFieldDef& def = *tableFile_->TableFields().FieldDefAt(fieldNo - 1);
  const char native = def.NativeFieldType();
  if ((native != 'N' && native != 'F') || def.Size() <= 0) return false;
  // [-]digits[.digits], to the field's decimals, halves away from zero.
  platform::TDecimalDigits parts;
  // Text that is not a decimal number, or one that does not fit the field's width and decimals,
  // changes nothing and returns false.
  if (!platform::ParseDecimalDigits(digits, parts)) return false;
  const size_t width = static_cast<size_t>(def.Size());
  std::string number;
  if (!platform::NumberFieldText(parts, width, static_cast<size_t>(std::max(def.Precision(), 0)), number)) return false;
  // Right-aligned in the whole field, as numbers are stored.
  const std::string stored = std::string(width - number.size(), ' ') + number;
  tableFile_->EncodeFieldValue(fieldNo - 1, ftString, active + kHeaderSize, stored.c_str(), true);
  TDataSetState state = State();
  // Internal evaluation states raise no field change, as in SetFieldData.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataEvent(deFieldChange, field);
  return true;
}

void TDbfTable::SetFieldData(TField* field, const void* buffer) { SetFieldData(field, buffer, true); }

void TDbfTable::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  int32_t fieldNo = field->FieldNo();
  // Stored fields are numbered from 1, exactly as the fetch reads them; an unbound
  // field (0) must not land in the calculated area.
  if (fieldNo == 0) throw EDatabaseError("Field '" + field->FieldName() + "' is not bound to the table");
  if (fieldNo >= 1) {
    TRecordBuffer active = ActiveBuffer();
    // Silently ignored without an active buffer, with the table closed, or for a number beyond the
    // stored fields.
    if (!active || !tableFile_ || fieldNo > tableFile_->TableFields().Count()) return;
    tableFile_->EncodeFieldValue(fieldNo - 1, field->DataType(), active + kHeaderSize, buffer, nativeFormat);
  } else {
    TRecordBuffer target = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!target) return;
    uint8_t* area = CalcArea(target) + field->Offset();
    // A null buffer clears the field by setting its presence byte to 0.
    area[0] = buffer ? 1 : 0;
    if (buffer) {
      if (!nativeFormat && field->DataType() == ftDate) {
        double value;
        std::memcpy(&value, buffer, sizeof value);
        // Truncation toward zero after a nudge of 1e-9, so 99.9999999999 becomes day 100 rather
        // than 99; DateDelta undoes the read's subtraction.
        int32_t day = static_cast<int32_t>(value + 1e-9 >= 0 ? value + 1e-9 : value - 1e-9) + DateDelta;
        std::memcpy(area + 1, &day, 4);
      } else if (field->DataType() == ftString || field->DataType() == ftFixedChar ||
                 field->DataType() == ftWideString) {
        // A text arrives as a zero-terminated string that may be shorter than the field.
        const size_t size = static_cast<size_t>(field->DataSize());
        // Bounded by the field size and padded with zeros: "abc" in a 10-byte field gives 3 bytes
        // and 7 zeros.
        const size_t length = strnlen(static_cast<const char*>(buffer), size);
        std::memcpy(area + 1, buffer, length);
        std::memset(area + 1 + length, 0, size - length);
      } else {
        std::memcpy(area + 1, buffer, static_cast<size_t>(field->DataSize()));
      }
    }
  }
  TDataSetState state = State();
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataEvent(deFieldChange, field);
}

// ------------------------------------------------------------------ editing

void TDbfTable::InternalInitRecord(TRecordBuffer buffer) {
  // Record number 0 marks a record not yet stored.
  HeaderRecNo(buffer) = 0;
  HeaderFlag(buffer) = bfCurrent;
  HeaderSeqNo(buffer) = 0;
  tableFile_->CopyBlankRecord(buffer + kHeaderSize);
}

void TDbfTable::InternalEdit() {
  TRecordBuffer active = ActiveBuffer();
  int32_t recNo = active ? HeaderRecNo(active) : recordCursor_->PhysicalPosition();
  // Stream content left from an earlier edit is dropped before this one begins.
  ForgetBlobChanges();
  editingRecord_ = recNo;
  try {
    tableFile_->LockRecordForEdit(recNo, active + kHeaderSize);
  } catch (...) {
    // A refused lock leaves nothing of the edit behind.
    editingRecord_ = -1;
    throw;
  }
}

void TDbfTable::InternalPost() {
  TRecordBuffer active = ActiveBuffer();
  // Streams first: each commit writes its block number into the active record, which the record
  // write below then stores.
  CommitBlobStreams();
  if (State() == dsEdit) {
    int32_t recNo = editingRecord_;
    tableFile_->WriteRecordAndUnlock(recNo, active + kHeaderSize);
    editingRecord_ = -1;
    // A changed key moves the record in index order: the cursor follows it there, so
    // that its neighbours are the new ones.
    if (IndexCursor()) recordCursor_->ApplyPhysicalPosition(recNo);
  } else {
    int32_t recNo = tableFile_->StoreNewRecord(active + kHeaderSize);
    // The cursor moves only when the table returns a stored record number.
    if (recNo > 0) recordCursor_->ApplyPhysicalPosition(recNo);
  }
}

void TDbfTable::InternalCancel() {
  ForgetBlobChanges();
  if (editingRecord_ >= 0 && tableFile_) {
    int32_t recNo = editingRecord_;
    // Cleared before the unlock, so an unlock that throws leaves no edit behind.
    editingRecord_ = -1;
    tableFile_->UnlockPageNumber(recNo);
  }
}

void TDbfTable::InternalDelete() {
  TRecordBuffer active = ActiveBuffer();
  // Takes the same record lock as an edit.
  InternalEdit();
  try {
    uint8_t* record = active + kHeaderSize;
    record[0] = '*';
    // The flag reaches the indexes with the record's write (a distinct tag lets the key go).
    tableFile_->WriteRecordAndUnlock(editingRecord_, record);
    editingRecord_ = -1;
  } catch (...) {
    // The cancel releases the lock taken for the delete.
    InternalCancel();
    throw;
  }
}

void TDbfTable::InternalAddRecord(TRecordBuffer buffer, bool) {
  // Stores the buffer as a new record, as a post of an insert does, but commits no blob streams.
  int32_t recNo = tableFile_->StoreNewRecord(buffer + kHeaderSize);
  if (recNo > 0) recordCursor_->ApplyPhysicalPosition(recNo);
}

void TDbfTable::RecallRecord() {
  if (State() != dsEdit) Edit();
  TRecordBuffer active = ActiveBuffer();
  // Nothing is recalled when the edit did not start.
  if (!active || editingRecord_ < 0) return;
  uint8_t* record = active + kHeaderSize;
  // Keys and record are written at once; the post that follows compares with the
  // recalled record, so a distinct key is not inserted twice.
  if (record[0] == '*') tableFile_->MarkRecordRecalled(editingRecord_, record);
}

void TDbfTable::RemoveAllRecords() {
  CheckActive();
  CheckBrowseMode();
  RequireModifiable();
  // The table file takes the whole-table lock; a refused one raises before any change.
  tableFile_->TruncateRecords();
  FreeBlobStreams();
  // FreeBlobStreams emptied the slots; one is needed again per field.
  blobStreamSlots_.resize(static_cast<size_t>(FieldDefs().Count()));
  First();
}

void TDbfTable::PackRecords() {
  RequireBrowseMode();
  RequireModifiable();
  // The index is deselected for the rebuild, and the guard below selects it again on return or
  // throw, swallowing any error of that selection.
  std::string remembered = indexNameText_;
  ApplyIndexName("");
  struct Reselect {
    TDbfTable* table;
    std::string name;
    ~Reselect() {
      try {
        table->ApplyIndexName(name);
      } catch (...) {
      }
    }
  } reselect{this, remembered};
  // A pack needs exclusive use of the table file.
  tableFile_->RequireExclusive();
  RebuildTableFile(*tableFile_, nullptr, true);
  CursorPosChanged();
  First();
}

void TDbfTable::CheckFieldTypesForLevel(const TDbfFieldDefs* definitions) {
  if (!definitions || tableLevel_ >= 7) return;
  for (int i = 0; i < definitions->Count(); ++i) {
    const TDbfFieldDef* def = definitions->FieldDefAt(i);
    char type = def->NativeFieldType();
    // strchr finds the terminator for type 0, so that case is rejected explicitly; below level 7
    // only C, D, F, L, M and N are accepted.
    if (std::strchr("CDFLMN", type) == nullptr || type == 0)
      throw EDbfError(FormatMessage(STRING_INVALID_FIELD_TYPE,
                                    {DescribeFieldType(static_cast<unsigned char>(type)), def->FieldName}));
  }
}

void TDbfTable::RebuildIndexSetAside(const std::string& setAside, const std::vector<TDbfIndexDef>& tags) {
  CheckInactive();
  // Works on the closed table's files by path.
  RebuildProductionIndexAside(filePathFull_ + tableName_, setAside, tags);
}

void TDbfTable::RewriteTableLayout(TDbfFieldDefs* definitions, bool pack) {
  CheckInactive();
  // A read-only dataset rewrites nothing; the table file asks its own question once open.
  if (readOnly_) RaiseCannotModify();
  CheckFieldTypesForLevel(definitions);
  PrepareTableFile(pfExclusiveOpen);
  // The guard closes and releases the file on return and on throw, so the dataset is left closed
  // either way.
  struct Free {
    std::unique_ptr<TDbfFile>& file;
    ~Free() {
      try {
        if (file) file->CloseTableFile();
      } catch (...) {
      }
      file.reset();
    }
  } freeFile{tableFile_};
  OpenTable(*tableFile_);
  RebuildTableFile(*tableFile_, definitions, pack);
}

void TDbfTable::CopyFromDataset(TDataSet& source, const std::string& fileName, bool dateTimeAsText,
                                int32_t level) {
  inCopy_ = true;
  // inCopy_ is cleared on every way out, so later creations store dates normally.
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clearFlag{inCopy_};
  TDbfFieldDefs newDefs;
  TDbfFieldDefs physical;
  Close();
  size_t slash = fileName.find_last_of("/\\");
  ApplyFilePath(slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1));
  tableName_ = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  copyDateTimeAsText_ = dateTimeAsText;
  SetTableLevel(level);
  source.Open();
  source.FieldDefs().Update();
  // A table source gives its stored definitions and index definitions; any other source gives
  // definitions built from its FieldDefs, and no indexes.
  if (auto* table = dynamic_cast<TDbfTable*>(&source)) {
    if (table->TableFieldDefs()) physical.Assign(*table->TableFieldDefs());
    indexDefs_->Assign(*table->indexDefs_);
  } else {
    physical.SetDbfVersion(LevelToFormatVersion(tableLevel_));
    for (int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
      const TFieldDef& def = source.FieldDefs()[i];
      physical.NewFieldDef()->AssignFromDataSetDef(def.Name, def.DataType, def.Size, def.Precision, def.Required);
    }
    indexDefs_->Clear();
  }
  newDefs.SetDbfVersion(LevelToFormatVersion(tableLevel_));
  for (TField* field : source.Fields()) {
    TDbfFieldDef* def = newDefs.NewFieldDef();
    // A field's Name is used when set, otherwise its FieldName.
    def->FieldName = field->Name().empty() ? field->FieldName() : field->Name();
    TFieldType type = field->DataType();
    if (dateTimeAsText && (type == ftDateTime || type == ftDate || type == ftTime)) {
      def->ApplyFieldType(ftString);
      // Dates and times copied as text take 22-character text fields.
      def->ApplySize(22);
    } else {
      def->ApplyFieldType(type);
      int32_t n = field->FieldNo();
      // Size and precision come from the source's stored definition with the same field number; a
      // field without one keeps its type's values.
      if (n >= 1 && n <= physical.Count()) {
        def->ApplySize(physical.FieldDefAt(n - 1)->Size());
        def->ApplyPrecision(physical.FieldDefAt(n - 1)->Precision());
      }
    }
    def->Required = field->Required();
  }
  CreateNewTableFrom(&newDefs);
  Open();
  source.First();
  while (!source.Eof()) {
    Append();
    // Fields are paired by position, up to the shorter list; a null source value leaves the new
    // field blank.
    for (int32_t i = 0; i < source.Fields().Count() && i < Fields().Count(); ++i) {
      TField* from = source.Fields()[i];
      TField* to = Fields()[i];
      if (from->IsNull()) continue;
      TFieldType type = from->DataType();
      if (type == ftDateTime || type == ftDate || type == ftTime) {
        if (dateTimeAsText) {
          to->SetAsString(from->AsString());
          if (OnCopyDateTimeAsString) OnCopyDateTimeAsString(*this, to, from);
        } else {
          to->SetAsDateTime(from->AsDateTime());
        }
      } else {
        to->Assign(*from);
      }
    }
    Post();
    source.Next();
  }
  Close();
}

// ------------------------------------------------------------------ blob streams

std::unique_ptr<TStream> TDbfTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // Write and read-write requests need edit or insert state.
  if (mode != bmRead && State() != dsEdit && State() != dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode");
  CheckActive();
  int32_t fieldNo = field ? field->FieldNo() : 0;
  if (fieldNo < 1 || static_cast<size_t>(fieldNo) > blobStreamSlots_.size())
    throw EDatabaseError("Field '" + (field ? field->FieldName() : std::string()) + "' is not a blob field");
  auto& slot = blobStreamSlots_[static_cast<size_t>(fieldNo - 1)];
  // One stream per field, made on first request and shared by all handles after it.
  if (!slot) slot = std::make_shared<TDbfBlobStream>(*this, field);
  // The user is counted before the handle exists, and the handle's destructor releases it again.
  TDbfBlobStream* stream = slot->AddUser();
  auto handle = std::make_unique<TDbfBlobStreamHandle>(slot);
  uint8_t* record = CurrentRecordBuffer();
  // A damaged pointer raises here: it would show another record's value, and a
  // rewrite from it would overwrite values of other records.
  int32_t block = record ? tableFile_->MemoBlockOf(*tableFile_->TableFields().FieldDefAt(fieldNo - 1), record) : 0;
  bool hasNumber = block > 0;
  if (hasNumber) {
    if (mode != bmWrite) {
      // The same block keeps the content held, so a second reader does not reload; any other block
      // loads, and it is converted to the program's text.
      if (block != stream->MemoBlock()) {
        std::string content;
        if (tableFile_->MemoFile()) tableFile_->MemoFile()->ReadMemoChain(block, content);
        stream->Clear();
        stream->WriteAll(content);
        stream->SetLoadedSize(static_cast<int32_t>(stream->Size()));
        stream->TranslateMemo(false);
      }
    } else {
      // Write mode starts from empty content, whatever the record holds.
      stream->Clear();
      stream->SetLoadedSize(0);
    }
    stream->SetMemoBlock(block);
  } else if (!stream->Dirty() || mode == bmWrite) {
    stream->Clear();
    stream->SetLoadedSize(0);
    stream->SetMemoBlock(0);
  }
  stream->ApplyStreamMode(mode);
  // Every request starts at position 0.
  stream->SetPosition(0);
  return handle;
}

void TDbfTable::FreeBlobStreams() {
  // A caller may still hold a stream; it keeps its content but no longer reaches us.
  for (auto& stream : blobStreamSlots_)
    if (stream) stream->Detach();
  blobStreamSlots_.clear();
}

void TDbfTable::ForgetBlobChanges() {
  for (auto& stream : blobStreamSlots_)
    if (stream) stream->ForgetChanges();
}

void TDbfTable::CommitBlobStreams() {
  // Each slot's stream commits; streams that are not dirty return at once.
  for (auto& stream : blobStreamSlots_)
    if (stream) stream->CommitToMemo();
}

}  // namespace dbf
