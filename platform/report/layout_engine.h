// Lays a template out into pages: walks the data bands' datasets, evaluates the text fields
// and places the bands top to bottom, breaking pages where the next band does not fit above
// the page footer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/display_list.h"
#include "platform/report/number_format.h"
#include "platform/report/report_data.h"
#include "platform/report/report_template.h"

namespace platform {

// A text that did not fit on one line of its box even at the smallest size and had to wrap
// though its template did not let it: a fault of the template's layout (a column too narrow
// for the widest value of its field). The text still prints whole.
struct TfrOverflow {
  int page = 0;      // 1-based
  std::string text;  // the line that did not fit, UTF-8
  double width = 0;  // mm it takes at the smallest size
  double room = 0;   // mm its box gives it
};

class TfrLayoutEngine {
 public:
  // The template must outlive the engine.
  TfrLayoutEngine(const TfrTemplate& report, TFormatSettings settings);
  ~TfrLayoutEngine();
  TfrLayoutEngine(const TfrLayoutEngine&) = delete;
  TfrLayoutEngine& operator=(const TfrLayoutEngine&) = delete;

  // Makes a record source known under its Name(); a later one of the same name replaces it.
  // REQUIRES: the source outlives Prepare.
  void AddDataset(TfrDataset* dataset);
  // Makes [name] show value.
  void SetVariable(const std::string& name, const std::string& value);
  // The date [DATE] shows; today by default.
  void SetToday(TDateTime today);

  // Checks every name the template uses, then lays it out. Raises EReportError naming the
  // template file and the unknown dataset, field or variable; nothing is laid out then.
  TfrPreparedPages Prepare();
  // The texts of the last Prepare that did not fit their boxes (see TfrOverflow).
  const std::vector<TfrOverflow>& Overflows() const { return overflows_; }

 private:
  struct State;
  const TfrTemplate& report_;
  TFormatSettings settings_;
  std::map<std::string, TfrDataset*> datasets_;   // upper-case name -> source
  std::map<std::string, std::string> variables_;  // upper-case name -> value
  TDateTime today_;
  std::vector<TfrOverflow> overflows_;
};


}  // namespace platform
