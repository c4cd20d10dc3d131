// TDbfTable: index selection, key search, Locate and Lookup, filters, key ranges
// and the master-detail range.
#include <algorithm>
#include <cstring>
#include <dirent.h>

#include "engine/dataset/table_dataset.h"
#include "engine/file/case_mapping.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/table/table_index_files.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"

namespace dbf {

using namespace platform;

namespace {

bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Case-blind text: the engine's fixed mapping of the program's UTF-8 text (the
// user's locale must not change what a search finds).
std::string FoldCase(std::string text) {
  static const TCaseMapping mapping;
  mapping.ToLower(text.data(), text.size());
  return text;
}

bool SameText(const std::string& a, const std::string& b, bool caseBlind) {
  return caseBlind ? FoldCase(a) == FoldCase(b) : a == b;
}

bool StartsWith(const std::string& text, const std::string& prefix, bool caseBlind) {
  if (!caseBlind) return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
  std::string t = FoldCase(text), p = FoldCase(prefix);
  return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
}

// An index search stops on the first key not below the value. The collation orders
// by base letters first and lets case and accents only break ties, so with a
// case-blind or a partial search a record that matches may lie past one that does
// not ("Kovács" before "kovász" for "kov"): a search that found nothing there is
// made again by a scan. An exact search needs no scan: equal bytes, equal keys.
bool NeedsScanAfterSeek(TLocateOptions options) {
  return (options & (loCaseInsensitive | loPartialKey)) != 0;
}

// Restores the cursor, the selected index file and the tag on every way out.
struct TCursorSwitch {
  std::unique_ptr<TVirtualCursor>& slot;
  std::unique_ptr<TVirtualCursor> saved;
  TTableIndex*& selected;
  TTableIndex* savedSelected;
  bool active = false;
  ~TCursorSwitch() {
    if (!active) return;
    slot = std::move(saved);
    selected = savedSelected;
    if (auto* indexCursor = dynamic_cast<TDatasetIndexCursor*>(slot.get())) {
      try {
        indexCursor->ActivateTag();
      } catch (...) {
        // The next movement reports a damaged index; a destructor cannot.
      }
    }
  }
};

}  // namespace

// ------------------------------------------------------------------ index selection

std::string TDbfTable::ResolveIndexName(const std::string& name) const {
  // A name with an extension names an index file and is resolved against the table's directory; a
  // bare name is a tag name and is kept as given.
  return HasExtension(name) ? ResolveFileName(filePathFull_, name) : name;
}

// Looks in three places in turn: a tag by its ASCII-uppercased name, then the table's index name
// list compared ASCII case-blind, then the open index files by exact file name. Returns null while
// closed or for an empty name.
TTableIndex* TDbfTable::FindIndexFile(const std::string& resolvedName) const {
  if (!tableFile_ || resolvedName.empty()) return nullptr;
  if (TTableIndex* index = tableFile_->IndexOfTag(UpperAscii(resolvedName))) return index;
  for (const auto& [name, index] : tableFile_->IndexNameList())
    if (SameAsciiText(name, resolvedName)) return index;
  for (const auto& index : tableFile_->OpenIndexFiles())
    if (index->IndexFileName() == resolvedName) return index.get();
  return nullptr;
}

// When nothing is found, RequireIndexOrderFound decides whether the name is an error; if it
// returns, the null result leaves the dataset in physical order. For a file name the cursor takes
// the file's first tag, or an empty tag when the file has none.
std::unique_ptr<TDatasetIndexCursor> TDbfTable::MakeIndexCursor(const std::string& resolvedName) {
  TTableIndex* index = FindIndexFile(resolvedName);
  if (!index) {
    RequireIndexOrderFound(*tableFile_, resolvedName);
    return nullptr;
  }
  std::string tag = resolvedName;
  if (HasExtension(tag)) {
    std::vector<std::string> tags = index->TagNames();
    tag = tags.empty() ? std::string() : tags.front();
  }
  return dbf::MakeIndexCursor(*tableFile_, *index, UpperAscii(tag));
}

TDatasetIndexCursor* TDbfTable::IndexCursor() const {
  // Null in physical order, where the cursor is a plain TDbfCursor.
  return dynamic_cast<TDatasetIndexCursor*>(recordCursor_.get());
}

// The text is stored even while closed, so the order can be selected again when the table opens.
void TDbfTable::ApplyIndexName(const std::string& name) {
  indexNameText_ = name;
  if (!tableFile_) return;
  std::string resolved = ResolveIndexName(TrimBlanks(name));
  int32_t stay = 1;
  // In browse mode the cursor is first brought to the shown record, so `stay` is the physical
  // number of the record on screen; the new order starts at that same record (1 when there is no
  // cursor).
  if (recordCursor_) {
    if (State() == dsBrowse) UpdateCursorPos();
    stay = recordCursor_->PhysicalPosition();
  }
  std::unique_ptr<TDatasetIndexCursor> cursor = resolved.empty() ? nullptr : MakeIndexCursor(resolved);
  // Any key range and the empty-master flag belonged to the old order's keys.
  rangeActive_ = false;
  masterEmpty_ = false;
  if (cursor) {
    selectedIndexFile_ = FindIndexFile(resolved);
    recordCursor_ = std::move(cursor);
  } else {
    selectedIndexFile_ = nullptr;
    recordCursor_ = std::make_unique<TDbfCursor>(tableFile_.get());
    indexNameText_.clear();
  }
  // A master range needs an index order and an open dataset.
  if (selectedIndexFile_ && State() != dsInactive) {
    ApplyMasterRange();
  }
  recordCursor_->ApplyPhysicalPosition(stay);
  // Only a browsing dataset redraws; in edit or insert the buffers are left alone.
  if (State() == dsBrowse) {
    CursorPosChanged();
    Resync(0);
  }
}

std::string TDbfTable::IndexFieldNames() const {
  TDbfIndexDef* def = indexDefs_->FindByIndexFile(indexNameText_);
  return def ? def->SortField() : std::string();
}

void TDbfTable::SetIndexFieldNames(const std::string& value) {
  // A field list that no index definition sorts by selects physical order.
  TDbfIndexDef* def = indexDefs_->FindBySortField(value);
  ApplyIndexName(def ? def->IndexFile() : std::string());
}

// ------------------------------------------------------------------ index maintenance

void TDbfTable::CreateIndex(const std::string& name, const std::string& expression, TIndexOptions options) {
  CheckActive();
  RequireModifiable();
  // The `true` argument asks for the index to be created; field defs are built again afterwards
  // because the set of indexes changed.
  OpenOrCreateIndex(*tableFile_, ResolveIndexName(name), expression, true, options);
  BuildFieldDefs();
}

void TDbfTable::DropIndex(const std::string& name) {
  CheckActive();
  RequireModifiable();
  std::string resolved = ResolveIndexName(name);
  // The selected order is left before its index goes away. The extra test of selectedIndexFile_
  // keeps an unknown name (null) from matching physical order (also null).
  if (FindIndexFile(resolved) == selectedIndexFile_ && selectedIndexFile_) ApplyIndexName("");
  DropIndexByName(*tableFile_, resolved);
  // Walks backwards so that Delete does not shift the entries still to be visited; only temporary
  // definitions of that file are removed, compared with the name as given.
  for (int32_t i = indexDefs_->Count(); i-- > 0;)
    if (indexDefs_->Temporary(i) && SameAsciiText(indexDefs_->Items(i)->IndexFile(), name))
      indexDefs_->Delete(i);
  BuildFieldDefs();
}

void TDbfTable::OpenIndexFileByName(const std::string& fileName) {
  CheckActive();
  // An empty expression and `false`: an existing file is opened, nothing is created.
  OpenOrCreateIndex(*tableFile_, ResolveFileName(filePathFull_, fileName), std::string(), false, 0);
}

void TDbfTable::CloseIndexFileByName(const std::string& fileName) {
  CheckActive();
  std::string resolved = ResolveFileName(filePathFull_, fileName);
  if (selectedIndexFile_ && FindIndexFile(resolved) == selectedIndexFile_) ApplyIndexName("");
  CloseIndexByName(*tableFile_, resolved);
}

void TDbfTable::RenumberIndex(const std::string& name) {
  // Unlike CreateIndex, a closed table makes this do nothing instead of raising.
  if (!tableFile_) return;
  RequireModifiable();
  RenumberIndexFile(*tableFile_, ResolveIndexName(name));
}

void TDbfTable::DensifyIndex(const std::string& name) {
  if (!tableFile_) return;
  RequireModifiable();
  DensifyIndexFile(*tableFile_, ResolveIndexName(name));
}

void TDbfTable::RebuildIndexes() {
  RequireBrowseMode();
  RequireModifiable();
  // Every open index file is rebuilt from the records; Refresh then shows the rebuilt order.
  for (const auto& index : tableFile_->OpenIndexFiles()) index->RebuildFromTable();
  Refresh();
}

void TDbfTable::ListIndexNames(std::vector<std::string>& list) {
  CheckActive();
  list.clear();
  for (const auto& [name, index] : tableFile_->IndexNameList()) list.push_back(name);
}

void TDbfTable::ListNdxFiles(std::vector<std::string>& list) {
  CheckActive();
  list.clear();
  // The table file's directory with its trailing slash, or "." when the name holds no '/'; a
  // backslash is not taken as a separator here.
  std::string file = tableFile_->PagedFileName();
  size_t slash = file.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // "*.NDX" as the program's original file system matched it: without letter case.
    if (name.size() > 4 && SameAsciiText(name.substr(name.size() - 4), ".NDX")) list.push_back(name);
  }
  closedir(dir);
  // Sorted, since readdir returns entries in no set order.
  std::sort(list.begin(), list.end());
}

// ------------------------------------------------------------------ key search

bool TDbfTable::SeekKeyValue(const Variant& key, TSearchKeyType type, bool keyIsAnsi) {
  TDatasetIndexCursor* cursor = IndexCursor();
  // Without an index order, or for a null key, the cursor does not move and the result is false.
  if (!cursor || key.IsNull()) return false;
  Variant value = key;
  // A text flagged as ANSI is converted toward OEM first (toOem true), so it matches the stored
  // key bytes.
  if (keyIsAnsi && key.GetKind() == Value::Kind::String) value = Variant(TranslateString(key.AsString(), true));
  std::string bytes = cursor->ValueToKey(value);
  // Empty bytes mean the value could not become a key for this tag.
  if (bytes.empty()) return false;
  return SeekKeyBytes(bytes, type);
}

bool TDbfTable::SeekKeyText(const std::string& key, TSearchKeyType type, bool keyIsAnsi) {
  TDatasetIndexCursor* cursor = IndexCursor();
  if (!cursor) return false;
  // The cursor pads the text to the key length and cuts a longer one.
  std::string text = keyIsAnsi ? TranslateString(key, true) : key;
  std::string bytes = cursor->ValueToKey(Variant(text));
  if (bytes.empty()) return false;
  return SeekKeyBytes(bytes, type);
}

bool TDbfTable::SeekKeyBytes(const std::string& key, TSearchKeyType type) {
  TDatasetIndexCursor* cursor = IndexCursor();
  if (!cursor) return false;
  // Any pending edit must be finished before the cursor moves.
  RequireBrowseMode();
  // A detail without a master record shows nothing, so no key can be found.
  if (masterEmpty_ || !cursor->SearchKey(key, type)) return false;
  // The dataset is redrawn at the found record, then the cursor is brought back to the record
  // actually shown, which Resync may have placed elsewhere (on a filtered or hidden record).
  CursorPosChanged();
  Resync(0);
  UpdateCursorPos();
  cursor = IndexCursor();
  // The result is judged on the shown record's key, not on SearchKey's answer: stEqual needs equal
  // keys, stGreaterEqual the searched key at or below it, and stGreater strictly below (searching
  // "B" with stGreater while "C" is shown gives true). An empty key (no record) is always false.
  std::string current = cursor->CurrentKey();
  switch (type) {
    case stEqual: return !current.empty() && cursor->CompareKeys(key, current) == 0;
    case stGreaterEqual: return !current.empty() && cursor->CompareKeys(key, current) <= 0;
    case stGreater: return !current.empty() && cursor->CompareKeys(key, current) < 0;
  }
  return false;
}

std::string TDbfTable::MakeSearchKey(const Variant& value) {
  TDatasetIndexCursor* cursor = IndexCursor();
  return cursor ? cursor->ValueToKey(value) : std::string();
}

std::string TDbfTable::CurrentRecordKey() {
  TDatasetIndexCursor* cursor = IndexCursor();
  uint8_t* record = CurrentRecordBuffer();
  if (!cursor || !record) return std::string();
  return cursor->RecordToKey(record);
}

int32_t TDbfTable::CurrentKeyLength() {
  TDatasetIndexCursor* cursor = IndexCursor();
  return cursor ? cursor->KeyLength() : 0;
}

// ------------------------------------------------------------------ Locate and Lookup

bool TDbfTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  if (!recordCursor_) return false;
  DoBeforeScroll();
  // The sequence position is kept so that a failed or raising search leaves the dataset where it
  // was.
  int32_t saved = recordCursor_->SequencePosition();
  // Set only when another tag's cursor finds the record; it is then the physical record to go to
  // in the current order.
  locatedRecord_ = -1;
  bool found = false;
  try {
    found = FindMatchingRecord(keyFields, keyValues, options);
  } catch (...) {
    recordCursor_->ApplySequencePosition(saved);
    CursorPosChanged();
    throw;
  }
  CursorPosChanged();
  if (found) {
    // A record found through another tag is reached by its physical number; one found in the
    // current order is already under the cursor.
    if (locatedRecord_ != -1) recordCursor_->ApplyPhysicalPosition(locatedRecord_);
    Resync(0);
    DoAfterScroll();
  } else {
    // The dataset keeps showing the record it showed.
    recordCursor_->ApplySequencePosition(saved);
  }
  return found;
}

