/*
 * Keeps a template, the report datasets and variables, and builds a fresh layout engine on each
 * PrepareReport, feeding it the owned tables, then the report datasets, then the variables. The
 * pages and overflows of the last preparation are what printing, PDF export and the preview use.
 * The preview hook is one process-wide value that takes the place of the preview window.
 */
#include "platform/report/fr_report.h"

#include <QApplication>

#include "platform/report/layout_engine.h"
#include "platform/report/page_renderer.h"
#include "platform/report/preview_form.h"
#include "platform/report/print_job.h"
#include "platform/report/report_errors.h"

namespace platform {
namespace {

// A function-local static, so the hook is built on first use.
TfrReport::TPreviewHook& PreviewHook() {
  static TfrReport::TPreviewHook hook;
  return hook;
}

}  // namespace

TfrReport::TfrReport() = default;
TfrReport::~TfrReport() = default;

void TfrReport::LoadFromFile(const std::string& fileName) {
  // Cleared before loading, so a LoadTemplate that throws leaves no template and no stale pages.
  template_.reset();
  fileName_.clear();
  pages_.clear();
  overflows_.clear();
  template_ = std::make_unique<TfrTemplate>(LoadTemplate(fileName));
  fileName_ = fileName;
}

void TfrReport::AddDataSet(TfrDataset* dataset) { datasets_.push_back(dataset); }

// Names match case-sensitively here, but the engine upper-cases them: after "x"="1" then "X"="2",
// [x] shows "2".
void TfrReport::AddVariable(const std::string& name, const std::string& value) {
  for (auto& v : variables_)
    if (v.first == name) {
      v.second = value;
      return;
    }
  variables_.emplace_back(name, value);
}

void TfrReport::PrepareReport() {
  if (!template_) throw EReportError("No report template is loaded");
  TfrLayoutEngine engine(*template_, settings_ ? *settings_ : platform::FormatSettings());
  // The engine keys datasets by upper-cased name, so a report dataset added later replaces a table
  // of the same name.
  for (const auto& table : tables_) engine.AddDataset(table.get());
  for (TfrDataset* ds : datasets_) engine.AddDataset(ds);
  for (const auto& [name, value] : variables_) engine.SetVariable(name, value);
  // Cleared first so that a failing Prepare leaves nothing to print or export.
  pages_.clear();
  overflows_.clear();
  pages_ = engine.Prepare();
  overflows_ = engine.Overflows();
}

std::string TfrReport::Title() const {
  if (template_ && !template_->name.empty()) return template_->name;
  return fileName_;
}

void TfrReport::PrintPreparedReport(const std::string& pages, int copies) {
  if (pages_.empty()) throw EReportError("The report has not been prepared");
  PrintOnDefaultPrinter(pages_, ParsePageList(pages, static_cast<int>(pages_.size())), copies, Title());
}

void TfrReport::ShowReport() {
  PrepareReport();
  ShowPreparedReport();
}

void TfrReport::ShowPreparedReport() {
  // Read on each call, so a hook set later takes effect at once.
  if (PreviewHook()) {
    PreviewHook()(*this, modalPreview_);
    return;
  }
  const QString caption = QString::fromStdString(Title());
  if (modalPreview_) {
    TfrPreviewForm form(pages_, caption, QApplication::activeWindow());
    form.exec();
  } else {
    auto* form = new TfrPreviewForm(pages_, caption, QApplication::activeWindow());  // frees itself on close
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
  }
}

void TfrReport::ExportToPdf(const std::string& fileName) const {
  if (pages_.empty()) throw EReportError("The report has not been prepared");
  SavePagesToPdf(pages_, fileName, Title());
}

void TfrReport::SetPreviewHook(TPreviewHook hook) { PreviewHook() = std::move(hook); }

}  // namespace platform
