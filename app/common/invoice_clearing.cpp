// The journalled clearing of the invoices and the completing of one that ended half-way (see
// invoice_clearing.h for the journal's format).
#include "app/common/invoice_clearing.h"

#include <sys/stat.h>

#include <array>
#include <iterator>
#include <string_view>

#include "app/common/journal_file.h"
#include "app/data/table_factory.h"
#include "app/data/table_restore.h"
#include "engine/file/engine_common.h"
#include "platform/dataset/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace app {
namespace {

using platform::Exception;

// This is the journal's first line, with the version. ParsedClearingJournal refuses any journal
// whose first line is not exactly these two fields.
constexpr const char* kClearingFormat = "KVTORLES";
constexpr const char* kClearingVersion = "1";
// A genuine journal is a few lines long.
constexpr size_t kClearingJournalLimit = 4096;
// There are four, taken from the component list. A plan holds exactly this many table entries, and
// BeginInvoiceClearing demands exactly this many tables.
constexpr size_t kClearedTables = std::size(InvoiceClearingComponents);

// This is the bare file name of the i-th cleared table as the Tadat data module's component gives
// it. It is compared against both the open tables and the names in a journal.
std::string ClearedFile(size_t i) { return ComponentOf("Tadat", InvoiceClearingComponents[i]).fileName; }

std::string ClearingJournalName() {
  const std::string headers = ComponentOf("Tadat", "tmszkifej").fileName;
  // The journal lies beside the headers table, under its name without the extension plus the
  // suffix. A name with no dot keeps all of it, because substr up to npos takes the whole string.
  return headers.substr(0, headers.find_last_of('.')) + kClearingJournalSuffix;
}

std::string ClearedFileList() {
  std::string text;
  // The names are joined with commas in emptying order. The list is used only in messages.
  for (size_t i = 0; i < kClearedTables; ++i) text += (i ? ", " : "") + ClearedFile(i);
  return text;
}

// What a clearing empties, as its journal says it: each table with its records before.
using TClearingPlan = std::array<std::pair<std::string, int32_t>, kClearedTables>;

// The text holds the format line and then one T line per table, with its escaped name and its
// record count. Sealed adds the seal.
std::string ClearingJournalText(const TClearingPlan& plan) {
  std::string text = std::string(kClearingFormat) + "\t" + kClearingVersion + "\n";
  for (const auto& [table, records] : plan)
    text += "T\t" + journal::Escaped(table) + "\t" + std::to_string(records) + "\n";
  return journal::Sealed(std::move(text));
}

// The journal's plan, checked for its shape and for naming the four tables in their order.
TClearingPlan ParsedClearingJournal(const std::string& text) {
  // The split runs over the sealed body with its final newline cut, so that the last real line
  // ends the split.
  const std::string_view body = journal::Unsealed(text);
  TClearingPlan plan;
  size_t tables = 0;
  int lineNo = 0;
  for (std::string_view line : journal::Split(body.substr(0, body.empty() ? 0 : body.size() - 1), '\n')) {
    ++lineNo;
    const std::vector<std::string_view> f = journal::Split(line, '\t');
    // The first line must name this format and version exactly. Every later line must be a table
    // line.
    if (lineNo == 1) {
      if (f.size() != 2 || f[0] != kClearingFormat || f[1] != kClearingVersion)
        journal::Refuse("A napló nem ennek a programnak a számlatörlési naplója.");
      continue;
    }
    std::string name;
    int32_t records = 0;
    // Each of these refuses the whole journal and names its 1-based line: a fifth T line (which
    // would overrun the array), a field count other than three, a name that cannot be unescaped or
    // is empty, or a count that ParseCount rejects.
    if (f.size() != 3 || f[0] != "T" || tables == kClearedTables || !journal::Unescaped(f[1], name) || name.empty() ||
        !journal::ParseCount(f[2], records))
      journal::Refuse("A napló " + std::to_string(lineNo) + ". sora hibás.");
    plan[tables++] = {name, records};
  }
  std::string named;
  // Fewer than four table lines, or any name out of place, is refused, and the names read are
  // still listed in the message. For example, a journal whose first table is mszkifej.dbf fails at
  // i = 0.
  bool own = tables == kClearedTables;
  for (size_t i = 0; i < tables; ++i) {
    named += (i ? ", " : "") + plan[i].first;
    own = own && plan[i].first == ClearedFile(i);
  }
  if (!own) journal::Refuse("A napló más táblákat nevez meg (" + named + "), nem ezeket: " + ClearedFileList() + ".");
  return plan;
}

std::string ErrorTextOf(const std::exception& error) { return platform::UserText(error); }

}  // namespace

