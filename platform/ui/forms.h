// Form base and control events.
//
// TForm: a QDialog built from its Designer .ui file, with one global instance pointer,
// ShowModal, activation, close query and key preview. Enter does not press a default button
// and Escape does not close the form: the forms decide that in their own key handlers.
//
//   Tfoo::Tfoo(QWidget* parent) : TForm(parent) {
//     SetInstance(ffoo);        // before anything else, so handlers can reach ffoo
//     ui.setupUi(this);
//     ... connect handlers, bind data controls ...
//     FormCreate();
//   }
//
// Control events (any QWidget, also on the main window): OnKeyPress with the typed
// character (13 Enter, 27 Escape, 8 Backspace) that the handler may swallow by setting it
// to 0 or replace; OnEnter/OnExit when the focus moves between controls of a window (not
// when the whole window is deactivated), where an exit handler may refuse and the focus is
// put back through a queued call. OnClick / OnTriggered connect button and menu handlers so
// that an exception they raise is shown, not thrown into Qt; TApplication does the same for
// anything else that escapes an event handler.
#pragma once

#include <QApplication>
#include <QDialog>
#include <functional>
#include <string>

class QAbstractButton;
class QAction;

namespace platform {

// Typed character of a key press; 0 swallows the key, another value replaces it.
using TKeyPressEvent = std::function<void(char32_t& key)>;

// A control that writes its value into its field when the focus leaves it (the data-aware controls):
// the OnExit handler of such a control runs after that write.
class TExitCommit {
 public:
  virtual ~TExitCommit() = default;
  virtual void CommitOnExit() = 0;
};

class TForm : public QDialog {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // Stores this form into its global instance pointer; cleared again when the form is freed
  // (while it still points here).
  template <class T>
  void SetInstance(T*& instance) {
    T* self = static_cast<T*>(this);
    instance = self;
    T** slot = &instance;
    // Compares with the pointer taken now: in ~TForm the object is no longer a T.
    clear_instance_ = [self, slot] {
      if (*slot == self) *slot = nullptr;
    };
  }

  // Shows the form modally (through the dialog service); returns the modal result.
  int ShowModal();
  // Closes the form when OnCloseQuery allows it; a modal form ends with mrCancel unless
  // a result was set.
  void Close();
  int ModalResult() const { return result(); }
  // Sets the result; a non-zero result ends a modal showing at once.
  void SetModalResult(int result);

  std::string Caption() const { return windowTitle().toStdString(); }
  void SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

  // Key preview: the form's OnKeyPress sees every key of its controls before they do.
  // Without it, OnKeyPress sees the keys that reach the form itself (no control took them).
  bool KeyPreview = false;
  TKeyPressEvent OnKeyPress;
  // Each time the form becomes the active window (also when a modal child closes).
  std::function<void()> OnActivate;
  // Asked before the form closes; false keeps it open.
  std::function<bool()> OnCloseQuery;
  // After the form has closed.
  std::function<void()> OnClose;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> clear_instance_;  // resets the global instance pointer
  bool closing_ = false;                  // inside done(): no second close query
};

// Key press of one control: handler sees the typed character before the control does.
void OnKeyPress(QWidget* control, TKeyPressEvent handler);
// The control receives the focus from another control of its window.
void OnEnter(QWidget* control, std::function<void()> handler);
// The focus leaves the control for another control of its window. A handler returning
// false puts the focus back into the control (queued). Exits caused by a handler's own
// message box or refocus are not reported (no re-entry).
void OnExit(QWidget* control, std::function<bool()> handler);

// Marks a control that cancels (a "Mégsem" button): the focus moving to it validates
// nothing, neither exit handlers nor the data controls' writing of their text, so leaving
// a field to cancel always works. What the field holds is still checked later: when the
// focus moves on from the cancel button, or when the record is posted.
void SetCancelControl(QWidget* control);
bool IsCancelControl(const QWidget* widget);

// Click of a button / trigger of a menu item: handler runs, and an exception it raises is
// shown by the default error display instead of reaching Qt's event loop.
void OnClick(QAbstractButton* button, std::function<void()> handler);
void OnTriggered(QAction* action, std::function<void()> handler);

// The program's application object: an exception that escapes an event handler is shown by
// the default error display (HandleException) and the event loop goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// Moves the focus to control after the current event has been handled, without
// raising exit events on the way.
void FocusLater(QWidget* control);

// The typed character of a key event as the key-press handlers see it (0: no character).
char32_t KeyChar(const QKeyEvent& event);
// Runs a key-press handler for event; true when the event was swallowed or replaced
// (then a replacement has already been sent to receiver).
bool DispatchKeyPress(QObject* receiver, QKeyEvent& event, const TKeyPressEvent& handler);

}  // namespace platform
