// The program entry: the desktop locale, the application object, the main window with its
// start-up work, the title screen, the long-lived forms, the event loop.
//
// Headless runs: with KV_SCREENSHOT=FILE in the environment the program starts as usual,
// saves a picture of the main window to FILE (PNG) once it is shown, prints
// "Kelvaran: <main window caption>" to standard output and closes the main window, which
// ends the program (exit code 0; 2 when the picture cannot be saved). Messages then go to
// standard error instead of message boxes, and no form waits for an answer.
#pragma once

#include <memory>
#include <vector>

class QObject;

namespace app {

class Tadat;
class Tfomenu;

// The application's title (the caption of message boxes; window captions are the forms'
// own) and icon.
void SetApplicationIdentity();

// Before any table is opened: a restore that a kill interrupted is completed, and the user
// told so. False when it cannot be (a program elsewhere holds the tables, the journal names
// more than the folder's own files): the user has been told why, and the start ends.
bool SettleRestoreAtStart();

// The start-up's two steps: the main window (its start-up work included), then the forms that
// live for the whole run (the article list, the data module, the customer, classification and
// town lists). A table that cannot be used for its damaged index is offered a rebuild, and
// the step goes on with it. False when the step could not finish: the user has been told why
// (and, for a damaged index not rebuilt, what to do).
bool MakeMainWindow(std::unique_ptr<Tfomenu>& mainWindow);
bool MakeLongLivedForms(std::unique_ptr<Tadat>& dataModule, std::vector<std::unique_ptr<QObject>>& longLived);
// The second step as the program runs it: under the title screen, which steps aside for any
// question or error of the step and is gone when it returns.
bool MakeLongLivedFormsUnderTitleScreen(std::unique_ptr<Tadat>& dataModule,
                                        std::vector<std::unique_ptr<QObject>>& longLived);

// Runs the program; returns the process's exit code (1 when the start-up could not finish).
int RunProgram(int argc, char** argv);

}  // namespace app
