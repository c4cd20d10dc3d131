#include "app/data/table_factory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "app/data/index_rebuild.h"
#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"
#include "platform/text/text.h"


namespace app {
namespace {

using namespace platform;

dbf::TXBaseVersion VersionOfLevel(int level) {
  switch (level) {
    case 3: return dbf::xBaseIII;
    case 4: return dbf::xBaseIV;
    case 25: return dbf::xFoxPro;
    default: return dbf::xBaseVII;
  }
}

// The component's table file, as the engine will look for it once FilePath is set.
std::string TableFileName(const dbf::TDbfTable& table) { return table.FilePathFull() + table.TableName(); }

// Every owner alive, in the order made.
std::vector<TComponentOwner*>& Owners() {
  static std::vector<TComponentOwner*> owners;
  return owners;
}

std::function<void(const std::string&)>& MissingMemoNotice() {
  static std::function<void(const std::string&)> notice;
  return notice;
}

// Whether a table file's fields hold one named `name` (case-blind).
bool HasStoredField(const dbf::TDbfFieldDefs& defs, const std::string& name) {
  for (int i = 0; i < defs.Count(); ++i)
    if (SameAsciiText(defs.FieldDefAt(i)->FieldName, name)) return true;
  return false;
}

}  // namespace

namespace {

// Whether an open failed because another handle has the file open (for the exclusive open, or
// exclusively itself): the engine's texts that say so, whatever file they name.
bool InUseElsewhere(const std::exception& error) {
  const std::string_view text = error.what();
  for (std::string_view format : {dbf::STRING_FILE_IN_USE, dbf::STRING_FILE_IN_EXCLUSIVE_USE}) {
    const std::string_view ending = format.substr(format.find("%s") + 2);
    if (text.ends_with(ending)) return true;
  }
  return false;
}

}  // namespace

TFieldsAdded AddMissingFields(const TableLayout& layout, const std::string& directory, std::string* reason) {
  dbf::TDbfTable table;
  table.SetFilePath(directory);
  table.SetTableName(layout.fileName);
  table.SetTableLevel(layout.level);
  table.SetExclusive(true);
  // A table not made yet is made with every field.
  if (!std::filesystem::exists(TableFileName(table))) return TFieldsAdded::kNoneLacked;
  try {
    table.Open();
    dbf::TDbfFieldDefs defs;
    defs.Assign(*table.TableFieldDefs());
    table.Close();
    bool missing = false;
    for (const FieldLayout& f : layout.fields) {
      if (!f.optional || HasStoredField(defs, f.name)) continue;
      dbf::TDbfFieldDef* def = defs.NewFieldDef();
      def->FieldName = f.name;
      def->ApplyNativeFieldType(f.type);
      def->ApplySize(f.length);
      def->ApplyPrecision(f.decimals);
      missing = true;
    }
    if (!missing) return TFieldsAdded::kNoneLacked;
    table.RewriteTableLayout(&defs, false);
  } catch (const platform::Exception& error) {
    // In use elsewhere (a later open gives the fields), or not rewritten: the rewrite leaves
    // the table as it was, and the fields stay optional.
    if (reason) *reason = error.what();
    return InUseElsewhere(error) ? TFieldsAdded::kInUse : TFieldsAdded::kNotWritten;
  }
  return TFieldsAdded::kAdded;
}

// ------------------------------------------------------------------ owner

TComponentOwner::TComponentOwner() { Owners().push_back(this); }

TComponentOwner::~TComponentOwner() {
  std::vector<TComponentOwner*>& owners = Owners();
  owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
    try {
      it->table->Close();
    } catch (...) {
      // Freeing cannot report; whoever needs to see a failed close closes first.
    }
  }
  while (!tables_.empty()) tables_.pop_back();
  while (!sources_.empty()) sources_.pop_back();
}

TDataSource& TComponentOwner::AddDataSource(const std::string& name, TDataSet* dataSet) {
  sources_.push_back({name, std::make_unique<TDataSource>(dataSet)});
  return *sources_.back().source;
}

TDataSource* TComponentOwner::FindDataSource(std::string_view name) const {
  for (const auto& s : sources_)
    if (SameAsciiText(s.name, name)) return s.source.get();
  return nullptr;
}

dbf::TDbfTable* TComponentOwner::FindTable(std::string_view name) const {
  for (const auto& t : tables_)
    if (SameAsciiText(t.table->Name(), name)) return t.table.get();
  return nullptr;
}

const ComponentDecl* TComponentOwner::DeclarationOf(const dbf::TDbfTable& table) const {
  for (const auto& t : tables_)
    if (t.table.get() == &table) return t.decl;
  return nullptr;
}

void TComponentOwner::OpenAtCreation() {
  for (const auto& t : tables_)
    if (t.decl && t.decl->opensAtCreation) t.table->Open();
}

