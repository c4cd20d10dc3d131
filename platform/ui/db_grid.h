// TDBGrid: the data grid of the lists and of the invoice lines.
//
// It shows a window of records, never the whole table: its link asks the dataset for as
// many record buffers as rows fit (BufferCount), row i is painted from buffer i, and
// scrolling (keys, wheel, the record scroll bar) moves the dataset's current record, which
// scrolls the window. The scroll bar follows RecNo / RecordCount.
//
// Columns name a field each (calculated fields too), with title, width, display format,
// read-only flag, cell colour and an optional pick list. Without columns the grid shows
// every visible field. The indicator column marks the current row (▶ browse, I edit,
// * insert).
//
// Editing (unless the grid, the column or the field is read-only): typing, F2, Enter or a
// double click opens an in-place editor (a line edit, or an editable combo box for a pick
// list) that writes Field.Text; the dataset goes into edit state through the source.
// Leaving the row posts (the dataset's CheckBrowseMode); Escape drops a cell edit, and an
// insert that holds no change. No key deletes a row.
//
// The grid is a QWidget holding a table view (View()) and the record scroll bar; in a
// Designer .ui file promote a QWidget to TDBGrid.
//
// Events: OnKeyPress(key) before the grid handles a typed character (also in the editor;
// 0 swallows it), OnCellClick(column) after a click on a cell, OnDblClick after a double
// click on a cell, OnColExit(column) when the selection leaves a column, after the edited
// value is in the field. An error box shown for a grid action gives the focus back to the
// grid's cell; a text the field refuses stays in the open editor.
#pragma once

#include <QPointer>
#include <QAbstractItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_types.h"
#include "platform/ui/colours.h"
#include "platform/ui/forms.h"

class QScrollBar;
class QTableView;