Variant TDbfTable::Lookup(const std::string& keyFields, const Variant& keyValues,
                          const std::string& resultFields) {
  Variant result;
  if (!recordCursor_ || keyValues.IsNull()) return result;
  CheckBrowseMode();
  // TCursorRestore puts the cursor back when Lookup returns, so the dataset does not move.
  TCursorRestore restore(*this);
  locatedRecord_ = -1;
  // Options 0: an exact, case-sensitive search.
  if (!FindMatchingRecord(keyFields, keyValues, 0)) return result;
  // filterBuffer_ was set to the temporary buffer by the search and holds the found record; its
  // calculated fields are filled before they are read.
  GetCalcFields(filterBuffer_);
  // The pointer is kept across the change to dsFilter, so the fields read below come from the
  // found record.
  TRecordBuffer savedFilter = filterBuffer_;
  TempStateScope scope(*this, dsFilter);
  filterBuffer_ = savedFilter;
  std::vector<TField*> keys = GetFieldList(keyFields);
  for (size_t i = 0; i < keys.size(); ++i) {
    // One key field with a single value takes that value whole; otherwise each field takes its
    // element of the array.
    const Variant& wanted = keys.size() == 1 && !keyValues.IsArray() ? keyValues : keyValues[i];
    // Each key is checked again on the found record: equal values pass, and so does a text that
    // FieldMatchesValue reads in the field's type ("7" for 7); any mismatch gives the empty
    // result.
    if (!(keys[i]->Value() == wanted) && !FieldMatchesValue(keys[i], wanted, false, 0)) return result;
  }
  std::vector<TField*> results = GetFieldList(resultFields);
  // One result field gives its value; several give an array of their values in list order.
  if (results.size() == 1) {
    result = results[0]->Value();
  } else {
    std::vector<Variant> values;
    for (TField* field : results) values.push_back(field->Value());
    result = Variant(std::move(values));
  }
  return result;
}

