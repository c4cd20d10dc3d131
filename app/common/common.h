// app/common: what the lists, the invoices and the reports share with the main window,
// without linking it.
//   app_state.h  SettingsCache, AppColours, AppLocateOptions, PickedArticleCode/Name (the
//                process-wide state the main window's start-up makes), SharedBusinessYear
//   utils.h      ZeroPadInt, AmountInWords and the other free routines
#pragma once

#include "app/common/app_state.h"
#include "app/common/utils.h"
