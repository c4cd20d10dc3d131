// platform/report: the report engine. Templates (*.lrf, report_template.h) are laid out into
// pages (layout_engine.h) from report datasets and named tables (report_data.h,
// fr_dbdataset.h); the pages (display_list.h) are previewed (preview_form.h), printed on the
// default printer (print_job.h) or written to PDF (page_renderer.h). The application holds a TfrReport
// (fr_report.h) and TfrDBDataSets; errors are EReportError (report_errors.h).
#pragma once

#include "platform/report/display_list.h"
#include "platform/report/fr_dbdataset.h"
#include "platform/report/fr_report.h"
#include "platform/report/report_errors.h"
