#include "platform/ui/db_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/dataset/data_set.h"
#include "platform/dataset/field.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_limit.h"

namespace platform {

namespace {

bool IsNumeric(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint:
      return true;
    default:
      return false;
  }
}

bool Editing(TDataSetState state) { return state == dsEdit || state == dsInsert; }

// Paints row i of the window: the dataset's active buffer is switched for the scope.
class ActiveRecordScope {
 public:
  ActiveRecordScope(TDataLink& link, int32_t row) : link_(link), saved_(link.ActiveRecord()) {
    link_.SetActiveRecord(row);
  }
  ~ActiveRecordScope() { link_.SetActiveRecord(saved_); }
  ActiveRecordScope(const ActiveRecordScope&) = delete;
  ActiveRecordScope& operator=(const ActiveRecordScope&) = delete;

 private:
  TDataLink& link_;
  int32_t saved_;
};

}  // namespace

// ---- the table view inside the grid ----

class TDBGrid::GridView : public QTableView {
 public:
  GridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) { TakeOverGridLines(); }
  bool OpenEditor(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    return edit(index, trigger, event);
  }
  void ReleaseEditor(QWidget* editor) { QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange) TakeOverGridLines();
  }
  void keyPressEvent(QKeyEvent* event) override { grid_.ViewKeyPress(event); }
  void mousePressEvent(QMouseEvent* event) override { grid_.ViewMousePress(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { grid_.ViewMouseRelease(event); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { grid_.ViewDoubleClick(event); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
  void wheelEvent(QWheelEvent* event) override { grid_.ViewWheel(event); }
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    grid_.UpdateBufferCount();
  }
  void focusOutEvent(QFocusEvent* event) override {
    grid_.ViewFocusOut(event);
    QTableView::focusOutEvent(event);
  }
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    grid_.ViewCloseEditor(editor, hint);
  }

 private:
  // The table view draws its solid grid lines with a one-pixel pen, a pixel at a time: a
  // sixth of the cost of painting a window of rows. The grid draws the same lines as thin
  // filled rectangles: the view's own lines are turned off (their room between the cells
  // stays). Not for a style that also draws lines along hidden titles.
  void TakeOverGridLines() {
    ownsGridLines_ = !style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, nullptr, this);
    const Qt::PenStyle pen = ownsGridLines_ ? Qt::NoPen : Qt::SolidLine;
    if (gridStyle() != pen) setGridStyle(pen);
  }
  // Where the table view would draw them, for each rectangle of the region painted: under
  // each row and right of each column (left in right-to-left), within the rows and
  // columns there are.
  void PaintGridLines(const QRegion& region) {
    QHeaderView* rows = verticalHeader();
    QHeaderView* columns = horizontalHeader();
    if (rows->count() == 0 || columns->count() == 0 || !itemDelegate()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool rightToLeft = isRightToLeft();
    const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int lastY = rows->length() - rows->offset() - 1;
    QPainter painter(viewport());
    for (QRect area : region) {
      area.setBottom(std::min(area.bottom(), lastY));
      if (rightToLeft)
        area.setLeft(std::max(area.left(), viewport()->width() - lastX));
      else
        area.setRight(std::min(area.right(), lastX));
      if (!area.isValid()) continue;
      int left = columns->visualIndexAt(area.left());
      int right = columns->visualIndexAt(area.right());
      if (rightToLeft) std::swap(left, right);
      if (left == -1) left = 0;
      if (right == -1) right = columns->count() - 1;
      int bottom = rows->visualIndexAt(area.bottom());
      if (bottom == -1) bottom = rows->count() - 1;
      const int top = rows->visualIndexAt(area.top());
      if (top == -1 || top > bottom) continue;
      while (bottom > top && rows->isSectionHidden(rows->logicalIndex(bottom))) --bottom;
      for (int visual = top; visual <= bottom; ++visual) {
        const int row = rows->logicalIndex(visual);
        if (rows->isSectionHidden(row)) continue;
        painter.fillRect(QRect(area.left(), rowViewportPosition(row) + rowHeight(row) - 1, area.width(), 1), colour);
      }
      for (int visual = left; visual <= right; ++visual) {
        const int column = columns->logicalIndex(visual);
        if (columns->isSectionHidden(column)) continue;
        int x = columnViewportPosition(column);
        if (!rightToLeft) x += columnWidth(column) - 1;
        painter.fillRect(QRect(x, area.top(), 1, area.height()), colour);
      }
    }
  }

  TDBGrid& grid_;
  bool ownsGridLines_ = false;
};

// ---- the model: one row per buffer of the link's window ----

class TDBGrid::Model : public QAbstractTableModel {
 public:
  Model(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.ColumnCount();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= grid_.ColumnCount()) return {};
    const int column = index.column();
    TField* field = grid_.ColumnField(column);
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(grid_.CellText(index.row(), column));
      case Qt::EditRole: {
        if (!field || !grid_.link_.Active()) return QString();
        ActiveRecordScope scope(grid_.link_, index.row());
        try {
          return QString::fromStdString(field->Text());
        } catch (const std::exception&) {
          return QString();
        }
      }
      case Qt::TextAlignmentRole:
        if (field && field->Alignment() == taRightJustify) return int(Qt::AlignRight | Qt::AlignVCenter);
        if (field && field->Alignment() == taCenter) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      case Qt::BackgroundRole: {
        const TColor color = grid_.Column(column).Color;
        if (color != clDefault && ToQColor(color).isValid()) return QBrush(ToQColor(color));
        return {};
      }
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal) {
      if (role != Qt::DisplayRole || section >= grid_.ColumnCount()) return {};
      const TColumn& column = grid_.Column(section);
      if (!column.Title.empty()) return QString::fromStdString(column.Title);
      TField* field = grid_.ColumnField(section);
      return QString::fromStdString(field ? field->DisplayLabel() : column.FieldName);
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    // Roles the indicator does not serve get no value: an empty text would be taken for a
    // font, a colour or a size.
    if (role != Qt::DisplayRole) return {};
    if (!grid_.link_.Active() || section != grid_.CurrentRow()) return QString();
    switch (grid_.link_.DataSet()->State()) {
      case dsEdit: return QStringLiteral("I");
      case dsInsert: return QStringLiteral("*");
      default: return QString::fromUtf8("▶");
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (grid_.CellEditable(index.column())) result |= Qt::ItemIsEditable;
    return result;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !index.isValid()) return false;
    return grid_.WriteCell(index.column(), value.toString().toStdString());
  }

  void Reset(int rows) {
    beginResetModel();
    rows_ = rows;
    Forget();
    endResetModel();
  }
  void SetRows(int rows) {
    if (rows > rows_) {
      beginInsertRows(QModelIndex(), rows_, rows - 1);
      rows_ = rows;
      endInsertRows();
    } else if (rows < rows_) {
      beginRemoveRows(QModelIndex(), rows, rows_ - 1);
      rows_ = rows;
      endRemoveRows();
    }
  }
  // Tells the view which cells now read differently from what it was last told, and the
  // indicator's row and sign. A cell that reads as before is not painted again: a refetch
  // that brings the same records costs no repaint, and a window that moves repaints only
  // the columns that changed (a VAT rate or a unit the same in both windows stays).
  void Refresh() {
    const int columns = grid_.ColumnCount();
    std::vector<std::string> texts(static_cast<size_t>(rows_) * columns);
    for (int row = 0; row < rows_; ++row)
      for (int column = 0; column < columns; ++column) texts[row * columns + column] = grid_.CellText(row, column);
    const bool sameShape = texts.size() == texts_.size() && columns == textColumns_;
    const bool changed = !sameShape || texts != texts_;
    std::vector<int> first, last;
    if (changed) {
      // The rows that changed, column by column; then one notice for each run of changed
      // columns, from the first to the last row changed in any of them.
      first.assign(columns, rows_);
      last.assign(columns, -1);
      for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns; ++column) {
          const size_t at = static_cast<size_t>(row) * columns + column;
          if (sameShape && texts[at] == texts_[at]) continue;
          first[column] = std::min(first[column], row);
          last[column] = row;
        }
    }
    texts_ = std::move(texts);
    textColumns_ = columns;
    for (int column = 0; changed && column < columns;) {
      if (last[column] < 0) {
        ++column;
        continue;
      }
      int top = first[column], bottom = last[column], end = column;
      while (end + 1 < columns && last[end + 1] >= 0) {
        ++end;
        top = std::min(top, first[end]);
        bottom = std::max(bottom, last[end]);
      }
      emit dataChanged(index(top, column), index(bottom, end));
      column = end + 1;
    }

    const int row = grid_.CurrentRow();
    const QString sign =
        row >= 0 && row < rows_ ? headerData(row, Qt::Vertical, Qt::DisplayRole).toString() : QString();
    if (row != indicatorRow_ || sign != indicatorSign_) {
      // Only the two sections are painted again: a change of header data would make the
      // table view lay itself out anew and repaint every cell.
      QHeaderView* indicator = grid_.view_ ? grid_.view_->verticalHeader() : nullptr;
      for (int section : {indicatorRow_, row})
        if (indicator && section >= 0 && section < rows_)
          indicator->viewport()->update(QRect(0, indicator->sectionViewportPosition(section),
                                              indicator->viewport()->width(), indicator->sectionSize(section)));
      indicatorRow_ = row;
      indicatorSign_ = sign;
    }
  }
  int Rows() const { return rows_; }

 private:
  // Nothing is known to be shown: the next Refresh tells every row.
  void Forget() {
    texts_.clear();
    textColumns_ = -1;
    indicatorRow_ = -1;
    indicatorSign_.clear();
  }

  TDBGrid& grid_;
  int rows_ = 0;
  std::vector<std::string> texts_;  // cell texts last told, row by row
  int textColumns_ = -1;
  int indicatorRow_ = -1;  // the indicator last told
  QString indicatorSign_;
};

