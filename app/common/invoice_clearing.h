// The clearing of the invoices is whole or not begun. It empties the four invoice tables,
// lines before headers (mktet.dbf, mktet_deviza.dbf, mszkifej.dbf, mszkifej_deviza.dbf),
// each opened for the clearing's handle alone. Before the first emptying it writes its
// intent into a journal beside the tables, flushed with their folder (journal_file.h);
// after the last it removes it. A clearing that ended half-way (killed, crashed, the power
// gone) leaves its journal, and whoever next reads or changes the invoices completes it
// (emptying a table again changes nothing): the invoice lists' open, the backup's hold, the
// event card, the list reports and the clearing itself. So the tables hold every invoice as
// before the clearing, or none.
//
// Completing needs the four tables alone. While another handle has one of them open, or the
// journal is refused, it stays, and the invoices are neither shown nor stored: the invoice
// tables may be half emptied (lines gone, headers kept), and a new invoice would take an old
// number.
//
// The journal, "mszkifej.torles.rwj" in the tables' folder, is text, one record a line, the
// fields of a line separated by a tab:
//   KVTORLES 1            the format and its version
//   T <table> <records>   a table to empty, bare name of the folder, and the records it held
//                         before the clearing; one line a table, in the order of emptying
//   Z <lines> <checksum>  the seal (journal_file.h)
// One is used only when it names the four tables in that order and none of them holds more
// records now than it held before (a journal older than the tables is not carried out); any
// other is refused whole and left in place. One cut short before it took its name (only its
// ".tmp" lies there) means nothing was emptied: it is removed.
#pragma once

#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "platform/dataset/errors.h"

namespace app {

// The data module's components of the four invoice tables, in the order of emptying.
inline constexpr const char* InvoiceClearingComponents[] = {"tmktet", "tmktet_deviza", "tmszkifej", "tmszkifej_deviza"};

// Raised by a clearing that could not write its journal and could not remove what it wrote
// of it either: the next settling completes the clearing.
class EInvoiceClearingInterrupted : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Writes the clearing's journal. REQUIRES: tables are the four invoice tables in the order of
// emptying, each open for its handle alone; nothing emptied yet. A failure leaves no journal
// (EInvoiceClearingInterrupted when it does).
void BeginInvoiceClearing(const std::vector<dbf::TDbfTable*>& tables);
// Empties one of them, whatever it holds. REQUIRES: BeginInvoiceClearing.
void EmptyInvoiceTable(dbf::TDbfTable& table);
// Removes the journal: every table is empty.
void EndInvoiceClearing();

// How a journal left by an interrupted clearing was settled.
struct TClearingSettlement {
  enum TOutcome {
    Nothing,    // no journal: no clearing was interrupted
    Discarded,  // a journal cut short: nothing was emptied; it was removed
    Completed,  // the clearing was completed: the four tables are empty
    Waiting,    // another handle has a table open: left for the next try (Detail: which)
    Refused,    // the journal is damaged or not this folder's: left in place (Detail: why)
    Failed      // a table could not be opened or emptied: left for the next try (Detail)
  };
  TOutcome Outcome = Nothing;
  std::string Journal;  // the journal's file name
  std::string Detail;   // why, in Hungarian (an engine error in its Hungarian form)

  // What to tell the user, in Hungarian; empty for Nothing.
  std::string Message() const;
  // The journal stays: the invoices may be half emptied.
  bool Blocks() const { return Outcome == Waiting || Outcome == Refused || Outcome == Failed; }
};

// Whether a clearing left its journal (whole or cut short) in `folder`, the tables' folder as
// a table's FilePathFull() gives it. Opens no table.
bool InvoiceClearingJournalLies(const std::string& folder);

// Settles a journal that a clearing left, on handles of its own. Opens no table when no
// journal lies there.
TClearingSettlement SettleInvoiceClearing();

// Shows what settling did: its message, or, when the journal stays, the error with its reason.
void ShowClearingSettlement(const TClearingSettlement& settled);

// Before the invoice tables are read or changed: settles a clearing that ended half-way and
// says what it did; raises, with what to do, when its journal stays.
void SettleInvoiceClearingBeforeUse();

// For a reader that holds the invoice tables open, and so cannot complete a clearing: raises,
// with what to do, while a clearing's journal lies there.
void RefuseWhileInvoiceClearingLies();

// Said when the invoices wait for a clearing that ended half-way.
inline constexpr const char* InvoiceClearingWaitsText =
    "A számlák törlése egy munkahelyen félbeszakadt vagy még tart, ezért a számlatáblák egy része most üres "
    "lehet: amíg a törlés be nem fejeződik, a számlák nem nyithatók meg, és számla sem tárolható.";

}  // namespace app
