#include "app/invoice/invoice_support.h"

namespace app {

void SetDeclaredText(platform::TField& field, std::string text) {
  const size_t size = field.Size() > 0 ? static_cast<size_t>(field.Size()) : text.size();
  if (text.size() > size) {
    size_t cut = size;
    // A partial character goes whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.erase(cut);
  }
  field.SetAsString(text);
}

}  // namespace app