dbf::TDbfTable& TComponentOwner::Adopt(std::unique_ptr<dbf::TDbfTable> table, const ComponentDecl* decl) {
  tables_.push_back({std::move(table), decl});
  return *tables_.back().table;
}

std::vector<dbf::TDbfTable*> TComponentOwner::Tables() const {
  std::vector<dbf::TDbfTable*> tables;
  for (const auto& t : tables_) tables.push_back(t.table.get());
  return tables;
}

// ------------------------------------------------------------------ suspended use

TTableUseSuspended::TTableUseSuspended(const std::string& tableFile) {
  std::vector<dbf::TDbfTable*> open;
  for (const TComponentOwner* owner : Owners())
    for (dbf::TDbfTable* table : owner->Tables()) {
      std::error_code error;
      if (table->Active() && std::filesystem::equivalent(TableFileName(*table), tableFile, error))
        open.push_back(table);
    }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    dbf::TDbfTable& table = **it;
    TClosed closed{&table, table.State(), {}, {}};
    if (closed.state != dsInsert) closed.place = table.GetBookmark();
    if (closed.state == dsEdit || closed.state == dsInsert)
      for (TField* field : table.Fields())
        if (!field->IsCalculated()) closed.values.emplace_back(field->FieldName(), field->Value());
    // Closing gives up a record being changed or added without its cancel events: it is
    // taken up again on reopening.
    closed_.push_back(std::move(closed));
    table.Close();
  }
}

TTableUseSuspended::~TTableUseSuspended() {
  if (resumed_) return;
  try {
    Resume();
  } catch (...) {
    // Who needs to see a failure resumes first.
  }
}

