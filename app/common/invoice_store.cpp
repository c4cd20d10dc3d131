// The journalled store of one invoice and the settling of a journal a store left (see
// invoice_store.h for the journal's format).
#include "app/common/invoice_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "app/common/journal_file.h"
#include "app/common/table_mark.h"
#include "app/data/table_factory.h"
#include "app/data/table_restore.h"
#include "engine/file/engine_common.h"
#include "platform/text/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace app {
namespace {

using namespace journal;
using platform::Exception;

// This is the journal's first line, with the version. ParsedJournal refuses a journal that begins
// otherwise.
constexpr const char* kFormat = "KVSZAMLA";
constexpr const char* kVersion = "1";
// A genuine journal holds a few hundred lines at most, its note included.
constexpr size_t kJournalLimit = 16u << 20;

std::string Decimal(int64_t value) { return std::to_string(value); }

// ---- fields of a record image

enum class TKept { Stored, Memo, Skipped };

// What of a field a record image keeps: the autoincrement is the table's to give, the lock
// information is the engine's, and a memo is kept as its text (its block is the memo file's).
TKept KeptAs(const dbf::TDbfFieldDef& def) {
  // An autoincrement is filled by the table on append, so an image never carries one.
  if (def.NativeFieldType() == '+') return TKept::Skipped;
  // A memo is tested ahead of the blob test below, so that it is kept as text while other blob
  // fields are skipped.
  if (def.FieldType() == platform::ftMemo) return TKept::Memo;
  if (def.IsBlobType()) return TKept::Skipped;
  if (platform::SameAsciiText(def.FieldName, "_DBASELOCK")) return TKept::Skipped;
  return TKept::Stored;
}

// The search is by exact, case-sensitive name and returns null when the field is absent. Matches
// and ApplyImage use the result unchecked, so their images must already have passed CheckImage.
const dbf::TDbfFieldDef* StoredDef(dbf::TDbfTable& table, const std::string& name) {
  const dbf::TDbfFieldDefs& defs = *table.TableFieldDefs();
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.FieldDefAt(i)->FieldName == name) return defs.FieldDefAt(i);
  return nullptr;
}

// This returns the current record's raw buffer. It throws, naming the table, when there is no
// current record.
uint8_t* RecordOf(dbf::TDbfTable& table) {
  uint8_t* record = table.CurrentRecordBuffer();
  if (!record) throw Exception("A(z) " + table.TableName() + " táblában nincs aktuális rekord.");
  return record;
}

// Whether the current record holds the image (memo texts included).
bool Matches(dbf::TDbfTable& table, const TRecordImage& image) {
  // Stored fields are compared byte for byte at their offsets, then memos by their text. The first
  // difference gives false.
  const uint8_t* record = RecordOf(table);
  for (const auto& [name, bytes] : image.Fields) {
    const dbf::TDbfFieldDef* def = StoredDef(table, name);
    if (std::memcmp(record + def->FieldOffset, bytes.data(), bytes.size()) != 0) return false;
  }
  for (const auto& [name, text] : image.Memos)
    if (table.FieldByName(name)->AsString() != text) return false;
  return true;
}

// Writes the image into the record being edited or inserted. REQUIRES: checked against the
// table (CheckImage).
void ApplyImage(dbf::TDbfTable& table, const TRecordImage& image) {
  // Field bytes are copied straight into the buffer at each field's offset. Memos go through the
  // dataset field so that the engine stores their text.
  uint8_t* record = RecordOf(table);
  for (const auto& [name, bytes] : image.Fields)
    std::memcpy(record + StoredDef(table, name)->FieldOffset, bytes.data(), bytes.size());
  for (const auto& [name, text] : image.Memos) table.FieldByName(name)->SetAsString(text);
}

// This returns the named field's bytes with trailing blanks trimmed, or an empty string when the
// image lacks the field. CheckImage uses it to read KOD.
std::string ImageText(const TRecordImage& image, const std::string& name) {
  for (const auto& [field, bytes] : image.Fields)
    if (field == name) return platform::TrimTrailingBlanks(bytes);
  return {};
}

}  // namespace

// Named apart: a store's state holds them.
namespace invoice_store_internal {

// What one store does, as its journal says it.
struct TPlan {
  // These are the bare file names of the headers and lines tables. CheckPlan compares them with
  // the kind's tables.
  std::string Headers, Lines;  // table names
  std::string Number;
  int32_t HeaderRecord = 0;  // 0: a new invoice
  // These are record totals before the store, deleted records included. Every record after them
  // belongs to the store.
  int32_t HeadersBefore = 0;
  int32_t LinesBefore = 0;
  // These are the physical numbers of the invoice's live lines before the store, in ascending
  // order. The store deletes them.
  std::vector<int32_t> OldLines;
  TRecordImage OldHeader;  // a change only
  TRecordImage NewHeader;
  // The lines are kept in append order, so line i goes to record LinesBefore + 1 + i.
  std::vector<TRecordImage> NewLines;
};

}  // namespace invoice_store_internal

