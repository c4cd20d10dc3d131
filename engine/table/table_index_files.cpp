// A table's index files by name, and the index services of the dataset (see table_index_files.h).
#include "engine/table/table_index_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_rebuild.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

bool HasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}


// Switches a shared table to exclusive use for a scope (and back).
class TExclusiveSwitch {
 public:
  explicit TExclusiveSwitch(TDbfFile& table) : table_(table) {
    if (!table_.IsSharingMode()) return;
    table_.ReopenExclusive();
    switched_ = true;
    if (table_.IsSharingMode()) {
      switched_ = false;
      throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
    }
  }
  ~TExclusiveSwitch() {
    if (!switched_) return;
    try {
      table_.RestoreSharedMode();
    } catch (...) {
      // The table is left closed by a refused switch back; its next use reports it.
    }
  }
  TExclusiveSwitch(const TExclusiveSwitch&) = delete;
  TExclusiveSwitch& operator=(const TExclusiveSwitch&) = delete;

 private:
  TDbfFile& table_;
  bool switched_ = false;
};

TMaintainedIndex* AsMaintained(TTableIndex* index) { return dynamic_cast<TMaintainedIndex*>(index); }

}  // namespace

std::string ProductionFileName(const TDbfFile& table) {
  const std::string found = FindCompanionFile(table.PagedFileName(), ".mdx");
  return found.empty() ? CompanionFileName(table.PagedFileName(), ".mdx") : found;
}

TMaintainedIndex* IndexFileByName(TDbfFile& table, const std::string& name) {
  if (name.empty()) return nullptr;
  if (TTableIndex* index = table.IndexOfTag(platform::UpperAscii(name))) return AsMaintained(index);
  for (const auto& index : table.OpenIndexFiles())
    if (platform::SameAsciiText(index->IndexFileName(), name)) return AsMaintained(index.get());
  return nullptr;
}

void OpenOrCreateIndex(TDbfFile& table, const std::string& name, const std::string& expression,
                       bool create, TIndexOptions options) {
  if (name.empty()) return;
  // Without a key nothing would be made (and a tag of that name would be dropped), yet
  // the call would answer as if the index had been created.
  if (create && platform::TrimControls(expression).empty())
    throw EDbfError(FormatMessage(STRING_INDEX_EXPRESSION_EMPTY, {name}));
  // Making an index changes the table's files: asked before anything is made or switched.
  if (create) table.RequireChangesAllowed();
  const bool single = HasExtension(name);
  TMaintainedIndex* index = IndexFileByName(table, name);
  std::unique_ptr<TExclusiveSwitch> exclusive;
  // Creating needs the table alone; the switch takes the open index files along.
  if (create && !expression.empty()) exclusive = std::make_unique<TExclusiveSwitch>(table);
  if (index && create && !single && index == AsMaintained(table.ProductionIndex())) {
    // A tag of that name is made anew.
    if (!exclusive) exclusive = std::make_unique<TExclusiveSwitch>(table);
    index->File().RemoveIndexTag(name);
    table.RefreshIndexNames();
    index = nullptr;
  }
  if (index && (!create || single)) {
    if (create) throw EDbfError(FormatMessage(STRING_INDEX_FILE_EXISTS, {index->IndexFileName()}));
    // Listed; a production index without the tag gets it below.
    if (single || expression.empty() || index->File().TagNumberOf(name) >= 0) return;
  }

  bool addedHere = false;        // this call put the file into the table's list
  bool createdFile = false;      // this call made the file on disk
  bool newProduction = false;
  if (!index) {
    std::string fileName;
    if (!single) {
      index = AsMaintained(table.ProductionIndex());
      if (!index) {
        fileName = ProductionFileName(table);
        newProduction = true;
      }
    } else {
      fileName = name;
    }
    if (!index) {
      const bool exists = FileExists(fileName);
      if (single && create && exists)
        throw EDbfError(FormatMessage(STRING_INDEX_FILE_EXISTS, {fileName}));
      if (!exists && !expression.empty()) table.RequireChangesAllowed();
      auto opened = std::make_unique<TMaintainedIndex>(table, fileName);
      // An existing file is opened as it is, never emptied.
      opened->Configure(IndexModeForTable(table.PagedMode(), create && !exists),
                        create || !expression.empty());
      opened->File().SetCreatesNewFile(table.MakesNewFiles());
      opened->OpenIndex();
      if (opened->File().ForcedClose()) return;
      // Opened during the table's exclusive switch: it goes back to shared use with the table.
      if (table.SavedSharedMode() != pfNone)
        opened->File().SetSavedSharedMode(IndexModeForTable(table.SavedSharedMode(), false));
      createdFile = !exists && FileExists(fileName);
      if (createdFile && expression.empty()) {
        opened.reset();
        std::remove(fileName.c_str());
        return;
      }
      index = AsMaintained(table.AddIndexFile(std::move(opened)));
      addedHere = true;
      if (newProduction) table.AdoptProductionIndex(index);
    }
  }

  const bool hasTag = single ? index->File().TagCount() > 0 && !createdFile
                             : index->File().TagNumberOf(name) >= 0;
  if (hasTag && !createdFile) return;
  if (expression.empty()) return;

  try {
    // A tag the production index lacks is made here, also by an open that names it.
    table.RequireChangesAllowed();
    if (!exclusive) exclusive = std::make_unique<TExclusiveSwitch>(table);
    const std::string upperExpression = UpperCaseExpression(expression);
    const std::string tagName = single ? std::string() : platform::UpperAscii(name);
    index->File().AddIndexTag(upperExpression, single ? index->File().CurrentTagName() : tagName, options);
    table.RefreshIndexNames();
    index->RebuildTags(tagName);
    index->File().FlushPages();
    // Byte 28 names the production .mdx only: set for a single-index file, it made
    // the next open take any .mdx of the table's name for the table's own.
    if (!single && table.IsWritable() && table.HeaderSize() > 28) {
      table.HeaderBuffer()[28] = 1;
      table.StoreHeader();
      table.WriteHeaderNow();
    }
  } catch (const EDbfError&) {
    if (addedHere) {
      const std::string fileName = index->IndexFileName();
      table.RemoveIndexFile(index);  // closes and frees it
      if (createdFile) std::remove(fileName.c_str());
    } else if (!single) {
      try {
        if (index->File().TagNumberOf(name) >= 0) index->File().RemoveIndexTag(name);
      } catch (...) {
      }
      table.RefreshIndexNames();
    }
    throw;
  }
}

