#include "platform/process/process_launcher.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace platform {

std::string SystemProgram(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    const std::string path = folder + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool TProcess::Execute() {
  exit_code_ = -1;
  timed_out_ = false;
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
  // A group of its own: stopping it at the limit stops what it started too (tar, gzip).
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) return false;
  const pid_t group = static_cast<pid_t>(process.processId());

  bool ended;
  if (ServeEventsWhileWaiting) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (TimeLimitMs > 0) limit.start(TimeLimitMs);
    if (process.state() != QProcess::NotRunning) loop.exec();
    ended = process.state() == QProcess::NotRunning;
  } else {
    ended = process.waitForFinished(TimeLimitMs > 0 ? TimeLimitMs : -1);
  }
  if (!ended) {
    timed_out_ = true;
    if (::kill(-group, SIGTERM) != 0) process.terminate();
    if (!process.waitForFinished(2000)) {
      if (::kill(-group, SIGKILL) != 0) process.kill();
      process.waitForFinished(-1);
    }
    return true;
  }
  if (process.exitStatus() == QProcess::NormalExit) exit_code_ = process.exitCode();
  return true;
}

}  // namespace platform