bool TDbfTable::FindMatchingRecord(const std::string& keyFields, const Variant& keyValues,
                                   TLocateOptions options) {
  // A detail without a master record shows nothing, so nothing can be found.
  if (masterEmpty_) return false;
  // A single key means no ';' in the field list and a plain value or a one-element array.
  bool singleKey = keyFields.find(';') == std::string::npos &&
                   (!keyValues.IsArray() || keyValues.Count() == 1);
  TDatasetIndexCursor* cursor = IndexCursor();
  // The current tag is used directly when its key expression is that field name, compared ASCII
  // case-blind with blanks trimmed.
  if (singleKey && cursor && SameAsciiText(TrimBlanks(cursor->KeyExpression()), TrimBlanks(keyFields))) {
    bool found = SeekForMatch(*cursor, keyFields, keyValues, options);
    // Without a field object only the index can search (a scan raises field-not-found).
    if (found || !NeedsScanAfterSeek(options) || !FindField(TrimBlanks(keyFields))) return found;
    return ScanForMatch(keyFields, keyValues, options);
  }
  // Another tag knows nothing of this order's key range (a detail's master range): it
  // could find a record the dataset does not show. Within a range the scan searches.
  bool otherTagAllowed = singleKey && !(cursor && rangeActive_);
  TDbfIndexDef* def = otherTagAllowed ? indexDefs_->FindBySortField(keyFields) : nullptr;
  std::string resolved = def ? ResolveIndexName(def->IndexFile()) : std::string();
  std::unique_ptr<TDatasetIndexCursor> other = def ? MakeIndexCursor(resolved) : nullptr;
  if (!other) return ScanForMatch(keyFields, keyValues, options);
  bool found;
  {
    // The guard takes the current cursor out of its slot and keeps the selected index file;
    // `active` is set only after that, so the destructor restores only a fully built guard.
    TCursorSwitch guard{recordCursor_, std::move(recordCursor_), selectedIndexFile_, selectedIndexFile_};
    guard.active = true;
    TDatasetIndexCursor* search = other.get();
    // The other cursor takes the dataset's slot, since ReadCursorRecord in SeekForMatch reads
    // through recordCursor_.
    recordCursor_ = std::move(other);
    selectedIndexFile_ = FindIndexFile(resolved);
    found = SeekForMatch(*search, keyFields, keyValues, options);
    // The physical record is read while the search cursor is still in place; the guard's
    // destructor then restores the original order and Locate moves there.
    if (found) locatedRecord_ = search->PhysicalPosition();
  }
  // A case-blind or partial search that found nothing is repeated by a scan in the dataset's own
  // order.
  if (!found && NeedsScanAfterSeek(options) && FindField(TrimBlanks(keyFields)))
    return ScanForMatch(keyFields, keyValues, options);
  return found;
}

