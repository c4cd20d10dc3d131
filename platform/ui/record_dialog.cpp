#include "platform/ui/record_dialog.h"

#include "platform/ui/dialogs.h"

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
  if (dialog.ShowModal() != mrOk) {
    data.Cancel();
    return false;
  }
  if (store)
    store();
  else
    data.Post();
  return true;
}

TCancelUnlessPosted::~TCancelUnlessPosted() {
  if (data_.State() != dsInsert && data_.State() != dsEdit) return;
  try {
    data_.Cancel();
  } catch (...) {
    // The error that ended the sequence is the one to report.
  }
}

}  // namespace platform
