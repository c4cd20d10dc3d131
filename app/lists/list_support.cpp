/*
 * Support the list forms share: grid and control binding, the pick-list behaviour, sort-index
 * choice, code parsing, and the two record-safety steps. TPickList switches a form into pick mode
 * for one modal showing and restores it afterwards however the showing ends. TakeForChange refuses
 * a record deleted elsewhere. PostWithFreshCode holds the table's mark across the check and the
 * Post, so two workstations storing new records take their codes one after the other.
 */
#include "app/lists/list_support.h"

#include "app/common/app_state.h"
#include "app/common/table_mark.h"
#include "app/common/utils.h"
#include "app/data/index_rebuild.h"
#include "engine/dataset/table_dataset.h"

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
  // The grid only browses; records change through the forms' dialogs and edit fields.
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

TPickList::TPickList(platform::TForm& form, QPushButton& pickButton, QPushButton& cancelButton, platform::TDBGrid& grid)
    : form_(form),
      pickButton_(pickButton),
      cancelButton_(cancelButton),
      grid_(grid),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), &form)) {
  // The Escape shortcut stays off outside a pick, so Escape in a list shown plainly does not reach
  // it.
  escape_->setEnabled(false);
  // Closing here sets no mrOk, so Pick returns false.
  QObject::connect(escape_, &QShortcut::activated, &form, [this] { form_.Close(); });
  // Leaving a field for "Mégse" checks nothing; its handler closes the form unpicked.
  platform::SetCancelControl(&cancelButton_);
  grid.OnDblClick = [this] {
    if (picking_) Take();
  };
}

void ShowList(platform::TForm& form, const dbf::TDbfTable& table) {
  RequireIndexUsable(table);
  form.ShowModal();
}

bool TPickList::Pick(const std::string& pickCaption, const std::string& restoreCaption) {
  // The index check runs only when the grid's dataset is a TDbfTable; any other dataset is shown
  // unchecked.
  if (platform::TDataSource* source = grid_.DataSource())
    if (const auto* table = dynamic_cast<const dbf::TDbfTable*>(source->DataSet())) RequireIndexUsable(*table);
  // The destructor resets the buttons, shortcut and picking_ on return and when ShowModal throws
  // alike.
  struct TRestore {
    TPickList& list;
    std::string caption;
    ~TRestore() {
      list.picking_ = false;
      list.escape_->setEnabled(false);
      list.pickButton_.setText(QString::fromStdString(caption));
      list.cancelButton_.setVisible(false);
    }
  } restore{*this, restoreCaption};
  pickButton_.setText(QString::fromStdString(pickCaption));
  cancelButton_.setVisible(true);
  // Set before ShowModal because Take and EnterPicks check it during the modal loop.
  picking_ = true;
  escape_->setEnabled(true);
  return form_.ShowModal() == platform::mrOk;
}

void TPickList::Take() {
  if (picking_) form_.SetModalResult(platform::mrOk);
}

bool TPickList::EnterPicks(char32_t& key) {
  // Only Enter while picking counts; zeroing key tells the grid handler it was consumed.
  if (!picking_ || key != 13) return false;
  key = 0;
  Take();
  return true;
}

std::string SortIndex(int sortMode, const std::string& nameIndex) {
  // Example: sortMode 2 with "nev1" gives "nev1"; 1 or any other value gives "kod".
  return sortMode == 2 ? nameIndex : "kod";
}

bool TryStrToInt(const std::string& text, int32_t& value) { return platform::TryStrToInt(text, value); }

int32_t StrToIntOrRaise(const std::string& text) {
  int32_t value = 0;
  // Example: "12a" raises "'12a' is not a valid integer value".
  if (!TryStrToInt(text, value)) throw platform::EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace app

namespace app {

bool TakeForChange(dbf::TDbfTable& table, const char* goneText) {
  table.Edit();
  // Checked after Edit, so the deleted state is the one read under the record's lock.
  if (!table.IsRecordDeleted()) return true;
  // The lock goes before the user reads why.
  table.Cancel();
  // Refresh makes the list show the records as now stored, without the deleted one.
  table.Refresh();
  platform::ShowMessage(goneText);
  return false;
}

void PostWithFreshCode(dbf::TDbfTable& table, platform::TDataSet& codes, const std::string& shown, int waitMs,
                       const char* busyText, const std::function<std::string()>& nextCode, const std::string& what,
                       std::string& note) {
  // The mark is held until this function returns, across the Post, so a second workstation waits
  // here or gets busyText.
  TTableMark numbering(table, waitMs);
  if (!numbering.Held()) throw platform::Exception(busyText);
  // Compared trimmed; a code the user typed over the offered one differs from shown and is posted
  // as typed.
  if (platform::TrimBlanks(table.FieldByName("KOD")->AsString()) == shown) {
    TFreshLook look(codes);
    // Filter off so that Locate sees every record, marked or not.
    codes.SetFiltered(false);
    // Found means another workstation stored the shown code since it was offered.
    if (codes.Locate("KOD", platform::Value(shown), AppLocateOptions)) {
      const std::string code = nextCode();
      table.FieldByName("KOD")->SetAsString(code);
      note =
          what + " a(z) " + code + " kódot kapta, mert a(z) " + shown + " kódot közben egy másik munkahelyen kiadták.";
    }
  }
  table.Post();
}

}  // namespace app
