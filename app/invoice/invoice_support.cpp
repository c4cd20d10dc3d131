#include "app/invoice/invoice_support.h"

#include <chrono>
#include <thread>

#include "engine/file/table_file.h"
#include "platform/dataset/format_settings.h"
#include "platform/text/text.h"

namespace app {

namespace {

// The highest record number whose lock byte the engine's lock protocol names (record n is
// locked on byte 2147483647 - n); no table of the program comes near it.
constexpr int32_t kMarkRecord = 1000000000;

}  // namespace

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

TTableMark::TTableMark(dbf::TDbfTable& table, int timeoutMs) : table_(table) {
  dbf::TDbfFile& file = *table_.TableFile();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!(held_ = file.LockPageNumber(kMarkRecord, false)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TTableMark::~TTableMark() {
  if (!held_ || !table_.Active()) return;
  try {
    table_.TableFile()->UnlockPageNumber(kMarkRecord);
  } catch (...) {
    // Closing the handle gives the lock up anyway.
  }
}

}  // namespace app
