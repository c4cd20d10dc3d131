/*
 * Sets `adat` to the new module first, then makes the seven tables and their data sources through
 * one helper, which registers both with components_ and stores the source through its reference
 * parameter; the destructor clears `adat` only while it still names this module.
 */
#include "app/data/data_module.h"

namespace app {

Tadat* adat = nullptr;

Tadat::Tadat() {
  adat = this;
  auto make = [this](const char* table, const char* source, platform::TDataSource*& sourceOut) {
    dbf::TDbfTable& t = MakeTable("Tadat", table, components_);
    sourceOut = &components_.AddDataSource(source, &t);
    return &t;
  };
  tcikktorzs = make("tcikktorzs", "Datasource1", Datasource1);
  tugyfelek = make("tugyfelek", "Datasource2", Datasource2);
  tforg100 = make("tforg100", "Datasource3", Datasource3);
  tmszkifej = make("tmszkifej", "dmszkifej", dmszkifej);
  tmktet = make("tmktet", "Datasource5", Datasource5);
  tmszkifej_deviza = make("tmszkifej_deviza", "Datasource6", Datasource6);
  tmktet_deviza = make("tmktet_deviza", "Datasource7", Datasource7);
}

Tadat::~Tadat() {
  if (adat == this) adat = nullptr;
}

}  // namespace app
