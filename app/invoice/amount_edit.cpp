/*
 * Formats an amount with two decimals and separators, left-padded to nine characters, and shows
 * that text in the edit whenever it lacks the focus: after each load from the field, and on
 * leaving it unchanged.
 */
#include "app/invoice/amount_edit.h"

#include "platform/dataset/field.h"
#include "platform/dataset/format_settings.h"

namespace app {

std::string FormatAmount(double value) {
  std::string text = platform::FloatToStrF(value, platform::ffNumber, 15, 2);
  // Width counts characters; a separator may take several bytes.
  size_t characters = 0;
  // Counts only UTF-8 lead bytes. "1 234.50" with a two-byte separator is 9 bytes but 8
  // characters, so it gets one space.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters < 9) text.insert(0, 9 - characters, ' ');
  return text;
}

void TAmountEdit::LoadFromField() {
  TDBEdit::LoadFromField();
  const platform::TField* field = Field();
  // With the focus, or with no value, the base class's edit text stays.
  if (hasFocus() || !field || field->IsNull()) return;
  const QString shown = QString::fromStdString(FormatAmount(field->AsFloat()));
  if (text() != shown) setText(shown);
}

void TAmountEdit::focusOutEvent(QFocusEvent* event) {
  TDBEdit::focusOutEvent(event);
  if (!Modified()) {
    const platform::TField* field = Field();
    if (field && !field->IsNull()) setText(QString::fromStdString(FormatAmount(field->AsFloat())));
  }
}

}  // namespace app
