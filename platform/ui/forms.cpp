#include "platform/ui/forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/ui/dialogs.h"

namespace platform {

namespace {

bool replaying_key = false;  // a replaced key is being delivered: no handler sees it again
bool in_exit_handler = false;  // an exit handler runs (its message box moves the focus too)
int refocusing = 0;            // a queued refocus moves the focus: no exit events

class ControlEvents;
std::vector<ControlEvents*>& Registry() {
  static std::vector<ControlEvents*> controls;  // controls with focus handlers, in binding order
  return controls;
}

// Key and focus events go to a composite control's focus proxy (the line edit of a date box).
QWidget* EventTarget(QWidget* control) {
  QWidget* target = control;
  while (target->focusProxy()) target = target->focusProxy();
  return target;
}

// Whether widget is control or lies inside it (the editor of a grid, the edit of a date box).
bool Inside(const QWidget* control, const QWidget* widget) {
  return widget && (widget == control || control->isAncestorOf(widget));
}

class ControlEvents : public QObject {
 public:
  explicit ControlEvents(QWidget* control) : QObject(control), control_(control) {
    Registry().push_back(this);
  }
  ~ControlEvents() override { std::erase(Registry(), this); }

  static ControlEvents* For(QWidget* control) {
    QWidget* target = EventTarget(control);
    for (QObject* child : target->children())
      if (auto* events = dynamic_cast<ControlEvents*>(child)) return events;
    auto* events = new ControlEvents(control);
    events->setParent(target);
    target->installEventFilter(events);
    return events;
  }

  TKeyPressEvent keyPress;
  std::function<void()> enter;
  std::function<bool()> exit;

  // Enter and exit follow the focus between controls of one window, whole controls counted
  // (a grid and its editor are one). The focus leaving for another window (a message box,
  // a deactivation) is neither.
  static void FocusChanged(QWidget* old, QWidget* now) {
    if (in_exit_handler || refocusing > 0 || !old || !now || old->window() != now->window()) return;
    // Leaving a field to cancel checks nothing; the control's exit counts when the focus
    // goes on from the cancel button to another control.
    if (IsCancelControl(now)) {
      pending_exit_ = old;
      return;
    }
    if (IsCancelControl(old) && pending_exit_) {
      old = pending_exit_;
      pending_exit_ = nullptr;
      if (old->window() != now->window()) return;
    } else {
      pending_exit_ = nullptr;
    }
    const std::vector<ControlEvents*> controls = Registry();
    for (ControlEvents* events : controls) {
      if (!events->exit || !Inside(events->control_, old) || Inside(events->control_, now)) continue;
      QPointer<QWidget> control(events->control_);
      in_exit_handler = true;
      if (auto* data = dynamic_cast<TExitCommit*>(control.data())) data->CommitOnExit();
      bool leave = true;
      RunGuarded([&] { leave = events->exit(); });
      in_exit_handler = false;
      if (!leave && control) FocusLater(control);
    }
    for (ControlEvents* events : controls) {
      if (std::find(Registry().begin(), Registry().end(), events) == Registry().end()) continue;
      if (events->enter && Inside(events->control_, now) && !Inside(events->control_, old))
        RunGuarded(events->enter);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && keyPress)
      return RunGuardedKey(watched, static_cast<QKeyEvent&>(*event));
    return false;
  }

 private:
  bool RunGuardedKey(QObject* watched, QKeyEvent& event) {
    bool swallowed = false;
    RunGuarded([&] { swallowed = DispatchKeyPress(watched, event, keyPress); });
    return swallowed;
  }

  QWidget* control_;
  static inline QPointer<QWidget> pending_exit_;  // left for a cancel button, not yet checked
};

}  // namespace

void SetCancelControl(QWidget* control) {
  if (control) control->setProperty("kvCancelControl", true);
}

bool IsCancelControl(const QWidget* widget) {
  return widget && widget->property("kvCancelControl").toBool();
}

char32_t KeyChar(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Delete: return 0;
    default: break;
  }
  const QList<uint> text = event.text().toUcs4();
  if (text.isEmpty() || text.front() == 127) return 0;
  return static_cast<char32_t>(text.front());
}