namespace {

using namespace invoice_store_internal;

// An R line names the image's role. One F line follows per stored field and one M line per memo,
// each value escaped.
void AddImage(std::string& text, const char* role, const TRecordImage& image) {
  text += std::string("R\t") + role + "\n";
  for (const auto& [name, bytes] : image.Fields) text += "F\t" + name + "\t" + Escaped(bytes) + "\n";
  for (const auto& [name, memo] : image.Memos) text += "M\t" + name + "\t" + Escaped(memo) + "\n";
}

// The order is fixed: format, tables, number, H with the header record and header count, L with
// the line count, the O lines, the new header image, the old header image only for a change, and
// then the line images.
std::string JournalText(const TPlan& plan) {
  std::string text = std::string(kFormat) + "\t" + kVersion + "\n";
  text += "T\t" + plan.Headers + "\t" + plan.Lines + "\n";
  text += "N\t" + Escaped(plan.Number) + "\n";
  text += "H\t" + Decimal(plan.HeaderRecord) + "\t" + Decimal(plan.HeadersBefore) + "\n";
  text += "L\t" + Decimal(plan.LinesBefore) + "\n";
  for (int32_t record : plan.OldLines) text += "O\t" + Decimal(record) + "\n";
  AddImage(text, "header", plan.NewHeader);
  if (plan.HeaderRecord > 0) AddImage(text, "old-header", plan.OldHeader);
  for (const TRecordImage& line : plan.NewLines) AddImage(text, "line", line);
  return Sealed(std::move(text));
}

// A name must be 1 to 32 ASCII letters, digits or underscores. Any other name refuses the journal.
bool PlainFieldName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The journal's plan; every line is checked for its shape (the tables are checked apart).
TPlan ParsedJournal(const std::string& text) {
  const std::string_view body = Unsealed(text);

  TPlan plan;
  // This is where F and M lines go, and it stays null until the first R line. F and M lines before
  // any R are therefore refused, and O lines are accepted only before it.
  TRecordImage* image = nullptr;
  // These are the field names seen in the current image, cleared at each R line, so a name
  // repeated within one image is refused.
  std::set<std::string> imageFields;
  // Each flag lets its kind of line appear once. All except oldHeader must be set by the end.
  bool tables = false, number = false, headerCounts = false, lineCount = false, header = false, oldHeader = false;
  int lineNo = 0;
  for (std::string_view line : Split(body.substr(0, body.empty() ? 0 : body.size() - 1), '\n')) {
    ++lineNo;
    const std::string damaged = "A napló " + Decimal(lineNo) + ". sora hibás.";
    const std::vector<std::string_view> f = Split(line, '\t');
    if (lineNo == 1) {
      if (f.size() != 2 || f[0] != kFormat || f[1] != kVersion)
        Refuse("A napló nem ennek a programnak a számlanaplója.");
      continue;
    }
    const std::string_view kind = f[0];
    int32_t a = 0, b = 0;
    // The T names are taken raw, not unescaped, just as JournalText writes them.
    if (kind == "T" && f.size() == 3 && !tables && !f[1].empty() && !f[2].empty()) {
      plan.Headers = f[1];
      plan.Lines = f[2];
      tables = true;
    } else if (kind == "N" && f.size() == 2 && !number && Unescaped(f[1], plan.Number) && !plan.Number.empty()) {
      number = true;
    } else if (kind == "H" && f.size() == 3 && !headerCounts && ParseCount(f[1], a) && ParseCount(f[2], b)) {
      plan.HeaderRecord = a;
      plan.HeadersBefore = b;
      headerCounts = true;
    } else if (kind == "L" && f.size() == 2 && !lineCount && ParseCount(f[1], a)) {
      plan.LinesBefore = a;
      lineCount = true;
    } else if (kind == "O" && f.size() == 2 && !image && ParseCount(f[1], a) && a > 0) {
      plan.OldLines.push_back(a);
    } else if (kind == "R" && f.size() == 2 && f[1] == "header" && !header) {
      image = &plan.NewHeader;
      header = true;
      imageFields.clear();
    } else if (kind == "R" && f.size() == 2 && f[1] == "old-header" && !oldHeader) {
      image = &plan.OldHeader;
      oldHeader = true;
      imageFields.clear();
    } else if (kind == "R" && f.size() == 2 && f[1] == "line") {
      plan.NewLines.emplace_back();
      image = &plan.NewLines.back();
      imageFields.clear();
    } else if ((kind == "F" || kind == "M") && f.size() == 3 && image && PlainFieldName(f[1]) &&
               imageFields.insert(std::string(f[1])).second) {
      std::string value;
      if (!Unescaped(f[2], value)) Refuse(damaged);
      (kind == "F" ? image->Fields : image->Memos).emplace_back(std::string(f[1]), std::move(value));
    } else {
      Refuse(damaged);
    }
  }
  // An old-header image is required exactly when H names an existing record. For example, H 17
  // without an old-header image is refused, and so is H 0 with one.
  if (!tables || !number || !headerCounts || !lineCount || !header || oldHeader != (plan.HeaderRecord > 0))
    Refuse("A napló hiányos: nem mondja meg, mit tárolt.");
  return plan;
}

}  // namespace

