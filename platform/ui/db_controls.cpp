#include "platform/ui/db_controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTextCursor>
#include <algorithm>

#include "platform/dataset/data_set.h"
#include "platform/dataset/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_limit.h"

namespace platform {

namespace {

// Focus moving to another window (a message box, another form) is no exit; nor is moving to
// a cancel button: leaving a field to cancel writes nothing.
bool LeavesForAnotherControl(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
         !IsCancelControl(QApplication::focusWidget());
}

QString FieldText(const TField* field, bool forEditing) {
  if (!field) return QString();
  try {
    return QString::fromStdString(forEditing ? field->Text() : field->DisplayText());
  } catch (const std::exception&) {
    return QString();
  }
}

}  // namespace

// ---- TDBControl ----

TDBControl::TDBControl(QWidget* self) : self_(self) {
  link_.OnDataChange = [this] { Load(); };
  link_.OnActiveChange = [this] { Load(); };
  link_.OnEditingChange = [this] {
    if (!link_.Editing() && !link_.Modified()) Load();
  };
  link_.OnUpdateData = [this] { StoreToField(); };
}

TDBControl::~TDBControl() {
  link_.OnDataChange = nullptr;
  link_.OnActiveChange = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnUpdateData = nullptr;
}

void TDBControl::SetReadOnly(bool value) {
  readOnly_ = value;
  link_.SetReadOnly(value);
  ApplyReadOnly(value);
}

void TDBControl::Load() {
  loading_ = true;
  LoadFromField();
  loading_ = false;
}

void TDBControl::UserChanged() {
  if (loading_ || link_.Modified()) return;
  SaveUserValue();
  bool editing = false;
  bool changedMeanwhile = false;
  // Putting the dataset into edit state reloads every control of the record: keep the
  // user's change over that reload.
  // A dataset that cannot be modified at all is not asked (it would raise).
  RunGuarded([&] {
    TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (readOnly_ || !Field() || Field()->ReadOnly() || !dataSet || !dataSet->CanModify()) return;
    // A browsed record is read anew under its lock when it goes into edit state. A change
    // typed over a value that another workstation has changed since would overwrite the
    // newer value unseen: it is dropped, and the control shows the value as stored now.
    const bool browsing = dataSet->State() == dsBrowse;
    const std::string shown = browsing ? Field()->AsString() : std::string();
    editing = link_.Edit() && link_.CanModify();
    changedMeanwhile = editing && browsing && dataSet->State() == dsEdit && Field()->AsString() != shown;
  });
  const bool keep = editing && !changedMeanwhile;
  loading_ = true;
  if (keep)
    RestoreUserValue();
  else
    LoadFromField();
  loading_ = false;
  if (keep) link_.SetModified(true);
}

void TDBControl::CodeChanged() {
  if (!loading_ && link_.Editing() && Field()) link_.SetModified(true);
}

void TDBControl::CommitOnExit() {
  if (!link_.Modified()) return;
  try {
    link_.UpdateRecord();
  } catch (const std::exception& error) {
    HandleException(error);
    FocusLater(self_);
  }
}

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), TDBControl(this) {
  connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

void TDBEdit::SetText(const std::string& text) {
  setText(QString::fromStdString(text));
  CodeChanged();
}

void TDBEdit::SetMaxLength(int length) {
  maxLengthChecked_ = true;
  explicitMaxLength_ = true;
  setMaxLength(length);
  ApplyLengthLimit();
}

void TDBEdit::ApplyLengthLimit() {
  TField* field = Field();
  // A length set in the form description (before the first load) is kept; otherwise the
  // field's size rules.
  if (!maxLengthChecked_) {
    maxLengthChecked_ = true;
    if (maxLength() != 32767) explicitMaxLength_ = true;
  }
  const int fieldBytes = TextFieldBytes(field);
  if (field && !explicitMaxLength_) setMaxLength(fieldBytes > 0 ? fieldBytes : 32767);
  // Lengths count bytes, as the field does, and never exceed what the field holds.
  int bytes = explicitMaxLength_ ? maxLength() : 0;
  if (fieldBytes > 0) bytes = bytes > 0 ? std::min(bytes, fieldBytes) : fieldBytes;
  LimitTextBytes(this, bytes);
}

void TDBEdit::LoadFromField() {
  TField* field = Field();
  ApplyLengthLimit();
  // Unchanged text stays as it is, with the user's cursor and selection.
  const QString shown = FieldText(field, hasFocus() || link_.Editing());
  if (text() != shown) setText(shown);
}

void TDBEdit::StoreToField() { Field()->SetText(text().toStdString()); }

void TDBEdit::SaveUserValue() {
  userText_ = text();
  userCursor_ = cursorPosition();
}

void TDBEdit::RestoreUserValue() {
  setText(userText_);
  setCursorPosition(userCursor_);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!Modified() && Field()) Load();  // the edit text, not the display text
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  if (LeavesForAnotherControl(event)) {
    CommitOnExit();
    if (!Modified() && Field()) Load();
  }
  QLineEdit::focusOutEvent(event);
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TDBControl(this) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
}

