// The record dialogs' sequence: a record opened for a dialog (a new one appended, or the
// current one put in edit), the dialog shown modally over it, and the record posted when the
// dialog ends with mrOk, given up otherwise.
//
//   Tbevelaimp dialog(*this, this);
//   if (!RunRecordDialog(*table1, dialog, TRecordOpen::Append, [&] { ... first values ... }))
//     editMode = "xxx";
#pragma once

#include <functional>

#include "platform/dataset/data_set.h"
#include "platform/ui/forms.h"

namespace platform {

enum class TRecordOpen { Append, Edit };

// Opens a record of data as open says (after an Append, fill gives the new record its first
// values), shows dialog modally, and posts the record when the dialog's result is mrOk,
// cancels it otherwise. True when the record was posted. Anything that raises on the way (a
// post that fails, say) cancels the record, so the dataset is back in browse state on the
// record it was on, and the error goes on to the caller: a click handler shows it. When
// given, store posts the record in place of a plain Post (deciding a value under a lock
// first, say); it posts or raises. A store or post that raises with the record still open
// is offered to the error handler (OfferToErrorHandler), or shown (NotStoredText), and the
// dialog opens again on what the user entered.
// REQUIRES: data is open and in browse state.
bool RunRecordDialog(TDataSet& data, TForm& dialog, TRecordOpen open, const std::function<void()>& fill = {},
                     const std::function<void()>& store = {});
inline constexpr const char* NotStoredText = "Az adatok nem kerültek tárolásra, az ablak nyitva marad.";

// Cancels a record still in insert or edit state when the guard goes out of scope: a
// sequence that ends by an error leaves no half-made record behind. A cancel that raises is
// swallowed; the error that ended the sequence is the one to report.
class TCancelUnlessPosted {
 public:
  explicit TCancelUnlessPosted(TDataSet& data) : data_(data) {}
  ~TCancelUnlessPosted();
  TCancelUnlessPosted(const TCancelUnlessPosted&) = delete;
  TCancelUnlessPosted& operator=(const TCancelUnlessPosted&) = delete;

 private:
  TDataSet& data_;
};

}  // namespace platform
