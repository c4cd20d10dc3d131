// Data-aware edit controls: TDBEdit, TDBMemo, TDBCheckBox, TDBComboBox. Each is the Qt
// widget plus a field data link bound to a data source and a field name. It shows the
// field of the current record and reloads when the record or that field changes (dropping
// its own modified flag); the user's first change puts the dataset into edit state through
// the source (AutoEdit), or is undone when the dataset cannot be edited. What the user
// changed is written into the field when the focus leaves the control and when the dataset
// posts; an untouched control writes nothing.
//
// In a Designer .ui file they are promoted widgets (header "platform/ui/db_controls.h");
// the form binds them in its constructor: DBEdit1->SetDataSource(&Datasource1);
// DBEdit1->SetDataField("NEV").
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/ui/forms.h"

namespace platform {

class TField;

// The link and the load/store protocol shared by the controls.
class TDBControl : public TExitCommit {
 public:
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  // A read-only control never starts editing.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The user changed the control since it was last loaded or stored.
  bool Modified() const { return link_.Modified(); }
  // Writes the control's value into the field now when the user changed it.
  void UpdateRecord() { link_.UpdateRecord(); }
  void CommitOnExit() override;

 protected:
  explicit TDBControl(QWidget* self);
  ~TDBControl();
  TDBControl(const TDBControl&) = delete;
  TDBControl& operator=(const TDBControl&) = delete;

  virtual void LoadFromField() = 0;  // show Field() (nullptr: empty)
  virtual void StoreToField() = 0;   // write the shown value into Field()
  virtual void SaveUserValue() = 0;  // remember what the user just made the control show
  virtual void RestoreUserValue() = 0;
  virtual void ApplyReadOnly(bool readOnly) = 0;
  // Call after every change made by the user: starts editing or undoes the change.
  void UserChanged();
  void Load();
  bool Loading() const { return loading_; }
  // A change made by code while the record is being edited is written like a typed one.
  void CodeChanged();

  TFieldDataLink link_;

 private:
  QWidget* self_;
  bool readOnly_ = false;
  bool loading_ = false;  // the control is being filled by code, not by the user
};

class TDBEdit : public QLineEdit, public TDBControl {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  std::string Text() const { return text().toStdString(); }
  // Text set by code counts as the user's while the record is being edited: it is written
  // into the field at the post (or when the focus leaves the control).
  void SetText(const std::string& text);
  // The maximum length follows the field's size unless one was set (here or in the form);
  // it counts bytes of UTF-8, as the field does, and is never more than the field holds.
  void SetMaxLength(int length);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void SaveUserValue() override;
  void RestoreUserValue() override;
  void ApplyReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ApplyLengthLimit();

  bool explicitMaxLength_ = false;
  bool maxLengthChecked_ = false;
  QString userText_;
  int userCursor_ = 0;
};

class TDBMemo : public QPlainTextEdit, public TDBControl {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  std::string Text() const { return toPlainText().toStdString(); }
  void SetText(const std::string& text);  // as TDBEdit::SetText

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void SaveUserValue() override;
  void RestoreUserValue() override;
  void ApplyReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString userText_;
  int userCursor_ = 0;
};

class TDBCheckBox : public QCheckBox, public TDBControl {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void SaveUserValue() override { userChecked_ = isChecked(); }
  void RestoreUserValue() override { setChecked(userChecked_); }
  void ApplyReadOnly(bool readOnly) override { setAttribute(Qt::WA_TransparentForMouseEvents, readOnly); }
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool userChecked_ = false;
};

// Editable combo box: the list offers values, any other text may be typed (within the
// bytes a text field holds).
class TDBComboBox : public QComboBox, public TDBControl {
  Q_OBJECT

 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  std::string Text() const { return currentText().toStdString(); }
  void SetText(const std::string& text);  // as TDBEdit::SetText
  // Replaces the offered values; the shown text stays.
  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void SaveUserValue() override { userText_ = currentText(); }
  void RestoreUserValue() override;
  void ApplyReadOnly(bool readOnly) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString userText_;
};

}  // namespace platform
