/*
 * Routes every message, question, error and dialog of the forms through one replaceable service
 * and implements two services: real Qt boxes, and a scripted recorder for tests. Process-wide
 * state lives in function-local statics: the current service, the title, the error handler and the
 * windows that step aside. Before each Qt box, StepAsideForBoxes hides those windows, BoxParent
 * picks a parent, and ExecInFront raises the box. Errors from user actions pass from RunGuarded to
 * HandleException, to the handler, then to the service.
 */
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/date_box.h"
#include "platform/ui/user_texts.h"

namespace platform {

namespace {

// Returns the pointer itself by reference so TDialogServiceOverride can swap it; it starts at a Qt
// service that lives for the whole process.
TDialogService*& CurrentService() {
  static TQtDialogService qtService;
  static TDialogService* current = &qtService;
  return current;
}

// "\r" (alone or before "\n") breaks the line in the program's texts.
QString MessageText(const std::string& text) {
  QString result = QString::fromStdString(text);
  // Replacing "\r\n" first matters: if the lone "\r" pass ran first, "a\r\nb" would become
  // "a\n\nb" with an empty line instead of "a\nb".
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QChar('\r'), QChar('\n'));
  return result;
}

std::string& TitleStore() {
  static std::string title;
  return title;
}

QString Title() {
  const std::string& title = TitleStore();
  return title.empty() ? QStringLiteral("Üzenet") : QString::fromStdString(title);
}

struct ButtonInfo {
  TMsgDlgBtn button;
  const char* caption;
  int result;
  QMessageBox::ButtonRole role;
};

// MessageDlg adds buttons in this row order and maps the clicked button back through result; the
// role tells QMessageBox where to place each button.
constexpr ButtonInfo kButtons[] = {
    {mbYes, "Igen", mrYes, QMessageBox::YesRole},
    {mbNo, "Nem", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Mégse", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "Megszakítás", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "Újra", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "Kihagyás", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "Mind", mrAll, QMessageBox::YesRole},
    {mbNoToAll, "Egyiket sem", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "Mindet", mrYesToAll, QMessageBox::YesRole},
    {mbClose, "Bezárás", mrClose, QMessageBox::RejectRole},
};

// The windows that step aside for boxes, while their objects live.
std::vector<QWidget*>& SteppingAside() {
  static std::vector<QWidget*> windows;
  return windows;
}

// The window a box belongs to: the active one, unless it has stepped aside or is hidden (a
// box over a hidden parent may come up anywhere).
QWidget* BoxParent() {
  QWidget* active = QApplication::activeWindow();
  // With no active window, or a hidden one, the box gets no parent rather than being tied to an
  // invisible window.
  if (!active || !active->isVisible()) return nullptr;
  const auto& aside = SteppingAside();
  return std::find(aside.begin(), aside.end(), active) == aside.end() ? active : nullptr;
}

// Runs a box or dialog modally, raised in front of the program's windows with the focus
// once it is shown.
int ExecInFront(QDialog& dialog) {
  // The zero-delay timer fires only inside exec's own event loop, that is once the dialog is
  // shown; using the dialog as context drops the call if the dialog is gone.
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
  return dialog.exec();
}

}  // namespace

TStepsAsideForBoxes::TStepsAsideForBoxes(QWidget& window) : window_(window) { SteppingAside().push_back(&window); }

TStepsAsideForBoxes::~TStepsAsideForBoxes() {
  auto& aside = SteppingAside();
  aside.erase(std::remove(aside.begin(), aside.end(), &window_), aside.end());
}

void StepAsideForBoxes() {
  bool hidden = false;
  for (QWidget* window : SteppingAside()) {
    if (!window->isVisible()) continue;
    window->hide();
    hidden = true;
  }
  // The window system learns of it before the box maps.
  if (hidden) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TDialogService& Dialogs() { return *CurrentService(); }

// Overrides nest: each saves the pointer it replaced, so destroying them in reverse order of
// creation restores every earlier service.
TDialogServiceOverride::TDialogServiceOverride(TDialogService& service)
    : previous_(CurrentService()) {
  CurrentService() = &service;
}

TDialogServiceOverride::~TDialogServiceOverride() { CurrentService() = previous_; }

void SetApplicationTitle(const std::string& title) { TitleStore() = title; }
std::string ApplicationTitle() { return TitleStore(); }

void ShowMessage(const std::string& text) { Dialogs().ShowMessage(text); }

int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               std::optional<TMsgDlgBtn> defaultButton) {
  return Dialogs().MessageDlg(text, type, buttons, defaultButton);
}

namespace {
TErrorHandler& ErrorHandlerStore() {
  static TErrorHandler handler;
  return handler;
}
}  // namespace

void SetErrorHandler(TErrorHandler handler) { ErrorHandlerStore() = std::move(handler); }

bool OfferToErrorHandler(const std::exception& error) {
  // The flag makes a call made while the handler is running return false, so an error raised by
  // the handler itself goes to the default display instead of recursing; TDone clears it even when
  // the handler throws.
  static bool running = false;
  if (running || !ErrorHandlerStore()) return false;
  running = true;
  struct TDone {
    ~TDone() { running = false; }
  } done;
  return ErrorHandlerStore()(error);
}

void HandleException(const std::exception& error) {
  if (OfferToErrorHandler(error)) return;
  // An everyday event is shown as a plain message; anything else gets the error box with a fixed
  // headline and the translated reason as detail.
  if (IsEverydayEvent(error)) {
    Dialogs().ShowMessage(UserText(error));
    return;
  }
  Dialogs().ShowError("Hiba történt, a művelet nem fejeződött be.", UserText(error));
}

bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    HandleException(error);
  } catch (...) {
    Dialogs().ShowError("Hiba történt, a művelet nem fejeződött be.", "ismeretlen hiba");
  }
  return false;
}

