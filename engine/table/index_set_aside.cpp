// Rebuilding a table's production index beside the old one (see index_set_aside.h).
#include "engine/table/index_set_aside.h"

#include <memory>

#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/rewrite_journal.h"
#include "engine/file/table_file.h"
#include "engine/index/index_maintenance.h"
#include "engine/table/table_index_files.h"
#include "platform/text/text.h"

namespace dbf {

namespace {

// Held for the rebuild, the table opens without its production index.
std::unique_ptr<TTableIndex> LeaveUnopened(TDbfFile&, const std::string&, TPagedFileMode, int32_t) { return nullptr; }

}  // namespace

void RebuildProductionIndexAside(const std::string& tableFileName, const std::string& setAside,
                                 const std::vector<TDbfIndexDef>& tags) {
  TDbfFile table;
  table.AssignFileName(tableFileName);
  table.SetPagedMode(pfExclusiveOpen);
  // Alone with the table from here on: no other handle opens it, so none can find it
  // without its index (and clear its mark) or write records the new tags would miss.
  table.OpenTableFile(&LeaveUnopened);
  const std::string indexName = ProductionFileName(table);
  // An existing file is never replaced by the set-aside one.
  if (PathExists(setAside)) throw EDbfError(FormatMessage(STRING_INDEX_FILE_EXISTS, {setAside}));
  RewriteStep("aside-begin");

  TRewriteTemporaries temporaries(tableFileName);
  int32_t modifier = 0;
  const std::string newName = NumberedFreeName(indexName, modifier, {".dbf", ".DBF", ".dbt", ".DBT", ".fpt", ".FPT"});
  temporaries.Add(newName);
  {
    TMaintainedIndex index(table, newName);
    index.Configure(pfExclusiveCreate, true);
    index.File().SetCreatesNewFile(true);
    index.OpenIndex();
    try {
      // Tag by tag: a rebuild of the whole file would also compact it through another list of
      // the table's temporaries, which takes this one's along when it goes.
      for (const TDbfIndexDef& tag : tags) {
        const std::string name = platform::UpperAscii(tag.IndexFile());
        index.File().AddIndexTag(UpperCaseExpression(tag.SortField()), name, tag.Options());
        index.RebuildTags(name);
      }
      // The header names the table the index belongs to, not the temporary's stem.
      index.File().StoreDataFileName(indexName);
      index.CloseIndex();
    } catch (...) {
      try {
        index.CloseIndex();
      } catch (...) {
      }
      throw;
    }
  }
  SyncFileToDisk(newName);
  RewriteStep("aside-written");

  // A table whose mark was lost would not take the new index: the mark comes first.
  if (!table.ProductionIndexFlagged() && table.FileVersion() != xFoxPro && table.HeaderSize() > 28) {
    table.HeaderBuffer()[28] = 1;
    table.StoreHeader();
    table.WriteHeaderNow();
  }
  // Committed while the table is held; an opener that comes before the replay below has
  // carried it out finds the journal and carries it out first.
  const std::vector<TSwapLine> lines = {{'R', newName, indexName, setAside}};
  CommitRewriteJournal(tableFileName, lines);
  temporaries.Keep();
  ReplayRewriteJournal(tableFileName, lines);
  RewriteStep("aside-swapped");
  table.CloseTableFile();
}

}  // namespace dbf