// The caller's tables are checked to be the four in emptying order, each active and exclusive.
// Each one's record total is recorded, and the journal is committed before any table is touched.
void BeginInvoiceClearing(const std::vector<dbf::TDbfTable*>& tables) {
  if (tables.size() != kClearedTables) throw Exception("A számlák törlése nem a négy számlatáblán indult.");
  TClearingPlan plan;
  for (size_t i = 0; i < kClearedTables; ++i) {
    dbf::TDbfTable& table = *tables[i];
    if (table.TableName() != ClearedFile(i) || !table.Active() || !table.Exclusive())
      throw Exception("A számlák törlése nem a négy, kizárólagosan megnyitott számlatáblán indult.");
    // This total is the count before emptying. Settling later refuses the journal if a table then
    // holds more records than this.
    plan[i] = {table.TableName(), table.StoredRecordTotal()};
  }
  // The first table's full path gives the folder that holds all four tables and the journal.
  const journal::TFolder folder(tables.front()->FilePathFull());
  const std::string name = ClearingJournalName();
  try {
    // The text is written under the .tmp name and then takes the journal's name. A journal cut
    // short is therefore found only as .tmp, and settling discards it.
    folder.Commit(name + ".tmp", name, ClearingJournalText(plan), "clear-journal");
  } catch (const std::exception& error) {
    // Nothing was emptied: the journal goes, whether or not it reached its name.
    try {
      // Both names are removed, because the failure may have come before or after the rename.
      folder.Remove(name);
      folder.Remove(name + ".tmp");
      folder.Sync();
    } catch (const std::exception& removeError) {
      // If removal fails as well, the journal may still lie there and the next settling would
      // carry out the clearing. The caller is therefore told so, with both error texts.
      throw EInvoiceClearingInterrupted(
          "A számlák törlése nem kezdődött el, de a naplója („" + name +
          "”) nem volt eltávolítható: a program a számlák következő megnyitásakor befejezi a törlést, és ezt ki is "
          "írja.\n" +
          ErrorTextOf(error) + "\n" + ErrorTextOf(removeError));
    }
    // Once the files are removed, the commit's own error passes on unchanged.
    throw;
  }
}

// Whatever the table still shows after RemoveAllRecords is deleted one record at a time. Running
// this on an already empty table changes nothing, which is what settling relies on.
void EmptyInvoiceTable(dbf::TDbfTable& table) {
  table.RemoveAllRecords();
  table.First();
  while (!table.Eof()) table.Delete();
}

// The folder comes from journal::DataFolder rather than from a table. Sync follows the removal so
// that the removal lasts.
void EndInvoiceClearing() {
  const journal::TFolder folder(journal::DataFolder());
  folder.Remove(ClearingJournalName());
  folder.Sync();
  dbf::RewriteStep("clear-done");
}

// lstat opens no table. Either the committed name or its .tmp counts as a clearing begun. The
// folder is concatenated as given, so it must end with its separator, and an empty folder means
// the current one.
bool InvoiceClearingJournalLies(const std::string& folder) {
  const std::string journal = (folder.empty() ? "./" : folder) + ClearingJournalName();
  struct stat st;
  return ::lstat(journal.c_str(), &st) == 0 || ::lstat((journal + ".tmp").c_str(), &st) == 0;
}

TClearingSettlement SettleInvoiceClearing() {
  TClearingSettlement settled;
  settled.Journal = ClearingJournalName();
  const std::string tmp = settled.Journal + ".tmp";
  // This cheap test comes first: with no journal, no table is opened and Outcome stays Nothing.
  if (!InvoiceClearingJournalLies(journal::DataFolder())) return settled;
  try {
    const journal::TFolder folder(journal::DataFolder());
    if (!folder.Has(settled.Journal)) {
      if (!folder.Has(tmp)) return settled;
      // Cut short before it took its name: no table was emptied.
      folder.Remove(tmp);
      folder.Sync();
      settled.Outcome = TClearingSettlement::Discarded;
      return settled;
    }
    TComponentOwner owner;
    std::vector<dbf::TDbfTable*> tables;
    try {
      const TClearingPlan plan = ParsedClearingJournal(folder.Read(
          settled.Journal, kClearingJournalLimit, "A napló túl nagy ahhoz, hogy a számlák törléséé legyen."));
      // The four alone: nobody else may read what is being emptied.
      try {
        // The tables are opened in emptying order, so tables[i] lines up with plan[i].
        for (const char* component : InvoiceClearingComponents) {
          dbf::TDbfTable& table = MakeTable("Tadat", component, owner);
          table.SetExclusive(true);
          table.Open();
          tables.push_back(&table);
        }
      } catch (const platform::EFOpenError& error) {
        settled.Outcome = TClearingSettlement::Waiting;
        settled.Detail = ErrorTextOf(error);
        return settled;
      }
      // A table that now holds more records than the journal recorded was written after the
      // journal, so the journal is refused. Fewer or equal is what a clearing cut short leaves:
      // for example, 120 before and 0 now passes.
      for (size_t i = 0; i < kClearedTables; ++i)
        if (tables[i]->StoredRecordTotal() > plan[i].second)
          journal::Refuse("A(z) " + plan[i].first + " a napló szerint " + std::to_string(plan[i].second) +
                          " rekordot tartott a törlés előtt, most " + std::to_string(tables[i]->StoredRecordTotal()) +
                          " rekordot tart: a napló egy korábbi állapotról szól.");
    } catch (const journal::TRefused& refused) {
      settled.Outcome = TClearingSettlement::Refused;
      settled.Detail = refused.Reason;
      return settled;
    }
    // Emptying a table again is harmless. A clearing cut short at any table is therefore finished
    // by emptying all four in order.
    for (dbf::TDbfTable* table : tables) {
      EmptyInvoiceTable(*table);
      table->Close();
    }
    // Both names are removed in case a .tmp was also left beside the journal.
    folder.Remove(settled.Journal);
    folder.Remove(tmp);
    folder.Sync();
    settled.Outcome = TClearingSettlement::Completed;
  } catch (const std::exception& error) {
    // A table missing, damaged or not written: the journal stays for the next try.
    settled.Outcome = TClearingSettlement::Failed;
    // The journal stays; Detail carries the engine's error for ShowClearingSettlement.
    settled.Detail = ErrorTextOf(error);
    return settled;
  }
  dbf::RewriteStep("clear-settled");
  return settled;
}

