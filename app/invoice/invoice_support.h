// Small routines the invoice forms share.
#pragma once

#include <string>

#include "app/common/table_mark.h"
#include "engine/dataset/table_dataset.h"
#include "platform/dataset/field.h"

namespace app {

// Writes text into a text field cut to the length its component declares: the invoice's
// components declare their texts at the stored lengths, so this is what the file can hold.
// Lengths are bytes, as everywhere in the tables; a UTF-8 sequence is never split.
void SetDeclaredText(platform::TField& field, std::string text);

// Whether text is a date in the short date format (an empty text is none).
bool IsInvoiceDate(const std::string& text);

}  // namespace app