// ---- the in-place editor ----

class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  Delegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  // A paint of the view begins and ends: texts laid out in it are kept for the next one,
  // the others are dropped.
  void BeginPaint() { ++paint_; }
  void EndPaint() {
    for (auto it = shaped_.begin(); it != shaped_.end();)
      it = it->second.paint == paint_ ? std::next(it) : shaped_.erase(it);
  }

  // Paints a cell as the style does (QCommonStyle's item view item: background, text, focus
  // frame) with one text layout instead of the style's three (its size, its elision, its
  // drawing): a grid repaints every cell after each move. A text that does not fit, and
  // anything but plain vertically centred text, goes the style's own way. A text met again
  // in its column (a VAT rate, a unit, an empty price) is laid out once per paint.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Assigned, not copied: a new option would first take the application's font and palette.
    QStyleOptionViewItem& opt = option_;
    opt = option;
    initStyleOption(&opt, index);
    const bool plain = opt.icon.isNull() && (opt.displayAlignment & Qt::AlignVCenter) &&
                       !(opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText)) &&
                       !(opt.state & QStyle::State_Editing);
    if (!plain) {
      QStyledItemDelegate::paint(p, option, index);
      return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const TShapedText* text = opt.text.isEmpty() ? nullptr : Shaped(opt, index.column(), textRect.width());
    if (text && text->valid && text->width > textRect.width()) {
      QStyledItemDelegate::paint(p, option, index);  // elided by the style
      return;
    }
    p->save();
    p->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);
    if (text && text->valid) {
      QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
      if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
      p->setPen(
          opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
      text->layout->draw(p, QPointF(textRect.left(), (textRect.top() + textRect.bottom() - text->height) / 2));
    }
    if (opt.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(opt);
      focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
      focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
      const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
      focus.backgroundColor =
          opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, widget);
    }
    p->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const int column = index.column();
    if (!grid_.BeginCellEdit(column)) return nullptr;
    const TColumn& settings = grid_.Column(column);
    TField* field = grid_.ColumnField(column);
    // A text field holds bytes: the editor takes no more than it can store.
    const int bytes = TextFieldBytes(field);
    QWidget* editor;
    if (!settings.PickList.empty()) {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      for (const std::string& item : settings.PickList) combo->addItem(QString::fromStdString(item));
      LimitTextBytes(combo->lineEdit(), bytes);
      editor = combo;
    } else {
      auto* line = new QLineEdit(parent);
      line->setFrame(false);
      if (bytes > 0) line->setMaxLength(bytes);
      LimitTextBytes(line, bytes);
      editor = line;
    }
    grid_.EditorCreated(editor, column);
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // Only once: later data changes of the row must not overwrite what is being typed.
    if (editor->property("kvLoaded").toBool()) return;
    editor->setProperty("kvLoaded", true);
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setEditText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
  }

  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {
    // The grid writes the field itself (CommitEditor / UpdateData), only when changed.
    if (grid_.syncing_ || grid_.editorWriting_ || !grid_.editor_) return;
    const std::string text = grid_.EditorText();
    if (text == grid_.editorOriginal_) return;
    if (grid_.WriteCell(grid_.editorColumn_, text)) grid_.editorOriginal_ = text;
    else grid_.writeFailed_ = true;  // the editor stays open (ViewCloseEditor)
  }

 private:
  // A cell's text laid out on one line of its column's width, as the style lays it out.
  struct TShapedText {
    std::unique_ptr<QTextLayout> layout;
    QFont font;
    int lineWidth = 0;
    Qt::Alignment alignment;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool valid = false;  // it has a line
    qreal width = 0;     // the line's natural width
    qreal height = 0;    // the line's height
    uint64_t paint = 0;  // the paint that last drew it
  };

  const TShapedText* Shaped(const QStyleOptionViewItem& opt, int column, int lineWidth) const {
    const Qt::Alignment alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    TShapedText& text = shaped_[{column, opt.text}];
    if (!text.layout || text.lineWidth != lineWidth || text.alignment != alignment || text.direction != opt.direction ||
        text.font != opt.font) {
      text.layout = std::make_unique<QTextLayout>(opt.text, opt.font);
      // Kept shaped: without it the layout drops its glyphs at the end and shapes the text
      // again to draw it.
      text.layout->setCacheEnabled(true);
      QTextOption textOption;
      textOption.setWrapMode(QTextOption::ManualWrap);
      textOption.setTextDirection(opt.direction);
      textOption.setAlignment(alignment);
      text.layout->setTextOption(textOption);
      text.layout->beginLayout();
      QTextLine line = text.layout->createLine();
      if (line.isValid()) line.setLineWidth(lineWidth);
      text.layout->endLayout();
      text.font = opt.font;
      text.lineWidth = lineWidth;
      text.alignment = alignment;
      text.direction = opt.direction;
      text.valid = line.isValid();
      text.width = text.valid ? line.naturalTextWidth() : 0;
      text.height = text.valid ? line.height() : 0;
    }
    text.paint = paint_;
    return &text;
  }

  TDBGrid& grid_;
  mutable QStyleOptionViewItem option_;
  mutable std::map<std::pair<int, QString>, TShapedText> shaped_;  // by column and text
  uint64_t paint_ = 0;
};

