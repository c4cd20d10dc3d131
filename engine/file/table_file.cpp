#include "engine/file/table_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/file/coding.h"
#include "engine/file/dbf_globals.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/langdriver_registry.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/winapi_emulation.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

constexpr int32_t kShortHeaderSize = 32;
constexpr int32_t kLongHeaderSize = 68;
constexpr int32_t kShortDescriptorSize = 32;
constexpr int32_t kLongDescriptorSize = 48;
constexpr int32_t kFoxProBacklinkSize = 263;
constexpr int32_t kMaxFields = 4095;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int32_t kAutoIncOffset = 42;

// A table header refused: the text names the file and what is wrong; the error carries
// the file beside it too.
[[noreturn]] void RaiseInvalid(const std::string& fileName, const std::string& why) {
  throw EDbfError(FormatMessage(STRING_TABLE_DAMAGED, {fileName, why}), fileName);
}

TXBaseVersion VersionOfByte(uint8_t versionByte, uint8_t languageByte) {
  switch (versionByte & 0x07) {
    case 2:
    case 5:
      return xFoxPro;
    case 3:
      // 0x8B marks a dBase IV memo file, also when no language id is set
      // (Perl XBase writes such tables).
      return languageByte != 0 || (versionByte & 0x08) ? xBaseIV : xBaseIII;
    case 4:
      return xBaseVII;
    default:
      if (versionByte == 0x30 || versionByte == 0x31) return xFoxPro;
      return xUnknown;
  }
}

}  // namespace

std::string CompanionFileName(const std::string& tableName, const std::string& ext) {
  const size_t slash = tableName.find_last_of('/');
  const size_t dot = tableName.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = hasExt ? tableName.substr(0, dot) : tableName;
  const std::string tableExt = hasExt ? tableName.substr(dot + 1) : "";
  const bool upper = !tableExt.empty() && platform::UpperAscii(tableExt) == tableExt;
  return base + (upper ? platform::UpperAscii(ext) : ext);
}

std::string FindCompanionFile(const std::string& tableName, const std::string& ext) {
  const std::string exact = CompanionFileName(tableName, ext);
  if (FileExists(exact)) return exact;
  // Other programs name a table's files in cases of their own (CUST.DBF beside cust.dbt):
  // the folder is looked through once, for the names that differ only in case.
  const size_t slash = exact.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : exact.substr(0, slash + 1);
  const std::string wanted = exact.substr(folder.size());
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (platform::SameAsciiText(name, wanted) && FileExists(folder + name)) found.push_back(folder + name);
  }
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    std::string names;
    for (const std::string& name : found) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    throw EDbfError(FormatMessage(STRING_COMPANION_AMBIGUOUS, {names, tableName}), tableName);
  }
  return found.empty() ? std::string() : found.front();
}

namespace {
constinit TRecordWriteCheck recordWriteCheck = nullptr;
}  // namespace

void SetRecordWriteCheck(TRecordWriteCheck check) { recordWriteCheck = check; }

// ---- life -------------------------------------------------------------------

TDbfFile::TDbfFile() : tableFields_(this) {}

TDbfFile::~TDbfFile() {
  try {
    CloseTableFile();
  } catch (...) {
    // A destructor cannot report; CloseTableFile called explicitly does.
  }
}

bool TDbfFile::IsWritable() const { return MayWrite(); }

bool TDbfFile::MayChangeFiles() const {
  if (!IsWritable()) return false;
  return std::all_of(indexFiles_.begin(), indexFiles_.end(), [](const auto& index) { return index->KeptCurrent(); });
}

void TDbfFile::RequireChangesAllowed() const {
  // An index that cannot follow is the reason to name: it is what the user can mend.
  for (const auto& index : indexFiles_) index->RequireKeptCurrent();
  if (!IsWritable()) throw EDbfError(FormatMessage(STRING_FILE_READ_ONLY, {PagedFileName()}), PagedFileName());
}

void TDbfFile::SetFileVersion(TXBaseVersion version) {
  version_ = version;
  tableFields_.SetDbfVersion(version);
}

// ---- opening ------------------------------------------------------------------

void TDbfFile::OpenTableFile(TProductionIndexOpener openProductionIndex) {
  if (IsOpen()) return;
  productionIndexOpener_ = openProductionIndex;
  cleanEndSize_ = -1;
  const bool existing = !dbf::IsCreatingMode(PagedMode()) && PagedMode() != pfMemoryOpen;
  // A read-only open never moves or removes a file: a waiting swap stops it instead.
  const bool writable = PagedMode() != pfReadOnly && PagedMode() != pfNone;
  if (existing) FinishTableRewrite(PagedFileName(), writable);
  OpenPagedFile();
  // Held now, the table has no rewriter left: a rewrite that committed meanwhile is
  // completed, what one ended by a crash left behind is removed.
  if (existing && !IsCreatingMode()) {
    bool committed = false;
    try {
      committed = SettleTableRewrite(PagedFileName(), writable);
    } catch (...) {
      ClosePagedFile();
      throw;
    }
    if (committed) {
      ClosePagedFile();
      FinishTableRewrite(PagedFileName(), writable);
      OpenPagedFile();
    }
  }
  if (IsCreatingMode()) {
    for (auto& index : indexFiles_) index->OpenIndex();
    return;
  }
  try {
    if (PagedStream()->Size() < kShortHeaderSize) RaiseInvalid(PagedFileName(), "the file is shorter than its header");
    ApplyHeaderSize(kShortHeaderSize);
    const uint8_t* fixed = HeaderBuffer();
    TXBaseVersion version = VersionOfByte(fixed[0], fixed[29]);
    if (version == xUnknown)
      RaiseInvalid(PagedFileName(), "the version byte " + std::to_string(fixed[0]) + " is unknown");
    SetFileVersion(version);
    const int32_t headerLength = DecodeLE16(fixed + 8);
    const int32_t recordLength = DecodeLE16(fixed + 10);
    const int32_t fixedSize = version == xBaseVII ? kLongHeaderSize : kShortHeaderSize;
    // The header block must hold the fixed header and the terminator, and lie within the
    // file; a record must hold at least the deleted flag. A table without fields (the
    // fixed header and the terminator, records of the deleted flag alone) is a table.
    if (headerLength < fixedSize + 1)
      RaiseInvalid(PagedFileName(), "the header length " + std::to_string(headerLength) + " is impossible");
    if (headerLength > PagedStream()->Size()) RaiseInvalid(PagedFileName(), "the file is shorter than its header");
    if (recordLength < 1)
      RaiseInvalid(PagedFileName(), "the record length " + std::to_string(recordLength) + " is impossible");
    ApplyHeaderSize(headerLength);
    ApplyRecordSize(recordLength);
    // Records of the deleted flag alone: the end mark after them is one byte too, and
    // no record (a record starts with ' ' or '*').
    SetEndMarkCountsNoRecord(recordLength == 1);

    DetermineCodePage();
    ReadFieldDescriptors();
    // The version byte's memo mark is not checked: the fields say what the table holds
    // (other programs leave the mark unset or set it without a memo field), and a memo
    // pointer is checked against the memo file where it is read. A writable open sets it.
    CheckRecordsBeyondCount();

    if (HasBlobField()) {
      std::string memoName = FindCompanionFile(PagedFileName(), MemoFileExtension());
      if (!memoName.empty()) {
        if (version_ == xFoxPro)
          memoFile_ = std::make_unique<TFoxProMemoFile>(this);
        else
          memoFile_ = std::make_unique<TDbaseMemoFile>(this);
      } else {
        memoFile_ = std::make_unique<TNullMemoFile>(this);
        memoName = CompanionFileName(PagedFileName(), MemoFileExtension());
      }
      memoFile_->AssignFileName(memoName);
      memoFile_->SetPagedMode(PagedMode());
      memoFile_->SetCreateIfMissing(false);
      memoFile_->SetRequestedBlockLength(0);
      memoFile_->SetDbfVersion(version_);
      memoFile_->SetDbaseIIIVersionByte(version_ != xFoxPro && (HeaderBuffer()[0] & 0x0F) == 0x03);
      memoFile_->OpenMemoFile();
    }
    OpenProductionIndex();
    for (auto& index : indexFiles_) index->OpenIndex();
    // Everything is checked: a damaged table was refused above with nothing written.
    // A read-only open never writes, nor does one whose index cannot be kept current.
    if (MayChangeFiles()) RepairOnOpen();
  } catch (...) {
    // Nothing of a rejected file is written back.
    SetHeaderDirty(false);
    try {
      CloseTableFile();
    } catch (...) {
    }
    throw;
  }
}