void TDBMemo::SetText(const std::string& text) {
  {
    QSignalBlocker block(this);  // not a user's change: no textChanged
    setPlainText(QString::fromStdString(text));
  }
  CodeChanged();
}

void TDBMemo::LoadFromField() {
  TField* field = Field();
  const QString shown = field ? QString::fromStdString(field->AsString()) : QString();
  if (toPlainText() != shown) setPlainText(shown);
}

void TDBMemo::StoreToField() { Field()->SetAsString(toPlainText().toStdString()); }

void TDBMemo::SaveUserValue() {
  userText_ = toPlainText();
  userCursor_ = textCursor().position();
}

void TDBMemo::RestoreUserValue() {
  setPlainText(userText_);
  QTextCursor cursor = textCursor();
  // A byte limit may have cut the text meanwhile.
  cursor.setPosition(std::min<int>(userCursor_, toPlainText().size()));
  setTextCursor(cursor);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  if (LeavesForAnotherControl(event)) CommitOnExit();
  QPlainTextEdit::focusOutEvent(event);
}

// ---- TDBCheckBox ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), TDBControl(this) {
  connect(this, &QCheckBox::clicked, this, [this] { UserChanged(); });
}

void TDBCheckBox::LoadFromField() {
  TField* field = Field();
  bool checked = false;
  if (field) {
    try {
      checked = field->AsBoolean();
    } catch (const std::exception&) {
    }
  }
  setChecked(checked);
}

void TDBCheckBox::StoreToField() { Field()->SetAsBoolean(isChecked()); }

void TDBCheckBox::focusOutEvent(QFocusEvent* event) {
  if (LeavesForAnotherControl(event)) CommitOnExit();
  QCheckBox::focusOutEvent(event);
}

// ---- TDBComboBox ----

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), TDBControl(this) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { UserChanged(); });
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { UserChanged(); });
}

void TDBComboBox::SetItems(const std::vector<std::string>& items) {
  const QString shown = currentText();
  QSignalBlocker block(this);
  clear();
  for (const std::string& item : items) addItem(QString::fromStdString(item));
  setEditText(shown);
}

std::vector<std::string> TDBComboBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < count(); ++i) items.push_back(itemText(i).toStdString());
  return items;
}

void TDBComboBox::SetText(const std::string& text) {
  {
    QSignalBlocker block(this);
    setEditText(QString::fromStdString(text));
  }
  CodeChanged();
}

void TDBComboBox::LoadFromField() {
  LimitTextBytes(lineEdit(), TextFieldBytes(Field()));
  QSignalBlocker block(this);
  const QString shown = FieldText(Field(), true);
  if (currentText() != shown) setEditText(shown);
}

void TDBComboBox::StoreToField() { Field()->SetText(currentText().toStdString()); }

void TDBComboBox::RestoreUserValue() {
  QSignalBlocker block(this);
  setEditText(userText_);
}

void TDBComboBox::ApplyReadOnly(bool readOnly) {
  if (lineEdit()) lineEdit()->setReadOnly(readOnly);
  setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  if (LeavesForAnotherControl(event)) CommitOnExit();
  QComboBox::focusOutEvent(event);
}

}  // namespace platform
