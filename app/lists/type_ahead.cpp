#include "app/lists/type_ahead.h"

#include <QLineEdit>
#include <optional>

#include "app/common/app_state.h"
#include "app/lists/list_support.h"
#include "engine/dataset/table_dataset.h"

namespace app {
namespace {

// The UTF-8 bytes of one typed character.
std::string Utf8(char32_t key) {
  const QString text = QString::fromUcs4(&key, 1);
  return text.toUtf8().toStdString();
}

bool StartsWith(const std::string& value, const std::string& prefix) {
  return value.size() >= prefix.size() && value.compare(0, prefix.size(), prefix) == 0;
}

// Selects the index unless it is selected already: a selection fetches the records around
// the current one again, which the same order gives back unchanged.
void SelectIndex(dbf::TDbfTable& table, const std::string& index) {
  if (table.IndexName() != index) table.SetIndexName(index);
}

// Locates text on field under index when it is not longer than the limit, and confirms
// the match against the found record's field, case-sensitively.
bool FindBy(dbf::TDbfTable& table, const std::string& index, const std::string& text, int limit) {
  SelectIndex(table, index);
  platform::TField* field = table.FieldByName(index);
  const size_t longest = limit > 0 ? static_cast<size_t>(limit) : field->AsString().size();
  bool found = false;
  if (text.size() <= longest) found = table.Locate(index, platform::Value(text), AppLocateOptions);
  if (!StartsWith(field->AsString(), text)) found = false;
  return found;
}

}  // namespace

void TypeAheadKey(dbf::TDbfTable& table, QLineEdit& box, char32_t key, const TTypeAheadRule& rule) {
  if (key == 13 || key == 27) return;
  const std::string text = box.text().toStdString() + Utf8(key);
  box.setText(QString::fromStdString(text));
  TypeAheadFind(table, box, text, rule);
}

bool TypeAheadFind(dbf::TDbfTable& table, QLineEdit& box, const std::string& text,
                   const TTypeAheadRule& rule) {
  // The grid and the other controls hear of the search once, when it is over: the orders
  // and records it passes through on the way are never shown. A record being edited is
  // posted by the first locate through its controls, so then they keep listening.
  std::optional<TControlsDisabled> quiet;
  if (table.State() == platform::dsBrowse) quiet.emplace(table);
  bool found = false;
  try {
    found = FindBy(table, "kod", text, rule.codeLimit);
    if (!found) found = FindBy(table, rule.nameIndex, text, rule.nameLimit);
    if (!found) {
      box.clear();
      box.repaint();
    }
    if (!rule.restoreIndex.empty()) SelectIndex(table, rule.restoreIndex);
  } catch (...) {
    // The controls catch up with where the error left the table; the search's error is
    // the one reported, not one met on the way.
    if (quiet) {
      try {
        quiet->Enable();
      } catch (...) {
      }
    }
    throw;
  }
  if (quiet) quiet->Enable();
  return found;
}

}  // namespace app
