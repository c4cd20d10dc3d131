// Draws prepared pages: on any paint device (screen image, printer) and into PDF files. One
// drawing routine for all, so what the preview shows is what is printed.
#pragma once

#include <QPainter>
#include <QPrinter>
#include <string>
#include <vector>

#include "platform/report/display_list.h"

namespace platform {

// Draws one page with the painter's origin at the page's top left corner; the device has
// dpiX x dpiY dots per inch (fonts follow the device's own resolution, which must match).
void RenderPage(QPainter& painter, const TfrPreparedPage& page, double dpiX, double dpiY);

// The page rendered into an image at a resolution (the preview's zoom).
QImage RenderPageImage(const TfrPreparedPage& page, double dpi);

// Writes pages into a PDF file; raises EReportError naming the file when it cannot be written.
void SavePagesToPdf(const TfrPreparedPages& pages, const std::string& fileName, const std::string& title);

// Page indexes (0-based) of a page list: "" all pages, else numbers and ranges from 1, such as
// "1,3-5". Raises EReportError for a list it cannot read or with no page of the report.
std::vector<int> ParsePageList(const std::string& list, int pageCount);

// Prints the pages on a printer that is set up (device, copies); sets its paper from the first
// page. Raises EReportError when the printer cannot start or reports an error.
void PrintPagesOn(QPrinter& printer, const TfrPreparedPages& pages, const std::vector<int>& indexes);

}  // namespace platform
