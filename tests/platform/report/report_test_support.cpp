#include "tests/platform/report/report_test_support.h"

#include <QProcess>

namespace report_test {

std::string PdfText(const std::string& pdfFile) {
  QProcess process;
  process.start("pdftotext", {"-enc", "UTF-8", QString::fromStdString(pdfFile), "-"});
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  // One blank between words, whatever the layout put there.
  return QString::fromUtf8(process.readAllStandardOutput()).simplified().toStdString();
}

void KeepArtifact(const std::string& file) {
  const char* dir = std::getenv("KV_REPORT_ARTIFACTS");
  if (!dir || !*dir) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy_file(file, std::filesystem::path(dir) / std::filesystem::path(file).filename(),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace report_test

// Fontconfig keeps a few caches it never frees; they are not ours to find under LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
