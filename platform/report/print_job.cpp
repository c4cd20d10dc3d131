#include "platform/report/print_job.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/report/page_renderer.h"
#include "platform/report/report_errors.h"

namespace platform {

void PrintOnDefaultPrinter(const TfrPreparedPages& pages, const std::vector<int>& indexes, int copies,
                           const std::string& title) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) throw EReportError("No default printer is set up");
  const std::string printerName = info.printerName().toStdString();
  copies = std::max(1, copies);

  const QString lp = QStandardPaths::findExecutable("lp");
  if (lp.isEmpty()) {
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setCopyCount(copies);
    printer.setDocName(QString::fromStdString(title));
    PrintPagesOn(printer, pages, indexes);
    return;
  }

  TfrPreparedPages selected;
  for (int index : indexes) selected.push_back(pages[static_cast<size_t>(index)]);
  QTemporaryDir dir;
  if (!dir.isValid()) throw EReportError("Cannot make a temporary folder for the print job");
  const std::string file = dir.filePath("print.pdf").toStdString();
  SavePagesToPdf(selected, file, title);

  QProcess job;
  job.setProcessChannelMode(QProcess::MergedChannels);
  job.start(lp, {"-d", info.printerName(), "-n", QString::number(copies), "-t", QString::fromStdString(title), "--",
                 QString::fromStdString(file)});
  if (!job.waitForStarted(10000)) throw EReportError("The print command \"lp\" could not be started");
  if (!job.waitForFinished(60000)) {
    job.kill();
    job.waitForFinished(5000);
    throw EReportError("The printer \"" + printerName + "\" did not answer");
  }
  if (job.exitStatus() != QProcess::NormalExit || job.exitCode() != 0)
    throw EReportError("The printer \"" + printerName + "\" did not take the job: " +
                       QString::fromLocal8Bit(job.readAll()).trimmed().toStdString());
}

}  // namespace platform
