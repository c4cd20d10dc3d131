#include "tests/platform/report/report_test_support.h"

#include <QProcess>

namespace report_test {

std::string PdfText(const std::string& pdfFile) {
  QProcess process;
  process.start("pdftotext", {"-layout", QString::fromStdString(pdfFile), "-"});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().toStdString();
}

}  // namespace report_test
