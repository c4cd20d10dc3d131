// Byte limits of edit texts. A table field holds bytes of UTF-8, not characters, so an
// edit bound to it counts bytes: "Kovács és Társa Kft." takes more bytes than characters.
// What the edit shows is what the field can store, cut only between whole characters.
#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace platform {

class TField;

// Limits the text of edit to maxBytes bytes of UTF-8 (maxBytes <= 0: no limit). Text typed
// or pasted beyond the limit is dropped before the cursor, so the edit keeps what it held;
// text set by code is cut at its end. A combo box takes the limit through its line edit.
void LimitTextBytes(QLineEdit* edit, int maxBytes);
// The limit in force (0: none).
int TextByteLimit(const QLineEdit* edit);

// The same for a memo: text typed or pasted beyond maxBytes is dropped before the cursor,
// text set by code is cut at its end.
void LimitTextBytes(QPlainTextEdit* memo, int maxBytes);
int TextByteLimit(const QPlainTextEdit* memo);

// Bytes a text written to field keeps (0: not a text field, no limit).
int TextFieldBytes(const TField* field);

// text with whole characters dropped before position pos (then from the end) until its
// UTF-8 form takes at most maxBytes bytes; pos follows the cut.
QString CutToBytes(const QString& text, int maxBytes, int& pos);

}  // namespace platform
