// TMainTables (instance `mainTables`): the main window's table components, declared as
// Tfomenu's: table1 over System.DBF (the settings record), dbsound over hang.dbf, tptabla over
// ptabla.dbf (the print parameters) and tszinek over szinek.dbf (the colours), each with its
// data source. The main window makes them when it is created and keeps them for the whole
// run; the invoice printing and the list reports reach the settings and print-parameter
// tables here, as the other forms reach the shared tables through the data module.
#pragma once

#include "app/data/table_factory.h"

namespace app {

class TMainTables {
 public:
  // Makes the four components and their data sources, all closed, and sets `mainTables`.
  TMainTables();
  // Closes and frees the components; clears `mainTables` when it names these tables.
  ~TMainTables();
  TMainTables(const TMainTables&) = delete;
  TMainTables& operator=(const TMainTables&) = delete;

  dbf::TDbfTable* table1;              // System.DBF; its declaration opens it at creation
  dbf::TDbfTable* dbsound;             // hang.dbf
  dbf::TDbfTable* tptabla;             // ptabla.dbf
  dbf::TDbfTable* tszinek;             // szinek.dbf
  platform::TDataSource* Datasource1;  // on table1
  platform::TDataSource* Datasource4;  // on dbsound
  platform::TDataSource* Datasource5;  // on tptabla
  platform::TDataSource* Datasource6;  // on tszinek

  TComponentOwner& Components() { return components_; }

 private:
  TComponentOwner components_;  // owns the tables and data sources above
};

// The global instance, set while a TMainTables exists.
extern TMainTables* mainTables;

// The main window's tables. Raises platform::Exception when the main window has made none.
TMainTables& MainTables();

}  // namespace app
