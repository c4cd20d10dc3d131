// app/main: the program's start-up and main window, the top of the application.
//   program.h         RunProgram: locale, main window, title screen, long-lived forms, event
//                     loop; KV_SCREENSHOT=FILE for a headless run that saves a picture and ends
//   fomenu.h          Tfomenu (fomenu): the main window, its start-up work, menu and buttons
//   routes.h          MainRoutes(): hooks through which the main window reaches the forms of
//                     app/lists, app/invoice, app/reports (unset: "under development")
//   cimlap.h          Tcimlap: the title screen
//   regisztracio1.h   Tregisztracio1: the settings dialog (ShowSettingsDialog)
//   szinbeallitas.h   Tszinbeallitas: the colour settings (ShowColourSettings)
//   mentes.h          Tmentes: the backup form (ShowBackupForm)
//   about.h           Tabout: the about box
//   pictures.h        the icon and the pictures, drawn with Qt
//   desktop_locale.h  LoadKdeLocale: number and date formats from the KDE desktop settings
#pragma once

#include "app/main/fomenu.h"
#include "app/main/mentes.h"
#include "app/main/program.h"
#include "app/main/regisztracio1.h"
#include "app/main/routes.h"
#include "app/main/szinbeallitas.h"
