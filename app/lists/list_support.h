// What the list forms share besides the type-ahead search: grid set-up with the lists'
// options, binding of data controls, the pick-list use, the index of a sort mode, a guard
// that keeps a table's controls quiet, and the integer reading of code texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QShortcut>

#include "platform/dataset/data_set.h"
#include "platform/ui/ui.h"

namespace dbf {
class TDbfTable;
}

namespace app {

struct TListColumn {
  TListColumn(std::string f, std::string t, int w = 0, std::string format = "")
      : field(std::move(f)), title(std::move(t)), width(w), displayFormat(std::move(format)) {}
  std::string field;
  std::string title;
  int width = 0;              // 0: from the field
  std::string displayFormat;  // "" : the field's own
};

// Read-only grid on source with whole-row selection, titles, indicator, column resize
// and move, cancel on exit, and the given columns.
void SetupListGrid(platform::TDBGrid& grid, platform::TDataSource& source,
                   const std::vector<TListColumn>& columns);

// Binds a data control to a field of source.
void BindData(platform::TDBControl& control, platform::TDataSource& source, const std::string& field);

// Index of a list's order: 2 is the name index, anything else "kod".
std::string SortIndex(int sortMode, const std::string& nameIndex);

// Shows a list form that lives for the whole run modally. Its table stays open between
// showings: an index of it found damaged meanwhile and not made anew (the mark beside it)
// raises its damaged-index error first, rather than the list showing the table as if it
// were whole (RequireIndexUsable).
void ShowList(platform::TForm& form, const dbf::TDbfTable& table);

// The pick-list use of a list form. Pick shows the form modally with its pick button
// captioned for the pick and its "Mégse" button shown. A pick is made only by the pick
// button, Enter on a record of the grid or a double click on it; "Mégse", Escape and the
// window's close button pick nothing. The result decides, never a text left in a box.
class TPickList {
 public:
  TPickList(platform::TForm& form, QPushButton& pickButton, QPushButton& cancelButton, platform::TDBGrid& grid);
  TPickList(const TPickList&) = delete;
  TPickList& operator=(const TPickList&) = delete;

  // Shows the form as a pick list; true when the user picked (the form's current record is
  // the pick). The pick button gets pickCaption meanwhile and restoreCaption afterwards,
  // and the "Mégse" button is hidden again. The grid's table is checked as ShowList does.
  bool Pick(const std::string& pickCaption, const std::string& restoreCaption);
  bool Picking() const { return picking_; }
  // The pick: ends the showing with mrOk. Only while picking.
  void Take();
  // The grid's Enter: a pick while picking; true when it was one.
  bool EnterPicks(char32_t& key);

 private:
  platform::TForm& form_;
  QPushButton& pickButton_;
  QPushButton& cancelButton_;
  platform::TDBGrid& grid_;
  QShortcut* escape_;  // cancels while picking
  bool picking_ = false;
};

// A second handle on a list's table opened for one look at the records as they stand now,
// those other workstations stored since the list opened included; closed again afterwards.
class TFreshLook {
 public:
  explicit TFreshLook(platform::TDataSet& table) : table_(table) { table_.Open(); }
  ~TFreshLook() {
    try {
      table_.Close();
    } catch (...) {
      // What ended the look is the error to report.
    }
  }
  TFreshLook(const TFreshLook&) = delete;
  TFreshLook& operator=(const TFreshLook&) = delete;

 private:
  platform::TDataSet& table_;
};

// Posts a new record of a list whose code `shown` was offered when the record was begun.
// Workstations storing new records at the same moment take their codes one after the other:
// under the table's mark (busyText when it cannot be had in waitMs), a shown code that
// another workstation stored meanwhile, as a fresh look at `codes` tells, is replaced by
// nextCode() (it reads `codes`; it raises when no code is left) and `note` tells the user,
// `what` naming the record ("A cikk"). A code typed over the offered one is stored as typed.
void PostWithFreshCode(dbf::TDbfTable& table, platform::TDataSet& codes, const std::string& shown, int waitMs,
                       const char* busyText, const std::function<std::string()>& nextCode, const std::string& what,
                       std::string& note);

// Puts a list's current record into edit state for a change, which reads it anew under its
// lock. A record that another workstation deleted since the list read it is not taken (a
// change stored into it would be lost unseen): the list shows the records as stored now and
// goneText tells the user. True when the record is taken. REQUIRES: table in browse state.
bool TakeForChange(dbf::TDbfTable& table, const char* goneText);

// Disables the attached controls of a dataset for its lifetime (or until Enable).
class TControlsDisabled {
 public:
  explicit TControlsDisabled(platform::TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~TControlsDisabled() { Enable(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;
  void Enable() {
    if (!enabled_) dataSet_.EnableControls();
    enabled_ = true;
  }

 private:
  platform::TDataSet& dataSet_;
  bool enabled_ = false;
};

// A decimal integer with an optional sign, blanks around it allowed; false when the text
// is anything else or out of range.
bool TryStrToInt(const std::string& text, int32_t& value);
// The same, raising platform::EConvertError ("'X' is not a valid integer value").
int32_t StrToIntOrRaise(const std::string& text);

}  // namespace app
