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

  if (!WaitOnExit) {
    // Detached: no zombie, and the child is not killed when this launcher is freed.
    return QProcess::startDetached(program, arguments, directory);
  }
  QProcess process;
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  // The child writes to our own terminal, as a plain fork would; nothing is read back.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.start(program, arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) return false;
  process.waitForFinished(-1);
  if (process.exitStatus() == QProcess::NormalExit) exit_code_ = process.exitCode();
  return true;
}

}  // namespace platform