void TDBGrid::GridView::paintEvent(QPaintEvent* event) {
  grid_.delegate_->BeginPaint();
  QTableView::paintEvent(event);
  grid_.delegate_->EndPaint();
  if (ownsGridLines_ && showGrid() && gridStyle() == Qt::NoPen) PaintGridLines(event->region());
}

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent) : QWidget(parent) {
  model_ = new Model(*this);
  view_ = std::make_unique<GridView>(*this);
  view_->setObjectName(QStringLiteral("view"));
  delegate_ = new Delegate(*this);
  recordBar_ = new QScrollBar(Qt::Vertical, this);
  recordBar_->setObjectName(QStringLiteral("recordScrollBar"));
  recordBar_->setFocusPolicy(Qt::NoFocus);
  recordBar_->setTracking(false);
  recordBar_->setRange(0, 0);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_.get(), 1);
  layout->addWidget(recordBar_);

  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Editors open only where the grid opens them (never on a mere change of the current cell).
  view_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
  view_->setTabKeyNavigation(true);
  view_->setWordWrap(false);
  view_->setCornerButtonEnabled(false);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->verticalHeader()->setFixedWidth(view_->fontMetrics().horizontalAdvance(QChar('W')) + 8);
  view_->horizontalHeader()->setSectionsMovable(false);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->verticalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setFocusProxy(view_.get());
  setFocusPolicy(Qt::StrongFocus);
  view_->horizontalHeader()->installEventFilter(this);
  view_->viewport()->installEventFilter(this);

  connect(recordBar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
  connect(recordBar_, &QScrollBar::sliderReleased, this, [this] {
    TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
    if (!dataSet) return;
    const int target = recordBar_->sliderPosition() + 1;
    Guarded([&] {
      const int32_t before = dataSet->RecNo();
      if (before == target) return;
      dataSet->SetRecNo(target);
      if (dataSet->RecNo() == before && before > 0) dataSet->MoveBy(target - before);
    });
    UpdateRecordBar();
  });
}