void TTableUseSuspended::Resume() {
  if (resumed_) return;
  resumed_ = true;
  std::exception_ptr failure;
  for (auto it = closed_.rbegin(); it != closed_.rend(); ++it) {
    try {
      dbf::TDbfTable& table = *it->table;
      table.Open();
      if (!it->place.IsEmpty()) table.GotoBookmark(it->place);
      if (it->state == dsInsert) table.Append();
      if (it->state == dsEdit) table.Edit();
      for (const auto& [name, value] : it->values) {
        TField* field = table.FindField(name);
        // What the open record holds already (its stored values, a new record's defaults,
        // an automatic number) is left as it is.
        if (field && !(field->Value() == value) && field->CanModify()) field->SetValue(value);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void SetMissingMemoNotice(std::function<void(const std::string& memoFile)> notice) {
  MissingMemoNotice() = std::move(notice);
}

// ------------------------------------------------------------------ components

std::unique_ptr<TField> MakeFieldComponent(const DeclaredField& d) {
  std::unique_ptr<TField> field;
  switch (d.kind) {
    case ftString: {
      auto s = std::make_unique<TStringField>(d.size > 0 ? d.size : 20);
      // A declaration shorter than the stored field must not cut what is written.
      s->SetWritesStoredLength(true);
      field = std::move(s);
      break;
    }
    case ftSmallint: field = std::make_unique<TSmallintField>(); break;
    case ftInteger: field = std::make_unique<TIntegerField>(); break;
    case ftLargeint: field = std::make_unique<TLargeintField>(); break;
    case ftAutoInc: field = std::make_unique<TAutoIncField>(); break;
    case ftFloat:
    case ftCurrency: {
      std::unique_ptr<TFloatField> f;
      if (d.kind == ftCurrency)
        f = std::make_unique<TCurrencyField>();
      else
        f = std::make_unique<TFloatField>();
      if (d.precision > 0) f->SetPrecision(d.precision);
      if (d.currency) f->SetCurrency(true);
      field = std::move(f);
      break;
    }
    case ftBoolean: field = std::make_unique<TBooleanField>(); break;
    case ftDate: field = std::make_unique<TDateField>(); break;
    case ftDateTime: field = std::make_unique<TDateTimeField>(); break;
    case ftMemo: field = std::make_unique<TMemoField>(); break;
    default: throw std::logic_error("no field component for the kind of " + d.name);
  }
  field->SetFieldName(d.name);
  if (d.calculated) field->SetFieldKind(fkCalculated);
  if (!d.displayFormat.empty()) field->SetDisplayFormat(d.displayFormat);
  return field;
}

void FillIndexDef(const TagLayout& tag, dbf::TDbfIndexDef& def) {
  def.SetIndexFile(tag.name);
  def.SetSortField(tag.expression);
  dbf::TIndexOptions options = 0;
  if (tag.options & tagPrimary) options |= dbf::ixPrimary;
  if (tag.options & tagExpression) options |= dbf::ixExpression;
  def.SetOptions(options);
}

void ConfigureTable(dbf::TDbfTable& table, const ComponentDecl& decl, TComponentOwner* owner) {
  const TableLayout& layout = TableLayoutOf(decl.fileName);
  table.SetName(decl.name);
  table.SetTableName(layout.fileName);
  table.SetTableLevel(layout.level);
  for (const std::string& tagName : decl.tags) {
    const TagLayout* tag = layout.Tag(tagName);
    if (!tag) throw std::logic_error("no tag " + tagName + " in " + layout.fileName);
    FillIndexDef(*tag, *table.IndexDefs().Add());
  }
  table.SetIndexName(decl.indexName);
  table.SetOpenMode(decl.autoCreate ? dbf::omAutoCreate : dbf::omNormal);
  table.SetFilterOptions(0);
  if (!decl.filter.empty()) table.SetFilterText(decl.filter);
  std::vector<DeclaredField> optional;
  for (const DeclaredField& d : decl.fields) {
    if (d.optional) {
      optional.push_back(d);
      continue;
    }
    std::unique_ptr<TField> field = MakeFieldComponent(d);
    field->SetName(decl.name + d.name);
    table.AddField(std::move(field));
  }
  if (!decl.masterFields.empty()) table.SetMasterFields(decl.masterFields);
  if (!decl.masterSource.empty() && owner) {
    if (TDataSource* source = owner->FindDataSource(decl.masterSource)) table.SetMasterSource(source);
  }

  // The file path of the stored description is never used: the table lies beside the
  // program file. A master source made after this table is linked here at the latest.
  std::string masterSource = decl.masterSource;
  bool autoCreate = decl.autoCreate;
  table.BeforeOpen = [owner, masterSource, autoCreate, &layout, optional, component = decl.name](TDataSet& dataSet) {
    auto& t = static_cast<dbf::TDbfTable&>(dataSet);
    t.SetFilePath(".\\");
    // An index found damaged before, and not made anew since, is said at every open.
    RequireIndexUsable(t);
    if (!masterSource.empty() && owner && !t.MasterSource()) {
      if (TDataSource* source = owner->FindDataSource(masterSource)) t.SetMasterSource(source);
    }
    // The component itself holds no field definitions: a missing table is made with the
    // table's full layout and tags.
    if (autoCreate && !std::filesystem::exists(TableFileName(t))) CreateTableFile(layout, t.FilePathFull());
    // A field that tables made before lack is declared only where this file has it: binding
    // a declared field that is not stored would refuse to open the table.
    if (optional.empty()) return;
    t.FieldDefs().Update();
    // A table made before such a field was added gets it once, at its first open here.
    const bool lacking = std::any_of(optional.begin(), optional.end(),
                                     [&](const DeclaredField& d) { return t.FieldDefs().Find(d.name) == nullptr; });
    if (lacking && AddMissingFields(layout, t.FilePathFull()) == TFieldsAdded::kAdded) t.FieldDefs().Update();
    for (const DeclaredField& d : optional) {
      const bool stored = t.FieldDefs().Find(d.name) != nullptr;
      TField* declared = t.FindField(d.name);
      if (stored && !declared) {
        std::unique_ptr<TField> field = MakeFieldComponent(d);
        field->SetName(component + d.name);
        t.AddField(std::move(field));
      } else if (!stored && declared) {
        t.RemoveField(declared);
      }
    }
  };
  table.AfterOpen = [](TDataSet& dataSet) {
    const std::string missing = static_cast<dbf::TDbfTable&>(dataSet).MissingMemoFile();
    if (!missing.empty() && MissingMemoNotice()) MissingMemoNotice()(missing);
  };
}

dbf::TDbfTable& MakeTable(std::string_view ownerClass, std::string_view name, TComponentOwner& owner) {
  const ComponentDecl& decl = ComponentOf(ownerClass, name);
  auto table = std::make_unique<dbf::TDbfTable>();
  ConfigureTable(*table, decl, &owner);
  return owner.Adopt(std::move(table), &decl);
}

// ------------------------------------------------------------------ creating tables

std::unique_ptr<dbf::TDbfFieldDefs> StoredFieldDefs(const TableLayout& layout) {
  auto defs = std::make_unique<dbf::TDbfFieldDefs>();
  defs->SetDbfVersion(VersionOfLevel(layout.level));
  for (const FieldLayout& f : layout.fields) {
    dbf::TDbfFieldDef* def = defs->NewFieldDef();
    def->FieldName = f.name;
    def->ApplyNativeFieldType(f.type);
    def->ApplySize(f.length);
    def->ApplyPrecision(f.decimals);
  }
  return defs;
}

void CreateTableFile(const TableLayout& layout, const std::string& directory) {
  dbf::TDbfTable table;
  table.SetFilePath(directory);
  table.SetTableName(layout.fileName);
  table.SetTableLevel(layout.level);
  if (std::filesystem::exists(TableFileName(table)))
    throw std::logic_error("table exists already: " + TableFileName(table));
  for (const TagLayout& tag : layout.tags) FillIndexDef(tag, *table.IndexDefs().Add());
  auto defs = StoredFieldDefs(layout);
  table.CreateNewTableFrom(defs.get());
}

}  // namespace app
