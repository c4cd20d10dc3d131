#include "app/invoice/invoice_support.h"

namespace app {

void SetDeclaredText(platform::TField& field, std::string text) {
  if (field.Size() > 0) {
    // Count characters, not bytes: the declared lengths are those of the edits that show them.
    int32_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
      if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // continuation byte
      if (characters == field.Size()) {
        text.erase(at);
        break;
      }
      ++characters;
    }
  }
  field.SetAsString(text);
}

}  // namespace app
