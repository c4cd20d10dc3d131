// Printing prepared pages on the default printer without a dialog. The job goes to CUPS as
// a PDF through the "lp" command (argument vector, no shell), whose answer tells whether the
// queue took it; Qt's own print path, used where "lp" is missing, reports no refused job.
#pragma once

#include <string>
#include <vector>

#include "platform/report/display_list.h"

class QPrinter;

namespace platform {

// Prints the pages of the indexes (0-based), copies times, on the default printer. Raises
// EReportError when there is no default printer or the printer does not take the job.
void PrintOnDefaultPrinter(const TfrPreparedPages& pages, const std::vector<int>& indexes, int copies,
                           const std::string& title);

// The same on a printer set up by the printer dialog: a CUPS queue gets the job through "lp"
// with the dialog's printer and copies; printing to a file stays with Qt.
void PrintOnChosenPrinter(QPrinter& printer, const TfrPreparedPages& pages, const std::vector<int>& indexes);

}  // namespace platform