namespace {

using namespace invoice_store_internal;

// ---- the kind's tables

std::string HeadersFile(const char* listClass) { return ComponentOf(listClass, "table1").fileName; }
std::string LinesFile(const char* listClass) { return ComponentOf(listClass, "table2").fileName; }

// Each kind has one store journal, named after its headers table without the extension, in that
// table's folder.
std::string JournalName(const char* listClass) {
  const std::string headers = HeadersFile(listClass);
  return headers.substr(0, headers.find_last_of('.')) + kStoreJournalSuffix;
}

}  // namespace

// Named apart: a store's state holds them.
namespace invoice_store_internal {

// The two tables of a kind on handles of their own, in record order, deleted records shown.
struct TTables {
  // Both tables are detached from their master and index and show deleted records. Physical
  // numbers and totals can then be walked directly, and the store's deleted records stay
  // reachable.
  explicit TTables(const char* listClass) {
    headers = &MakeTable(listClass, "table1", owner);
    lines = &MakeTable(listClass, "table2", owner);
    for (dbf::TDbfTable* table : {headers, lines}) {
      table->SetMasterSource(nullptr);
      table->SetIndexName("");
      table->SetShowDeleted(true);
      table->Open();
    }
  }
  // It is declared before headers and lines, so it is built before the constructor body makes
  // tables with it.
  TComponentOwner owner;
  dbf::TDbfTable* headers = nullptr;
  dbf::TDbfTable* lines = nullptr;
};

}  // namespace invoice_store_internal