bool TDbfTable::SeekForMatch(TDatasetIndexCursor& cursor, const std::string& keyFields,
                             const Variant& keyValues, TLocateOptions options) {
  // Only the first element of an array is searched for.
  const Variant& value = keyValues.IsArray() ? keyValues[0] : keyValues;
  if (value.IsNull()) return false;
  // Without a field object of that name the key bytes themselves are compared.
  TField* field = FindField(TrimBlanks(keyFields));
  Variant keyValue = value;
  // Text values are always converted toward OEM before they become a key.
  if (value.GetKind() == Value::Kind::String) keyValue = Variant(TranslateString(value.AsString(), true));
  std::string key = cursor.ValueToKey(keyValue);
  if (key.empty()) return false;
  // A partial key seeks the first key not below the value; an exact search needs an equal key.
  if (!cursor.SearchKey(key, (options & loPartialKey) ? stGreaterEqual : stEqual)) return false;
  // Records are read into the temporary buffer while the dataset is in dsFilter, so fields and the
  // filter look at that buffer.
  filterBuffer_ = TempBuffer();
  TempStateScope scope(*this, dsFilter);
  for (;;) {
    bool acceptable = false;
    if (ReadCursorRecord(filterBuffer_, acceptable) != grOK) return false;
    // A record the filter hides could not be shown: it counts as hidden too.
    if (acceptable && Filtered()) {
      if (CalcFieldsSize() > 0) GetCalcFields(filterBuffer_);
      acceptable = RecordPassesFilter(true);
    }
    if (acceptable) {
      // The index finds where the value would stand; the record itself must match it
      // (a prefix with partial key, the whole value otherwise).
      if (field) return FieldMatchesValue(field, value, true, options);
      // Without a field object the key bytes are compared instead. A partial text compares the
      // value's first bytes, cut at a UTF-8 character boundary to at most the key length (a
      // 12-byte value with a 10-byte key keeps at most 10 bytes), with the start of the current
      // key.
      std::string current = cursor.CurrentKey();
      if (!(options & loPartialKey) || keyValue.GetKind() != Value::Kind::String)
        return !current.empty() && cursor.CompareKeys(key, current) == 0;
      std::string prefix = keyValue.AsString();
      prefix.resize(Utf8CutLength(prefix, key.size()));
      return current.compare(0, prefix.size(), prefix) == 0;
    }
    // Records that are hidden or rejected by the filter are passed over by stepping the index
    // forward.
    if (!cursor.StepForward()) return false;
  }
}