TDBGrid::~TDBGrid() { link_.SetDataSource(nullptr); }

QTableView* TDBGrid::View() const { return view_.get(); }

void TDBGrid::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  RebuildColumns();
  UpdateBufferCount();
  Sync(true);
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  RebuildColumns();
  Sync(true);
}

const TColumn& TDBGrid::Column(int index) const {
  static const TColumn kNone;
  return index >= 0 && index < ColumnCount() ? shown_[index] : kNone;
}

TField* TDBGrid::ColumnField(int index) const {
  return index >= 0 && index < static_cast<int>(fields_.size()) ? fields_[index] : nullptr;
}

void TDBGrid::SetSelectedIndex(int index) { MoveColumn(index); }

void TDBGrid::SetReadOnly(bool value) {
  readOnly_ = value;
  if (value && editor_) CommitEditor();
}

void TDBGrid::SetRowSelect(bool value) {
  rowSelect_ = value;
  view_->setSelectionBehavior(value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  SetCurrentCell();
}

void TDBGrid::SetShowTitles(bool value) { view_->horizontalHeader()->setVisible(value); }

void TDBGrid::SetShowIndicator(bool value) { view_->verticalHeader()->setVisible(value); }

void TDBGrid::SetColumnResize(bool value) {
  view_->horizontalHeader()->setSectionResizeMode(value ? QHeaderView::Interactive : QHeaderView::Fixed);
  view_->horizontalHeader()->setSectionsMovable(value);
}

void TDBGrid::SetColours(TColor background, TColor titles, TColor font) {
  SetGridColours(view_.get(), background, titles, font);
}

int TDBGrid::VisibleRowCount() const { return link_.BufferCount(); }

int TDBGrid::RowCount() const { return model_->Rows(); }

int TDBGrid::CurrentRow() const { return link_.Active() ? link_.ActiveRecord() : -1; }

std::string TDBGrid::CellText(int row, int column) const {
  TField* field = ColumnField(column);
  if (!field || !link_.Active() || row < 0 || row >= link_.RecordCount()) return std::string();
  auto& link = const_cast<Link&>(link_);
  ActiveRecordScope scope(link, row);
  try {
    const TColumn& settings = Column(column);
    if (!settings.DisplayFormat.empty() && IsNumeric(field->DataType()))
      return field->IsNull() ? std::string() : FormatFloat(settings.DisplayFormat, field->AsFloat());
    return field->DisplayText();
  } catch (const std::exception&) {
    return std::string();
  }
}

// ---- link events ----

void TDBGrid::LinkActiveChanged() {
  if (!link_.Active() && editor_) {
    QWidget* editor = editor_;
    editor_ = nullptr;
    view_->ReleaseEditor(editor);
  }
  RebuildColumns();
  Sync(true);
}

void TDBGrid::LinkLayoutChanged() {
  RebuildColumns();
  Sync(true);
}

void TDBGrid::LinkRecordChanged(TField*) { Sync(false); }

void TDBGrid::LinkUpdateData() {
  // The dataset is about to post: what the editor holds goes into the field first. A
  // conversion error stops the post.
  if (!editor_ || editorWriting_) return;
  const std::string text = EditorText();
  if (text == editorOriginal_) return;
  TField* field = ColumnField(editorColumn_);
  if (!field) return;
  editorWriting_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{editorWriting_};
  field->SetText(text);
  editorOriginal_ = text;
}

// ---- keeping the view in step with the dataset ----

void TDBGrid::RebuildColumns() {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  shown_.clear();
  fields_.clear();
  if (columns_.empty()) {
    if (dataSet) {
      for (TField* field : dataSet->Fields()) {
        if (!field->Visible()) continue;
        TColumn column;
        column.FieldName = field->FieldName();
        shown_.push_back(column);
      }
    }
  } else {
    for (const TColumn& column : columns_)
      if (column.Visible) shown_.push_back(column);
  }
  for (const TColumn& column : shown_) fields_.push_back(dataSet ? dataSet->FindField(column.FieldName) : nullptr);
  if (selected_ >= ColumnCount()) selected_ = std::max(0, ColumnCount() - 1);

  syncing_ = true;
  model_->Reset(link_.Active() ? link_.RecordCount() : 0);
  syncing_ = false;
  ApplyColumnWidths();
}

int TDBGrid::OwnWidth(int column) const {
  const size_t i = static_cast<size_t>(column);
  int width = shown_[i].Width;
  if (width <= 0)
    width = fields_[i] ? fields_[i]->DisplayWidth() * view_->fontMetrics().horizontalAdvance(QChar('0')) + 8 : 64;
  if (!shown_[i].WidestText.empty()) {
    // The cell's text lies between margins, as the delegate paints it.
    const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_.get()) + 1;
    width = std::max(
        width, view_->fontMetrics().horizontalAdvance(QString::fromStdString(shown_[i].WidestText)) + 2 * margin + 1);
  }
  // A column is never narrower than its title: "Eladott.me." is read whole.
  return std::max(width, view_->horizontalHeader()->sectionSizeHint(column));
}

