#include "platform/ui/text_limit.h"

#include <QLineEdit>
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

}  // namespace platform