bool DispatchKeyPress(QObject* receiver, QKeyEvent& event, const TKeyPressEvent& handler) {
  if (replaying_key || !handler) return false;
  const char32_t original = KeyChar(event);
  if (original == 0) return false;
  char32_t key = original;
  handler(key);
  if (key == original) return false;
  event.accept();
  if (key == 0) return true;
  int code;
  QString text;
  switch (key) {
    case 13: code = Qt::Key_Return; text = QStringLiteral("\r"); break;
    case 27: code = Qt::Key_Escape; text = QString(QChar(27)); break;
    case 8: code = Qt::Key_Backspace; text = QString(QChar(8)); break;
    default: {
      text = QString::fromUcs4(&key, 1);
      const QString upper = text.toUpper();
      code = upper.size() == 1 ? int{upper.at(0).unicode()} : int{Qt::Key_unknown};
    }
  }
  QKeyEvent replacement(QEvent::KeyPress, code, event.modifiers(), text);
  replaying_key = true;
  QCoreApplication::sendEvent(receiver, &replacement);
  replaying_key = false;
  return true;
}

void OnKeyPress(QWidget* control, TKeyPressEvent handler) {
  ControlEvents::For(control)->keyPress = std::move(handler);
}

static void WatchFocus() {
  static QMetaObject::Connection connection;
  if (!connection) connection = QObject::connect(qApp, &QApplication::focusChanged, &ControlEvents::FocusChanged);
}

void OnEnter(QWidget* control, std::function<void()> handler) {
  WatchFocus();
  ControlEvents::For(control)->enter = std::move(handler);
}

void OnExit(QWidget* control, std::function<bool()> handler) {
  WatchFocus();
  ControlEvents::For(control)->exit = std::move(handler);
}

void OnClick(QAbstractButton* button, std::function<void()> handler) {
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [handler = std::move(handler)] { RunGuarded(handler); });
}

void OnTriggered(QAction* action, std::function<void()> handler) {
  QObject::connect(action, &QAction::triggered, action,
                   [handler = std::move(handler)] { RunGuarded(handler); });
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    Dialogs().ShowError("Hiba történt, a művelet nem fejeződött be.", "ismeretlen hiba");
  }
  return false;
}

void FocusLater(QWidget* control) {
  QPointer<QWidget> target(control);
  QTimer::singleShot(0, control, [target] {
    if (!target) return;
    ++refocusing;
    target->setFocus(Qt::OtherFocusReason);
    --refocusing;
  });
}

// ---- TForm ----

TForm::TForm(QWidget* parent) : QDialog(parent) { qApp->installEventFilter(this); }

TForm::~TForm() {
  if (clear_instance_) clear_instance_();
}

int TForm::ShowModal() {
  setResult(mrNone);
  return Dialogs().RunModal(*this);
}

void TForm::Close() { close(); }

void TForm::SetModalResult(int result) {
  setResult(result);
  if (result != mrNone && isVisible()) done(result);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && OnActivate) RunGuarded(OnActivate);
  return QDialog::event(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  if (closing_ || !isVisible()) {
    event->accept();
    return;
  }
  bool allowed = true;
  if (OnCloseQuery) RunGuarded([&] { allowed = OnCloseQuery(); });
  if (!allowed) {
    event->ignore();
    return;
  }
  event->accept();
  closing_ = true;
  QDialog::done(result() != mrNone ? result() : int{mrCancel});
  closing_ = false;
  if (OnClose) RunGuarded(OnClose);
}

void TForm::done(int result) {
  if (closing_) {
    QDialog::done(result);
    return;
  }
  bool allowed = true;
  if (OnCloseQuery) RunGuarded([&] { allowed = OnCloseQuery(); });
  if (!allowed) {
    setResult(mrNone);
    return;
  }
  closing_ = true;
  QDialog::done(result);
  closing_ = false;
  if (OnClose) RunGuarded(OnClose);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // A key no control took: the form's own key press (a previewing form saw it already).
  if (!KeyPreview && OnKeyPress) {
    bool swallowed = false;
    RunGuarded([&] { swallowed = DispatchKeyPress(this, *event, OnKeyPress); });
    if (swallowed) return;
  }
  // No default button on Enter, no closing on Escape.
  QWidget::keyPressEvent(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !KeyPreview || !OnKeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  // Only the first delivery: a key that a control ignores travels on to its parents.
  QWidget* focus = QApplication::focusWidget();
  const bool first = focus ? widget == focus : widget == this;
  if (!first) return false;
  bool swallowed = false;
  RunGuarded([&] { swallowed = DispatchKeyPress(watched, static_cast<QKeyEvent&>(*event), OnKeyPress); });
  return swallowed;
}

}  // namespace platform