void TDBGrid::ApplyColumnWidths() {
  for (int i = 0; i < ColumnCount(); ++i) view_->setColumnWidth(i, std::clamp(OwnWidth(i), 8, 2000));
  FitGivingColumns();
}

void TDBGrid::FitGivingColumns() {
  QHeaderView* titles = view_->horizontalHeader();
  int total = 0;
  for (int i = 0; i < ColumnCount(); ++i) total += view_->columnWidth(i);
  int excess = total - view_->viewport()->width();
  for (int i = 0; i < ColumnCount(); ++i) {
    if (!shown_[i].GivesWay) continue;
    // Back to its own width when there is room, narrower (never below its title) when not.
    const int own = OwnWidth(i);
    const int current = view_->columnWidth(i);
    const int wanted = std::max(titles->sectionSizeHint(i), std::min(own, current - excess));
    if (wanted != current) {
      view_->setColumnWidth(i, wanted);
      excess += wanted - current;
    }
  }
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  // The titles' font or style (the title colour is a style sheet) decides their width.
  if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) &&
      watched == view_->horizontalHeader())
    ApplyColumnWidths();
  if (event->type() == QEvent::Resize && watched == view_->viewport()) FitGivingColumns();
  return QWidget::eventFilter(watched, event);
}

void TDBGrid::Sync(bool closeEditor) {
  if (syncing_) return;
  syncing_ = true;
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  // An editor belongs to the record being edited: once the dataset is back in browse mode
  // (posted, cancelled, scrolled) it goes; the post already took its text.
  // A record still being edited keeps its editor through other notifications.
  (void)closeEditor;
  if (editor_ && (!dataSet || !Editing(dataSet->State()))) {
    QWidget* editor = editor_;
    editor_ = nullptr;
    editorColumn_ = -1;
    view_->ReleaseEditor(editor);
  }
  model_->SetRows(dataSet ? link_.RecordCount() : 0);
  model_->Refresh();
  syncing_ = false;
  SetCurrentCell();
  UpdateRecordBar();
}

