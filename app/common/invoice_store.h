// An invoice is stored whole or not at all. Storing one changes two tables of its kind, the
// header table and the line table: the new lines are appended, the old ones marked deleted,
// and the header is written last. Before the first of these writes the store puts all it is
// about to do into a journal beside the tables, flushed to disk with its folder entry; after
// the last it removes the journal. A store runs under its kind's numbering lock (a
// TTableMark on the header table), and so does the settling of a journal that a store
// ended half-way (killed, crashed, the power gone) left behind: whoever takes that lock
// next completes the store from the journal or, where that cannot be done, undoes it. So
// every invoice is as it was before a store or as it is after it.
//
// The journal, "<header table stem>.szamla.rwj" in the tables' folder, is written as
// "<journal>.tmp" and renamed into place once it is on disk: a journal cut short is never
// found under the final name, and means that no table was written yet. It is text, one
// record a line, the fields of a line separated by a tab:
//   KVSZAMLA 1              the format and its version
//   T <headers> <lines>     the two tables, bare names of the folder
//   N <number>              the invoice number (KOD)
//   H <record> <count>      the header record the store changes (0: a new invoice, whose
//                           header is appended) and the header table's record count before
//   L <count>               the line table's record count before: the store's new lines
//                           are the records after it, in the order of the journal
//   O <record>              an old line of the invoice, marked deleted by the store
//   R header|old-header|line  a record follows: the new header, the header as it was (a
//                           change only), or a new line, in storing order
//   F <field> <bytes>       a stored field of that record, its bytes as stored (every
//                           field but the autoincrement, the memo fields and _DBASELOCK)
//   M <field> <text>        a memo field of that record, its text
//   Z <lines> <checksum>    the end: the number of lines before it and the FNV-1a 64 hash
//                           of their bytes, 16 hex digits
// Values write the bytes below 0x20, 0x7F and '%' as %XX.
//
// Whoever can write into the folder can leave a journal there. One is used only when all
// of it holds: its format, its end, the two table names of its kind, fields those tables
// have at their sizes, records that belong to its invoice where it names them, and the
// records the store writes holding what they held before it or what it wrote (the records
// after the counts it gives being the store's own). Any other is refused whole and left in
// place; meanwhile no invoice of its kind is stored, nor its own invoice changed or printed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/errors.h"

namespace app {

// The list components whose tables hold one invoice kind ("table1" its headers, "table2"
// its stored lines): "Teladasok" (mszkifej.dbf, mktet.dbf) or "Teladasok_deviza".
inline constexpr const char* InvoiceListClasses[] = {"Teladasok", "Teladasok_deviza"};

// One record as a store writes it: stored fields by name with their bytes, memo texts apart.
struct TRecordImage {
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<std::pair<std::string, std::string>> Memos;
};

// The current record of table (the buffer being edited or inserted, when it is): every
// stored field but the autoincrement, the memo fields and _DBASELOCK, and the text of each
// memo field the table declares a field component for. REQUIRES: table active.
TRecordImage RecordImageOf(dbf::TDbfTable& table);

// How a journal left by an interrupted store was settled.
struct TStoreSettlement {
  enum TOutcome {
    Nothing,    // no journal: no store was interrupted
    Busy,       // another workstation holds the numbering lock: its store is under way
    Discarded,  // a journal cut short: the store had written nothing; it was removed
    Completed,  // the store was completed from its journal
    Undone,     // it could not be completed and was undone (Detail: why)
    Refused,    // the journal is damaged or not this folder's: left in place (Detail: why)
    Failed      // neither completing nor undoing succeeded: left for the next try (Detail)
  };
  TOutcome Outcome = Nothing;
  std::string Number;       // the invoice, when known
  bool NewInvoice = false;  // the store appended a new invoice (not a change)
  std::string Journal;      // the journal's file name
  std::string Detail;       // why, in Hungarian (an engine error in its Hungarian form)

  // What to tell the user, in Hungarian; empty for Nothing and Busy.
  std::string Message() const;
  // The journal stays: no invoice of its kind may be stored, nor the invoice it names (when
  // it names one) changed or printed, until it is gone.
  bool Blocks() const { return Outcome == Refused || Outcome == Failed; }

 private:
  std::string Concerned() const;  // what the journal's own invoice may not be
};

// Shows what settling did: its message, or, when the journal stays, the error with its reason.
void ShowSettlement(const TStoreSettlement& settled);

// Whether a store of the kind left its journal (whole or cut short) in `folder`, the tables'
// folder as a table's FilePathFull() gives it. Opens no table.
bool InvoiceStoreJournalLies(const std::string& folder, const char* listClass);

// Settles a journal that a store of the kind left. REQUIRES: the caller holds the kind's
// numbering lock (no store is under way).
TStoreSettlement SettleInvoiceStore(const char* listClass);
// The same under the numbering lock taken on a handle of its own, retried for waitMs; Busy
// when another workstation keeps it. Opens no table when no journal lies there.
TStoreSettlement SettleInvoiceStoreLocked(const char* listClass, int waitMs);

// Raised by a store that failed and could not be undone either: its journal stays, and the
// next settling completes or undoes it.
class EInvoiceStoreInterrupted : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// One store of an invoice of a kind, on handles of its own on the kind's two tables.
// REQUIRES: the caller holds the kind's numbering lock from Begin to the end of Run, and has
// settled any journal a store left before.
class TInvoiceStore {
 public:
  explicit TInvoiceStore(const char* listClass);
  ~TInvoiceStore();
  TInvoiceStore(const TInvoiceStore&) = delete;
  TInvoiceStore& operator=(const TInvoiceStore&) = delete;

  // The invoice to store: its number, its header record (0 for a new invoice) and the header
  // as the store will write it. Reads the header as it is and finds the invoice's stored
  // lines, which the store replaces.
  void Begin(const std::string& number, int32_t headerRecord, TRecordImage header);
  // Adds a new line: fill writes its fields into an appended, not yet posted line of the
  // line table, whose record is taken as the line to store. REQUIRES: Begin.
  void AddLine(const std::function<void(platform::TDataSet& line)>& fill);
  // Writes the journal, appends the new lines, marks the old ones deleted, then calls
  // postHeader, which writes the header (the record Begin was given, as it was given), and
  // removes the journal. A failure before the header is written leaves the tables as they
  // were (the header as postHeader left it) and is raised again; when that cannot be
  // undone, EInvoiceStoreInterrupted, the journal kept.
  void Run(const std::function<void()>& postHeader);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace app
