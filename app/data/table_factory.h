// Table components made from their declarations (table_layouts.h): a form or data module
// names a component ("Tfforaktar", "table1") and gets a configured TDbfTable with its
// persistent field components, index definitions, index name, master link, filter text and
// the BeforeOpen handler that points it at ".\" (the program file's directory).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/table_layouts.h"
#include "engine/dataset/table_dataset.h"
#include "platform/dataset/data_link.h"

namespace app {

// Owns the table components and data sources of one form or data module and frees them
// with itself; a detail table's MasterSource is looked up among its data sources by name.
// Every owner of the process is known while it lives (TTableUseSuspended reaches them all).
class TComponentOwner {
 public:
  TComponentOwner();
  // Closes the tables (the last made first), then frees tables and data sources.
  ~TComponentOwner();
  TComponentOwner(const TComponentOwner&) = delete;
  TComponentOwner& operator=(const TComponentOwner&) = delete;

  // Adds a data source named `name` on `dataSet` (may be null) and returns it.
  platform::TDataSource& AddDataSource(const std::string& name, platform::TDataSet* dataSet);
  platform::TDataSource* FindDataSource(std::string_view name) const;  // case-blind
  dbf::TDbfTable* FindTable(std::string_view name) const;              // case-blind
  // The declaration a table was made from; null for a table not made by MakeTable.
  const ComponentDecl* DeclarationOf(const dbf::TDbfTable& table) const;
  // Opens, in the order made, every table whose declaration opens at creation.
  void OpenAtCreation();

  // Takes a table (MakeTable does this).
  dbf::TDbfTable& Adopt(std::unique_ptr<dbf::TDbfTable> table, const ComponentDecl* decl);
  // The tables, in the order made.
  std::vector<dbf::TDbfTable*> Tables() const;

 private:
  struct Source {
    std::string name;
    std::unique_ptr<platform::TDataSource> source;
  };
  struct Table {
    std::unique_ptr<dbf::TDbfTable> table;
    const ComponentDecl* decl;  // static, from AllComponents()
  };
  std::vector<Source> sources_;
  std::vector<Table> tables_;
};

// Every open table component of the process over one table file, closed for as long as the
// object lives (the index of a table is made anew only with the table held alone), then
// opened again as it was: on its record, and a record being changed or added in that state
// again with the values entered so far (a dialog over it shows them again).
class TTableUseSuspended {
 public:
  // Closes every open table of every owner whose file is tableFile (the same file, by
  // whatever name), the last made first: details before their masters.
  explicit TTableUseSuspended(const std::string& tableFile);
  // Resume() unless it ran; a failure then is not reported.
  ~TTableUseSuspended();
  TTableUseSuspended(const TTableUseSuspended&) = delete;
  TTableUseSuspended& operator=(const TTableUseSuspended&) = delete;

  // Opens them again, in the order they were made, each as it was; tries every one and
  // raises the first failure afterwards.
  void Resume();
  // How many were closed.
  size_t Count() const { return closed_.size(); }

 private:
  struct TClosed {
    dbf::TDbfTable* table;
    platform::TDataSetState state;                                  // browse, edit or insert
    platform::TBookmark place;                                      // its record (none while inserting)
    std::vector<std::pair<std::string, platform::Variant>> values;  // edit, insert: as entered
  };
  std::vector<TClosed> closed_;  // in the order closed
  bool resumed_ = false;
};

// What the program does when a table component it opens has memo fields but its memo file
// is missing (the file's full name); none by default. Called after the open, which succeeds.
void SetMissingMemoNotice(std::function<void(const std::string& memoFile)> notice);

// Makes the component `name` of `ownerClass` (see AllComponents) and gives it to `owner`.
// The table is closed; its BeforeOpen handler sets FilePath ".\" and, for a component
// with open mode omAutoCreate, creates a missing table file with the table's full layout
// and tags. Throws std::out_of_range for an unknown component.
dbf::TDbfTable& MakeTable(std::string_view ownerClass, std::string_view name, TComponentOwner& owner);

// Applies a declaration to a closed table: table name and level, index definitions of the
// listed tags, IndexName, open mode, filter text, field components named
// decl.name + field ("table1KOD"), and the master link when `owner` holds the source. An
// optional field is declared by the BeforeOpen handler, and only when the file has it.
void ConfigureTable(dbf::TDbfTable& table, const ComponentDecl& decl, TComponentOwner* owner);

// Makes one field component of a declaration (not yet added to a dataset).
std::unique_ptr<platform::TField> MakeFieldComponent(const DeclaredField& field);

// The index definition of a tag of a table.
void FillIndexDef(const TagLayout& tag, dbf::TDbfIndexDef& def);

// The engine's field definitions of a stored layout.
std::unique_ptr<dbf::TDbfFieldDefs> StoredFieldDefs(const TableLayout& layout);

// What AddMissingFields came to.
enum class TFieldsAdded {
  kNoneLacked,  // the table has every field of its layout, or is not made yet
  kAdded,       // rewritten with the fields it lacked
  kInUse,       // open elsewhere: it cannot be rewritten until every handle has closed it
  kNotWritten,  // it could not be opened alone or rewritten (a full disk, say)
};

// Gives the table file of `layout` in `directory`, made before its optional fields were
// added, the fields it lacks: the engine rewrites it keeping records, memos and indexes, and
// keeps the old table and memo files under a numbered name ("mszkifej_2.dbf") as a backup.
// Unless it is added, the table stays as it was; `reason` (when given) then gets the engine's
// text of why.
TFieldsAdded AddMissingFields(const TableLayout& layout, const std::string& directory, std::string* reason = nullptr);

// Creates the table file of `layout` in `directory` with its memo file and its production
// index holding every tag, and leaves it closed.
// REQUIRES: the table file does not exist.
void CreateTableFile(const TableLayout& layout, const std::string& directory);

}  // namespace app
