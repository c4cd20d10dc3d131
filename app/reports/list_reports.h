// The main window's work on the stored invoices as a whole: the reports of the issued and
// of the unpaid domestic invoices ("Listák"), and the clearing of every invoice ("Special" >
// "Üzembehelyezés" > "Számlák törlése"), meant for removing test data before real use.
// REQUIRES: the main window (`fomenu`) exists; the clearing also needs `adat`.
#pragma once

#include <string>

namespace app {

// "Kiállított számlák": every domestic invoice header through szamlak.lrf, previewed modally.
// The main window's settings table is open for the report and closed afterwards.
void IssuedInvoicesReport();
// "Kifizetetlen számlák": the headers with an empty STELJESITVE through szamlak_fizetetlen.lrf.
void UnpaidInvoicesReport();

// "Számlák törlése": after a Yes to the confirmation, empties mszkifej.dbf, mktet.dbf,
// mszkifej_deviza.dbf and mktet_deviza.dbf and leaves them closed. All four are opened and
// locked first, so a missing or busy table stops the clearing before anything is removed;
// a failure after that is reported with the tables already emptied.
void ClearInvoices();

// The confirmation question of ClearInvoices.
inline constexpr const char* ClearInvoicesQuestion =
    " Valóban törli a bizonylatokat ?\nHa ezt a pontot futtatja, véglegesen törlődnek a bizonylatai.\n"
    " \nCsak akkor válassza a YES gombot, ha eddig csak TESZTADATOKKAL dolgozott.";
inline constexpr const char* ClearInvoicesDone = "A törlés befejeződött.";

}  // namespace app