void TDBGrid::SetCurrentCell() {
  const int row = CurrentRow();
  if (row < 0 || row >= model_->Rows() || ColumnCount() == 0) return;
  const QModelIndex index = model_->index(row, selected_);
  const bool saved = syncing_;
  syncing_ = true;
  if (view_->currentIndex() != index) {
    view_->setCurrentIndex(index);
  } else if (!view_->selectionModel()->isSelected(index)) {
    view_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               (rowSelect_ ? QItemSelectionModel::Rows
                                                           : QItemSelectionModel::NoUpdate));
  }
  // The view repaints the cell it scrolls to: only when it is not in sight already.
  if (!view_->viewport()->rect().contains(view_->visualRect(index))) view_->scrollTo(index);
  syncing_ = saved;
}

void TDBGrid::UpdateBufferCount() {
  const int rowHeight = std::max(1, view_->verticalHeader()->defaultSectionSize());
  const int rows = std::max(1, view_->viewport()->height() / rowHeight);
  if (rows == link_.BufferCount()) return;
  RunGuarded([&] { link_.SetBufferCount(rows); });
  Sync(false);
}

void TDBGrid::UpdateRecordBar() {
  QSignalBlocker block(recordBar_);
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  int32_t count = 0, recNo = -1;
  if (dataSet) {
    try {
      count = dataSet->RecordCount();
      recNo = dataSet->RecNo();
    } catch (const std::exception&) {
      count = 0;
    }
  }
  recordBar_->setRange(0, std::max(0, count - 1));
  recordBar_->setPageStep(std::max(1, VisibleRowCount()));
  recordBar_->setSingleStep(1);
  const int value = recNo > 0 ? recNo - 1 : (dataSet && dataSet->Eof() && count > 0 ? count - 1 : 0);
  recordBar_->setValue(value);
  recordBar_->setSliderPosition(value);
}

// ---- editing ----

bool TDBGrid::CellEditable(int column) const {
  if (readOnly_ || link_.ReadOnly() || !link_.Active()) return false;
  if (column < 0 || column >= ColumnCount() || shown_[column].ReadOnly) return false;
  TField* field = ColumnField(column);
  if (!field || field->ReadOnly() || field->IsCalculated()) return false;
  return const_cast<Link&>(link_).DataSet()->CanModify();
}

bool TDBGrid::BeginCellEdit(int column) {
  if (!CellEditable(column)) return false;
  TDataSet* dataSet = link_.DataSet();
  const bool wasBrowsing = dataSet->State() == dsBrowse;
  bool editing = false;
  Guarded([&] { editing = link_.Edit(); });
  if (!editing) return false;
  editorStartedEdit_ = wasBrowsing;
  TField* field = ColumnField(column);
  return field && field->CanModify();
}

void TDBGrid::EditorCreated(QWidget* editor, int column) {
  editor_ = editor;
  editorColumn_ = column;
  editorOriginal_.clear();
  if (TField* field = ColumnField(column)) {
    try {
      editorOriginal_ = field->Text();
    } catch (const std::exception&) {
    }
  }
  // Keys typed into the editor reach the grid's key-press event first, as typed into the
  // grid (the key that opened the editor was seen already). Enter writes the cell and moves
  // right at once.
  platform::OnKeyPress(editor, [this](char32_t& key) {
    if (forwardingKey_) return;
    if (OnKeyPress) OnKeyPress(key);
    if (key == 13 && editor_) {
      key = 0;
      if (CommitEditor()) MoveColumn(selected_ + 1);
    }
  });
}

std::string TDBGrid::EditorText() const {
  if (auto* combo = qobject_cast<QComboBox*>(editor_.data())) return combo->currentText().toStdString();
  if (auto* line = qobject_cast<QLineEdit*>(editor_.data())) return line->text().toStdString();
  return editorOriginal_;
}