void TDbfFile::CheckRecordsBeyondCount() {
  // Whole records beyond the header's count are taken in (an append whose count was not
  // written yet), but only what starts like records: bytes after the end mark, or any
  // other garbage, would show as records and be counted into the header.
  const int64_t headerCount = DecodeLE32(HeaderBuffer() + 4);
  const int32_t count = StoredRecordCount();
  if (count <= headerCount) return;
  for (int64_t n : {headerCount + 1, int64_t{count}}) {
    uint8_t flag = 0;
    if (ReadBytesAt(&flag, 1, PageByteOffset(static_cast<int32_t>(n))) != 1 || (flag != ' ' && flag != '*'))
      RaiseInvalid(PagedFileName(), "the bytes after record " + std::to_string(headerCount) + " are no records");
  }
}

void TDbfFile::RepairOnOpen() {
  UpdateHeaderLocked([&] {
    // A dBase header is stored (dated) on every writable open.
    bool changed = version_ != xFoxPro;
    uint8_t* header = HeaderBuffer();
    // The memo mark follows the fields, as a new table of these fields gets it (level 7
    // 0x04 with a memo field becomes 0x8C); FoxPro marks its memo otherwise.
    if (version_ != xFoxPro) {
      const uint8_t mark =
          HasBlobField() ? uint8_t(header[0] | (version_ == xBaseVII ? 0x88 : 0x80)) : uint8_t(header[0] & 0x7F);
      if (mark != header[0]) {
        header[0] = mark;
        changed = true;
      }
    }
    // Before the count is repaired: records it lacks may carry autoincrement values the
    // header has not counted yet.
    if (CatchUpAutoIncValues()) changed = true;
    const int32_t derived = StoredRecordCount();
    if (static_cast<int64_t>(DecodeLE32(header + 4)) != derived) {
      EncodeLE32(header + 4, static_cast<uint32_t>(derived));
      changed = true;
    }
    // The end mark goes with a stored header (every dBase open, a FoxPro table's repair;
    // a FoxPro table is left as it is otherwise), and only where the file ends right
    // after the last record: the bytes of a record cut short stay as they are (an append
    // takes their place).
    const int64_t end = PageByteOffset(derived + 1);
    if (changed && PagedStream()->Size() == end) {
      const uint8_t eof = kEndOfFile;
      WriteBytesAt(&eof, 1, end);
    }
    if (productionIndex_ == nullptr && header[28] != 0 && version_ != xFoxPro &&
        FindCompanionFile(PagedFileName(), ".mdx").empty()) {
      bool drop = true;
      if (OnIndexMissing) OnIndexMissing(drop);
      if (drop) {
        header[28] = 0;
        changed = true;
      }
    }
    return changed;
  });
  if (memoFile_) memoFile_->RepairOnOpen();
}

void TDbfFile::DetermineCodePage() {
  if (version_ == xBaseVII) {
    std::string name = HeaderLanguageName();
    storedCodePage_ = CodePageOfLanguageName(name);
    storedLanguageId_ = ParseLanguageName(name);
  } else {
    storedLanguageId_ = HeaderBuffer()[29];
    storedCodePage_ = LanguageIdCodePage(storedLanguageId_);
  }
  activeCodePage_ = storedCodePage_ != 0 ? storedCodePage_ : GlobalSettings().OpenCodePageDefault;
}