bool TDbfTable::ScanForMatch(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  std::vector<TField*> fields = GetFieldList(keyFields);
  // The buffer and state are set before the early returns, so the scope undoes them on every way
  // out.
  filterBuffer_ = TempBuffer();
  TempStateScope scope(*this, dsFilter);
  // A plain value needs exactly one field, and an array needs one element per field; anything else
  // finds nothing.
  if (fields.empty()) return false;
  if (!keyValues.IsArray()) {
    if (fields.size() != 1) return false;
  } else if (keyValues.Count() != fields.size()) {
    return false;
  }
  // The record under the cursor: 1 it matches, 0 it does not, -1 it cannot be read.
  auto recordMatches = [&]() -> int {
    bool acceptable = false;
    if (ReadCursorRecord(filterBuffer_, acceptable) != grOK) return -1;
    if (!acceptable) return 0;
    // The header numbers are filled so that calculated fields and the filter see which record this
    // is.
    HeaderRecNo(filterBuffer_) = recordCursor_->PhysicalPosition();
    HeaderSeqNo(filterBuffer_) = recordCursor_->SequencePosition();
    if (CalcFieldsSize() > 0) GetCalcFields(filterBuffer_);
    if (Filtered() && !RecordPassesFilter(true)) return 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      const Variant& wanted = keyValues.IsArray() ? keyValues[i] : keyValues;
      // Only the last field may match partially.
      if (!FieldMatchesValue(fields[i], wanted, i + 1 == fields.size(), options)) return 0;
    }
    return 1;
  };
  // In the order of a tag over the field's text (or its UPPER), every record that can
  // match has a key that begins with the value ignoring case: the index walks only to
  // those keys, and only their records are read.
  if (std::string prefix; TextKeyOfField(fields, keyValues, prefix)) {
    TDatasetIndexCursor* cursor = IndexCursor();
    using TPrefixFind = TDatasetIndexCursor::TPrefixFind;
    // `true` starts the prefix walk and `false` continues it; Unsupported falls back to the full
    // scan below.
    TPrefixFind step = cursor->FindCaseBlindPrefix(prefix, true);
    if (step != TPrefixFind::Unsupported) {
      for (; step == TPrefixFind::Found; step = cursor->FindCaseBlindPrefix(prefix, false)) {
        const int match = recordMatches();
        // An unreadable record ends the search as not found; a match ends it as found; otherwise
        // the walk goes on.
        if (match != 0) return match > 0;
      }
      return false;
    }
  }
  // The full scan reads every record in the current order from the start.
  recordCursor_->GoToStart();
  while (recordCursor_->StepForward()) {
    const int match = recordMatches();
    if (match != 0) return match > 0;
  }
  return false;
}

