#include "app/invoice/store_hold.h"

#include <vector>

#include "app/common/invoice_clearing.h"
#include "app/common/invoice_store.h"
#include "app/data/table_factory.h"
#include "app/invoice/invoice_support.h"
#include "platform/ui/dialogs.h"

namespace app {
namespace {

constexpr const char* kLists[] = {"Teladasok", "Teladasok_deviza"};

// The marks go before the handles that carry them.
struct TStoreHold {
  TComponentOwner tables;
  std::vector<std::unique_ptr<TTableMark>> marks;
  ~TStoreHold() { marks.clear(); }
};

// Opens one list's component on a handle of its own; null when the table cannot be opened.
dbf::TDbfTable* OpenOwn(const char* list, const char* component, TComponentOwner& owner) {
  try {
    dbf::TDbfTable& table = MakeTable(list, component, owner);
    table.Open();
    return &table;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<void> HoldInvoiceStores(int waitMs) {
  // A clearing that ended half-way is completed before the tables are archived (and before
  // the hold opens them, as completing needs them alone): the archive holds every invoice or
  // none.
  SettleInvoiceClearingBeforeUse();
  auto hold = std::make_shared<TStoreHold>();
  for (const char* list : kLists) {
    dbf::TDbfTable* headers = OpenOwn(list, "table1", hold->tables);
    if (!headers) continue;
    hold->marks.push_back(std::make_unique<TTableMark>(*headers, waitMs));
    if (!hold->marks.back()->Held()) return nullptr;
    // A store that ended half-way is settled before the tables are archived: the archive
    // holds every invoice as it was before a store or as it is after it.
    const TStoreSettlement settled = SettleInvoiceStore(list);
    if (settled.Blocks()) throw platform::Exception(settled.Message() + "\n" + settled.Detail);
    if (!settled.Message().empty()) platform::ShowMessage(settled.Message());
  }
  return hold;
}

bool InvoiceEnteredElsewhere() {
  for (const char* list : kLists) {
    TComponentOwner owner;
    dbf::TDbfTable* work = OpenOwn(list, "table3", owner);
    if (work && !TTableMark(*work, 0).Held()) return true;
  }
  return false;
}

}  // namespace app
