#include "platform/ui/text_limit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>
#include <algorithm>

#include "platform/dataset/field.h"

namespace platform {

namespace {

// Bytes of the UTF-8 form of the code point that starts at text[i], and its UTF-16 units.
int Utf8Bytes(const QString& text, int i, int& units) {
  const char16_t c = text.at(i).unicode();
  units = 1;
  if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
    units = 2;
    return 4;
  }
  return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

int Utf8Size(const QString& text) {
  int bytes = 0;
  for (int i = 0, units = 1; i < text.size(); i += units) bytes += Utf8Bytes(text, i, units);
  return bytes;
}

// Units of the code point that ends right before position end.
int UnitsBefore(const QString& text, int end) {
  if (end >= 2 && QChar::isLowSurrogate(text.at(end - 1).unicode()) &&
      QChar::isHighSurrogate(text.at(end - 2).unicode()))
    return 2;
  return 1;
}

class TByteLimitValidator : public QValidator {
 public:
  TByteLimitValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  int MaxBytes() const { return maxBytes_; }
  void SetMaxBytes(int maxBytes) { maxBytes_ = maxBytes; }

  State validate(QString& input, int& pos) const override {
    input = CutToBytes(input, maxBytes_, pos);
    return Acceptable;
  }

 private:
  int maxBytes_;
};

// A memo's limit: a child of the memo that cuts its text after every change.
class TMemoByteLimit : public QObject {
 public:
  TMemoByteLimit(QPlainTextEdit* memo, int maxBytes) : QObject(memo), memo_(memo), maxBytes_(maxBytes) {
    connect(memo, &QPlainTextEdit::textChanged, this, [this] { Apply(memo_->textCursor().position()); });
  }
  int MaxBytes() const { return maxBytes_; }
  void SetMaxBytes(int maxBytes) {
    maxBytes_ = maxBytes;
    Apply(0);
  }

  // Drops what is over the limit by editing the document in place (its cursor and undo
  // stay whole): first the characters just before position before (where the user typed),
  // then from the end.
  void Apply(int before) {
    const QString text = memo_->toPlainText();
    int pos = before;
    const QString cut = CutToBytes(text, maxBytes_, pos);
    if (cut.size() == text.size()) return;
    QTextCursor edit(memo_->document());
    edit.beginEditBlock();
    if (pos < before) {
      edit.setPosition(pos);
      edit.setPosition(before, QTextCursor::KeepAnchor);
      edit.removeSelectedText();
    }
    const int left = int(text.size()) - (before - pos);
    if (int(cut.size()) < left) {
      edit.setPosition(int(cut.size()));
      edit.setPosition(left, QTextCursor::KeepAnchor);
      edit.removeSelectedText();
    }
    edit.endEditBlock();
  }

 private:
  QPlainTextEdit* memo_;
  int maxBytes_;
};

TMemoByteLimit* MemoLimit(const QPlainTextEdit* memo) {
  if (!memo) return nullptr;
  // Not a Q_OBJECT class: qobject_cast (findChild) would take any child for it.
  for (QObject* child : memo->children())
    if (auto* own = dynamic_cast<TMemoByteLimit*>(child)) return own;
  return nullptr;
}

}  // namespace

QString CutToBytes(const QString& text, int maxBytes, int& pos) {
  if (maxBytes <= 0) return text;
  int bytes = Utf8Size(text);
  if (bytes <= maxBytes) return text;
  QString cut = text;
  pos = std::clamp(pos, 0, int(cut.size()));
  // What was just typed or pasted stands before the cursor: it goes first.
  while (bytes > maxBytes && pos > 0) {
    const int units = UnitsBefore(cut, pos);
    int ignored = 0;
    bytes -= Utf8Bytes(cut, pos - units, ignored);
    cut.remove(pos - units, units);
    pos -= units;
  }
  while (bytes > maxBytes && !cut.isEmpty()) {
    const int units = UnitsBefore(cut, int(cut.size()));
    int ignored = 0;
    bytes -= Utf8Bytes(cut, int(cut.size()) - units, ignored);
    cut.chop(units);
  }
  pos = std::min(pos, int(cut.size()));
  return cut;
}

int TextFieldBytes(const TField* field) {
  if (!field) return 0;
  const TFieldType type = field->DataType();
  if (type != ftString && type != ftFixedChar && type != ftWideString) return 0;
  const auto* text = dynamic_cast<const TStringField*>(field);
  const int bytes = text ? text->WritableSize() : field->Size();
  return bytes > 0 ? bytes : 0;
}

void LimitTextBytes(QLineEdit* edit, int maxBytes) {
  if (!edit) return;
  auto* own = dynamic_cast<const TByteLimitValidator*>(edit->validator());
  if (maxBytes <= 0) {
    if (own) edit->setValidator(nullptr);
    return;
  }
  if (own) {
    if (own->MaxBytes() == maxBytes) return;
    const_cast<TByteLimitValidator*>(own)->SetMaxBytes(maxBytes);
  } else {
    edit->setValidator(new TByteLimitValidator(maxBytes, edit));
  }
  // The text shown already takes the limit too.
  int end = int(edit->text().size());
  const QString cut = CutToBytes(edit->text(), maxBytes, end);
  if (cut != edit->text()) edit->setText(cut);
}

int TextByteLimit(const QLineEdit* edit) {
  auto* own = edit ? dynamic_cast<const TByteLimitValidator*>(edit->validator()) : nullptr;
  return own ? own->MaxBytes() : 0;
}

void LimitTextBytes(QPlainTextEdit* memo, int maxBytes) {
  if (!memo) return;
  TMemoByteLimit* own = MemoLimit(memo);
  if (maxBytes <= 0) {
    delete own;
    return;
  }
  if (own) {
    own->SetMaxBytes(maxBytes);
    return;
  }
  (new TMemoByteLimit(memo, maxBytes))->Apply(0);
}

int TextByteLimit(const QPlainTextEdit* memo) {
  const TMemoByteLimit* own = MemoLimit(memo);
  return own ? own->MaxBytes() : 0;
}

}  // namespace platform
