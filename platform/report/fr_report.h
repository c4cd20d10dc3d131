// TfrReport: the report component the application holds. It loads a template (*.lrf) from the
// working directory, fills it from report datasets (TfrDBDataSet) and named tables, prepares
// the pages, shows them in the preview window or prints them on the default printer.
// REQUIRES: a QApplication exists (text is measured with the fonts of the platform).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/display_list.h"
#include "platform/report/layout_engine.h"
#include "platform/report/number_format.h"
#include "platform/report/report_data.h"
#include "platform/report/report_template.h"

namespace platform {

class TDataSet;

class TfrReport {
 public:
  TfrReport();
  ~TfrReport();
  TfrReport(const TfrReport&) = delete;
  TfrReport& operator=(const TfrReport&) = delete;

  // Loads a template; raises EReportError naming the file when it is missing, unreadable or
  // malformed (the report then keeps no template and nothing can be printed).
  void LoadFromFile(const std::string& fileName);
  // The template loaded last, empty when none is.
  const std::string& FileName() const { return fileName_; }

  // Makes a report dataset known to templates under its name. REQUIRES: it outlives the report's
  // use of it.
  void AddDataSet(TfrDataset* dataset);
  // Makes a table known to templates as name: [System."TULAJDONOS"] reads its current record;
  // a closed table is opened when the report is prepared. REQUIRES: it outlives the report's use.
  void AddTable(const std::string& name, TDataSet* table);
  // Adds a report variable; [name] shows its value.
  void AddVariable(const std::string& name, const std::string& value = "");

  // The separators and date format values are shown with: the process's format settings at
  // the time of preparing, unless set here.
  void SetFormatSettings(const TFormatSettings& settings) { settings_ = settings; }

  // Walks the datasets and builds the pages. Raises EReportError when no template is loaded or
  // the template names an unknown dataset, field or variable.
  void PrepareReport();
  const TfrPreparedPages& PreparedPages() const { return pages_; }
  // The texts of the prepared pages that did not fit their boxes on one line (layout faults
  // of the template; they still print whole).
  const std::vector<TfrOverflow>& Overflows() const { return overflows_; }

  // Prints prepared pages on the default printer without a dialog: pages "" for all or a list
  // such as "1,3-5", copies at least 1. Raises EReportError when there is no default printer or
  // the printer fails.
  void PrintPreparedReport(const std::string& pages, int copies);
  // Prepares the report and opens the preview window: modal (returns when it closes) unless
  // ModalPreview is off, when it returns at once and the window frees itself on closing.
  void ShowReport();
  // Opens the preview of the pages prepared already.
  void ShowPreparedReport();
  bool ModalPreview() const { return modalPreview_; }
  void SetModalPreview(bool modal) { modalPreview_ = modal; }

  // Writes the prepared pages to a PDF file; raises EReportError naming the file.
  void ExportToPdf(const std::string& fileName) const;

  // The preview window's and print job's title: the template's name, else its file name.
  std::string Title() const;

  // Replaces the preview window process-wide, for tests and the dialog service; an empty hook
  // restores the window. The hook gets the report (pages prepared) and whether it is modal.
  using TPreviewHook = std::function<void(TfrReport& report, bool modal)>;
  static void SetPreviewHook(TPreviewHook hook);

 private:
  std::string fileName_;
  std::unique_ptr<TfrTemplate> template_;
  std::vector<TfrDataset*> datasets_;
  std::vector<std::unique_ptr<TfrDataset>> tables_;  // named tables the report owns
  std::vector<std::pair<std::string, std::string>> variables_;
  std::optional<TFormatSettings> settings_;
  TfrPreparedPages pages_;
  std::vector<TfrOverflow> overflows_;
  bool modalPreview_ = true;
};

}  // namespace platform
