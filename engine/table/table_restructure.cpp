// Packing and restructuring a table with an atomic, journalled file swap
// (see table_restructure.h).
#include "engine/table/table_restructure.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/memo_file.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/table_file.h"
#include "engine/index/index_rebuild.h"
#include "engine/table/table_index_files.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
}

void WriteBlockNumber(const TDbfFieldDef& def, TXBaseVersion version, uint8_t* record, int32_t block) {
  uint8_t* field = record + def.FieldOffset;
  const int32_t size = def.Size();
  if (size == 4) {
    EncodeLE32(field, uint32_t(block));
    return;
  }
  std::memset(field, ' ', size_t(size));
  if (block <= 0) return;
  std::string text = std::to_string(block);
  if (int32_t(text.size()) > size) throw EDbfError(FormatMessage(STRING_NUMBER_DOES_NOT_FIT, {text, size}));
  if (version == xBaseVII) text = std::string(size_t(size) - text.size(), '0') + text;
  std::memcpy(field + size - int32_t(text.size()), text.data(), text.size());
}

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

// The files that share a table's stem: a numbered name is free for a table only when
// it is free for its memo and production index too.
const std::initializer_list<std::string_view> kCompanionExtensions = {".dbt", ".DBT", ".fpt", ".FPT", ".mdx", ".MDX"};

// Closes and removes the temporary table on every way out before the commit.
struct TTemporaryTable {
  explicit TTemporaryTable(const std::string& tableName) : Listed(tableName) {}
  std::unique_ptr<TDbfFile> File;
  TRewriteTemporaries Listed;  // the files to remove when the rewrite is abandoned
  bool Committed = false;
  // The files of the temporary table that its opens made: only those are removed.
  void NoteMadeFiles() {
    if (!File) return;
    if (File->MadeItsFile()) Listed.Made(File->PagedFileName());
    if (File->MemoFile() && File->MemoFile()->MadeItsFile()) Listed.Made(File->MemoFile()->PagedFileName());
    for (const auto& index : File->OpenIndexFiles()) {
      auto* maintained = dynamic_cast<TMaintainedIndex*>(index.get());
      if (maintained && maintained->File().MadeItsFile()) Listed.Made(maintained->IndexFileName());
    }
  }
  ~TTemporaryTable() {
    if (Committed) return;
    NoteMadeFiles();
    try {
      if (File) File->CloseTableFile();
    } catch (...) {
    }
    File.reset();
  }
};

// A free numbered name of `path` that no other line of the swap takes: an own file that
// the swap drops is moved there, and deleted from there (the journal deletes numbered
// names only).
std::string AsideName(const std::string& path, std::vector<std::string>& taken) {
  int32_t modifier = 0;
  std::string name;
  do {
    name = NumberedFreeName(path, modifier, kCompanionExtensions);
  } while (std::find(taken.begin(), taken.end(), name) != taken.end());
  taken.push_back(name);
  return name;
}

}  // namespace

