#include "platform/process/process_launcher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform {

bool TProcess::Execute() {
  exit_code_ = -1;
  if (Executable.empty()) return false;
  QStringList arguments;
  for (const std::string& parameter : Parameters) arguments << QString::fromStdString(parameter);
  const QString program = QString::fromStdString(Executable);
  const QString directory = QString::fromStdString(CurrentDirectory);

  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  // The child reads nothing from us: a script that asks for input must not hang the program
  // waiting for it. Its output goes to our own terminal, as a plain fork's would.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!WaitOnExit) {
    // Detached: no zombie, and the child is not killed when this launcher is freed.
    return process.startDetached();
  }
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) return false;
  process.waitForFinished(-1);
  if (process.exitStatus() == QProcess::NormalExit) exit_code_ = process.exitCode();
  return true;
}

}  // namespace platform