namespace platform {

class TField;

struct TColumn {
  std::string FieldName;
  std::string Title;            // empty: the field's display label
  int Width = 0;                // pixels; 0: from the field's display width
  std::string DisplayFormat;    // number format ("0.00"); empty: the field's display text
  bool ReadOnly = false;
  bool Visible = true;
  TColor Color = clDefault;     // cell background; clDefault: the grid's
  std::vector<std::string> PickList;  // offered values; other values may still be typed
  // When the grid is too narrow for all its columns, this one (a name) gives up width, down
  // to its title's, so that the columns after it stay in sight.
  bool GivesWay = false;
  // The widest text the column shows (its widest value): the column is never narrower than
  // it takes to show this text whole.
  std::string WidestText;
};

class TDBGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);

  // ---- columns
  void SetColumns(std::vector<TColumn> columns);   // empty: every visible field
  const std::vector<TColumn>& Columns() const { return columns_; }
  int ColumnCount() const { return static_cast<int>(shown_.size()); }
  const TColumn& Column(int index) const;           // index among the shown columns
  TField* ColumnField(int index) const;             // nullptr while inactive or unknown
  // Selected (current) column, and its field.
  int SelectedIndex() const { return selected_; }
  void SetSelectedIndex(int index);
  TField* SelectedField() const { return ColumnField(selected_); }

  // ---- options
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool RowSelect() const { return rowSelect_; }
  void SetRowSelect(bool value);                    // whole-row selection
  void SetShowTitles(bool value);
  void SetShowIndicator(bool value);
  void SetColumnResize(bool value);                 // titles can be dragged to resize / move
  bool CancelOnExit = true;                         // leaving the grid drops an empty insert
  bool TabsMoveColumns = true;                      // Tab moves between columns
  // Cell background, title cells, cell font.
  void SetColours(TColor background, TColor titles, TColor font);

  // ---- events
  TKeyPressEvent OnKeyPress;
  // A double click on a record's cell (after an editable cell has opened its editor: then
  // not called).
  std::function<void()> OnDblClick;
  std::function<void(int column)> OnCellClick;
  std::function<void(int column)> OnColExit;

  // ---- state (for forms and tests)
  int VisibleRowCount() const;                      // rows that fit: the link's BufferCount
  int RowCount() const;                             // filled rows of the window
  int CurrentRow() const;                           // window row of the current record
  std::string CellText(int row, int column) const;  // as painted
  QWidget* Editor() const { return editor_; }       // the open in-place editor, if any
  QScrollBar* RecordScrollBar() const { return recordBar_; }
  QTableView* View() const;
  // Opens the in-place editor on the current cell; false when the cell cannot be edited.
  bool ShowEditor();
  // Writes an open editor's changed text into the field and closes it. A text the field
  // refuses (its error shown) stays in the open editor, which gets the focus: false.
  bool CommitEditor();

 private:
  class Model;
  class Delegate;
  class GridView;
  friend class Model;
  friend class Delegate;
  friend class GridView;

  class Link : public TDataLink {
   public:
    explicit Link(TDBGrid& grid) : grid_(grid) {}

   protected:
    void ActiveChanged() override { grid_.LinkActiveChanged(); }
    void LayoutChanged() override { grid_.LinkLayoutChanged(); }
    void DataSetChanged() override { grid_.Sync(true); }
    void DataSetScrolled(int32_t) override { grid_.Sync(true); }
    void RecordChanged(TField* field) override { grid_.LinkRecordChanged(field); }
    void EditingChanged() override { grid_.Sync(false); }
    void UpdateData() override { grid_.LinkUpdateData(); }

   private:
    TDBGrid& grid_;
  };
  friend class Link;

  // Link events.
  void LinkActiveChanged();
  void LinkLayoutChanged();
  void LinkRecordChanged(TField* field);
  void LinkUpdateData();

  // View events.
  void ViewKeyPress(QKeyEvent* event);
  void ViewMousePress(QMouseEvent* event);
  void ViewMouseRelease(QMouseEvent* event);
  void ViewDoubleClick(QMouseEvent* event);
  void ViewWheel(QWheelEvent* event);
  void ViewFocusOut(QFocusEvent* event);
  void ViewCloseEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void RebuildColumns();          // resolves fields, default columns, widths, titles
  void ApplyColumnWidths();       // set widths, never below the title's
  int OwnWidth(int column) const;  // the column's width when there is room for it
  void FitGivingColumns();        // narrows the GivesWay columns to the viewport
  void Sync(bool closeEditor);    // rows, current cell, indicator, scroll bar from the dataset
  void UpdateBufferCount();
  void UpdateRecordBar();
  void SetCurrentCell();          // the view's current index from the dataset
  bool CellEditable(int column) const;
  bool BeginCellEdit(int column); // the dataset into edit state for the editor
  bool WriteCell(int column, const std::string& text);
  void MoveColumn(int column);    // ColExit, then select
  void MoveRecords(int distance);
  void ScrollBarAction(int action);
  void EscapePressed(bool editorWasOpen);
  void EditorCreated(QWidget* editor, int column);
  // Runs a user action of the grid; after a failure (its error shown) the focus returns
  // to the grid's cell.
  bool Guarded(const std::function<void()>& action);
  std::string EditorText() const;

  Link link_{*this};
  Model* model_;                    // owned by the grid (QObject child)
  Delegate* delegate_;              // owned by the view (QObject child)
  QScrollBar* recordBar_;           // records, not pixels: value RecNo - 1
  std::vector<TColumn> columns_;    // as set by the form
  std::vector<TColumn> shown_;      // visible columns (or the default ones)
  std::vector<TField*> fields_;     // field of each shown column (nullptr: none)
  int selected_ = 0;                // selected column among shown_
  bool readOnly_ = false;
  bool rowSelect_ = false;
  bool syncing_ = false;            // the view is being set from the dataset
  QPointer<QWidget> editor_;        // open in-place editor
  int editorColumn_ = -1;
  std::string editorOriginal_;      // text the editor started with
  bool editorStartedEdit_ = false;  // opening the editor put the dataset into edit state
  bool editorWriting_ = false;
  bool writeFailed_ = false;        // the editor's last write was refused
  bool forwardingKey_ = false;      // the key that opens the editor is passed on to it
  int pressedColumn_ = -1;          // a press on a cell, for the click event
  // Last member, so destroyed first: its last events (focus, editor) still find the grid whole.
  std::unique_ptr<GridView> view_;
};

}  // namespace platform