void TDbfFile::ReadFieldDescriptors() {
  tableFields_.Clear();
  lockInfoField_ = nullptr;
  nullFlagsField_ = nullptr;
  hasAutoIncField_ = false;
  const bool level7 = version_ == xBaseVII;
  const bool fox = version_ == xFoxPro;
  const int32_t fixedSize = level7 ? kLongHeaderSize : kShortHeaderSize;
  const int32_t descriptorSize = level7 ? kLongDescriptorSize : kShortDescriptorSize;
  const int32_t headerLength = HeaderSize();
  const int32_t recordLength = RecordSize();
  const uint8_t* header = HeaderBuffer();
  const int32_t allowed = (headerLength - fixedSize) / descriptorSize;

  int32_t offset = 1;
  int32_t nullBit = 0;
  int32_t position = fixedSize;  // Position of the descriptor being read
  int32_t count = 0;
  bool stoppedOnTerminator = false;
  while (count < allowed && position + descriptorSize <= headerLength) {
    const uint8_t* d = header + position;
    if (d[0] == kTerminator) {
      stoppedOnTerminator = true;
      break;
    }
    const int nameLimit = level7 ? 32 : 11;
    int nameLength = 0;
    while (nameLength < nameLimit && d[nameLength] != 0) ++nameLength;
    std::string name = platform::UpperAscii(std::string_view(reinterpret_cast<const char*>(d), nameLength));
    char type;
    int32_t length, decimals;
    uint32_t autoValue = 0;
    bool nullable = false;
    if (level7) {
      type = static_cast<char>(d[32]);
      length = d[33];
      decimals = d[34];
      autoValue = DecodeLE32(d + kAutoIncOffset);
      if (type == '+') hasAutoIncField_ = true;
    } else {
      type = static_cast<char>(d[11]);
      length = d[16];
      decimals = d[17];
      if (fox && (d[18] & 0x02) && name != "_NULLFLAGS") nullable = true;
      if (fox && (type == 'C' || type == 'c')) {
        length = decimals * 256 + length;
        decimals = 0;
      }
    }
    if (name.empty()) RaiseInvalid(PagedFileName(), "field " + std::to_string(count + 1) + " has no name");
    TDbfFieldDef* def = tableFields_.NewFieldDef();
    def->FieldName = name;
    def->FieldOffset = offset;
    // Read and written at the width the table has it, as the record offsets are.
    def->KeepStoredWidth();
    def->ApplySize(length);
    def->ApplyPrecision(decimals);
    def->NextAutoValue = autoValue;
    def->ApplyNativeFieldType(type);
    def->NullPosition = nullable ? nullBit++ : -1;
    if (def->FieldType() == platform::ftUnknown)
      RaiseInvalid(PagedFileName(), "the type of field " + name + " is unknown");
    // Every field must lie inside the record, whatever its type forces.
    if (def->Size() > length || length < 1 || offset + length > recordLength)
      RaiseInvalid(PagedFileName(), "field " + name + " does not fit in the record");
    if (name == "_DBASELOCK") {
      lockInfoField_ = def;
      lockOwnerLength_ = std::max(0, std::min(length - 8, GlobalSettings().LockOwnerNameLength));
      if (length < 8) lockInfoField_ = nullptr;
    } else if (name == "_NULLFLAGS") {
      nullFlagsField_ = def;
    }
    offset += length;
    ++count;
    position += descriptorSize;
    if (tableFields_.Count() > kMaxFields) RaiseInvalid(PagedFileName(), "the header holds more than 4095 fields");
  }
  if (!stoppedOnTerminator && position < headerLength && header[position] == kTerminator)
    stoppedOnTerminator = true;
  // The record is the deleted flag and the fields, nothing more and nothing less:
  // any other length places every record but the first at a wrong position.
  if (offset != recordLength)
    RaiseInvalid(PagedFileName(), "the record length " + std::to_string(recordLength) + " does not fit its fields");
  // So does a header length the descriptors do not account for: the terminator must lie
  // inside the header, and what follows it can only be the level-7 property block, the
  // FoxPro backlink or zero bytes (a header length too long would count the start of the
  // first record into the header).
  if (!stoppedOnTerminator) RaiseInvalid(PagedFileName(), "the field list has no end mark");
  const int32_t tail = position + 1;
  const auto zeros = [&](int32_t from) {
    return std::all_of(header + from, header + headerLength, [](uint8_t b) { return b == 0; });
  };
  if (fox) {
    const int32_t backlinkEnd = tail + kFoxProBacklinkSize;
    if (headerLength != tail && (headerLength < backlinkEnd || !zeros(backlinkEnd)))
      RaiseInvalid(PagedFileName(),
                   "the header length " + std::to_string(headerLength) + " does not fit its field list");
  } else if (!level7 || tail + 16 >= headerLength) {
    if (!zeros(tail))
      RaiseInvalid(PagedFileName(),
                   "the header length " + std::to_string(headerLength) + " does not fit its field list");
  }
  // Null flags of fields beyond the _NULLFLAGS bytes would address other fields.
  for (int i = 0; i < tableFields_.Count(); ++i) {
    TDbfFieldDef* def = tableFields_.FieldDefAt(i);
    if (def->NullPosition >= 0 && (!nullFlagsField_ || def->NullPosition / 8 >= nullFlagsField_->Size()))
      def->NullPosition = -1;
  }
  if (level7) ReadPropertyBlock(tail);
}

void TDbfFile::ReadPropertyBlock(int64_t p) {
  const int32_t headerLength = HeaderSize();
  if (p + 16 >= headerLength) return;
  const uint8_t* header = HeaderBuffer();
  auto inside = [&](int64_t pos, int64_t len) { return pos >= 0 && len >= 0 && pos + len <= headerLength; };
  const int32_t entries = DecodeLE16(header + p);
  const int32_t first = DecodeLE16(header + p + 2);
  for (int32_t k = 0; k < entries; ++k) {
    int64_t e = p + first + int64_t{k} * 15;
    if (!inside(e, 15)) RaiseInvalid(PagedFileName(), "a field property lies outside the header");
    const uint8_t* entry = header + e;
    int32_t fieldNo = DecodeLE16(entry + 2);
    int32_t property = entry[4];
    int32_t valuePos = DecodeLE16(entry + 11);
    int32_t valueLength = DecodeLE16(entry + 13);
    if (fieldNo == 0 || fieldNo > tableFields_.Count()) continue;
    TDbfFieldDef* def = tableFields_.FieldDefAt(fieldNo - 1);
    def->AllocValueBuffers();
    if (property == 1) {
      def->Required = true;
      continue;
    }
    if (property < 2 || property > 4) continue;
    // The value must lie in the header block and fit the field.
    if (!inside(p + valuePos, valueLength) || valueLength > def->Size())
      RaiseInvalid(PagedFileName(), "a property value of field " + def->FieldName +
                                        " lies outside the header or does not fit the field");
    std::span<uint8_t> target = property == 2   ? def->MinimumBuffer()
                                : property == 3 ? def->MaximumBuffer()
                                                : def->DefaultBuffer();
    std::memcpy(target.data(), header + p + valuePos, valueLength);
    (property == 2 ? def->MinimumPresent : property == 3 ? def->MaximumPresent : def->DefaultPresent) = true;
  }
}

bool TDbfFile::ProductionIndexFlagged() const {
  return version_ != xFoxPro && HeaderSize() > 28 && HeaderBuffer()[28] != 0;
}

void TDbfFile::OpenProductionIndex() {
  if (!ProductionIndexFlagged()) return;
  const std::string name = FindCompanionFile(PagedFileName(), ".mdx");
  if (name.empty()) return;
  // Opened without its index, the table would be read in no order of it and written
  // past it: refused before anything is written.
  if (!productionIndexOpener_) throw EDbfError(FormatMessage(STRING_INDEX_FILES_NOT_KEPT, {name}));
  std::unique_ptr<TTableIndex> index = productionIndexOpener_(*this, name, PagedMode(), activeCodePage_);
  if (!index) return;
  productionIndex_ = AddIndexFile(std::move(index));
}

