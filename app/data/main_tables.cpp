/*
 * Builds the main window's four table components and their data sources from the declarations
 * registered for Tfomenu, and keeps the global pointer set only while an instance exists.
 */
#include "app/data/main_tables.h"

#include "platform/dataset/errors.h"

namespace app {

TMainTables* mainTables = nullptr;

TMainTables::TMainTables() {
  table1 = &MakeTable("Tfomenu", "table1", components_);
  dbsound = &MakeTable("Tfomenu", "dbsound", components_);
  tptabla = &MakeTable("Tfomenu", "tptabla", components_);
  tszinek = &MakeTable("Tfomenu", "tszinek", components_);
  Datasource1 = &components_.AddDataSource("Datasource1", table1);
  Datasource4 = &components_.AddDataSource("Datasource4", dbsound);
  Datasource5 = &components_.AddDataSource("Datasource5", tptabla);
  Datasource6 = &components_.AddDataSource("Datasource6", tszinek);
  mainTables = this;
}

TMainTables::~TMainTables() {
  // A newer instance's pointer is left alone when an older instance is destroyed.
  if (mainTables == this) mainTables = nullptr;
}

TMainTables& MainTables() {
  if (!mainTables) throw platform::Exception("A főablak táblái nem léteznek.");
  return *mainTables;
}

}  // namespace app
