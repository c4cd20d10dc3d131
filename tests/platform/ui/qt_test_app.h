// Shared by the ui tests: one QApplication for the whole test program (offscreen platform),
// and the build directory where screenshots are left as artefacts.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>
#include <string>

namespace ui_test {

// The application object, made by the test environment before the first test and destroyed
// after the last one (never at exit, when Qt's own globals are already gone).
QApplication& App();

// Base of fixtures whose members are widgets: the application exists before them.
struct WithApp {
  WithApp() { App(); }
};

// Shows a top-level widget and makes it the active window, so focus events flow.
inline void ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  window.activateWindow();
  QApplication::processEvents();
}

// Types text as key presses into the focused widget (widget when none has the focus), as a
// keyboard does: a key that opens an editor sends the next keys there. Letters beyond ASCII
// ("ő") go as text-only key events.
inline void Type(QWidget* fallback, const QString& text) {
  for (const QChar c : text) {
    QWidget* widget = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    if (c.unicode() < 128) QTest::keyClick(widget, c.toLatin1());
    else QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Folder for test artefacts (screenshots): beside the test program.
inline QString ArtefactDir() {
  QDir dir(QCoreApplication::applicationDirPath());
  dir.mkpath(QStringLiteral("artefacts"));
  return dir.filePath(QStringLiteral("artefacts"));
}

}  // namespace ui_test
