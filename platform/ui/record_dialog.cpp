/*
 * Opens a record, shows the dialog modally until it is cancelled or the record posts, and reports
 * store errors; the guard cancels any record still open if something raises.
 */
#include "platform/ui/record_dialog.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace platform {

bool RunRecordDialog(TDataSet& data, TForm& dialog, TRecordOpen open, const std::function<void()>& fill,
                     const std::function<void()>& store) {
  TCancelUnlessPosted cancelOnError(data);
  if (open == TRecordOpen::Append) {
    data.Append();
    if (fill) fill();
  } else {
    data.Edit();
  }
  // Repeats so that a failed store or post shows the dialog again with the user's entries.
  for (;;) {
    if (dialog.ShowModal() != mrOk) {
      data.Cancel();
      return false;
    }
    try {
      if (store)
        store();
      else
        data.Post();
      return true;
    } catch (const std::exception& error) {
      // The record is no longer open, so the dialog cannot retry and the error goes to the caller.
      if (data.State() != dsInsert && data.State() != dsEdit) throw;
      if (!OfferToErrorHandler(error)) Dialogs().ShowError(NotStoredText, UserText(error));
    }
  }
}

TCancelUnlessPosted::~TCancelUnlessPosted() {
  // A posted or cancelled record leaves browse state, so there is nothing to cancel.
  if (data_.State() != dsInsert && data_.State() != dsEdit) return;
  try {
    data_.Cancel();
  } catch (...) {
    // The error that ended the sequence is the one to report.
  }
}

}  // namespace platform
