#include "app/lists/list_support.h"

#include "platform/dataset/errors.h"
#include "platform/dataset/format_settings.h"

namespace app {

void SetupListGrid(platform::TDBGrid& grid, platform::TDataSource& source,
                   const std::vector<TListColumn>& columns) {
  std::vector<platform::TColumn> gridColumns;
  for (const TListColumn& c : columns) {
    platform::TColumn column;
    column.FieldName = c.field;
    column.Title = c.title;
    column.Width = c.width;
    column.DisplayFormat = c.displayFormat;
    gridColumns.push_back(column);
  }
  grid.SetColumns(gridColumns);
  grid.SetReadOnly(true);
  grid.SetRowSelect(true);
  grid.SetShowTitles(true);
  grid.SetShowIndicator(true);
  grid.SetColumnResize(true);
  grid.CancelOnExit = true;
  grid.SetDataSource(&source);
}

void BindData(platform::TDBControl& control, platform::TDataSource& source, const std::string& field) {
  control.SetDataSource(&source);
  control.SetDataField(field);
}

std::string SortIndex(int sortMode, const std::string& nameIndex) {
  return sortMode == 2 ? nameIndex : "kod";
}

bool TryStrToInt(const std::string& text, int32_t& value) { return platform::TryStrToInt(text, value); }

int32_t StrToIntOrRaise(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw platform::EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace app