void RebuildTableFile(TDbfFile& table, const TDbfFieldDefs* newDefs, bool pack) {
  if (table.RecordSize() <= 0 || (!newDefs && !pack)) return;
  // Its reason first: an index that cannot be kept current would be dropped by the swap.
  table.RequireChangesAllowed();
  table.RequireExclusive();
  const std::string tableName = table.PagedFileName();
  const TXBaseVersion version = table.FileVersion();

  // Memo values are copied whole or not at all.
  const TDbfFieldDefs& oldFields = table.TableFields();
  if (table.HasBlobField()) {
    TMemoFile* memo = table.MemoFile();
    if (!memo || dynamic_cast<TNullMemoFile*>(memo))
      throw EDbfMemoMissing(FormatMessage(STRING_MEMO_FILE_MISSING, {table.MemoFileName()}), table.MemoFileName());
  }

  // The new field list: SourceFieldNo names the old field of each new one.
  TDbfFieldDefs fields;
  fields.SetDbfVersion(version);
  const TDbfFieldDefs& given = newDefs ? *newDefs : oldFields;
  for (int i = 0; i < given.Count(); ++i) {
    const TDbfFieldDef* source = given.FieldDefAt(i);
    TDbfFieldDef* def = fields.NewFieldDef();
    def->AssignFrom(*source);
    def->SourceFieldNo = newDefs ? source->SourceFieldNo : i;
    if (def->SourceFieldNo >= oldFields.Count()) def->SourceFieldNo = -1;
    if (def->SourceFieldNo >= 0) def->NextAutoValue = oldFields.FieldDefAt(def->SourceFieldNo)->NextAutoValue;
  }

  // The journal names files of the table's folder only.
  for (const auto& index : table.OpenIndexFiles())
    if (!InFolderOf(tableName, index->IndexFileName()))
      throw EDbfError(FormatMessage(STRING_REWRITE_REFUSED,
                                    {tableName, FormatMessage(STRING_REWRITE_NAME_OUTSIDE, {index->IndexFileName()})}),
                      tableName);

  int32_t modifier = 0;
  const std::string newTableName = NumberedFreeName(tableName, modifier, kCompanionExtensions);
  RewriteStep("table-begin");
  TTemporaryTable temporary(tableName);
  temporary.File = std::make_unique<TDbfFile>();
  TDbfFile& target = *temporary.File;
  target.AssignFileName(newTableName);
  target.SetPagedMode(pfExclusiveCreate);
  target.SetCreateIfMissing(true);
  target.SetMakesNewFiles(true);
  target.SetFileVersion(version);
  target.SetStoredLanguageId(table.StoredLanguageId());
  // A dBase III table with a memo keeps its version byte and memo format.
  target.SetDbaseIIIMemo(version == xBaseIV && table.MemoFile() && table.MemoFile()->DbfVersion() == xBaseIII);
  target.OnIndexMissing = table.OnIndexMissing;
  target.OnLocaleError = table.OnLocaleError;
  temporary.Listed.Add(newTableName);
  temporary.Listed.Add(target.MemoFileName());
  OpenTable(target);
  const int32_t blockLength = table.MemoFile() && table.MemoFile()->BlockLength() > 0 ? table.MemoFile()->BlockLength() : 512;
  target.WriteNewTableLayout(fields, blockLength);
  if (target.MemoFile()) temporary.Listed.Add(target.MemoFile()->PagedFileName());
  // Autoincrement fields continue where the old table stopped.
  if (version == xBaseVII) {
    for (int i = 0; i < target.TableFields().Count(); ++i) {
      TDbfFieldDef* def = target.TableFields().FieldDefAt(i);
      const TDbfFieldDef* planned = fields.FieldDefAt(i);
      if (def->NativeFieldType() != '+' || planned->SourceFieldNo < 0 || planned->NextAutoValue == 0) continue;
      const size_t at = 68 + size_t(i) * 48 + 42;
      if (at + 4 > size_t(target.HeaderSize())) continue;
      EncodeLE32(target.HeaderBuffer() + at, planned->NextAutoValue);
      def->NextAutoValue = planned->NextAutoValue;
    }
    target.SetHeaderDirty(true);
    target.WriteHeaderNow();
  }

  // The indexes of the new table, each under a name that pairs it with an old file.
  struct TIndexPair {
    std::string OldFile, NewFile;
  };
  std::vector<TIndexPair> pairs;
  std::string oldProduction;
  for (const auto& index : table.OpenIndexFiles())
    if (index.get() == table.ProductionIndex()) oldProduction = index->IndexFileName();
  for (const auto& [name, index] : table.IndexNameList()) {
    auto* maintained = dynamic_cast<TMaintainedIndex*>(index);
    if (!maintained || !maintained->File().IsOpen()) continue;
    TDbfIndexDef definition;
    const bool single = !maintained->File().IsMdx();
    maintained->File().DescribeTag(single ? maintained->File().CurrentTagName() : name, definition);
    std::string newName = name;
    if (single) {
      int32_t n = 0;
      newName = NumberedFreeName(maintained->IndexFileName(), n);
      pairs.push_back({maintained->IndexFileName(), newName});
    }
    temporary.Listed.Add(single ? newName : ProductionFileName(target));
    OpenOrCreateIndex(target, single ? newName : name, definition.SortField(), true, definition.Options());
  }
  if (target.ProductionIndex()) {
    const std::string newProduction = target.ProductionIndex()->IndexFileName();
    temporary.Listed.Add(newProduction);
    const std::string finalName = oldProduction.empty() ? BaseOf(tableName) + newProduction.substr(BaseOf(newTableName).size())
                                                        : oldProduction;
    pairs.push_back({finalName, newProduction});
  }

  // Copy the records.
  std::vector<uint8_t> oldRecord(size_t(table.RecordSize()));
  std::vector<uint8_t> newRecord(size_t(std::max(target.RecordSize(), 1)));
  const TDbfFieldDefs& newFields = target.TableFields();
  TMemoFile* oldMemo = table.MemoFile();
  TMemoFile* newMemo = target.MemoFile();
  const int32_t count = table.StoredRecordCount();
  int32_t written = 0;
  for (int32_t n = 1; n <= count; ++n) {
    if (table.ReadRecord(n, oldRecord.data()) < table.RecordSize())
      throw EDbfError(
          FormatMessage(STRING_TABLE_DAMAGED, {table.PagedFileName(), "record " + std::to_string(n) + " is cut short"}),
          table.PagedFileName());
    if (pack && oldRecord[0] == '*') continue;
    if (newDefs) {
      target.CopyBlankRecord(newRecord.data());
      newRecord[0] = oldRecord[0];
    } else {
      std::memcpy(newRecord.data(), oldRecord.data(), oldRecord.size());
    }
    for (int i = 0; i < newFields.Count(); ++i) {
      const TDbfFieldDef* def = newFields.FieldDefAt(i);
      const int source = fields.FieldDefAt(i)->SourceFieldNo;
      if (source < 0) continue;
      const TDbfFieldDef* old = oldFields.FieldDefAt(source);
      if (def->IsBlobType()) {
        if (!old->IsBlobType()) continue;
        // A damaged pointer stops the rewrite: dropping its value would lose it for good.
        const int32_t block = table.MemoBlockOf(*old, oldRecord.data());
        int32_t newBlock = 0;
        if (block > 0) {
          std::string value;
          oldMemo->ReadMemoChain(block, value);
          if (!value.empty()) {
            if (!newMemo)
              throw EDbfMemoMissing(FormatMessage(STRING_MEMO_FILE_MISSING, {target.MemoFileName()}),
                                    target.MemoFileName());
            newMemo->WriteMemoChain(newBlock, 0, value);
          }
        }
        WriteBlockNumber(*def, version, newRecord.data(), newBlock);
        continue;
      }
      if (!newDefs) continue;
      uint8_t* to = newRecord.data() + def->FieldOffset;
      const uint8_t* from = oldRecord.data() + old->FieldOffset;
      if (IsNumeric(def->NativeFieldType()) && IsNumeric(old->NativeFieldType()) &&
          (def->Size() != old->Size() || def->Precision() != old->Precision())) {
        // The number itself moves, not its characters.
        const std::string text(reinterpret_cast<const char*>(from), size_t(old->Size()));
        if (text.find_first_not_of(' ') == std::string::npos) {
          std::memset(to, ' ', size_t(def->Size()));
        } else {
          FormatDotDecimal(ParseDotDecimal(text.data(), old->Size()), def->Size(), def->Precision(),
                           reinterpret_cast<char*>(to));
        }
        continue;
      }
      std::memcpy(to, from, size_t(std::min(def->Size(), old->Size())));
    }
    ++written;
    target.ClearWriteError();
    if (!target.StorePage(written, newRecord.data()) || target.WriteFailed())
      throw EDbfWriteError(STRING_WRITE_ERROR, target.PagedFileName());
    for (const auto& index : target.OpenIndexFiles()) {
      const TIndexUpdateResult result = index->InsertRecordKeys(written, newRecord.data());
      if (result == TIndexUpdateResult::KeyViolation) throw EDbfError(index->KeyViolationMessage());
      if (result == TIndexUpdateResult::WriteError)
        throw EDbfWriteError(STRING_WRITE_INDEX_ERROR, index->IndexFileName());
    }
  }
  EncodeLE32(target.HeaderBuffer() + 4, uint32_t(written));
  target.StoreHeader();
  target.WriteHeaderNow();
  {
    const uint8_t eof = 0x1A;
    target.ClearWriteError();
    if (target.WriteBytesAt(&eof, 1, target.PageByteOffset(written + 1)) != 1 || target.WriteFailed())
      throw EDbfWriteError(STRING_WRITE_ERROR, newTableName);
  }
  const std::string newMemoName = target.MemoFile() ? target.MemoFile()->PagedFileName() : std::string();
  std::vector<std::string> newIndexNames;
  for (const auto& index : target.OpenIndexFiles()) newIndexNames.push_back(index->IndexFileName());
  temporary.NoteMadeFiles();
  target.CloseTableFile();
  temporary.File.reset();
  SyncFileToDisk(newTableName);
  if (!newMemoName.empty()) SyncFileToDisk(newMemoName);
  for (const std::string& name : newIndexNames) SyncFileToDisk(name);
  RewriteStep("table-written");

  // The swap, planned by name.
  const std::string oldMemoName = table.MemoFile() ? table.MemoFile()->PagedFileName() : std::string();
  std::vector<std::string> oldIndexNames;
  for (const auto& index : table.OpenIndexFiles()) {
    auto* maintained = dynamic_cast<TMaintainedIndex*>(index.get());
    if (maintained && maintained->File().IsOpen()) oldIndexNames.push_back(index->IndexFileName());
  }
  std::vector<TSwapLine> lines;
  int32_t backupNo = 0;
  const std::string backupTable = newDefs ? NumberedFreeName(tableName, backupNo, kCompanionExtensions) : std::string();
  const std::string backupBase = newDefs ? BaseOf(backupTable) : std::string();
  std::vector<std::string> aside{backupTable};
  auto drop = [&](const std::string& old) {
    const std::string moved = AsideName(old, aside);
    lines.push_back({'R', old, moved, ""});
    lines.push_back({'D', moved, "", ""});
  };
  lines.push_back({'R', newTableName, tableName, backupTable});
  if (!newMemoName.empty()) {
    const std::string finalMemo =
        !oldMemoName.empty() ? oldMemoName : BaseOf(tableName) + newMemoName.substr(BaseOf(newTableName).size());
    const std::string backupMemo =
        newDefs && !oldMemoName.empty() ? backupBase + oldMemoName.substr(BaseOf(tableName).size()) : std::string();
    lines.push_back({'R', newMemoName, finalMemo, backupMemo});
  } else if (!oldMemoName.empty()) {
    if (newDefs) lines.push_back({'R', oldMemoName, backupBase + oldMemoName.substr(BaseOf(tableName).size()), ""});
    else
      drop(oldMemoName);
  }
  for (const TIndexPair& pair : pairs) lines.push_back({'R', pair.NewFile, pair.OldFile, ""});
  for (const std::string& old : oldIndexNames) {
    const bool replaced = std::any_of(pairs.begin(), pairs.end(), [&](const TIndexPair& p) { return platform::SameAsciiText(p.OldFile, old); });
    if (!replaced) drop(old);
  }

  // Committed while the old table is still held: whoever opens it next finds the
  // journal, never the old files with the new ones about to replace them.
  CommitRewriteJournal(tableName, lines);
  temporary.Committed = true;
  temporary.Listed.Keep();
  table.CloseTableFile();
  // A handle still in its creating mode opens the result, it does not empty it.
  table.SetPagedMode(CreateModeToOpenMode(table.PagedMode()));
  ReplayRewriteJournal(tableName, lines);
  RewriteStep("table-swapped");

  OpenTable(table);
  // The header count follows the file (others may read the count from it).
  EncodeLE32(table.HeaderBuffer() + 4, uint32_t(written));
  table.StoreHeader();
  table.WriteHeaderNow();
}

}  // namespace dbf