// ---- Qt dialogs ----

void TQtDialogService::ShowMessage(const std::string& text) {
  // Hiding the registered windows comes before constructing the box, so BoxParent no longer sees
  // them as visible.
  StepAsideForBoxes();
  QMessageBox box(QMessageBox::NoIcon, Title(), MessageText(text), QMessageBox::NoButton, BoxParent());
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ExecInFront(box);
}

int TQtDialogService::MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
                                 std::optional<TMsgDlgBtn> defaultButton) {
  // Both tables are indexed by TMsgDlgType and follow its order; mtCustom has no caption of its
  // own and uses the application title.
  static const char* const kCaptions[] = {"Figyelmeztetés", "Hiba", "Információ", "Megerősítés", ""};
  static const QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical,
                                             QMessageBox::Information, QMessageBox::Question,
                                             QMessageBox::NoIcon};
  StepAsideForBoxes();
  QMessageBox box(kIcons[type], type == mtCustom ? Title() : QString::fromUtf8(kCaptions[type]), MessageText(text),
                  QMessageBox::NoButton, BoxParent());
  std::vector<std::pair<QAbstractButton*, int>> results;
  // Iterating kButtons rather than the set fixes the button order whatever the caller passed; a
  // button absent from the set cannot become the default.
  for (const ButtonInfo& info : kButtons) {
    if (!buttons.count(info.button)) continue;
    QPushButton* button = box.addButton(QString::fromUtf8(info.caption), info.role);
    results.emplace_back(button, info.result);
    if (defaultButton == info.button) box.setDefaultButton(button);
  }
  // An empty button set still yields one OK button that returns mrOk, so the box can always be
  // closed.
  if (results.empty()) results.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), mrOk);
  ExecInFront(box);
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  // Reached when the box closes without any of the listed buttons being clicked.
  return mrCancel;
}

void TQtDialogService::ShowError(const std::string& text, const std::string& detail) {
  StepAsideForBoxes();
  QMessageBox box(QMessageBox::Critical, Title(), MessageText(text), QMessageBox::NoButton, BoxParent());
  // The detail is passed as it is, so unlike the text, a "\r" in it is not turned into a line
  // break.
  box.setInformativeText(QString::fromStdString(detail));
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  ExecInFront(box);
}

