// platform/ui: the forms layer over Qt 6 Widgets.
//   forms.h        TForm (modal showing, instance pointer, activation, close query, key
//                  preview); OnKeyPress / OnEnter / OnExit for any control; FocusLater
//   dialogs.h      ShowMessage, MessageDlg, calendar and colour dialogs, report preview,
//                  error display, through a service (TQtDialogService / TScriptedDialogs)
//   colours.h      TColor ($00BBGGRR), colour text conversions, ApplyAppColours
//   date_box.h     TDateBox: free text with a calendar button
//   db_controls.h  TDBEdit, TDBMemo, TDBCheckBox, TDBComboBox
//   db_navigator.h TDBNavigator
//   db_grid.h      TDBGrid: a window of records over the dataset's buffer ring
//   text_limit.h   byte limits of edit texts (a field holds bytes of UTF-8)
//   record_dialog.h RunRecordDialog: append or edit, show a dialog modally, post unless
//                  cancelled
#pragma once

#include "platform/ui/colours.h"
#include "platform/ui/date_box.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/record_dialog.h"
#include "platform/ui/text_limit.h"
