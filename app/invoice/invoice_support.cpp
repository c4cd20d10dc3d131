#include "app/invoice/invoice_support.h"

#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"

namespace app {

void SetDeclaredText(platform::TField& field, std::string text) {
  // A partial character goes whole.
  if (field.Size() > 0) text.resize(platform::Utf8CutLength(text, static_cast<size_t>(field.Size())));
  field.SetAsString(text);
}

bool IsInvoiceDate(const std::string& text) {
  platform::TDateTime date = 0;
  return platform::TryStrToDate(text, date);
}

}  // namespace app