bool TQtDialogService::ExecuteCalendar(TDateTime& date, const std::string& caption) {
  StepAsideForBoxes();
  QDialog dialog(BoxParent());
  dialog.setWindowTitle(caption.empty() ? QStringLiteral("Naptár") : QString::fromStdString(caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* calendar = new QCalendarWidget(&dialog);
  calendar->setGridVisible(true);
  calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
  const QDate start = DateTimeToQDate(date);
  // When the date converts to no valid QDate, the calendar opens on today.
  calendar->setSelectedDate(start.isValid() ? start : QDate::currentDate());
  layout->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Mégse"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  if (ExecInFront(dialog) != QDialog::Accepted) return false;
  // date is written only on acceptance; a cancel leaves the caller's value as it was.
  date = QDateToDateTime(calendar->selectedDate());
  return true;
}

bool TQtDialogService::ExecuteColor(TColor& color) {
  // The custom colour row offers the classic sixteen colours ($BBGGRR).
  static const bool customColoursSet = [] {
    static const char* const kCustom[] = {"000000", "000080", "008000", "008080", "800000", "800080",
                                          "808000", "808080", "C0C0C0", "0000FF", "00FF00", "00FFFF",
                                          "FF0000", "FF00FF", "FFFF00", "FFFFFF"};
    // Runs once per process, inside the static initialiser at the first colour dialog; stopping at
    // 16 keeps the index inside kCustom whatever customCount reports.
    for (int i = 0; i < QColorDialog::customCount() && i < 16; ++i)
      QColorDialog::setCustomColor(i, ToQColor(StringToColor(std::string("$") + kCustom[i])));
    return true;
  }();
  (void)customColoursSet;
  StepAsideForBoxes();
  const QColor chosen = QColorDialog::getColor(ToQColor(color), BoxParent());
  if (!chosen.isValid()) return false;
  color = FromQColor(chosen);
  return true;
}

int TQtDialogService::ShowPreview(QDialog& preview, const std::string& title) {
  if (!title.empty()) preview.setWindowTitle(QString::fromStdString(title));
  StepAsideForBoxes();
  return ExecInFront(preview);
}

int TQtDialogService::RunModal(QDialog& form) {
  StepAsideForBoxes();
  return ExecInFront(form);
}

// ---- scripted dialogs ----

std::vector<TScriptedDialogs::TRecord>& TScriptedDialogs::Shown() {
  // Shared by every scripted service and never emptied by Clear, so a test program can inspect all
  // records at its end.
  static std::vector<TRecord> shown;
  return shown;
}

void TScriptedDialogs::Record(TRecord record) {
  records_.push_back(record);
  Shown().push_back(record);
  if (OnShow) OnShow(record);
}

std::vector<std::string> TScriptedDialogs::Texts(const std::string& kind) const {
  std::vector<std::string> texts;
  for (const TRecord& record : records_)
    if (record.Kind == kind) texts.push_back(record.Text);
  return texts;
}

void TScriptedDialogs::Clear() {
  records_.clear();
  answers_.clear();
  dates_.clear();
  colors_.clear();
}

void TScriptedDialogs::ShowMessage(const std::string& text) { Record({"message", text, mrOk, true}); }

int TScriptedDialogs::MessageDlg(const std::string& text, TMsgDlgType, const TMsgDlgButtons&,
                                 std::optional<TMsgDlgBtn> defaultButton) {
  // Until a queued answer is taken, the record carries DefaultAnswer and Answered false, so a test
  // can spot a question it did not expect.
  TRecord record{"question", text, DefaultAnswer, false};
  if (defaultButton) record.DefaultButton = *defaultButton;
  if (!answers_.empty()) {
    record.Result = answers_.front();
    record.Answered = true;
    answers_.pop_front();
  }
  Record(record);
  return record.Result;
}

void TScriptedDialogs::ShowError(const std::string& text, const std::string& detail) {
  Record({"error", text + "\n" + detail, mrOk, true});
}

bool TScriptedDialogs::ExecuteCalendar(TDateTime& date, const std::string& caption) {
  std::optional<TDateTime> pick;
  // A queued nullopt is consumed and counts as a cancel, just like an empty queue, and leaves date
  // unchanged.
  if (!dates_.empty()) {
    pick = dates_.front();
    dates_.pop_front();
  }
  if (pick) date = *pick;
  Record({"calendar", caption, pick ? mrOk : mrCancel, true});
  return pick.has_value();
}

bool TScriptedDialogs::ExecuteColor(TColor& color) {
  std::optional<TColor> pick;
  if (!colors_.empty()) {
    pick = colors_.front();
    colors_.pop_front();
  }
  if (pick) color = *pick;
  Record({"color", pick ? ColorToString(*pick) : std::string(), pick ? mrOk : mrCancel, true});
  return pick.has_value();
}

int TScriptedDialogs::ShowPreview(QDialog& preview, const std::string& title) {
  // The index is taken before Record appends, so it points at this preview's record once OnPreview
  // has finished.
  const size_t index = records_.size();
  Record({"preview", title, mrNone, true});
  if (!OnPreview) return mrNone;
  preview.show();
  OnPreview(preview);
  if (preview.isVisible()) preview.hide();
  // The preview's own result code, set by whatever the handler did, becomes both the record's
  // result and the return value.
  records_[index].Result = preview.result();
  return preview.result();
}

int TScriptedDialogs::RunModal(QDialog& form) {
  const size_t index = records_.size();
  // Both positions are taken before Record, so the result can be written back to this form's
  // entries in the local list and the process-wide list.
  const size_t shownIndex = Shown().size();
  Record({"modal", form.objectName().toStdString(), mrNone, true});
  int result;
  bool leftOpen = false;
  if (OnModal) {
    form.setResult(mrNone);  // as exec does
    form.show();
    OnModal(form);
    // Not closed: hiding it here would pass a close the form refused for a closed form.
    leftOpen = form.isVisible();
    result = leftOpen ? mrNone : form.result();
  } else {
    result = form.exec();  // without a driver the form runs its own event loop, as in the program
  }
  // The handler may have cleared the records meanwhile.
  if (index < records_.size()) {
    records_[index].Result = result;
    records_[index].LeftOpen = leftOpen;
  }
  if (shownIndex < Shown().size()) {
    Shown()[shownIndex].Result = result;
    Shown()[shownIndex].LeftOpen = leftOpen;
  }
  return result;
}

}  // namespace platform
