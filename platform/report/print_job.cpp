/*
 * Prints prepared pages by handing them to a CUPS queue as a temporary PDF through the system's
 * lp. When no lp lies in /usr/bin or /bin, it falls back to Qt's printing path. Both public entry
 * points look up lp first. SubmitWithLp copies the chosen pages, writes them to PDF and runs lp; a
 * failed start, a timeout or a non-zero exit becomes an EReportError carrying lp's own output.
 */
#include "platform/report/print_job.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/report/page_renderer.h"
#include "platform/report/report_errors.h"

namespace platform {

namespace {

// The system's "lp" (never one that PATH or the working directory would offer); empty when
// there is none.
QString SystemLp() {
  return QStandardPaths::findExecutable("lp", {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Hands the pages to a CUPS queue through "lp"; raises when the queue does not take them.
void SubmitWithLp(const QString& lp, const QString& queue, const TfrPreparedPages& pages,
                  const std::vector<int>& indexes, int copies, const std::string& title) {
  // Pages are copied in the order of indexes, so a repeated index prints its page twice.
  TfrPreparedPages selected;
  for (int index : indexes) selected.push_back(pages[static_cast<size_t>(index)]);
  // The folder and its PDF are removed when dir leaves scope, which comes only after the wait for
  // lp.
  QTemporaryDir dir;
  if (!dir.isValid()) throw EReportError("Cannot make a temporary folder for the print job");
  const std::string file = dir.filePath("print.pdf").toStdString();
  SavePagesToPdf(selected, file, title);

  const std::string printerName = queue.toStdString();
  QProcess job;
  job.setProcessChannelMode(QProcess::MergedChannels);
  // Copies below 1 become 1; "--" ends lp's options, so the file name is never read as one.
  job.start(lp, {"-d", queue, "-n", QString::number(std::max(1, copies)), "-t", QString::fromStdString(title), "--",
                 QString::fromStdString(file)});
  if (!job.waitForStarted(10000)) throw EReportError("The print command \"lp\" could not be started");
  // After 60 s lp is killed and reaped before the error is raised.
  if (!job.waitForFinished(60000)) {
    job.kill();
    job.waitForFinished(5000);
    throw EReportError("The printer \"" + printerName + "\" did not answer");
  }
  if (job.exitStatus() != QProcess::NormalExit || job.exitCode() != 0)
    throw EReportError("The printer \"" + printerName + "\" did not take the job: " +
                       QString::fromLocal8Bit(job.readAll()).trimmed().toStdString());
}

}  // namespace

void PrintOnDefaultPrinter(const TfrPreparedPages& pages, const std::vector<int>& indexes, int copies,
                           const std::string& title) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) throw EReportError("No default printer is set up");
  const QString lp = SystemLp();
  // lp is preferred because its exit code tells whether the queue took the job.
  if (!lp.isEmpty()) {
    SubmitWithLp(lp, info.printerName(), pages, indexes, copies, title);
    return;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setCopyCount(std::max(1, copies));
  printer.setDocName(QString::fromStdString(title));
  PrintPagesOn(printer, pages, indexes);
}

void PrintOnChosenPrinter(QPrinter& printer, const TfrPreparedPages& pages, const std::vector<int>& indexes) {
  const QString lp = SystemLp();
  // Only a native print to a named queue goes through lp; a PDF output file chosen in the dialog
  // stays with Qt.
  if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty() && !lp.isEmpty()) {
    SubmitWithLp(lp, printer.printerName(), pages, indexes, printer.copyCount(), printer.docName().toStdString());
    return;
  }
  PrintPagesOn(printer, pages, indexes);
}

}  // namespace platform
