// Tadat (instance `adat`): the shared data module. It holds table components over seven
// files that other operations borrow (the barcode search of the invoice entry forms, the
// clearing of the invoices, the event card), each with its data source; none opens at
// creation, each points itself at ".\" before it opens. Created at start-up right after
// the article list and kept for the whole run.
#pragma once

#include "app/data/table_factory.h"

namespace app {

class Tadat {
 public:
  // Makes the seven components and their data sources and sets `adat`.
  Tadat();
  // Closes and frees the components; clears `adat` when it names this module.
  ~Tadat();
  Tadat(const Tadat&) = delete;
  Tadat& operator=(const Tadat&) = delete;

  dbf::TDbfTable* tcikktorzs;         // cikktorzs.dbf
  dbf::TDbfTable* tugyfelek;          // ugyfelek.dbf (opened by no operation)
  dbf::TDbfTable* tforg100;           // forg100.dbf (opened by no operation)
  dbf::TDbfTable* tmszkifej;          // mszkifej.dbf
  dbf::TDbfTable* tmktet;             // mktet.dbf
  dbf::TDbfTable* tmszkifej_deviza;   // mszkifej_deviza.dbf
  dbf::TDbfTable* tmktet_deviza;      // mktet_deviza.dbf
  platform::TDataSource* Datasource1; // on tcikktorzs
  platform::TDataSource* Datasource2; // on tugyfelek
  platform::TDataSource* Datasource3; // on tforg100
  platform::TDataSource* dmszkifej;   // on tmszkifej
  platform::TDataSource* Datasource5; // on tmktet
  platform::TDataSource* Datasource6; // on tmszkifej_deviza
  platform::TDataSource* Datasource7; // on tmktet_deviza

  TComponentOwner& Components() { return components_; }

 private:
  TComponentOwner components_;  // owns the tables and data sources above
};

// The global instance, set while a Tadat exists.
extern Tadat* adat;

}  // namespace app