bool TDBGrid::WriteCell(int column, const std::string& text) {
  TField* field = ColumnField(column);
  if (!field) return false;
  bool written = false;
  editorWriting_ = true;
  Guarded([&] {
    if (!link_.Edit()) return;
    field->SetText(text);
    written = true;
  });
  editorWriting_ = false;
  return written;
}

bool TDBGrid::ShowEditor() {
  if (editor_) return true;
  const int row = CurrentRow();
  if (row < 0 || row >= model_->Rows() || !CellEditable(selected_)) return false;
  const QModelIndex index = model_->index(row, selected_);
  SetCurrentCell();
  view_->OpenEditor(index, QAbstractItemView::EditKeyPressed, nullptr);
  return editor_ != nullptr;
}

bool TDBGrid::CommitEditor() {
  if (!editor_) return true;
  const std::string text = EditorText();
  if (text != editorOriginal_) {
    if (!WriteCell(editorColumn_, text)) {
      // The text the field refused stays in its cell, with the focus, to be mended.
      FocusLater(editor_);
      return false;
    }
    editorOriginal_ = text;
  }
  QWidget* editor = editor_;
  editor_ = nullptr;
  editorColumn_ = -1;
  if (editor) view_->ReleaseEditor(editor);
  return true;
}

void TDBGrid::ViewCloseEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The error box of the write in progress took the focus: the editor stays.
  if (editorWriting_ && editor == editor_) return;
  const bool refused = writeFailed_;
  writeFailed_ = false;
  if (refused && editor == editor_ && hint != QAbstractItemDelegate::RevertModelCache) {
    // The field refused the text (its error box has been shown): the editor keeps it and
    // gets the focus back, so the next key does not go to another control.
    FocusLater(editor);
    return;
  }
  const bool ours = editor == editor_;
  editor_ = nullptr;
  editorColumn_ = -1;
  view_->ReleaseEditor(editor);
  if (!ours || syncing_) return;
  switch (hint) {
    case QAbstractItemDelegate::EditNextItem: MoveColumn(selected_ + 1); break;
    case QAbstractItemDelegate::EditPreviousItem: MoveColumn(selected_ - 1); break;
    case QAbstractItemDelegate::SubmitModelCache: MoveColumn(selected_ + 1); break;
    case QAbstractItemDelegate::RevertModelCache: EscapePressed(true); break;
    default: break;
  }
}

void TDBGrid::EscapePressed(bool editorWasOpen) {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  if (!dataSet) return;
  Guarded([&] {
    if (dataSet->State() == dsInsert && !dataSet->Modified()) dataSet->Cancel();
    else if (editorWasOpen && editorStartedEdit_ && dataSet->State() == dsEdit && !dataSet->Modified())
      dataSet->Cancel();
  });
  editorStartedEdit_ = false;
}

bool TDBGrid::Guarded(const std::function<void()>& action) {
  if (RunGuarded(action)) return true;
  // An error box took the focus; it comes back to the grid, not to the next control.
  if (isVisible()) FocusLater(editor_ ? editor_.data() : static_cast<QWidget*>(view_.get()));
  return false;
}

// ---- moving ----

void TDBGrid::MoveColumn(int column) {
  if (ColumnCount() == 0) return;
  column = std::clamp(column, 0, ColumnCount() - 1);
  if (column == selected_) return;
  if (editor_ && !CommitEditor()) return;  // the refused text stays in its cell
  const int left = selected_;
  if (OnColExit) Guarded([&] { OnColExit(left); });
  selected_ = column;
  SetCurrentCell();
}

void TDBGrid::MoveRecords(int distance) {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  if (!dataSet || distance == 0) return;
  Guarded([&] { dataSet->MoveBy(distance); });
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  if (!dataSet) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: MoveRecords(1); break;
    case QAbstractSlider::SliderSingleStepSub: MoveRecords(-1); break;
    case QAbstractSlider::SliderPageStepAdd: MoveRecords(VisibleRowCount()); break;
    case QAbstractSlider::SliderPageStepSub: MoveRecords(-VisibleRowCount()); break;
    case QAbstractSlider::SliderToMinimum: Guarded([&] { dataSet->First(); }); break;
    case QAbstractSlider::SliderToMaximum: Guarded([&] { dataSet->Last(); }); break;
    default: return;  // dragging: the record moves when the slider is released
  }
  // The bar applies this position after the action, instead of its own step.
  const int32_t recNo = dataSet->RecNo();
  if (recNo > 0) recordBar_->setSliderPosition(recNo - 1);
}

// ---- view events ----