// ---- header facts ---------------------------------------------------------------

uint8_t TDbfFile::HeaderLanguageByte() const {
  return HeaderSize() > 29 ? HeaderBuffer()[29] : 0;
}

std::string TDbfFile::HeaderLanguageName() const {
  if (version_ != xBaseVII || HeaderSize() < kLongHeaderSize) return "";
  const char* name = reinterpret_cast<const char*>(HeaderBuffer() + 32);
  return std::string(name, strnlen(name, 31));
}

bool TDbfFile::HasBlobField() const {
  for (int i = 0; i < tableFields_.Count(); ++i)
    if (tableFields_.FieldDefAt(i)->IsBlobType()) return true;
  return false;
}

int32_t TDbfFile::HeaderRecordCount() const {
  return HeaderSize() >= 8 ? static_cast<int32_t>(DecodeLE32(HeaderBuffer() + 4)) : 0;
}

std::string TDbfFile::MemoFileName() const {
  if (memoFile_) return memoFile_->PagedFileName();
  return CompanionFileName(PagedFileName(), MemoFileExtension());
}

int32_t TDbfFile::MemoBlockOf(const TDbfFieldDef& def, const uint8_t* record) const {
  auto raise = [&](const std::string& what) {
    throw EDbfError(FormatMessage(STRING_MEMO_DAMAGED, {memoFile_ ? memoFile_->PagedFileName() : MemoFileName(), what}));
  };
  // A null memo has no value, whatever block its field still names (the old text).
  if (FieldIsNull(CodecContext(), def, record)) return 0;
  const uint8_t* field = record + def.FieldOffset;
  int64_t block = 0;
  if (def.Size() == 4) {
    block = DecodeLE32(field);
  } else {
    size_t begin = 0, end = static_cast<size_t>(std::max(def.Size(), 0));
    while (begin < end && (field[begin] == ' ' || field[begin] == 0)) ++begin;
    while (end > begin && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
    const std::string text(reinterpret_cast<const char*>(field) + begin, end - begin);
    for (char c : text) {
      if (c < '0' || c > '9') raise("the memo pointer \"" + text + "\" of field " + def.FieldName + " is not a number");
      if (block <= kMaxFilePosition) block = block * 10 + (c - '0');
    }
    if (block > kMaxFilePosition)
      raise("the memo pointer \"" + text + "\" of field " + def.FieldName + " lies beyond the format's range");
  }
  if (block == 0) return 0;
  if (block > kMaxFilePosition)
    raise("the memo pointer " + std::to_string(block) + " of field " + def.FieldName + " lies beyond the format's range");
  if (memoFile_) memoFile_->CheckBlockNumber(block);
  return static_cast<int32_t>(block);
}

// ---- header writes ----------------------------------------------------------------

void TDbfFile::StoreHeader() {
  if (HeaderSize() == 0 || !IsWritable()) return;
  TSystemTime now;
  CurrentLocalTime(now);
  uint8_t* header = HeaderBuffer();
  header[1] = static_cast<uint8_t>(now.Year - 1900);
  header[2] = static_cast<uint8_t>(now.Month);
  header[3] = static_cast<uint8_t>(now.Day);
  TPagedFile::StoreHeader();
}

void TDbfFile::UpdateHeaderLocked(const std::function<bool()>& change) {
  if (!LockingOn()) {
    if (change()) StoreHeader();
    return;
  }
  TPageLock headerLock(*this, 0, true);
  SetHeaderDirty(false);
  LoadHeader();
  if (change()) StoreHeader();
}

void TDbfFile::SetHeaderRecordCount(int32_t count) {
  EncodeLE32(HeaderBuffer() + 4, static_cast<uint32_t>(std::max(count, 0)));
}

void TDbfFile::MendTrailingRecord() {
  if (RecordSize() <= 0 || HeaderSize() <= 0 || !IsWritable()) return;
  // Used alone, a file that ends where this handle's last append ended it has nothing
  // to mend (its end-of-file byte), and need not be read to know that.
  // Shared, others append too: the file is looked at each time.
  if (IsSharingMode()) cleanEndSize_ = -1;
  if (CachedFileSize() == cleanEndSize_) return;
  const int32_t count = StoredRecordCount();
  const int64_t end = PageByteOffset(count + 1);
  if (CachedFileSize() <= end) return;
  // Only what starts like a record (its deleted flag) is a record cut short.
  uint8_t flag = 0;
  if (ReadBytesAt(&flag, 1, end) != 1 || (flag != ' ' && flag != '*')) return;
  CutFileTo(end);
  const uint8_t eof = kEndOfFile;
  WriteBytesAt(&eof, 1, end);
}

void TDbfFile::WriteEndOfFileAfter(int32_t n) {
  // Callers hold the header lock (or the file alone), under which every
  // appended record is written: no record can appear behind n meanwhile.
  int64_t position = PageByteOffset(n + 1);
  if (PagedStream()->Size() > position + 1) return;  // A later record exists
  uint8_t eof = kEndOfFile;
  WriteBytesAt(&eof, 1, position);
}

// ---- creating ---------------------------------------------------------------------

void TDbfFile::WriteNewTableLayout(const TDbfFieldDefs& fieldDefs, int32_t memoBlockSize) {
  const bool level7 = version_ == xBaseVII;
  const bool fox = version_ == xFoxPro;
  if (storedLanguageId_ == 0) storedLanguageId_ = GlobalSettings().NewTableLanguageId;
  storedCodePage_ = LanguageIdCodePage(storedLanguageId_);
  const int32_t locale = LanguageIdLocale(storedLanguageId_);
  activeCodePage_ = storedCodePage_ != 0 ? storedCodePage_ : GlobalSettings().OpenCodePageDefault;

  const int32_t fixedSize = level7 ? kLongHeaderSize : kShortHeaderSize;
  const int32_t descriptorSize = level7 ? kLongDescriptorSize : kShortDescriptorSize;
  const int32_t fieldCount = fieldDefs.Count();
  if (fieldCount < 1 || fieldCount > kMaxFields)
    throw EDbfError(FormatMessage(STRING_INVALID_FIELD_COUNT, {fieldCount}));
  const int64_t headerLength =
      int64_t{fieldCount} * descriptorSize + fixedSize + 1 + (fox ? kFoxProBacklinkSize : 0);
  if (headerLength > 65535) throw EDbfError(FormatMessage(STRING_INVALID_FIELD_COUNT, {fieldCount}));
  std::vector<uint8_t> block(static_cast<size_t>(headerLength), 0);
  uint8_t& versionByte = block[0];
  if (level7) {
    versionByte = 0x04;
    std::string name = ComposeLanguageName(storedCodePage_, locale, false).substr(0, 31);
    std::memcpy(block.data() + 32, name.data(), name.size());
  } else {
    versionByte = fox ? 0x02 : 0x03;
    block[29] = version_ == xBaseIII ? 0 : storedLanguageId_;
  }

  tableFields_.Clear();
  tableFields_.SetDbfVersion(version_);
  lockInfoField_ = nullptr;
  nullFlagsField_ = nullptr;
  hasAutoIncField_ = false;
  bool hasBlob = false;
  int64_t offset = 1;
  for (int i = 0; i < fieldCount; ++i) {
    const TDbfFieldDef& source = *fieldDefs.FieldDefAt(i);
    TDbfFieldDef* def = tableFields_.NewFieldDef();
    def->AssignFrom(source);
    if (storeDateTimeAsText_ && def->FieldType() == platform::ftDateTime) {
      def->ApplyFieldType(platform::ftString);
      def->ApplySize(22);
    }
    def->FieldName = platform::UpperAscii(def->FieldName);
    // The name as the descriptor can hold it, so that it reads back the same.
    def->FieldName.resize(platform::Utf8CutLength(def->FieldName, level7 ? 31 : 10));
    char native = def->NativeFieldType();
    // Only level 7 reads '+' back as an autoincrement field.
    if ((native == '+' && !level7) || native == 0 || def->FieldName.empty())
      throw EDbfError(FormatMessage(STRING_INVALID_VCL_FIELD_TYPE,
                                    {def->FieldName, static_cast<int>(def->FieldType())}));
    def->FieldOffset = static_cast<int32_t>(offset);
    // Autoincrement values start at 1: 0 in the descriptor means none.
    def->NextAutoValue = native == '+' ? 1 : 0;
    if (native == '+') hasAutoIncField_ = true;
    if (def->IsBlobType()) hasBlob = true;
    uint8_t* d = block.data() + fixedSize + i * descriptorSize;
    if (level7) {
      std::memcpy(d, def->FieldName.data(), def->FieldName.size());
      d[32] = static_cast<uint8_t>(native);
      d[33] = static_cast<uint8_t>(def->Size());
      d[34] = static_cast<uint8_t>(def->Precision());
      EncodeLE32(d + kAutoIncOffset, def->NextAutoValue);
    } else {
      std::memcpy(d, def->FieldName.data(), def->FieldName.size());
      d[11] = static_cast<uint8_t>(native);
      d[16] = static_cast<uint8_t>(def->Size());
      d[17] = static_cast<uint8_t>(def->Precision());
      if (fox) {
        EncodeLE32(d + 12, static_cast<uint32_t>(offset));
        if (native == 'C') d[17] = static_cast<uint8_t>(def->Size() >> 8);
        if (native == '0' || native == 'O' || native == 'T' || native == 'Y') {
          if (versionByte == 0x02) versionByte = 0x30;
        }
      }
    }
    if (def->FieldName == "_DBASELOCK" && def->Size() >= 8) {
      lockInfoField_ = def;
      lockOwnerLength_ = std::min(def->Size() - 8, GlobalSettings().LockOwnerNameLength);
    } else if (def->FieldName == "_NULLFLAGS") {
      nullFlagsField_ = def;
    }
    offset += def->Size();
  }
  if (offset > 65535) RaiseInvalid(PagedFileName(), "the record length " + std::to_string(offset) + " is impossible");
  block[fixedSize + fieldCount * descriptorSize] = kTerminator;
  if (hasBlob) {
    if (version_ == xBaseIII || (dbase3Memo_ && !level7))
      versionByte |= 0x80;
    else if (fox)
      versionByte = versionByte == 0x02 ? 0xF5 : versionByte;
    else
      versionByte |= 0x88;
  }
  EncodeLE16(block.data() + 8, static_cast<uint16_t>(headerLength));
  EncodeLE16(block.data() + 10, static_cast<uint16_t>(offset));

  ApplyHeaderSize(static_cast<int32_t>(headerLength));
  ApplyRecordSize(static_cast<int32_t>(offset));
  std::memcpy(HeaderBuffer(), block.data(), block.size());
  SetHeaderDirty(true);
  StoreHeader();
  WriteHeaderNow();
  WriteEndOfFileAfter(StoredRecordCount());
  blankRecord_.clear();

  if (hasBlob && !memoFile_) {
    const std::string memoName = MemoFileName();
    if (fox)
      memoFile_ = std::make_unique<TFoxProMemoFile>(this);
    else
      memoFile_ = std::make_unique<TDbaseMemoFile>(this);
    memoFile_->AssignFileName(memoName);
    memoFile_->SetPagedMode(PagedMode());
    memoFile_->SetCreateIfMissing(CreateIfMissing());
    memoFile_->SetCreatesNewFile(makesNewFiles_);
    memoFile_->SetRequestedBlockLength(memoBlockSize > 0 ? memoBlockSize : 512);
    memoFile_->SetDbfVersion(dbase3Memo_ && !fox && !level7 ? xBaseIII : version_);
    memoFile_->OpenMemoFile();
  }
}

// ---- closing ------------------------------------------------------------------------

void TDbfFile::CloseTableFile() {
  if (!IsOpen()) return;
  // Everything is closed even when a write fails; the first failure is raised at the end.
  std::exception_ptr failure;
  for (auto& index : indexFiles_) {
    try {
      index->CloseIndex();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (memoFile_) {
    std::unique_ptr<TMemoFile> memo = std::move(memoFile_);
    try {
      memo->CloseMemoFile();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (productionIndex_) {
    TTableIndex* production = productionIndex_;
    productionIndex_ = nullptr;
    indexFiles_.erase(std::remove_if(indexFiles_.begin(), indexFiles_.end(),
                                     [&](const auto& p) { return p.get() == production; }),
                      indexFiles_.end());
    RecomputeIndexNames();
  }
  oldRecord_.clear();
  blankRecord_.clear();
  storedLanguageId_ = 0;
  try {
    ClosePagedFile();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- field values -----------------------------------------------------------------

TFieldCodecContext TDbfFile::CodecContext() const {
  TFieldCodecContext ctx;
  ctx.Version = version_;
  ctx.NullFlagsField = nullFlagsField_;
  ctx.DateTimeHandling = dateTimeHandling_;
  return ctx;
}

bool TDbfFile::DecodeFieldValue(const TDbfFieldDef& def, TFieldType requested,
                                const uint8_t* record, void* dest, bool nativeFormat) const {
  return dbf::DecodeFieldValue(CodecContext(), def, requested, record, dest, nativeFormat);
}

bool TDbfFile::ReadFieldValue(int fieldNo, TFieldType requested, const uint8_t* record, void* dest,
                              bool nativeFormat) const {
  return DecodeFieldValue(*tableFields_.FieldDefAt(fieldNo), requested, record, dest, nativeFormat);
}

void TDbfFile::EncodeFieldValue(int fieldNo, TFieldType requested, uint8_t* record,
                                const void* value, bool nativeFormat) const {
  dbf::EncodeFieldValue(CodecContext(), *tableFields_.FieldDefAt(fieldNo), requested, record, value,
                        nativeFormat);
}

void TDbfFile::BuildBlankTemplate() {
  blankRecord_.assign(static_cast<size_t>(RecordSize()) + 1, ' ');
  BuildBlankRecord(tableFields_, nullFlagsField_,
                   std::span<uint8_t>(blankRecord_.data(), static_cast<size_t>(RecordSize())));
}

void TDbfFile::CopyBlankRecord(uint8_t* record) {
  if (blankRecord_.size() != static_cast<size_t>(RecordSize()) + 1) BuildBlankTemplate();
  std::memcpy(record, blankRecord_.data(), static_cast<size_t>(RecordSize()));
}

void TDbfFile::ApplyRecordSize(int32_t size) {
  TPagedFile::ApplyRecordSize(size);
  oldRecord_.assign(static_cast<size_t>(std::max(size, 0)), 0);
}

// ---- index files ----------------------------------------------------------------------

TTableIndex* TDbfFile::AddIndexFile(std::unique_ptr<TTableIndex> index) {
  TTableIndex* added = index.get();
  indexFiles_.push_back(std::move(index));
  RecomputeIndexNames();
  return added;
}

void TDbfFile::RemoveIndexFile(TTableIndex* index) {
  auto it = std::find_if(indexFiles_.begin(), indexFiles_.end(),
                         [&](const auto& p) { return p.get() == index; });
  if (it == indexFiles_.end()) return;
  std::unique_ptr<TTableIndex> removed = std::move(*it);
  indexFiles_.erase(it);
  if (productionIndex_ == index) productionIndex_ = nullptr;
  RecomputeIndexNames();
  removed->CloseIndex();
}

TTableIndex* TDbfFile::IndexOfTag(const std::string& tagName) const {
  auto it = indexNames_.find(platform::UpperAscii(tagName));
  return it == indexNames_.end() ? nullptr : it->second;
}

void TDbfFile::RecomputeIndexNames() {
  indexNames_.clear();
  for (auto& index : indexFiles_)
    for (const std::string& tag : index->TagNames()) indexNames_.emplace(platform::UpperAscii(tag), index.get());
}

void TDbfFile::ReopenExclusive() {
  TPagedFile::ReopenExclusive();
  if (IsOpen()) LoadHeader();  // The switch passed through a close and an open
  if (IsSharingMode()) return;  // The switch was refused
  for (auto& index : indexFiles_) index->ReopenIndexExclusive();
  if (memoFile_) {
    memoFile_->ReopenExclusive();
    if (memoFile_->IsOpen()) memoFile_->LoadHeader();
  }
}

void TDbfFile::RestoreSharedMode() {
  for (auto& index : indexFiles_) index->RestoreIndexSharedMode();
  if (memoFile_) {
    memoFile_->RestoreSharedMode();
    if (memoFile_->IsOpen()) memoFile_->LoadHeader();
  }
  TPagedFile::RestoreSharedMode();
  if (IsOpen()) LoadHeader();
}

}  // namespace dbf

// ---- records ------------------------------------------------------------------------

namespace dbf {

namespace {

// Every index file of the table in one change (TTableIndex::BeginChange) for the
// time of one change of the table; taken in one order by every handle, that of the
// files themselves (device and inode), which every name of a file shares: two handles
// that reach the files under names that sort otherwise never wait for each other.
class TIndexChangeScope {
 public:
  explicit TIndexChangeScope(const std::vector<std::unique_ptr<TTableIndex>>& indexes) {
    for (const auto& index : indexes) order_.push_back(index.get());
    if (order_.size() > 1) {
      // An index that cannot tell its file (none that is open) comes last, by name.
      auto key = [](TTableIndex* index) {
        TFileStatus identity;
        const bool known = index->FileIdentity(identity);
        return std::make_tuple(!known, identity.Device, identity.Inode, index->IndexFileName());
      };
      std::vector<std::pair<decltype(key(nullptr)), TTableIndex*>> keyed;
      for (TTableIndex* index : order_) keyed.emplace_back(key(index), index);
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < keyed.size(); ++i) order_[i] = keyed[i].second;
    }
    try {
      for (TTableIndex* index : order_) {
        index->BeginChange();
        ++begun_;
      }
    } catch (...) {
      End();
      throw;
    }
  }
  ~TIndexChangeScope() { End(); }
  TIndexChangeScope(const TIndexChangeScope&) = delete;
  TIndexChangeScope& operator=(const TIndexChangeScope&) = delete;

 private:
  void End() {
    while (begun_ > 0) order_[--begun_]->EndChange();
  }
  std::vector<TTableIndex*> order_;
  size_t begun_ = 0;
};

}  // namespace

void TDbfFile::RollBackInsert(size_t count, int32_t n, const uint8_t* record) {
  for (size_t i = 0; i < count && i < indexFiles_.size(); ++i) {
    try {
      indexFiles_[i]->RemoveRecordKeys(n, record);
    } catch (...) {
      // The error that started the undo is the one reported.
    }
  }
}

void TDbfFile::RollBackUpdate(size_t count, int32_t n, const uint8_t* from, const uint8_t* to) {
  for (size_t k = std::min(count, indexFiles_.size()); k-- > 0;) {
    try {
      indexFiles_[k]->UpdateRecordKeys(n, from, to);
    } catch (...) {
      // As above.
    }
  }
}

void TDbfFile::CheckRecordWriteInChange(int32_t n) const {
  if (recordWriteCheck && IsSharingMode() && productionIndex_ && !productionIndex_->ChangeRunning())
    recordWriteCheck(*this, n);
}

bool TDbfFile::StorePage(int32_t n, const uint8_t* buffer) {
  CheckRecordWriteInChange(n);
  return TPagedFile::StorePage(n, buffer);
}

bool TDbfFile::WriteAppendedRecord(int32_t n, const uint8_t* record) {
  ClearWriteError();
  const size_t size = static_cast<size_t>(RecordSize());
  if (n <= StoredRecordCount()) return StorePage(n, record) && !WriteFailed();
  // The last record and the end-of-file byte after it in one write.
  appendBuffer_.resize(size + 1);
  std::memcpy(appendBuffer_.data(), record, size);
  appendBuffer_[size] = kEndOfFile;
  const int32_t length = static_cast<int32_t>(size + 1);
  cleanEndSize_ = -1;
  CheckRecordWriteInChange(n);
  if (WriteBytesAt(appendBuffer_.data(), length, PageByteOffset(n)) != length || WriteFailed()) return false;
  if (CachedFileSize() == PageByteOffset(n) + length) cleanEndSize_ = CachedFileSize();
  return true;
}

int32_t TDbfFile::StoreNewRecord(uint8_t* record) {
  RequireChangesAllowed();
  // The index files first, then the table: locks in one order for every change.
  TIndexChangeScope change(indexFiles_);
  // One append at a time from the choice of the slot to the record's write, so that
  // no slot is ever taken behind one that might never be written (a hole).
  TPageLock headerLock(*this, 0, true);
  if (LockingOn()) {
    SetHeaderDirty(false);
    LoadHeader();
  }
  CatchUpAutoIncValues();
  const std::vector<uint8_t> headerBefore(HeaderBuffer(), HeaderBuffer() + HeaderSize());
  const bool dirtyBefore = HeaderDirty();
  MendTrailingRecord();
  const int32_t n = StoredRecordCount() + 1;
  // A handle that locks a record it cannot find yet lets it go at once.
  TPageLock slotLock(*this, n, true);
  RewriteStep("append-begin");
  size_t inserted = 0;  // index files that hold the new keys
  bool undone = false;
  // Any failure takes the keys back out and leaves the table as it was: the file as
  // long as before, the header and its autoincrement values unchanged.
  auto undo = [&] {
    if (undone) return;
    undone = true;
    RollBackInsert(inserted, n, record);
    std::memcpy(HeaderBuffer(), headerBefore.data(), headerBefore.size());
    SetHeaderDirty(dirtyBefore);
    RecallAutoIncValues();
    try {
      MendTrailingRecord();
    } catch (...) {
    }
    ClearWriteError();
  };
  try {
    AssignAutoIncInHeader(record);
    for (; inserted < indexFiles_.size(); ++inserted) {
      TIndexUpdateResult result = indexFiles_[inserted]->InsertRecordKeys(n, record);
      if (result != TIndexUpdateResult::Ok) {
        // The refusing index file has taken back its own part.
        const std::string violation = indexFiles_[inserted]->KeyViolationMessage();
        undo();
        if (result == TIndexUpdateResult::KeyViolation) throw EDbfError(violation);
        throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, indexFiles_[inserted]->IndexFileName());
      }
    }
    RewriteStep("append-keys");
    if (lockInfoField_) WriteLockInfo(record);
    if (!WriteAppendedRecord(n, record)) {
      undo();
      throw EDbfWriteError(STRING_WRITE_ERROR, PagedFileName());
    }
  } catch (...) {
    undo();
    throw;
  }
  RewriteStep("append-written");
  // The record is stored: the header count follows it (every open repairs a count
  // whose write failed, so that failure does not undo the record).
  const int32_t stored = StoredRecordCount();
  SetHeaderRecordCount(std::max(std::min(HeaderRecordCount() + 1, stored), n));
  try {
    StoreHeader();
  } catch (const EDbfWriteError&) {
    ClearWriteError();
  }
  return n;
}

bool TDbfFile::AssignAutoIncInHeader(uint8_t* record) {
  if (!hasAutoIncField_ || version_ != xBaseVII) return false;
  TFieldCodecContext ctx = CodecContext();
  bool assigned = false;
  for (int i = 0; i < tableFields_.Count(); ++i) {
    TDbfFieldDef* def = tableFields_.FieldDefAt(i);
    if (def->NativeFieldType() != '+') continue;
    uint8_t* descriptor = HeaderBuffer() + kLongHeaderSize + i * kLongDescriptorSize;
    if (kLongHeaderSize + (i + 1) * kLongDescriptorSize > HeaderSize()) continue;
    // The header was just re-read (shared) or is ours alone (exclusive).
    uint32_t value = DecodeLE32(descriptor + kAutoIncOffset);
    if (value == 0) value = 1;  // 0 means "none yet": values start at 1
    int32_t stored = static_cast<int32_t>(value);
    dbf::EncodeFieldValue(ctx, *def, platform::ftAutoInc, record, &stored, false);
    def->NextAutoValue = value + 1;
    EncodeLE32(descriptor + kAutoIncOffset, value + 1);
    assigned = true;
  }
  return assigned;
}

bool TDbfFile::CatchUpAutoIncValues() {
  if (!hasAutoIncField_ || version_ != xBaseVII || RecordSize() <= 0) return false;
  // The records past the header's count were written by an append whose header write never
  // happened (the process ended in between, or that write failed): their values are past
  // the header's, and values rise with the record number, so the last record has the highest.
  const int32_t last = StoredRecordCount();
  if (last <= HeaderRecordCount()) return false;
  std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
  if (FetchPage(last, record.data()) < RecordSize()) return false;
  TFieldCodecContext ctx = CodecContext();
  bool caught = false;
  for (int i = 0; i < tableFields_.Count(); ++i) {
    TDbfFieldDef* def = tableFields_.FieldDefAt(i);
    if (def->NativeFieldType() != '+' || kLongHeaderSize + (i + 1) * kLongDescriptorSize > HeaderSize()) continue;
    int32_t value = 0;
    if (!dbf::DecodeFieldValue(ctx, *def, platform::ftAutoInc, record.data(), &value, false) || value <= 0) continue;
    uint8_t* descriptor = HeaderBuffer() + kLongHeaderSize + i * kLongDescriptorSize;
    if (static_cast<uint32_t>(value) < DecodeLE32(descriptor + kAutoIncOffset)) continue;
    EncodeLE32(descriptor + kAutoIncOffset, static_cast<uint32_t>(value) + 1);
    def->NextAutoValue = static_cast<uint32_t>(value) + 1;
    caught = true;
  }
  return caught;
}

void TDbfFile::RecallAutoIncValues() {
  if (!hasAutoIncField_ || version_ != xBaseVII) return;
  for (int i = 0; i < tableFields_.Count(); ++i) {
    TDbfFieldDef* def = tableFields_.FieldDefAt(i);
    if (def->NativeFieldType() != '+' || kLongHeaderSize + (i + 1) * kLongDescriptorSize > HeaderSize()) continue;
    def->NextAutoValue = DecodeLE32(HeaderBuffer() + kLongHeaderSize + i * kLongDescriptorSize + kAutoIncOffset);
  }
}

void TDbfFile::AssignAutoIncValues(uint8_t* record) {
  UpdateHeaderLocked([&] { return AssignAutoIncInHeader(record); });
}

void TDbfFile::WriteLockInfo(uint8_t* record) {
  if (!lockInfoField_) return;
  uint8_t* field = record + lockInfoField_->FieldOffset;
  const int32_t length = lockInfoField_->Size();
  EncodeLE16(field, static_cast<uint16_t>(DecodeLE16(field) + 1));
  TSystemTime now;
  CurrentLocalTime(now);
  field[2] = static_cast<uint8_t>(now.Hour);
  field[3] = static_cast<uint8_t>(now.Minute);
  field[4] = static_cast<uint8_t>(now.Second);
  field[5] = static_cast<uint8_t>(now.Year - 1900);
  field[6] = static_cast<uint8_t>(now.Month);
  field[7] = static_cast<uint8_t>(now.Day);
  std::memset(field + 8, ' ', static_cast<size_t>(length - 8));
  const std::string& owner = GlobalSettings().LockOwnerName;
  std::memcpy(field + 8, owner.data(),
              std::min<size_t>(owner.size(), static_cast<size_t>(lockOwnerLength_)));
}

void TDbfFile::LockRecordForEdit(int32_t n, uint8_t* record) {
  // Refused before the record is taken: its edit could never be written.
  RequireChangesAllowed();
  // The lock information is a record write like any other: inside a change of the
  // index files, taken before the record lock as every change takes them.
  std::optional<TIndexChangeScope> change;
  if (lockInfoField_ && IsWritable()) change.emplace(indexFiles_);
  if (!LockPageNumber(n, false)) throw EDbfError(STRING_RECORD_LOCKED, PagedFileName());
  try {
    // A table emptied meanwhile has no record n: editing it would write past the end.
    if (n < 1 || n > StoredRecordCount()) throw EDbfError(FormatMessage(STRING_RECORD_GONE, {n}));
    int32_t got = FetchPage(n, record);
    if (got < RecordSize()) throw EDbfError(FormatMessage(STRING_RECORD_GONE, {n}));
    oldRecord_.assign(record, record + RecordSize());
    if (lockInfoField_) {
      WriteLockInfo(record);
      ClearWriteError();
      if (!StorePage(n, record)) throw EDbfWriteError(STRING_WRITE_ERROR, PagedFileName());
    }
  } catch (...) {
    UnlockPageNumber(n);
    throw;
  }
}

void TDbfFile::WriteLockedRecord(int32_t n, uint8_t* record) {
  const uint8_t* old = oldRecord_.data();
  RequireChangesAllowed();
  // As for an append: the keys and the record change together under the index locks.
  TIndexChangeScope change(indexFiles_);
  if (n < 1 || n > StoredRecordCount()) throw EDbfError(FormatMessage(STRING_RECORD_GONE, {n}));
  size_t updated = 0;  // index files that hold the new keys
  bool undone = false;
  auto undo = [&] {
    if (undone) return;
    undone = true;
    RollBackUpdate(updated, n, record, old);
    ClearWriteError();
  };
  try {
    for (; updated < indexFiles_.size(); ++updated) {
      TIndexUpdateResult result = indexFiles_[updated]->UpdateRecordKeys(n, old, record);
      if (result != TIndexUpdateResult::Ok) {
        const std::string violation = indexFiles_[updated]->KeyViolationMessage();
        undo();
        if (result == TIndexUpdateResult::KeyViolation) throw EDbfError(violation);
        throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, indexFiles_[updated]->IndexFileName());
      }
    }
    RewriteStep("edit-keys");
    ClearWriteError();
    if (!StorePage(n, record) || WriteFailed()) {
      undo();
      throw EDbfWriteError(STRING_WRITE_ERROR, PagedFileName());
    }
  } catch (...) {
    // The record stays locked and as it was; the caller cancels or tries again.
    undo();
    throw;
  }
  RewriteStep("edit-written");
}

void TDbfFile::WriteRecordAndUnlock(int32_t n, uint8_t* record) {
  WriteLockedRecord(n, record);
  UnlockPageNumber(n);
}

void TDbfFile::MarkRecordRecalled(int32_t n, uint8_t* record) {
  const uint8_t flag = record[0];
  record[0] = ' ';
  try {
    WriteLockedRecord(n, record);
  } catch (...) {
    record[0] = flag;
    throw;
  }
  // A later post compares the keys with the recalled record, not the deleted one.
  oldRecord_.assign(record, record + RecordSize());
}

void TDbfFile::SettleHeaderCount() {
  if (!IsWritable() || HeaderSize() < 8) return;
  UpdateHeaderLocked([&] {
    const int32_t stored = StoredRecordCount();
    if (HeaderRecordCount() == stored) return false;
    // Records the count lacks may carry autoincrement values the header has not counted yet:
    // once counted, nothing would tell the next append to go past them.
    CatchUpAutoIncValues();
    SetHeaderRecordCount(stored);
    return true;
  });
}

void TDbfFile::TruncateRecords() {
  RequireChangesAllowed();
  // The index files are marked as changing before the table is cut: a crash at any
  // step leaves them to be rebuilt from the table, whichever state it is in.
  TIndexChangeScope change(indexFiles_);
  // Nobody may hold a record (or be appending) while the table is emptied.
  if (!LockWholeFile(false)) throw EDbfError(STRING_RECORD_LOCKED, PagedFileName());
  struct Unlock {
    TDbfFile* file;
    ~Unlock() { file->UnlockWholeFile(); }
  } unlockOnExit{this};
  RewriteStep("empty-begin");
  // The count first, then the cut: a program that ends in between leaves a header that
  // names no record the file lacks (other programs read the records it names).
  UpdateHeaderLocked([&] {
    SetHeaderRecordCount(0);
    return true;
  });
  WriteHeaderNow();
  RewriteStep("empty-count");
  ResizeToRecordCount(0);
  const uint8_t eof = kEndOfFile;
  ClearWriteError();
  const bool eofWritten = WriteBytesAt(&eof, 1, PageByteOffset(1)) == 1 && !WriteFailed();
  ClearWriteError();
  RewriteStep("empty-cut");
  // The table is empty now: every index follows it, whatever became of the end byte or
  // of another index (one that cannot keeps its change mark, and is rebuilt later).
  std::exception_ptr failure;
  for (auto& index : indexFiles_) {
    try {
      index->RebuildFromTable();
    } catch (const EDbfDiskFull& e) {
      // The records are gone all the same: said so, and when the index follows.
      if (!failure)
        failure = std::make_exception_ptr(
            EDbfDiskFull(FormatMessage(STRING_EMPTIED_INDEX_DISK_FULL, {PagedFileName(), e.FileName()}), e.FileName()));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (!eofWritten) throw EDbfWriteError(STRING_WRITE_ERROR);
}

}  // namespace dbf