bool TDbfTable::TextKeyOfField(const std::vector<TField*>& fields, const Variant& keyValues,
                               std::string& prefix) {
  TDatasetIndexCursor* cursor = IndexCursor();
  // Applies only to one field, a character key ('C'), and a string or fixed-char field.
  if (!cursor || fields.size() != 1 || cursor->KeyType() != 'C') return false;
  TField* field = fields[0];
  if (field->DataType() != ftString && field->DataType() != ftFixedChar) return false;
  const Variant& value = keyValues.IsArray() ? keyValues[0] : keyValues;
  if (value.GetKind() != Value::Kind::String) return false;
  prefix = value.AsString();
  // The key holds the field's bytes as stored: the value must read the same in the table.
  if (prefix.empty() || TranslateString(prefix, true) != prefix) return false;
  const std::string expression = UpperAscii(TrimBlanks(cursor->KeyExpression()));
  const std::string name = UpperAscii(field->FieldName());
  // The expression must be exactly the field name or UPPER of it, ASCII case-blind: field "name"
  // with key "upper(name)" gives "UPPER(NAME)" and matches.
  return expression == name || expression == "UPPER(" + name + ")";
}

bool TDbfTable::FieldMatchesValue(TField* field, const Variant& value, bool last, TLocateOptions options) {
  // Text types, memo included, are compared as text, with case folded when loCaseInsensitive is
  // set.
  if (field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftWideString ||
      field->DataType() == ftMemo) {
    std::string have = field->AsString();
    std::string want = value.AsString();
    bool caseBlind = (options & loCaseInsensitive) != 0;
    if (SameText(have, want, caseBlind)) return true;
    // Partial matching applies only to the last key field; there an empty value matches any text.
    if (last && (options & loPartialKey)) return want.empty() || StartsWith(have, want, caseBlind);
    return false;
  }
  // A null value matches only a null field, and a null field matches no other value.
  if (value.IsNull()) return field->IsNull();
  if (field->IsNull()) return false;
  if (value.GetKind() != Value::Kind::String) return field->Value() == value;
  // A text is taken in the field's type ("7" finds 7), as a key search takes it.
  Variant wanted;
  const std::string text = value.AsString();
  switch (field->DataType()) {
    case ftBoolean:
      try {
        // A text that cannot be read as a boolean matches no record.
        wanted = Variant(value.AsBoolean());
      } catch (const platform::Exception&) {
        return false;
      }
      break;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TDateTime date = 0;
      if (!TryStrToDateTime(TrimBlanks(text), date)) return false;
      wanted = Variant::FromDateTime(date);
      break;
    }
    default: {
      int64_t whole = 0;
      double number = 0;
      // An integer is tried first, then a number with a dot as decimal mark, then one in the
      // locale's format: "7" gives 7, "7.5" gives 7.5, "abc" matches nothing.
      if (TryStrToInt64(TrimBlanks(text), whole)) wanted = Variant(whole);
      else if (TryDotTextToFloat(TrimBlanks(text), number) || TryStrToFloat(TrimBlanks(text), number))
        wanted = Variant(number);
      else
        return false;  // no number: no record holds it
      break;
    }
  }
  return field->Value() == wanted;
}

