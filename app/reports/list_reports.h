// The main window's work on the stored invoices as a whole: the reports of the issued and
// of the unpaid domestic invoices ("Listák"), and the clearing of every invoice ("Special" >
// "Üzembehelyezés" > "Számlák törlése"), meant for removing test data before real use.
// REQUIRES: the main window's tables (`mainTables`) exist; the clearing also needs `adat`.
#pragma once

#include <string>

namespace app {

// "Kiállított számlák": every domestic invoice header through szamlak.lrf, previewed modally.
// The main window's settings table is open for the report and closed afterwards. A clearing
// that ended half-way is completed first (and said); while its journal stays, no report runs.
void IssuedInvoicesReport();
// "Kifizetetlen számlák": the headers with an empty STELJESITVE through szamlak_fizetetlen.lrf.
void UnpaidInvoicesReport();

// "Számlák törlése": after "Igen" to the confirmation ("Nem" is its default), empties
// mktet.dbf and mktet_deviza.dbf, then mszkifej.dbf and mszkifej_deviza.dbf, and leaves them
// closed. All four are opened exclusively first, so a missing table, or one that any other
// handle has open, stops the clearing before anything is removed (and says so). Then its
// journal is written (invoice_clearing.h): a failure or a kill after that leaves the
// clearing to be completed by whoever next reads or changes the invoices, and a failure is
// reported with the tables already emptied. A store that ended half-way is settled first
// (and said), and so is a clearing; a journal that stays stops the clearing, unless it is a
// clearing's that was refused, which this clearing replaces.
void ClearInvoices();

// The confirmation question of ClearInvoices; its buttons are "Igen" and "Nem".
inline constexpr const char* ClearInvoicesQuestion =
    " Valóban törli a bizonylatokat ?\nHa ezt a pontot futtatja, véglegesen törlődnek a bizonylatai.\n"
    " \nCsak akkor válassza az Igen gombot, ha eddig csak TESZTADATOKKAL dolgozott.";
inline constexpr const char* ClearInvoicesDone = "A törlés befejeződött.";
// Said when another handle has an invoice table open.
inline constexpr const char* ClearInvoicesInUse =
    "A számlák törlése nem történt meg, a bizonylatok változatlanok.\nA számlákat most más is használja "
    "(egy másik munkahely vagy egy nyitott számlaablak); zárja be ott, és próbálja újra.";

}  // namespace app
