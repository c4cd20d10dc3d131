// Tnyomtatasok (instance `nyomtatasok`): the report data module of the invoice list reports.
// Made for one report and freed right after it, so every report starts from the stored
// settings: its tmszkifej (mszkifej.dbf in physical order, filter text "steljesitve = ''",
// filtering off) opens when the module is made.
#pragma once

#include "app/data/table_factory.h"
#include "platform/report/report.h"

namespace app {

class Tnyomtatasok {
 public:
  // Makes the components, sets `nyomtatasok` and opens tmszkifej.
  Tnyomtatasok();
  // Closes and frees the components; clears `nyomtatasok` when it names this module.
  ~Tnyomtatasok();
  Tnyomtatasok(const Tnyomtatasok&) = delete;
  Tnyomtatasok& operator=(const Tnyomtatasok&) = delete;

  // End-of-data test of the report dataset: leaves the dataset's own answer.
  void frDBDataSet1CheckEOF(platform::TfrDBDataSet& sender, bool& eof);

  dbf::TDbfTable* tmszkifej;                          // mszkifej.dbf, the invoice headers
  platform::TDataSource* dmszkifej;                   // bound to no dataset
  platform::TfrDBDataSet frDBDataSet1{"frDBDataSet1"};  // reads tmszkifej
  platform::TfrReport frreport;

 private:
  TComponentOwner components_;  // tmszkifej and dmszkifej
};

// The global instance, set while a Tnyomtatasok exists.
extern Tnyomtatasok* nyomtatasok;

}  // namespace app
