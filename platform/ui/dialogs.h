// Messages and standard dialogs of the forms: ShowMessage, MessageDlg, the calendar and
// colour dialogs, the report preview, the error display, and running a form modally.
// Everything goes through one service: TQtDialogService shows real Qt dialogs;
// TScriptedDialogs (tests) records every message and answers it without a display.
// Texts are UTF-8; a "\r" in a message text breaks the line.
#pragma once

#include <QObject>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"
#include "platform/ui/colours.h"

class QDialog;
class QWidget;

namespace platform {

// Results of modal forms and message boxes.
enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
  mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11
};

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                  mbYesToAll, mbClose };
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // A message with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question with the given buttons; returns the mr... value of the button pressed
  // (mrCancel when the box is closed otherwise). defaultButton is the one Enter presses (a
  // destructive question defaults to "Nem"); unset, the box chooses ("Igen", "OK").
  virtual int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
                         std::optional<TMsgDlgBtn> defaultButton = std::nullopt) = 0;
  // An error: a Hungarian text with the reason beneath (an engine message passed through
  // UserText, so in Hungarian too).
  virtual void ShowError(const std::string& text, const std::string& detail) = 0;
  // Calendar dialog opened on date; true and date changed when confirmed, date kept otherwise.
  virtual bool ExecuteCalendar(TDateTime& date, const std::string& caption) = 0;
  // Colour dialog opened on colour; true and colour changed when confirmed.
  virtual bool ExecuteColor(TColor& color) = 0;
  // Shows a report preview window modally (the report engine builds it).
  virtual int ShowPreview(QDialog& preview, const std::string& title) = 0;
  // Runs a form modally; returns its result code.
  virtual int RunModal(QDialog& form) = 0;
};

// The service in use: the Qt one unless a test put another in place.
TDialogService& Dialogs();

// Puts a service in place for its lifetime (tests), then restores the previous one.
class TDialogServiceOverride {
 public:
  explicit TDialogServiceOverride(TDialogService& service);
  ~TDialogServiceOverride();
  TDialogServiceOverride(const TDialogServiceOverride&) = delete;
  TDialogServiceOverride& operator=(const TDialogServiceOverride&) = delete;

 private:
  TDialogService* previous_;
};

// A window that must never cover a box (the title screen, a progress window): while the
// object lives, every message, question and dialog the Qt service shows first hides the
// window, then comes up in front of every other window of the program, with the focus.
class TStepsAsideForBoxes {
 public:
  explicit TStepsAsideForBoxes(QWidget& window);
  ~TStepsAsideForBoxes();
  TStepsAsideForBoxes(const TStepsAsideForBoxes&) = delete;
  TStepsAsideForBoxes& operator=(const TStepsAsideForBoxes&) = delete;

 private:
  QWidget& window_;
};

// Hides every window that steps aside for boxes; the Qt service calls it before each box and
// modal form.
void StepAsideForBoxes();

// The application's title: the caption of message boxes without one of their own. Kept
// here, not as the application's display name, which the window system would append to
// every window's caption.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// Shorthands for the current service.
void ShowMessage(const std::string& text);
int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               std::optional<TMsgDlgBtn> defaultButton = std::nullopt);
// The application's own handling of an error that ends a user action or refuses a store,
// asked before the default display: true when it dealt with the error (and showed what it
// had to). None by default; the last one set counts.
using TErrorHandler = std::function<bool(const std::exception& error)>;
void SetErrorHandler(TErrorHandler handler);
// Asks the handler; false when there is none, when it declines, and while it runs already
// (an error meanwhile goes to the default display).
bool OfferToErrorHandler(const std::exception& error);
// The default error display: an exception that ends a user action is offered to the
// handler, or shown, never left to escape into Qt's event loop; its English text is shown
// in its Hungarian form (UserText).
void HandleException(const std::exception& error);
// Runs action; any exception it raises is shown by HandleException. Returns false then.
bool RunGuarded(const std::function<void()>& action);

// Real dialogs: QMessageBox with Hungarian button captions, QCalendarWidget in a dialog with
// OK and Cancel, QColorDialog, and QDialog::exec for forms and previews.
class TQtDialogService : public TDialogService {
 public:
  void ShowMessage(const std::string& text) override;
  int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
                 std::optional<TMsgDlgBtn> defaultButton = std::nullopt) override;
  void ShowError(const std::string& text, const std::string& detail) override;
  bool ExecuteCalendar(TDateTime& date, const std::string& caption) override;
  bool ExecuteColor(TColor& color) override;
  int ShowPreview(QDialog& preview, const std::string& title) override;
  int RunModal(QDialog& form) override;
};

// Test service: records every call in order and answers from queues.
class TScriptedDialogs : public TDialogService {
 public:
  struct TRecord {
    std::string Kind;    // "message", "question", "error", "calendar", "color", "preview", "modal"
    std::string Text;    // message text (error: text, "\n", detail; preview/modal: title or name)
    int Result = mrNone; // the answer given
    bool Answered = true; // false when a question found no queued answer
    int DefaultButton = -1; // a question's button that Enter presses (TMsgDlgBtn; -1: the box's)
    bool LeftOpen = false;  // a modal form still open after OnModal (it refused to close, or
                            // the handler never closed it): the test support fails the test
  };

  // Answers of the next questions, in order; an empty queue answers DefaultAnswer.
  void QueueAnswer(int modalResult) { answers_.push_back(modalResult); }
  // Next calendar picks: a date confirms, nullopt cancels. Empty queue: cancelled.
  void QueueDate(std::optional<TDateTime> date) { dates_.push_back(date); }
  // Next colour dialog results: a colour confirms, nullopt cancels. Empty queue: cancelled.
  void QueueColor(std::optional<TColor> color) { colors_.push_back(color); }

  // Every call so far, in order.
  const std::vector<TRecord>& Records() const { return records_; }
  // The texts of the records of one kind ("message", "question", ...), in order.
  std::vector<std::string> Texts(const std::string& kind) const;
  // Forgets the records and every queued answer, pick and colour.
  void Clear();
  // Every record of every scripted service of the process, in order (the test programs check
  // at their end that no message shown was English).
  static std::vector<TRecord>& Shown();

  int DefaultAnswer = mrCancel;
  // Called for every record while its "dialog" is open.
  std::function<void(const TRecord&)> OnShow;
  // Drives a modal form instead of a nested event loop: the form is shown, the handler acts
  // on it and closes it as the user would; RunModal returns the form's result. A form still
  // open afterwards is left as it is (never hidden behind its back, which would pass a
  // refused close for a closed form): RunModal returns mrNone and its record is LeftOpen.
  // Unset: QDialog::exec.
  std::function<void(QDialog&)> OnModal;
  // Acts on a report preview; unset: the preview is recorded and not shown.
  std::function<void(QDialog&)> OnPreview;

  void ShowMessage(const std::string& text) override;
  int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
                 std::optional<TMsgDlgBtn> defaultButton = std::nullopt) override;
  void ShowError(const std::string& text, const std::string& detail) override;
  bool ExecuteCalendar(TDateTime& date, const std::string& caption) override;
  bool ExecuteColor(TColor& color) override;
  int ShowPreview(QDialog& preview, const std::string& title) override;
  int RunModal(QDialog& form) override;

 private:
  void Record(TRecord record);

  std::vector<TRecord> records_;
  std::deque<int> answers_;
  std::deque<std::optional<TDateTime>> dates_;
  std::deque<std::optional<TColor>> colors_;
};

}  // namespace platform