// ------------------------------------------------------------------ filters

void TDbfTable::CompileFilter(const std::string& text) {
  // An empty text drops the parser, and RecordPassesFilter then keeps its `accept` argument.
  if (text.empty()) {
    filterParser_.reset();
    return;
  }
  // While closed, nothing is compiled here.
  if (!tableFile_) return;
  // Compiled apart and swapped in only on success: a bad text keeps the old filter.
  auto parser = std::make_unique<TDbfFilterParser>(tableFile_.get());
  // The parser takes the filter options in force when it is built; text fields are compared
  // trimmed.
  parser->ApplyStringFieldMode(smAnsiTrim);
  parser->ApplyPartialMatch(!(FilterOptions() & foNoPartialCompare));
  parser->ApplyCaseInsensitive((FilterOptions() & foCaseInsensitive) != 0);
  parser->ParseAndBind(text);
  filterParser_ = std::move(parser);
}

void TDbfTable::SetFilterText(const std::string& text) {
  if (text == Filter()) return;
  // Compiling comes first: if ParseAndBind raises, the base class never receives the new text.
  CompileFilter(text);
  TDataSet::SetFilterText(text);
  // A refresh is needed only when filtering is on.
  if (Active() && Filtered()) Refresh();
}

void TDbfTable::SetFiltered(bool value) {
  if (value == Filtered()) return;
  TDataSet::SetFiltered(value);
  if (recordCursor_ && Active()) Refresh();
}

void TDbfTable::SetFilterOptions(TFilterOptions value) { TDataSet::SetFilterOptions(value); }

bool TDbfTable::RecordPassesFilter(bool accept) {
  // The expression reads the raw record, which starts after the 12-byte header; OnFilterRecord may
  // then overrule the result for records that passed.
  if (!Filter().empty() && filterParser_ && filterBuffer_)
    accept = filterParser_->RecordPasses(filterBuffer_ + kHeaderSize);
  if (accept && OnFilterRecord) OnFilterRecord(*this, accept);
  return accept;
}

bool TDbfTable::FindRecord(bool restart, bool goForward) {
  RequireBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  int32_t saved = recordCursor_->SequencePosition();
  bool found;
  {
    struct Flag {
      bool& flag;
      ~Flag() { flag = false; }
    } flag{findUsesFilter_};
    findUsesFilter_ = true;
    if (goForward) {
      // Restart goes to the start or end first, so the next or prior fetch finds the first or last
      // visible record.
      if (restart) recordCursor_->GoToStart();
      found = GetRecord(TempBuffer(), gmNext, false) == grOK;
    } else {
      if (restart) recordCursor_->GoToEnd();
      found = GetRecord(TempBuffer(), gmPrior, false) == grOK;
    }
  }
  if (!found) {
    // When no record is found, the cursor returns to the saved sequence position.
    recordCursor_->ApplySequencePosition(saved);
    CursorPosChanged();
    return false;
  }
  CursorPosChanged();
  Resync(0);
  DoAfterScroll();
  return true;
}

// ------------------------------------------------------------------ key ranges

