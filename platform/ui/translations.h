// Qt's own texts in Hungarian: the standard dialogs (colour, file, print), the message-box
// buttons and the calendar's month and day names speak Hungarian whatever the process
// locale. Called once after the application object is made (the program and the test
// programs that assert dialog texts).
#pragma once

namespace platform {

// Installs Qt's Hungarian translations (Debian: qt6-translations-l10n) into the application,
// with the few texts of the print and file dialogs that they lack, and makes Hungarian the
// widgets' default locale. False when the translations are missing; the locale is set and
// the lacking texts are supplied all the same.
bool InstallHungarian();

}  // namespace platform
