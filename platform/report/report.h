// platform/report: the report engine. Templates (*.lrf, report_template.h) are laid out into
// pages (layout_engine.h) from report datasets and named tables (report_data.h,
// fr_dbdataset.h); the pages (display_list.h) are previewed (preview_form.h), printed on the
// default printer (print_job.h) or written to PDF (page_renderer.h). The application holds a
// TfrReport (fr_report.h) and TfrDBDataSets; every failure is an EReportError (report_errors.h).
//
// An invoice print, as the invoice list does it:
//   TfrDBDataSet frDBDataSet1("frDBDataSet1", &table1), frDBDataSet2("frDBDataSet2", &table2);
//   TfrReport frReport1;
//   frReport1.AddDataSet(&frDBDataSet1);
//   frReport1.AddDataSet(&frDBDataSet2);
//   frReport1.AddTable("System", &fomenu->table1);   // [System."TULAJDONOS"]
//   frReport1.AddTable("ptabla", &fomenu->tptabla);  // [ptabla."SOR1"]
//   frReport1.LoadFromFile("szamla.lrf");
//   frReport1.PrepareReport();
//   frReport1.PrintPreparedReport("", 1);             // or ShowReport() for the preview
#pragma once

#include "platform/report/display_list.h"
#include "platform/report/fr_dbdataset.h"
#include "platform/report/fr_report.h"
#include "platform/report/report_errors.h"
