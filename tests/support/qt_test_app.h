// The Qt side of the test programs: one QApplication for the whole program (offscreen
// platform), made before the first test and destroyed after the last one, and helpers that
// drive widgets as a user does.
#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>

namespace kv_test {

// The application object, made by the test environment before the first test and destroyed
// after the last one (never at exit, when Qt's own globals are already gone). Like the
// program's, it has Qt's Hungarian translations installed.
QApplication& App();

// Base of fixtures whose members are widgets: the application exists before them.
struct WithApp {
  WithApp() { App(); }
};

// Shows a top-level widget and makes it the active window, so focus events flow.
void ShowActive(QWidget& window);

// Types text as key presses into the focused widget (fallback when none has the focus), as a
// keyboard does: a key that opens an editor sends the next keys there. Letters beyond ASCII
// ("ő") go as text-only key events.
void Type(QWidget* fallback, const QString& text);

// Presses one key on the focused widget (fallback when none has the focus).
void Press(QWidget* fallback, Qt::Key key);

// Acts on the next modal window that opens (a message box, a dialog shown inside the code
// under test) once it is the active modal widget: act runs from the event loop that shows
// it, as a user would. Gives up after about five seconds.
void WhenModalOpens(std::function<void(QWidget& modal)> act);

// Handles the events already queued and those they queue in turn, without waiting for new
// ones. After a wait for what must happen, it lets what must not happen show itself (a
// second message, a window closing) before the test looks.
void DrainEvents();

// Folder for test artefacts (screenshots): "artefacts" beside the test program.
QString ArtefactDir();

}  // namespace kv_test
