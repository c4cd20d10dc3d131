#include "app/invoice/invoice_support.h"

#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"

namespace app {

bool SetDeclaredText(platform::TField& field, std::string text) {
  const std::string whole = platform::TrimTrailingBlanks(text);
  // A partial character goes whole.
  if (field.Size() > 0) text.resize(platform::Utf8CutLength(text, static_cast<size_t>(field.Size())));
  field.SetAsString(text);
  return platform::TrimTrailingBlanks(text) != whole;
}

std::string WidestFigure(int decimals, const std::string& unit) {
  const platform::TFormatSettings& fs = platform::FormatSettings();
  // A minus sign too: a line's value (a product) may reach nine whole digits below zero.
  std::string text = "-999" + fs.ThousandSeparator + "999" + fs.ThousandSeparator + "999";
  if (decimals > 0) text += fs.DecimalSeparator + std::string(static_cast<size_t>(decimals), '9');
  return unit.empty() ? text : text + " " + unit;
}

bool IsInvoiceDate(const std::string& text) {
  platform::TDateTime date = 0;
  return platform::TryStrToDate(text, date);
}

}  // namespace app
