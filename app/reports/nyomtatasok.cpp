/*
 * Builds the report data module by registering the instance, binding frDBDataSet1 to tmszkifej and
 * adding it to frreport, then opening the owned components; if opening throws, the registration is
 * withdrawn.
 */
#include "app/reports/nyomtatasok.h"

namespace app {

Tnyomtatasok* nyomtatasok = nullptr;

Tnyomtatasok::Tnyomtatasok() {
  nyomtatasok = this;
  tmszkifej = &MakeTable("Tnyomtatasok", "tmszkifej", components_);
  dmszkifej = &components_.AddDataSource("dmszkifej", nullptr);
  frDBDataSet1.SetDataSet(tmszkifej);
  frDBDataSet1.OnCheckEOF = [this](platform::TfrDBDataSet& sender, bool& eof) {
    frDBDataSet1CheckEOF(sender, eof);
  };
  frreport.AddDataSet(&frDBDataSet1);
  try {
    components_.OpenAtCreation();
  } catch (...) {
    nyomtatasok = nullptr;  // the module is not made; no stale instance is left behind
    throw;
  }
}

Tnyomtatasok::~Tnyomtatasok() {
  // Only this module's own registration is cleared, so a newer module that registered later stays
  // registered.
  if (nyomtatasok == this) nyomtatasok = nullptr;
}

void Tnyomtatasok::frDBDataSet1CheckEOF(platform::TfrDBDataSet&, bool&) {}

}  // namespace app