void TDbfTable::SetKeyRange(const Variant& low, const Variant& high, bool keyIsAnsi) {
  TDatasetIndexCursor* cursor = IndexCursor();
  // Null bounds, or physical order, leave the range unchanged.
  if (!cursor || low.IsNull() || high.IsNull()) return;
  auto toKey = [&](const Variant& v) {
    if (keyIsAnsi && v.GetKind() == Value::Kind::String) return cursor->ValueToKey(Variant(TranslateString(v.AsString(), true)));
    return cursor->ValueToKey(v);
  };
  ApplyRangeKeys(toKey(low), toKey(high));
}

void TDbfTable::SetKeyRangeText(const std::string& low, const std::string& high, bool keyIsAnsi) {
  TDatasetIndexCursor* cursor = IndexCursor();
  if (!cursor) return;
  std::string l = keyIsAnsi ? TranslateString(low, true) : low;
  std::string h = keyIsAnsi ? TranslateString(high, true) : high;
  ApplyRangeKeys(cursor->ValueToKey(Variant(l)), cursor->ValueToKey(Variant(h)));
}

void TDbfTable::ApplyRangeKeys(const std::string& low, const std::string& high) {
  TDatasetIndexCursor* cursor = IndexCursor();
  if (!cursor) return;
  // The keys are kept so that ReapplyRange can give them to a new cursor.
  rangeActive_ = true;
  rangeLow_ = low;
  rangeHigh_ = high;
  cursor->SetRange(low, high);
  // An open dataset moves to the first record inside the range.
  if (Active()) First();
}

void TDbfTable::ClearKeyRange() {
  // A detail that showed nothing because its master was empty is moved to its first record again;
  // otherwise a refresh shows the records beyond the old range.
  bool wasEmpty = masterEmpty_;
  masterEmpty_ = false;
  TDatasetIndexCursor* cursor = IndexCursor();
  if (!cursor) {
    if (wasEmpty && Active()) First();
    return;
  }
  rangeActive_ = false;
  cursor->CancelRange();
  if (Active()) {
    if (wasEmpty) First();
    else Refresh();
  }
}

void TDbfTable::ReapplyRange() {
  if (TDatasetIndexCursor* cursor = IndexCursor(); cursor && rangeActive_) cursor->SetRange(rangeLow_, rangeHigh_);
}

// ------------------------------------------------------------------ master-detail

TDataSource* TDbfTable::MasterSource() const { return masterLink_->DataSource(); }

void TDbfTable::SetMasterSource(TDataSource* value) { masterLink_->SetDataSource(value); }

const std::string& TDbfTable::MasterFields() const { return masterLink_->MasterFieldNames(); }

void TDbfTable::SetMasterFields(const std::string& value) { masterLink_->SetMasterFieldNames(value); }

void TDbfTable::MasterRecordChanged() {
  // A pending edit of the detail is ended before its range changes.
  if (State() == dsEdit || State() == dsInsert) CheckBrowseMode();
  ApplyMasterRange();
}

void TDbfTable::MasterLinkDisabled() { ClearKeyRange(); }

void TDbfTable::ApplyMasterRange() {
  // The range follows the master only for an active link with a valid key and an index order.
  if (masterLink_->Active() && masterLink_->MasterKeyValid() && IndexCursor()) RangeFromMaster();
}

void TDbfTable::RangeFromMaster() {
  TDatasetIndexCursor* cursor = IndexCursor();
  TDbfTable* master = masterLink_->MasterTable();
  // No master record (an empty master, or one being appended): no detail record.
  if (!master || master->State() == dsInsert || master->IsEmpty() || !master->CurrentRecordBuffer()) {
    masterEmpty_ = true;
    if (Active()) First();
    return;
  }
  masterEmpty_ = false;
  Variant key = masterLink_->MasterKeyValue();
  // When the code pages differ, the master's text is converted out of its own table's code page
  // and then into this table's.
  if (key.GetKind() == Value::Kind::String && master->TableCodePage() != TableCodePage())
    key = Variant(TranslateString(master->TranslateString(key.AsString(), false), true));
  std::string bytes = cursor->ValueToKey(key);
  // A master value that cannot become a key for this tag also leaves the detail empty.
  if (bytes.empty()) {
    masterEmpty_ = true;
    if (Active()) First();
    return;
  }
  // Equal low and high keys: only records with the master's key show.
  ApplyRangeKeys(bytes, bytes);
}

}  // namespace dbf
