// The program entry: the desktop locale, the application object, the main window with its
// start-up work, the title screen, the long-lived forms, the event loop.
//
// Headless runs: with KV_SCREENSHOT=FILE in the environment the program starts as usual,
// saves a picture of the main window to FILE (PNG) once it is shown, prints
// "Kelvaran: <main window caption>" to standard output and closes the main window, which
// ends the program (exit code 0; 2 when the picture cannot be saved). Messages then go to
// standard error instead of message boxes, and no form waits for an answer.
#pragma once

namespace app {

// The application's title (the caption of message boxes; window captions are the forms'
// own) and icon.
void SetApplicationIdentity();

// Runs the program; returns the process's exit code (1 when the start-up could not finish).
int RunProgram(int argc, char** argv);

}  // namespace app
