#include "platform/process/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>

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
  error_output_.clear();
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
  if (!Environment.empty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Environment)
      environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
  }
  process.setProcessChannelMode(CaptureErrorOutput ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
  // A group of its own: stopping it at the limit stops what it started too (tar, gzip). The
  // inherited descriptor keeps its number and loses its close-on-exec mark in this child only.
  const int inherited = InheritedDescriptor;
  process.setChildProcessModifier([inherited] {
    ::setpgid(0, 0);
    if (inherited >= 0) ::fcntl(inherited, F_SETFD, 0);
  });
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
  // The last 64 KiB of what the child said on its standard error, shown on ours too.
  const auto keepErrorOutput = [&] {
    if (!CaptureErrorOutput) return;
    const QByteArray said = process.readAllStandardError();
    std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
    std::fflush(stderr);
    error_output_.assign(said.constData(), size_t(said.size()));
    if (error_output_.size() > 65536) error_output_.erase(0, error_output_.size() - 65536);
  };
  if (!ended) {
    timed_out_ = true;
    if (::kill(-group, SIGTERM) != 0) process.terminate();
    if (!process.waitForFinished(2000)) {
      if (::kill(-group, SIGKILL) != 0) process.kill();
      process.waitForFinished(-1);
    }
    keepErrorOutput();
    return true;
  }
  keepErrorOutput();
  if (process.exitStatus() == QProcess::NormalExit) exit_code_ = process.exitCode();
  return true;
}

}  // namespace platform