void TDBGrid::ViewKeyPress(QKeyEvent* event) {
  // Keys that the editor did not take travel on to the view; the editor's handler saw them.
  const bool fromEditor = editor_ && editor_->hasFocus();
  if (OnKeyPress && !fromEditor) {
    bool swallowed = false;
    Guarded([&] { swallowed = DispatchKeyPress(view_.get(), *event, OnKeyPress); });
    if (swallowed) return;
  }
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  const bool control = event->modifiers() & Qt::ControlModifier;
  event->accept();
  switch (event->key()) {
    case Qt::Key_Up: MoveRecords(-1); return;
    case Qt::Key_Down: MoveRecords(1); return;
    case Qt::Key_PageUp: MoveRecords(-VisibleRowCount()); return;
    case Qt::Key_PageDown: MoveRecords(VisibleRowCount()); return;
    case Qt::Key_Home:
      if (control && dataSet) Guarded([&] { dataSet->First(); });
      else MoveColumn(0);
      return;
    case Qt::Key_End:
      if (control && dataSet) Guarded([&] { dataSet->Last(); });
      else MoveColumn(ColumnCount() - 1);
      return;
    case Qt::Key_Left: MoveColumn(selected_ - 1); return;
    case Qt::Key_Right: MoveColumn(selected_ + 1); return;
    case Qt::Key_Tab:
      if (!TabsMoveColumns || !dataSet) break;
      if (selected_ < ColumnCount() - 1) {
        MoveColumn(selected_ + 1);
        return;
      }
      {
        // The last row leaves the grid. A record number can not tell the last row (index
        // order, hidden rows, a count that is an estimate): a step that does not move can.
        int32_t moved = 0;
        if (!dataSet->Eof()) Guarded([&] { moved = dataSet->MoveBy(1); });
        if (moved == 0) break;
      }
      MoveColumn(0);
      return;
    case Qt::Key_Backtab:
      if (!TabsMoveColumns || !dataSet) break;
      if (selected_ > 0) {
        MoveColumn(selected_ - 1);
        return;
      }
      {
        int32_t moved = 0;
        if (!dataSet->Bof()) Guarded([&] { moved = dataSet->MoveBy(-1); });
        if (moved == 0) break;
      }
      MoveColumn(ColumnCount() - 1);
      return;
    case Qt::Key_Escape: EscapePressed(false); return;
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_F2: ShowEditor(); return;
    case Qt::Key_Delete: case Qt::Key_Insert: return;  // rows are never deleted or added by key
    default:
      if (KeyChar(*event) >= 32 && CellEditable(selected_) && CurrentRow() >= 0) {
        const QModelIndex index = model_->index(CurrentRow(), selected_);
        SetCurrentCell();
        forwardingKey_ = true;
        view_->OpenEditor(index, QAbstractItemView::AnyKeyPressed, event);
        forwardingKey_ = false;
      }
      return;
  }
  event->ignore();
}

void TDBGrid::ViewMousePress(QMouseEvent* event) {
  pressedColumn_ = -1;
  view_->setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = view_->indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  MoveColumn(index.column());
  if (index.row() != CurrentRow()) MoveRecords(index.row() - CurrentRow());
  pressedColumn_ = index.column();
}

void TDBGrid::ViewMouseRelease(QMouseEvent* event) {
  const int pressed = pressedColumn_;
  pressedColumn_ = -1;
  if (event->button() != Qt::LeftButton || pressed < 0) return;
  const QModelIndex index = view_->indexAt(event->position().toPoint());
  if (!index.isValid() || index.column() != pressed) return;
  const int column = selected_;
  if (OnCellClick) Guarded([&] { OnCellClick(column); });
}

void TDBGrid::ViewDoubleClick(QMouseEvent* event) {
  const QModelIndex index = view_->indexAt(event->position().toPoint());
  if (!index.isValid() || event->button() != Qt::LeftButton) return;
  if (index.row() == CurrentRow() && index.column() == selected_) ShowEditor();
  if (OnDblClick && !editor_) Guarded(OnDblClick);
}

void TDBGrid::ViewWheel(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) MoveRecords(-steps);
  event->accept();
}

void TDBGrid::ViewFocusOut(QFocusEvent* event) {
  if (!CancelOnExit || event->reason() == Qt::ActiveWindowFocusReason ||
      event->reason() == Qt::PopupFocusReason)
    return;
  QWidget* now = QApplication::focusWidget();
  if (now && (now == view_.get() || view_->isAncestorOf(now))) return;  // into its own editor
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  if (dataSet && dataSet->State() == dsInsert && !dataSet->Modified())
    Guarded([&] { dataSet->Cancel(); });
}

}  // namespace platform
