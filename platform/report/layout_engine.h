// Lays a template out into pages: walks the data bands' datasets, evaluates the text fields
// and places the bands top to bottom, breaking pages where the next band does not fit above
// the page footer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/report/display_list.h"
#include "platform/report/number_format.h"
#include "platform/report/report_data.h"
#include "platform/report/report_template.h"

namespace platform {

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

 private:
  struct State;
  const TfrTemplate& report_;
  TFormatSettings settings_;
  std::map<std::string, TfrDataset*> datasets_;   // upper-case name -> source
  std::map<std::string, std::string> variables_;  // upper-case name -> value
  TDateTime today_;
};


}  // namespace platform
