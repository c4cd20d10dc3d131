#include "platform/ui/busy_wait.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

namespace platform {

namespace {

// The GUI of the program, when there is one and this is its thread.
bool OnGuiThread() {
  const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return gui && QThread::currentThread() == gui->thread();
}

}  // namespace

TBusyWait::TBusyWait() {
  if (!OnGuiThread()) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  cursorShown_ = true;
}

TBusyWait::~TBusyWait() {
  if (cursorShown_) QGuiApplication::restoreOverrideCursor();
}

void TBusyWait::Pause(int ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  if (cursorShown_) {
    // The window system's and the widgets' events, painting above all; user input, timers and
    // sockets wait, so that no action of the user starts in the middle of the lock attempt.
    constexpr QEventLoop::ProcessEventsFlags kPaintOnly =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    QCoreApplication::processEvents(kPaintOnly, ms);
  }
  const qint64 left = ms - elapsed.elapsed();
  if (left > 0) QThread::msleep(static_cast<unsigned long>(left));
}

}  // namespace platform
