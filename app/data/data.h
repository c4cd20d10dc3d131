// app/data: the data model of the program.
//   table_layouts.h   the sixteen tables' stored layouts and tags, and every table
//                     component the forms declare over them
//   table_factory.h   MakeTable: a configured TDbfTable from a component's declaration;
//                     TComponentOwner, the owner of a form's tables and data sources;
//                     CreateTableFile: a table file from its layout
//   data_module.h     Tadat (`adat`), the shared data module
//   main_tables.h     TMainTables (`mainTables`), the main window's tables: settings, sounds,
//                     print parameters, colours
//   delivered_set.h   the delivered tables, backup script and sounds (kv-make-delivered)
//   delivered_data.h  the name-day calendar and the starter towns
#pragma once

#include "app/data/data_module.h"
#include "app/data/delivered_data.h"
#include "app/data/delivered_set.h"
#include "app/data/main_tables.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