void CloseIndexByName(TDbfFile& table, const std::string& name) {
  TMaintainedIndex* index = IndexFileByName(table, name);
  if (!index || index == AsMaintained(table.ProductionIndex())) return;
  table.RemoveIndexFile(index);
}

bool DropIndexByName(TDbfFile& table, const std::string& name) {
  TMaintainedIndex* index = IndexFileByName(table, name);
  if (!index) return false;
  table.RequireChangesAllowed();
  if (index == AsMaintained(table.ProductionIndex()) && !HasExtension(name)) {
    TExclusiveSwitch exclusive(table);
    index->File().RemoveIndexTag(name);
    table.RefreshIndexNames();
    if (index->File().TagCount() == 0) {
      const std::string fileName = index->IndexFileName();
      table.RemoveIndexFile(index);
      std::remove(fileName.c_str());
      if (table.HeaderSize() > 28) {
        table.HeaderBuffer()[28] = 0;
        table.StoreHeader();
        table.WriteHeaderNow();
      }
    }
    return true;
  }
  const std::string fileName = index->IndexFileName();
  if (index == AsMaintained(table.ProductionIndex())) {
    table.RemoveIndexFile(index);
    if (table.HeaderSize() > 28) {
      table.HeaderBuffer()[28] = 0;
      table.StoreHeader();
      table.WriteHeaderNow();
    }
  } else {
    table.RemoveIndexFile(index);
  }
  std::remove(fileName.c_str());
  return true;
}

namespace {
void RewriteByName(TDbfFile& table, const std::string& name, bool densify) {
  TMaintainedIndex* index = name.empty() ? AsMaintained(table.ProductionIndex()) : IndexFileByName(table, name);
  if (!index) return;
  table.RequireChangesAllowed();
  if (densify) CopyTreesDensified(*index);
  else CopyTreesRenumbered(*index);
}
}  // namespace

void RenumberIndexFile(TDbfFile& table, const std::string& name) { RewriteByName(table, name, false); }
void DensifyIndexFile(TDbfFile& table, const std::string& name) { RewriteByName(table, name, true); }

void RebuildIndexFile(TMaintainedIndex& index, const std::string& tagName) {
  index.Table().RequireChangesAllowed();
  index.RebuildTags(tagName);
}

void RebuildAllIndexes(TDbfFile& table) {
  table.RequireChangesAllowed();
  for (const auto& index : table.OpenIndexFiles()) index->RebuildFromTable();
}

void RequireIndexOrderFound(TDbfFile& table, const std::string& name) {
  if (name.empty() || HasExtension(name)) return;
  TMaintainedIndex* production = AsMaintained(table.ProductionIndex());
  if (production && production->File().IsOpen()) production->File().RequireTagsKept();
}

std::unique_ptr<TDatasetIndexCursor> MakeIndexCursor(TDbfFile& table, TTableIndex& index, const std::string& tagName) {
  TMaintainedIndex* maintained = AsMaintained(&index);
  if (!maintained || !maintained->File().IsOpen()) return nullptr;
  return std::make_unique<TIndexCursor>(table, *maintained, tagName);
}

void DescribeIndexTag(TTableIndex& index, const std::string& tagName, TDbfIndexDef& definition) {
  TMaintainedIndex* maintained = AsMaintained(&index);
  if (!maintained) return;
  maintained->File().DescribeTag(maintained->File().IsMdx() ? tagName : maintained->File().CurrentTagName(),
                                 definition);
  definition.SetIndexFile(tagName);
}

namespace {

std::unique_ptr<TTableIndex> OpenProductionIndexFile(TDbfFile& table, const std::string& fileName,
                                                     TPagedFileMode tableMode, int32_t) {
  auto index = std::make_unique<TMaintainedIndex>(table, fileName);
  index->Configure(IndexModeForTable(tableMode, false), false);
  index->OpenIndex();
  // An index the table's handler chose not to open is dropped, except by a handle that
  // shares the table for writing: walkers of the index in other handles trust that every
  // writer of the table keeps it (TIndexCursor), so such a handle keeps it and its
  // changes are refused (TMaintainedIndex::BeginChange).
  if (index->File().ForcedClose() && tableMode != pfReadWriteOpen && tableMode != pfReadWriteCreate) return nullptr;
  return index;
}

}  // namespace

void OpenTable(TDbfFile& table) { table.OpenTableFile(&OpenProductionIndexFile); }

}  // namespace dbf
