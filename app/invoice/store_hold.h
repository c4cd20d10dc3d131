// What a backup holds of the invoices: the numbering lock every store of an invoice takes
// (a TTableMark on the header table of its kind), so that no invoice is stored half while
// the tables are archived; and whether another workstation is entering an invoice (it
// owns a work table), which the backup window tells the user.
#pragma once

#include <memory>

namespace app {

// Holds the numbering lock of both invoice kinds until the returned object is freed; null
// when another workstation kept one of them for waitMs (it is storing an invoice). A header
// table that cannot be opened is not held: nothing is being stored in it either. A store
// that ended half-way is settled under the lock and said, a clearing that ended half-way is
// completed first and said; a journal that stays raises.
std::shared_ptr<void> HoldInvoiceStores(int waitMs);

// Whether another workstation owns a work table, that is, is entering an invoice now.
bool InvoiceEnteredElsewhere();

}  // namespace app