namespace {

using namespace invoice_store_internal;

// This positions the table by physical number and throws when the engine lands anywhere else, for
// example on a number past the total.
void GoTo(dbf::TDbfTable& table, int32_t record) {
  table.SetPhysicalRecordNumber(record);
  if (table.PhysicalRecordNumber() != record)
    throw Exception("A(z) " + table.TableName() + " " + Decimal(record) + ". rekordja nem olvasható.");
}

// The invoice number the current record carries.
std::string NumberOf(dbf::TDbfTable& table) {
  // The number is read from the raw buffer with trailing blanks trimmed. It is empty when the
  // table has no KOD field.
  const dbf::TDbfFieldDef* def = StoredDef(table, "KOD");
  if (!def) return {};
  const uint8_t* record = RecordOf(table);
  return platform::TrimTrailingBlanks(
      std::string_view(reinterpret_cast<const char*>(record + def->FieldOffset), size_t(def->Size())));
}

void Recall(dbf::TDbfTable& table) {
  table.RecallRecord();
  table.Cancel();
}

// Writes the image into the current record unless it holds it already.
void Rewrite(dbf::TDbfTable& table, const TRecordImage& image) {
  // A deleted record is recalled first, so a rewrite always leaves the record live. A record
  // already equal to the image is not written at all, so a repeated completion writes nothing
  // more.
  if (table.IsRecordDeleted()) Recall(table);
  if (Matches(table, image)) return;
  table.Edit();
  try {
    ApplyImage(table, image);
    table.Post();
  } catch (...) {
    // The edit is cancelled before rethrowing, so the table is not left in edit state.
    table.Cancel();
    throw;
  }
}

// Later steps address records by physical number. This therefore throws when the appended record
// does not land at expectedRecord.
void Append(dbf::TDbfTable& table, const TRecordImage& image, int32_t expectedRecord) {
  table.Append();
  try {
    ApplyImage(table, image);
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
  if (table.PhysicalRecordNumber() != expectedRecord)
    throw Exception("A(z) " + table.TableName() + " új rekordja nem a várt helyre került.");
}

// ---- checking a journal against the tables

void CheckImage(dbf::TDbfTable& table, const TRecordImage& image, const std::string& number) {
  // Each stored field must exist in the table, be kept as raw bytes and have exactly its size. The
  // memcpy and memcmp over it then stay within the field.
  for (const auto& [name, bytes] : image.Fields) {
    const dbf::TDbfFieldDef* def = StoredDef(table, name);
    if (!def || KeptAs(*def) != TKept::Stored)
      Refuse("A napló a(z) " + table.TableName() +
             " tábla olyan mezőjét nevezi meg, amelyet a tábla nem tárol így: " + name + ".");
    if (bytes.size() != size_t(def->Size()))
      Refuse("A napló a(z) " + table.TableName() + " " + name +
             " mezőjét más hosszal adja meg, mint ahogy a tábla tárolja.");
  }
  for (const auto& [name, text] : image.Memos) {
    const dbf::TDbfFieldDef* def = StoredDef(table, name);
    // A memo must also be a field of the dataset, because its text is read and set through that
    // field.
    if (!def || KeptAs(*def) != TKept::Memo || !table.FindField(name))
      Refuse("A napló a(z) " + table.TableName() +
             " tábla olyan mezőjét nevezi meg, amelyet a tábla nem tárol így: " + name + ".");
  }
  // The image's trimmed KOD must equal the journal's number.
  if (ImageText(image, "KOD") != number) Refuse("A napló egyik rekordja nem a(z) " + number + " számú számláé.");
}

[[noreturn]] void RefuseRecord(dbf::TDbfTable& table, int32_t record, const std::string& number) {
  Refuse("A(z) " + table.TableName() + " " + Decimal(record) + ". rekordja nincs meg, vagy nem a(z) " + number +
         " számú számláé, ahogy a napló mondja.");
}

[[noreturn]] void RefuseChanged(dbf::TDbfTable& table, int32_t record) {
  Refuse("A(z) " + table.TableName() + " " + Decimal(record) +
         ". rekordja nem az, amit a napló szerint a tárolás előtt tartott vagy a tárolás írt: a napló egy korábbi "
         "állapotról szól.");
}

// Whether the tables stand as the journal says they stood before its store, with no more
// written since than what the store itself wrote.
void CheckPlan(const TPlan& plan, TTables& tables, const char* listClass) {
  // The journal must name this kind's two tables.
  if (plan.Headers != HeadersFile(listClass) || plan.Lines != LinesFile(listClass))
    Refuse("A napló más táblákat nevez meg (" + plan.Headers + ", " + plan.Lines +
           "), nem ezeket: " + HeadersFile(listClass) + ", " + LinesFile(listClass) + ".");
  dbf::TDbfTable& headers = *tables.headers;
  dbf::TDbfTable& lines = *tables.lines;
  CheckImage(headers, plan.NewHeader, plan.Number);
  if (plan.HeaderRecord > 0) CheckImage(headers, plan.OldHeader, plan.Number);
  for (const TRecordImage& line : plan.NewLines) CheckImage(lines, line, plan.Number);

  const int32_t headerTotal = headers.StoredRecordTotal();
  // A new invoice may have appended one header, while a change appends none. For example, with
  // HeadersBefore 50 for a new invoice, 50 or 51 records pass and 52 is refused.
  const int32_t stored = plan.HeaderRecord > 0 ? 0 : 1;  // a new header the store may have appended
  if (headerTotal < plan.HeadersBefore || headerTotal > plan.HeadersBefore + stored)
    Refuse("A(z) " + headers.TableName() + " a napló szerint " + Decimal(plan.HeadersBefore) +
           " rekordot tartott a tárolás előtt, most " + Decimal(headerTotal) + " rekordot tart.");
  // The store's header as it was or as the store wrote it, nothing else: a journal older than
  // what the tables hold now is not carried out.
  if (plan.HeaderRecord > 0) {
    // A changed header must be a record that existed before the store.
    if (plan.HeaderRecord > plan.HeadersBefore) RefuseRecord(headers, plan.HeaderRecord, plan.Number);
    GoTo(headers, plan.HeaderRecord);
    if (NumberOf(headers) != plan.Number) RefuseRecord(headers, plan.HeaderRecord, plan.Number);
    // Either the old image (not yet written) or the new one (written) is accepted. Any other
    // content means the record changed after the journal.
    if (!Matches(headers, plan.OldHeader) && !Matches(headers, plan.NewHeader))
      RefuseChanged(headers, plan.HeaderRecord);
  } else if (headerTotal > plan.HeadersBefore) {
    // An appended new header must be the last record and must hold exactly the new image.
    GoTo(headers, headerTotal);
    if (NumberOf(headers) != plan.Number) RefuseRecord(headers, headerTotal, plan.Number);
    if (!Matches(headers, plan.NewHeader)) RefuseChanged(headers, headerTotal);
  }

  const int32_t lineTotal = lines.StoredRecordTotal();
  // The lines may have grown by at most the store's new lines. For example, with LinesBefore 200
  // and 3 new lines, totals from 200 to 203 pass.
  if (lineTotal < plan.LinesBefore || lineTotal - plan.LinesBefore > int32_t(plan.NewLines.size()))
    Refuse("A(z) " + lines.TableName() + " a napló szerint " + Decimal(plan.LinesBefore) +
           " rekordot tartott a tárolás előtt, most " + Decimal(lineTotal) + " rekordot tart.");
  // Each line written so far must be the store's own line, in order. For example, record 202 must
  // match NewLines[1] when LinesBefore is 200.
  for (int32_t record = plan.LinesBefore + 1; record <= lineTotal; ++record) {
    GoTo(lines, record);
    if (NumberOf(lines) != plan.Number) RefuseRecord(lines, record, plan.Number);
    if (!Matches(lines, plan.NewLines[size_t(record - plan.LinesBefore - 1)])) RefuseChanged(lines, record);
  }
  std::set<int32_t> old;
  for (int32_t record : plan.OldLines) {
    // Old lines must lie before the store's own lines, and each may be listed only once.
    if (record > plan.LinesBefore || !old.insert(record).second) RefuseRecord(lines, record, plan.Number);
    GoTo(lines, record);
    if (NumberOf(lines) != plan.Number) RefuseRecord(lines, record, plan.Number);
  }
}

// ---- completing and undoing

// The lines of the store: its new lines after the count before it, each once and not
// deleted; its old lines deleted. Every step looks first, so that a completion cut short
// and started again ends the same.
void CompleteLines(const TPlan& plan, dbf::TDbfTable& lines) {
  // This counts the new lines already on disk. Those are only recalled if deleted, and the rest
  // are appended at their expected numbers.
  const int32_t written = lines.StoredRecordTotal() - plan.LinesBefore;
  for (int32_t i = 0; i < int32_t(plan.NewLines.size()); ++i) {
    const int32_t record = plan.LinesBefore + 1 + i;
    if (i < written) {
      GoTo(lines, record);
      if (lines.IsRecordDeleted()) Recall(lines);
    } else {
      Append(lines, plan.NewLines[size_t(i)], record);
    }
  }
  // Each old line is deleted unless it is already deleted.
  for (int32_t record : plan.OldLines) {
    GoTo(lines, record);
    if (!lines.IsRecordDeleted()) lines.Delete();
  }
}

// There are three cases. A changed header is rewritten in place; a new header that was already
// appended is rewritten; otherwise the new header is appended at HeadersBefore + 1.
void CompleteHeader(const TPlan& plan, dbf::TDbfTable& headers) {
  if (plan.HeaderRecord > 0) {
    GoTo(headers, plan.HeaderRecord);
    Rewrite(headers, plan.NewHeader);
  } else if (headers.StoredRecordTotal() > plan.HeadersBefore) {
    GoTo(headers, plan.HeadersBefore + 1);
    Rewrite(headers, plan.NewHeader);
  } else {
    Append(headers, plan.NewHeader, plan.HeadersBefore + 1);
  }
}

// Puts the tables back as they were before the store: its new lines (and a new header)
// deleted, its old lines recalled, a changed header as it was.
void Undo(const TPlan& plan, TTables& tables) {
  dbf::TDbfTable& lines = *tables.lines;
  dbf::TDbfTable& headers = *tables.headers;
  // Every record after LinesBefore is deleted. Deleting removes no record, so the total re-read on
  // each pass stays the same.
  for (int32_t record = plan.LinesBefore + 1; record <= lines.StoredRecordTotal(); ++record) {
    GoTo(lines, record);
    if (!lines.IsRecordDeleted()) lines.Delete();
  }
  for (int32_t record : plan.OldLines) {
    GoTo(lines, record);
    if (lines.IsRecordDeleted()) Recall(lines);
  }
  // A changed header gets its old image back. A new header, if it was appended, is deleted.
  if (plan.HeaderRecord > 0) {
    GoTo(headers, plan.HeaderRecord);
    Rewrite(headers, plan.OldHeader);
  } else if (headers.StoredRecordTotal() > plan.HeadersBefore) {
    GoTo(headers, plan.HeadersBefore + 1);
    if (!headers.IsRecordDeleted()) headers.Delete();
  }
}

std::string ErrorText(const std::exception& error) { return platform::UserText(error); }

// A store that failed and could not be undone, its journal kept.
std::string InterruptedText(const std::string& number, const std::exception& error, const std::exception& undoError) {
  return "A(z) " + number +
         " számú számla tárolása félbeszakadt, és vissza sem volt vonható. A program a számla tárolását a "
         "számlák következő megnyitásakor befejezi vagy visszavonja, és megmondja, melyiket tette.\n" +
         ErrorText(error) + "\n" + ErrorText(undoError);
}

// The number a journal cut short names, when its line survived.
std::string NumberInPart(const std::string& text) {
  // The raw text is scanned for an N line without any seal check, so even a damaged or partial
  // journal can name its invoice in the message.
  for (std::string_view line : Split(text, '\n')) {
    const std::vector<std::string_view> f = Split(line, '\t');
    std::string number;
    if (f.size() == 2 && f[0] == "N" && Unescaped(f[1], number)) return number;
  }
  return {};
}

}  // namespace

// The current record's stored fields are copied as raw bytes and its memos as text, while
// autoincrement, lock and other blob fields are skipped. This is the form that CheckImage, Matches
// and ApplyImage expect.
TRecordImage RecordImageOf(dbf::TDbfTable& table) {
  TRecordImage image;
  const dbf::TDbfFieldDefs& defs = *table.TableFieldDefs();
  const uint8_t* record = RecordOf(table);
  for (int i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfFieldDef& def = *defs.FieldDefAt(i);
    switch (KeptAs(def)) {
      case TKept::Stored:
        image.Fields.emplace_back(
            def.FieldName, std::string(reinterpret_cast<const char*>(record + def.FieldOffset), size_t(def.Size())));
        break;
      case TKept::Memo:
        // A memo with no dataset field is left out of the image.
        if (platform::TField* field = table.FindField(def.FieldName))
          image.Memos.emplace_back(def.FieldName, field->AsString());
        break;
      case TKept::Skipped: break;
    }
  }
  return image;
}

std::string TStoreSettlement::Message() const {
  // Without a number, the messages speak of an invoice in general.
  const std::string invoice = Number.empty() ? "Egy számla" : "A(z) " + Number + " számú számla";
  switch (Outcome) {
    case Nothing:
    // Busy says nothing, because no settling was attempted.
    case Busy: return {};
    case Discarded:
      return invoice +
             " tárolása korábban félbeszakadt, még mielőtt bármit a táblákba írt volna; a program a megkezdett "
             "tárolást elvetette, a számlák változatlanok. Ha a számlát tárolni akarta, rögzítse újra.";
    case Completed:
      return invoice +
             " tárolása korábban félbeszakadt (például leállt a program vagy a gép). A program most befejezte a "
             "tárolást: a számla a fejével és minden tételével együtt tárolva van. Ellenőrizze a számlát.";
    case Undone:
      return NewInvoice ? invoice +
                              " tárolása korábban félbeszakadt, és nem volt befejezhető, ezért a program "
                              "visszavonta: ez a számla nem került tárolásra. Rögzítse újra."
                        : invoice +
                              " módosítása korábban félbeszakadt, és nem volt befejezhető, ezért a program "
                              "visszavonta: a számla a módosítás előtti állapotában maradt. Végezze el újra a "
                              "módosítást.";
    case Refused:
      return "Egy félbeszakadt számlatárolás naplója („" + Journal +
             "”) sérült, vagy nem ennek a mappának a számláié, ezért a program nem használta fel, és a helyén "
             "hagyta. Amíg ott van, ezekben a táblákban nem tárolható számla" +
             Concerned() +
             ". Ellenőrizze a legutóbb tárolt számlát; ha rendben van, helyezze át a naplót a program mappájából, "
             "különben töltse vissza a legutóbbi mentést.";
    case Failed:
      return invoice + " korábban félbeszakadt tárolását a program most sem befejezni, sem visszavonni nem tudta; " +
             "a naplót („" + Journal + "”) megtartotta, és legközelebb újra megpróbálja. Addig ezekben a " +
             "táblákban nem tárolható számla" + Concerned() +
             ". Ha a hiba megmarad, töltse vissza a legutóbbi mentést.";
  }
  return {};
}

void ShowSettlement(const TStoreSettlement& settled) {
  if (settled.Blocks())
    platform::Dialogs().ShowError(settled.Message(), settled.Detail);
  else if (!settled.Message().empty())
    platform::ShowMessage(settled.Message());
}

// This is added to the blocking messages only when the number is known.
std::string TStoreSettlement::Concerned() const {
  return Number.empty() ? std::string() : ", és a(z) " + Number + " számú számla sem módosítható, sem nem nyomtatható";
}

// lstat opens no table. Either the committed journal or its .tmp counts.
bool InvoiceStoreJournalLies(const std::string& folder, const char* listClass) {
  const std::string journal = (folder.empty() ? "./" : folder) + JournalName(listClass);
  struct stat st;
  return ::lstat(journal.c_str(), &st) == 0 || ::lstat((journal + ".tmp").c_str(), &st) == 0;
}

TStoreSettlement SettleInvoiceStore(const char* listClass) {
  TStoreSettlement settled;
  settled.Journal = JournalName(listClass);
  const std::string tmp = settled.Journal + ".tmp";
  // Without a journal, no table is opened.
  if (!InvoiceStoreJournalLies(DataFolder(), listClass)) return settled;
  try {
    TTables tables(listClass);
    const TFolder folder(tables.headers->FilePathFull());
    if (!folder.Has(settled.Journal)) {
      if (!folder.Has(tmp)) return settled;
      // Cut short before its commit: no table was written.
      try {
        // The number is only for the message. A failed read of the .tmp still discards it.
        settled.Number = NumberInPart(folder.Read(tmp, kJournalLimit, {}));
      } catch (...) {
        // Whatever it holds, it was never committed.
      }
      folder.Remove(tmp);
      folder.Sync();
      settled.Outcome = TStoreSettlement::Discarded;
      return settled;
    }
    TPlan plan;
    try {
      const std::string text =
          folder.Read(settled.Journal, kJournalLimit, "A napló túl nagy ahhoz, hogy egy számla tárolásáé legyen.");
      settled.Number = NumberInPart(text);
      plan = ParsedJournal(text);
      // Refusals from parsing or checking leave the journal in place as Refused. Other errors,
      // such as a record that cannot be read, fall to the outer catch as Failed.
      CheckPlan(plan, tables, listClass);
    } catch (const TRefused& refused) {
      settled.Outcome = TStoreSettlement::Refused;
      settled.Detail = refused.Reason;
      return settled;
    }
    settled.Number = plan.Number;
    settled.NewInvoice = plan.HeaderRecord == 0;
    // Completion is tried first. If it throws, the store is undone instead and Detail keeps the
    // completion's error. If undoing also throws, the outer catch appends that error and the
    // journal stays.
    try {
      CompleteLines(plan, *tables.lines);
      CompleteHeader(plan, *tables.headers);
      settled.Outcome = TStoreSettlement::Completed;
    } catch (const std::exception& error) {
      settled.Detail = ErrorText(error);
      Undo(plan, tables);
      settled.Outcome = TStoreSettlement::Undone;
    }
    // Either way the tables now stand whole, so both names are removed and the removal is flushed.
    folder.Remove(settled.Journal);
    folder.Remove(tmp);
    folder.Sync();
  } catch (const std::exception& error) {
    // The tables could not be opened or written as the settling needs, nor undone: the journal
    // stays for the next try.
    settled.Outcome = TStoreSettlement::Failed;
    // The text is appended, so that an error recorded from a failed completion is kept.
    settled.Detail += (settled.Detail.empty() ? "" : "\n") + ErrorText(error);
    return settled;
  }
  dbf::RewriteStep("store-settled");
  return settled;
}

// Settling runs only while the mark on the headers table is held, waiting up to waitMs for it.
// When the mark is not had, Busy is returned and the journal is left.
TStoreSettlement SettleInvoiceStoreLocked(const char* listClass, int waitMs) {
  if (!InvoiceStoreJournalLies(DataFolder(), listClass)) return {};
  TComponentOwner owner;
  dbf::TDbfTable& headers = MakeTable(listClass, "table1", owner);
  // The table is detached from its master so that it opens on its own.
  headers.SetMasterSource(nullptr);
  headers.Open();
  const TTableMark numbering(headers, waitMs);
  if (!numbering.Held()) {
    TStoreSettlement busy;
    busy.Outcome = TStoreSettlement::Busy;
    return busy;
  }
  return SettleInvoiceStore(listClass);
}

// ---- one store

using namespace invoice_store_internal;

struct TInvoiceStore::TState {
  // Members are built in declaration order: tables is built before folder, which reads the headers
  // table's path.
  explicit TState(const char* kind) : listClass(kind), tables(kind), folder(tables.headers->FilePathFull()) {}
  const char* listClass;
  TTables tables;
  TFolder folder;
  TPlan plan;
  bool begun = false;
};

TInvoiceStore::TInvoiceStore(const char* listClass) : state_(std::make_unique<TState>(listClass)) {}

TInvoiceStore::~TInvoiceStore() = default;

void TInvoiceStore::Begin(const std::string& number, int32_t headerRecord, TRecordImage header) {
  TPlan& plan = state_->plan;
  // Each Begin starts a fresh plan.
  plan = {};
  plan.Headers = HeadersFile(state_->listClass);
  plan.Lines = LinesFile(state_->listClass);
  plan.Number = platform::TrimTrailingBlanks(number);
  // A negative record is taken as 0, which means a new invoice.
  plan.HeaderRecord = std::max(headerRecord, 0);
  plan.NewHeader = std::move(header);
  dbf::TDbfTable& headers = *state_->tables.headers;
  if (plan.HeaderRecord > 0) {
    GoTo(headers, plan.HeaderRecord);
    // For a change, the header as it stands before the store is imaged so that it can be undone.
    plan.OldHeader = RecordImageOf(headers);
  }
  // The invoice's stored lines, found through the invoice number's tag.
  dbf::TDbfTable& lines = *state_->tables.lines;
  lines.SetIndexName("kod");
  // The kod tag is walked from the first record with the number for as long as the number holds,
  // collecting the physical numbers of live records. Afterwards the numbers are sorted and the
  // index is dropped, so later positioning is by physical number.
  if (lines.Locate("KOD", platform::Value(plan.Number), 0))
    for (; !lines.Eof() && NumberOf(lines) == plan.Number; lines.Next())
      if (!lines.IsRecordDeleted()) plan.OldLines.push_back(lines.PhysicalRecordNumber());
  std::sort(plan.OldLines.begin(), plan.OldLines.end());
  lines.SetIndexName("");
  state_->begun = true;
}

// A line is built in an append buffer only to take its image. The append is always cancelled, so
// nothing is written before Run.
void TInvoiceStore::AddLine(const std::function<void(platform::TDataSet& line)>& fill) {
  if (!state_->begun) throw Exception("A számla tárolása nem kezdődött el.");
  dbf::TDbfTable& lines = *state_->tables.lines;
  lines.Append();
  try {
    fill(lines);
    state_->plan.NewLines.push_back(RecordImageOf(lines));
  } catch (...) {
    lines.Cancel();
    throw;
  }
  lines.Cancel();
}

// The order is: take the totals, check the journal as a settling would, commit it, write the
// lines, let the caller post the header, and remove the journal.
void TInvoiceStore::Run(const std::function<void()>& postHeader) {
  if (!state_->begun) throw Exception("A számla tárolása nem kezdődött el.");
  TPlan& plan = state_->plan;
  TTables& tables = state_->tables;
  const TFolder& folder = state_->folder;
  const std::string journal = JournalName(state_->listClass);
  // The totals are taken here rather than at Begin, so that they describe the tables at the moment
  // the journal is written.
  plan.HeadersBefore = tables.headers->StoredRecordTotal();
  plan.LinesBefore = tables.lines->StoredRecordTotal();
  // The journal is checked as the next settling would check it: one that would be refused
  // is never committed.
  try {
    // The journal is rendered as text, parsed back and checked against the current tables before
    // it is committed.
    CheckPlan(ParsedJournal(JournalText(plan)), tables, state_->listClass);
  } catch (const TRefused& refused) {
    throw Exception("A számla nem tárolható: " + refused.Reason);
  }
  try {
    folder.Commit(journal + ".tmp", journal, JournalText(plan), "store-journal");
  } catch (const std::exception& error) {
    // No table was written: the journal goes, whether or not it reached its name.
    try {
      folder.Remove(journal);
      folder.Remove(journal + ".tmp");
      folder.Sync();
    } catch (const std::exception& removeError) {
      // The journal may still lie there, and the next settling then completes or undoes the store.
      throw EInvoiceStoreInterrupted(InterruptedText(plan.Number, error, removeError));
    }
    throw;
  }
  try {
    CompleteLines(plan, *tables.lines);
    // The header is written by the caller's postHeader, not by CompleteHeader. A throw from it is
    // undone in the same way as a failure while writing lines.
    postHeader();
  } catch (const std::exception& error) {
    try {
      // Once the store is undone and its journal removed, the first error passes on. If undoing
      // fails, the journal stays for the next settling.
      Undo(plan, tables);
      folder.Remove(journal);
      folder.Sync();
    } catch (const std::exception& undoError) {
      throw EInvoiceStoreInterrupted(InterruptedText(plan.Number, error, undoError));
    }
    throw;
  }
  // The invoice is stored: a journal that cannot be removed now is found by the next
  // settling, which has nothing left to write and removes it.
  try {
    folder.Remove(journal);
    folder.Sync();
  } catch (...) {
  }
  dbf::RewriteStep("store-done");
}

}  // namespace app