std::string TClearingSettlement::Message() const {
  // This is appended only to the two messages whose journal stays in place.
  const std::string meanwhile = " Amíg a napló ott van, a számlák nem nyithatók meg, és számla sem tárolható.";
  switch (Outcome) {
    case Nothing: return {};
    case Discarded:
      return "A számlák törlése korábban félbeszakadt, még mielőtt bármit törölt volna; a program a megkezdett törlést "
             "elvetette, a számlák változatlanok. Ha a számlákat törölni akarta, indítsa el újra a számlák törlését.";
    case Completed:
      return "A számlák törlése korábban félbeszakadt (például leállt a program vagy a gép). A program most befejezte "
             "a törlést: minden belföldi és devizás számla törlődött (" +
             ClearedFileList() + "), a számlák számozása elölről kezdődik.";
    case Waiting:
      return std::string(InvoiceClearingWaitsText) +
             " A program a törlést akkor fejezi be, amikor a számlákat egyetlen más munkahely sem használja: zárja be "
             "a számlák ablakait (vagy a programot) a többi munkahelyen, és próbálja újra.";
    case Refused:
      return "Egy félbeszakadt számlatörlés naplója („" + Journal +
             "”) sérült, vagy nem ennek a mappának a számláiról szól, ezért a program nem használta fel, és a helyén "
             "hagyta; a számlatáblák egy része már üres lehet." +
             meanwhile +
             " Ha a számlákat törölni akarta, indítsa el újra a számlák törlését (Special > Üzembehelyezés > Számlák "
             "törlése): ez minden számlát töröl, és a naplót is eltávolítja. Különben töltse vissza a legutóbbi "
             "mentést (a visszatöltés a naplót is félreteszi). " +
             platform::RestoreReplacesAllText;
    case Failed:
      return "A számlák korábban félbeszakadt törlését a program most sem tudta befejezni; a naplót („" + Journal +
             "”) megtartotta, és legközelebb újra megpróbálja." + meanwhile +
             " Ha a hiba megmarad, töltse vissza a legutóbbi mentést. " + platform::RestoreReplacesAllText;
  }
  return {};
}

// Blocking outcomes are shown as an error with Detail. Other outcomes show their message, and
// Nothing shows nothing because its message is empty.
void ShowClearingSettlement(const TClearingSettlement& settled) {
  if (settled.Blocks())
    platform::Dialogs().ShowError(settled.Message(), settled.Detail);
  else if (!settled.Message().empty())
    platform::ShowMessage(settled.Message());
}

// This throws on Waiting, Refused or Failed, so a caller never goes on to read half-emptied
// tables. Otherwise it shows what settling did.
void SettleInvoiceClearingBeforeUse() {
  const TClearingSettlement settled = SettleInvoiceClearing();
  if (settled.Blocks()) throw Exception(settled.Message() + "\n" + settled.Detail);
  ShowClearingSettlement(settled);
}

// This only looks for the journal and never settles. The caller's own open tables would make the
// exclusive opens fail.
void RefuseWhileInvoiceClearingLies() {
  if (InvoiceClearingJournalLies(journal::DataFolder()))
    throw Exception(std::string(InvoiceClearingWaitsText) +
                    " Zárja be a számlák ablakát: a számlák következő megnyitása befejezi a törlést, ha más munkahely "
                    "sem használja őket.");
}

}  // namespace app
