#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "tests/support/memory_dataset.h"
#include "platform/ui/dialogs.h"
#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

// Counts the records the grid makes the dataset fetch.
class TCountingDataSet : public TMemoryDataSet {
 public:
  int64_t fetches = 0;

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    ++fetches;
    return TMemoryDataSet::GetRecord(buffer, mode, doCheck);
  }
};

std::string Code(int i) {
  std::string text = std::to_string(i);
  return std::string(text.size() < 7 ? 7 - text.size() : 0, '0') + text;
}

TColumn Col(const char* field, const char* title, int width) {
  TColumn column;
  column.FieldName = field;
  column.Title = title;
  column.Width = width;
  return column;
}

class DbGridTest : public ::testing::Test, public kv_test::WithApp {
 protected:
  DbGridTest() : override_(dialogs_) { kv_test::App(); }
  ~DbGridTest() override { source_.SetDataSet(nullptr); }

  // Invoice lines: CIKKSZAM C5, NEV C30, AFA N, KESZLET F, EGYSEGAR F, calculated szertek.
  void OpenLines(int rows) {
    FillLines(rows);
    SetLineColumns(grid_);
    grid_.resize(640, 240);
    kv_test::ShowActive(grid_);
    grid_.setFocus();
  }
  void FillLines(int rows) {
    table_.FieldDefs().Add("CIKKSZAM", ftString, 5);
    table_.FieldDefs().Add("NEV", ftString, 30);
    table_.FieldDefs().Add("AFA", ftInteger);
    table_.FieldDefs().Add("KESZLET", ftFloat);
    table_.FieldDefs().Add("EGYSEGAR", ftFloat);
    // Persistent fields, as the forms declare them; the calculated one among them.
    table_.AddStringField("CIKKSZAM", 5);
    table_.AddStringField("NEV", 30);
    table_.AddField<TIntegerField>("AFA");
    table_.AddField<TFloatField>("KESZLET");
    table_.AddField<TFloatField>("EGYSEGAR");
    table_.AddField<TFloatField>("szertek", fkCalculated);
    table_.OnCalcFields = [](TDataSet& d) {
      d.FieldByName("szertek")->SetAsFloat(d.FieldByName("EGYSEGAR")->AsFloat() *
                                           d.FieldByName("KESZLET")->AsFloat());
    };
    for (int i = 1; i <= rows; ++i)
      table_.AddRow({Code(i).substr(2), "Tétel " + std::to_string(i), int32_t{25}, 1.0, 10.0 * i});
    table_.Open();
    source_.SetDataSet(&table_);
  }
  void SetLineColumns(TDBGrid& grid) {
    std::vector<TColumn> columns = {Col("CIKKSZAM", "Cikksz.", 60), Col("NEV", "Megnevezése", 200),
                                    Col("AFA", "AFA", 40), Col("KESZLET", "Eladott.me.", 60),
                                    Col("EGYSEGAR", "Eladási ár", 80), Col("szertek", "Nettó értéke", 100)};
    columns[2].PickList = {"0", "5", "18", "25"};
    columns[5].DisplayFormat = "0.00";
    columns[5].ReadOnly = true;
    grid.SetColumns(columns);
    grid.SetDataSource(&source_);
  }

  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(grid_.View(), static_cast<Qt::Key>(key), modifiers);
  }
  QPoint CellCentre(int row, int column) {
    return grid_.View()->visualRect(grid_.View()->model()->index(row, column)).center();
  }

  TScriptedDialogs dialogs_;
  TDialogServiceOverride override_;
  TCountingDataSet table_;
  TDataSource source_;
  TDBGrid grid_;
};

TEST_F(DbGridTest, MillionRecordsOpenAndScrollWithoutLoadingThemAll) {
  table_.FieldDefs().Add("KOD", ftString, 7);
  for (int i = 1; i <= 1000000; ++i) table_.AddRow({Code(i)});
  table_.Open();
  source_.SetDataSet(&table_);
  grid_.SetDataSource(&source_);
  grid_.resize(300, 400);
  kv_test::ShowActive(grid_);
  grid_.setFocus();
  const int rows = grid_.VisibleRowCount();
  ASSERT_GT(rows, 5);
  EXPECT_EQ(grid_.RowCount(), rows);
  EXPECT_EQ(grid_.CellText(0, 0), "0000001");
  EXPECT_EQ(grid_.CellText(rows - 1, 0), Code(rows));
  EXPECT_LT(table_.fetches, 10 * rows);
  EXPECT_EQ(grid_.RecordScrollBar()->maximum(), 999999);

  table_.fetches = 0;
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(table_.RecNo(), 1000000);
  EXPECT_EQ(grid_.CellText(rows - 1, 0), "1000000");
  EXPECT_EQ(grid_.CurrentRow(), rows - 1);
  EXPECT_EQ(grid_.RecordScrollBar()->value(), 999999);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(table_.RecNo(), 1000000 - rows);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid_.CellText(0, 0), "0000001");
  // Scrolling down past the window moves the window by one record.
  for (int i = 0; i < rows; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(grid_.CellText(0, 0), "0000002");
  EXPECT_EQ(grid_.CurrentRow(), rows - 1);
  EXPECT_EQ(grid_.RecordScrollBar()->value(), rows);
  EXPECT_LT(table_.fetches, 50 * rows);  // nothing near the million
  // The scroll bar moves the dataset, a jump to the middle included, reading only the
  // records around where it lands.
  table_.fetches = 0;
  grid_.RecordScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(table_.RecNo(), 2 * rows + 1);
  EXPECT_EQ(grid_.RecordScrollBar()->value(), 2 * rows);
  grid_.RecordScrollBar()->setSliderDown(true);
  grid_.RecordScrollBar()->setSliderPosition(500000);
  grid_.RecordScrollBar()->setSliderDown(false);
  EXPECT_EQ(table_.RecNo(), 500001);
  EXPECT_LT(table_.fetches, 10 * rows);
}

TEST_F(DbGridTest, ColumnsTitlesFormatsAndIndicator) {
  OpenLines(3);
  ASSERT_EQ(grid_.ColumnCount(), 6);
  auto* view = grid_.View();
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Cikksz.");
  EXPECT_EQ(view->columnWidth(1), 200);
  EXPECT_EQ(grid_.CellText(1, 1), "Tétel 2");
  EXPECT_EQ(grid_.CellText(2, 5), "30.00");
  EXPECT_EQ(view->model()->headerData(0, Qt::Vertical).toString(), QString::fromUtf8("▶"));
  EXPECT_EQ(view->model()->headerData(1, Qt::Vertical).toString(), "");
  table_.Edit();
  EXPECT_EQ(view->model()->headerData(0, Qt::Vertical).toString(), "I");
  table_.Cancel();
  // No columns: every visible field.
  grid_.SetColumns({});
  EXPECT_EQ(grid_.ColumnCount(), 6);
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "NEV");
}

TEST_F(DbGridTest, TheIndicatorColumnAnswersOnlyTheRolesItServes) {
  OpenLines(3);
  QAbstractItemModel* model = grid_.View()->model();
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    for (int role : {int(Qt::FontRole), int(Qt::ForegroundRole), int(Qt::BackgroundRole), int(Qt::SizeHintRole),
                     int(Qt::ToolTipRole), int(Qt::DecorationRole)})
      EXPECT_FALSE(model->headerData(row, Qt::Vertical, role).isValid()) << role;
    EXPECT_TRUE(model->headerData(row, Qt::Vertical, Qt::DisplayRole).isValid());
  }
}

TEST_F(DbGridTest, ColumnsAreNeverNarrowerThanTheirTitles) {
  OpenLines(3);
  auto check = [this] {
    QHeaderView* titles = grid_.View()->horizontalHeader();
    for (int i = 0; i < grid_.ColumnCount(); ++i)
      EXPECT_GE(grid_.View()->columnWidth(i), titles->sectionSizeHint(i)) << grid_.Column(i).Title;
  };
  check();  // "Eladott.me." asked for 60 pixels
  EXPECT_EQ(grid_.View()->columnWidth(1), 200);  // wide enough already: as asked
  grid_.SetColours(clWhite, clSilver, clBlack);  // the title colour is a style sheet
  check();
}

TEST_F(DbGridTest, DoubleClickOnARecordOfAReadOnlyGrid) {
  OpenLines(5);
  grid_.SetReadOnly(true);
  int clicks = 0;
  grid_.OnDblClick = [&] { ++clicks; };
  // A double click starts as a click, which moves to the row.
  QTest::mouseClick(grid_.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
  EXPECT_EQ(clicks, 0);
  QTest::mouseDClick(grid_.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 1));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(table_.RecNo(), 3);
  EXPECT_EQ(grid_.Editor(), nullptr);
}

TEST_F(DbGridTest, TextCellsTakeNoMoreBytesThanTheFieldHolds) {
  OpenLines(2);
  struct Case {
    int column;
    const char* typed;
    const char* stored;
  };
  for (const Case& c : {Case{0, "ÁÉÍÓÖ", "ÁÉ"}, Case{0, "AB€", "AB€"}, Case{0, "ABC€", "ABC"},
                        Case{1, "Kovács és Társa Építőipari Szolgáltató Kft.", "Kovács és Társa Építőipa"}}) {
    SCOPED_TRACE(c.typed);
    grid_.SetSelectedIndex(c.column);
    grid_.setFocus();
    kv_test::Type(grid_.View(), QString::fromUtf8(c.typed));
    auto* editor = qobject_cast<QLineEdit*>(grid_.Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().toStdString(), c.stored);
    QTest::keyClick(editor, Qt::Key_Return);
    table_.Post();
    EXPECT_EQ(table_.RowValue(0, c.column == 0 ? "CIKKSZAM" : "NEV").AsString(), c.stored);
  }
}

TEST_F(DbGridTest, TypingEditsTheCellAndLeavingTheRowPosts) {
  OpenLines(5);
  grid_.SetSelectedIndex(3);  // KESZLET
  kv_test::Type(grid_.View(), "3");
  ASSERT_NE(grid_.Editor(), nullptr);
  EXPECT_EQ(table_.State(), dsEdit);
  auto* editor = qobject_cast<QLineEdit*>(grid_.Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "3");  // the typed key replaced the old value
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(grid_.Editor(), nullptr);
  EXPECT_EQ(grid_.SelectedIndex(), 4);  // Enter moves right
  EXPECT_DOUBLE_EQ(table_.FieldByName("KESZLET")->AsFloat(), 3.0);
  EXPECT_EQ(grid_.CellText(0, 5), "30.00");
  EXPECT_DOUBLE_EQ(table_.RowValue(0, "KESZLET").AsFloat(), 1.0);  // not posted yet
  Key(Qt::Key_Down);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_DOUBLE_EQ(table_.RowValue(0, "KESZLET").AsFloat(), 3.0);
  EXPECT_EQ(table_.RecNo(), 2);

  // An open editor is written when the row is left by the keyboard.
  kv_test::Type(grid_.View(), "125");
  ASSERT_NE(grid_.Editor(), nullptr);
  QTest::keyClick(grid_.Editor(), Qt::Key_Down);
  EXPECT_DOUBLE_EQ(table_.RowValue(1, "EGYSEGAR").AsFloat(), 125.0);
  EXPECT_EQ(table_.RecNo(), 3);

  // A value that is no number: shown as an error, nothing stored.
  kv_test::Type(grid_.View(), "x");
  QTest::keyClick(grid_.Editor(), Qt::Key_Return);
  EXPECT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_DOUBLE_EQ(table_.RowValue(2, "EGYSEGAR").AsFloat(), 30.0);
}

TEST_F(DbGridTest, EscapeDropsACellEditAndAnUntouchedInsert) {
  OpenLines(3);
  grid_.SetSelectedIndex(1);
  kv_test::Type(grid_.View(), "Uj nev");
  ASSERT_NE(grid_.Editor(), nullptr);
  QTest::keyClick(grid_.Editor(), Qt::Key_Escape);
  EXPECT_EQ(grid_.Editor(), nullptr);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(grid_.CellText(0, 1), "Tétel 1");

  table_.Append();
  EXPECT_EQ(grid_.RowCount(), 4);
  Key(Qt::Key_Escape);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(table_.RowCount(), 3);
  EXPECT_EQ(grid_.RowCount(), 3);

  // A modified insert stays.
  table_.Append();
  table_.FieldByName("NEV")->SetAsString("marad");
  Key(Qt::Key_Escape);
  EXPECT_EQ(table_.State(), dsInsert);
  table_.Post();
  EXPECT_EQ(table_.RowCount(), 4);
}

TEST_F(DbGridTest, NoRowIsDeletedOrAddedByKeyboard) {
  OpenLines(3);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  Key(Qt::Key_Delete);
  Key(Qt::Key_Insert);
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(table_.RowCount(), 3);
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_TRUE(dialogs_.Records().empty());
}

TEST_F(DbGridTest, ReadOnlyCellsAndTheKeyPressEvent) {
  OpenLines(3);
  std::u32string seen;
  grid_.OnKeyPress = [&](char32_t& key) {
    seen += key;
    if (key == U'q') key = 0;
  };
  grid_.SetSelectedIndex(5);  // calculated
  kv_test::Type(grid_.View(), "7");
  EXPECT_EQ(grid_.Editor(), nullptr);
  grid_.SetSelectedIndex(1);
  kv_test::Type(grid_.View(), "q");  // swallowed: no editor
  EXPECT_EQ(grid_.Editor(), nullptr);
  kv_test::Type(grid_.View(), "ab");  // keys typed into the editor are seen too
  ASSERT_NE(grid_.Editor(), nullptr);
  QTest::keyClick(grid_.Editor(), Qt::Key_Return);
  EXPECT_EQ(seen, U"7qab\r");
  EXPECT_EQ(table_.FieldByName("NEV")->AsString(), "ab");
  table_.Cancel();

  grid_.SetReadOnly(true);
  kv_test::Type(grid_.View(), "z");
  Key(Qt::Key_F2);
  EXPECT_EQ(grid_.Editor(), nullptr);
  EXPECT_EQ(table_.State(), dsBrowse);
  grid_.SetReadOnly(false);
  source_.SetAutoEdit(false);
  kv_test::Type(grid_.View(), "z");
  EXPECT_EQ(grid_.Editor(), nullptr);
}

TEST_F(DbGridTest, ItsOwnEditorIsNoExitFromTheGrid) {
  OpenLines(3);
  QWidget window;  // the grid and another control side by side
  grid_.setParent(&window);
  auto* other = new QLineEdit(&window);
  other->move(0, 250);
  window.resize(640, 300);
  kv_test::ShowActive(window);
  struct GiveBack {
    TDBGrid& grid;
    ~GiveBack() { grid.setParent(nullptr); }
  } giveBack{grid_};
  int exits = 0;
  OnExit(&grid_, [&] {
    ++exits;
    return true;
  });
  grid_.setFocus();
  grid_.SetSelectedIndex(1);
  kv_test::Type(grid_.View(), "Uj");
  ASSERT_NE(grid_.Editor(), nullptr);
  EXPECT_TRUE(grid_.Editor()->hasFocus());
  QTest::keyClick(grid_.Editor(), Qt::Key_Escape);
  EXPECT_EQ(exits, 0);
  kv_test::Type(grid_.View(), "Vaj");
  other->setFocus();  // leaving from the editor writes it into the field
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(table_.FieldByName("NEV")->AsString(), "Vaj");
  // Leaving the grid drops an insert that holds nothing.
  table_.Append();
  grid_.setFocus();
  other->setFocus();
  EXPECT_EQ(table_.State(), dsBrowse);
  EXPECT_EQ(table_.RowCount(), 3);
  EXPECT_EQ(table_.RowValue(0, "NEV").AsString(), "Vaj");
}

TEST_F(DbGridTest, PickListOffersValuesAndTakesOthers) {
  OpenLines(3);
  grid_.SetSelectedIndex(2);
  Key(Qt::Key_F2);
  auto* combo = qobject_cast<QComboBox*>(grid_.Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(2), "18");
  EXPECT_EQ(combo->currentText(), "25");
  combo->setEditText("12");
  Key(Qt::Key_Down);
  EXPECT_EQ(table_.RowValue(0, "AFA").AsInteger(), 12);
}

TEST_F(DbGridTest, ClicksColumnExitAndRowSelection) {
  OpenLines(4);
  std::vector<std::string> events;
  grid_.OnCellClick = [&](int column) {
    events.push_back("click " + std::to_string(column) + " rec " + std::to_string(table_.RecNo()));
  };
  grid_.OnColExit = [&](int column) {
    events.push_back("exit " + std::to_string(column) + " value " +
                     table_.FieldByName("EGYSEGAR")->AsString());
  };
  QTest::mouseClick(grid_.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(2, 4));
  EXPECT_EQ(table_.RecNo(), 3);
  EXPECT_EQ(grid_.SelectedIndex(), 4);
  kv_test::Type(grid_.View(), "77");
  QTest::keyClick(grid_.Editor(), Qt::Key_Tab);  // leaves the price column: value already in
  EXPECT_EQ(grid_.SelectedIndex(), 5);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "exit 0 value 10");  // the column is left before the row
  EXPECT_EQ(events[1], "click 4 rec 3");
  EXPECT_EQ(events[2], "exit 4 value 77");
  // A click on another row posts the edited one.
  QTest::mouseClick(grid_.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 5));
  EXPECT_DOUBLE_EQ(table_.RowValue(2, "EGYSEGAR").AsFloat(), 77.0);
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(events.back(), "click 5 rec 1");

  grid_.SetRowSelect(true);
  Key(Qt::Key_Down);
  const auto selected = grid_.View()->selectionModel()->selectedIndexes();
  EXPECT_EQ(selected.size(), 6);
  for (const QModelIndex& index : selected) EXPECT_EQ(index.row(), 1);
}

TEST_F(DbGridTest, TabWrapsToTheNextRowAndTheWheelMovesRecords) {
  OpenLines(3);
  grid_.SetSelectedIndex(5);
  Key(Qt::Key_Tab);
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(grid_.SelectedIndex(), 0);
  Key(Qt::Key_Backtab);
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(grid_.SelectedIndex(), 5);
  const QPoint centre = CellCentre(0, 1);
  QWheelEvent down(centre, grid_.View()->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_.View()->viewport(), &down);
  EXPECT_EQ(table_.RecNo(), 3);
  // The last row shown leaves the grid on Tab, also when its record number is not the
  // record count (here the third row is hidden); the first row does so on Backtab.
  table_.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("NEV")->AsString() != "Tétel 3"; };
  table_.SetFiltered(true);
  table_.First();
  table_.Next();  // the last row shown, without the end flag Last() sets
  ASSERT_FALSE(table_.Eof());
  ASSERT_EQ(table_.RecNo(), 2);
  ASSERT_NE(table_.RecNo(), table_.RecordCount());
  grid_.SetSelectedIndex(5);
  Key(Qt::Key_Tab);
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(grid_.SelectedIndex(), 5);
  table_.First();
  grid_.SetSelectedIndex(0);
  Key(Qt::Key_Backtab);
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(grid_.SelectedIndex(), 0);
}

TEST_F(DbGridTest, ScreenshotWithApplicationColours) {
  OpenLines(12);
  TAppColourSet colours = {0x815E3D, 0x94683E, clSilver, clWhite, clBlack, 0xCFCFCF, clWhite, clBlack, clBlue};
  ApplyAppColours(&grid_, colours);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  QApplication::processEvents();
  const QPixmap shot = grid_.grab();
  const QString path = kv_test::ArtefactDir() + "/db_grid.png";
  ASSERT_TRUE(shot.save(path));
  const QImage image = shot.toImage();
  // A data cell far from the current row is painted in colour 6.
  const QPoint cell = grid_.View()->viewport()->mapTo(&grid_, CellCentre(6, 0) + QPoint(20, 0));
  EXPECT_EQ(image.pixelColor(cell * shot.devicePixelRatio()), QColor(0xCF, 0xCF, 0xCF));
}

// Counts the paint events of one widget, and what they painted.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~TPaintCounter() override { widget_->removeEventFilter(this); }
  int paints = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }

 private:
  QWidget* widget_;
};

// What the window last painted of a widget, read back from its backing store.
QImage Shown(QWidget* widget) {
  const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
  return widget->screen()
      ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// What a fresh paint of a widget gives.
QImage Painted(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The grid tells its view exactly the cells that read differently: after every change the
// window shows what the dataset holds, a refresh that brings back the same rows paints
// nothing again, a window that moves leaves the columns that read the same in it (the
// lines' VAT rate and quantity) unpainted, and a move within the window repaints the cells
// it leaves and reaches, not every cell.
TEST_F(DbGridTest, WhatIsPaintedFollowsTheRecordsAndUnchangedRowsAreNotPaintedAgain) {
  OpenLines(200);
  const int rows = grid_.VisibleRowCount();
  ASSERT_GT(rows, 4);
  QApplication::processEvents();
  QTableView& view = *grid_.View();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::optional<bool> paints;  // whether the cells are painted again (none: the view decides)
    std::vector<int> unpainted = {};  // columns left as they were
  };
  auto editName = [&](const char* name) {
    table_.Edit();
    table_.FieldByName("NEV")->SetAsString(name);
    table_.Post();
  };
  const Case cases[] = {
      {"a jump to records far away", [&] { table_.SetRecNo(150); }, true, {2, 3}},
      {"a refresh that brings the same records", [&] { table_.Refresh(); }, false},
      {"the next record, in the window: the current cell moves down", [&] { table_.Next(); }, true, {1, 2, 3, 4, 5}},
      {"a changed record", [&] { editName("Átírt tétel"); }, true},
      {"a refetch and moves that end where they started, controls disabled",
       [&] {
         table_.DisableControls();
         table_.Refresh();
         table_.Next();
         table_.Prior();
         table_.EnableControls();
       },
       false},
      {"a change while the controls are disabled",
       [&] {
         table_.DisableControls();
         editName("Csendben írt tétel");
         table_.EnableControls();
       },
       true},
      {"editing the current record (its indicator)", [&] { table_.Edit(); }, std::nullopt},
      {"leaving the edit", [&] { table_.Cancel(); }, std::nullopt},
      {"a jump back to the first record", [&] { table_.First(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TPaintCounter counter(grid_.View()->viewport());
      c.change();
      QApplication::processEvents();
      if (c.paints) {
        EXPECT_EQ(counter.paints > 0, *c.paints);
      }
      for (int column : c.unpainted) {
        // The view's update of a changed column reaches a pixel into the next one.
        const QRect cells(view.columnViewportPosition(column) + 1, 0, view.columnWidth(column) - 1,
                          view.viewport()->height());
        EXPECT_FALSE(counter.painted.intersects(cells)) << "column " << column;
      }
    }
    // The painted cells and indicator are those a full paint of the grid now gives.
    EXPECT_EQ(Shown(grid_.View()->viewport()), Painted(grid_.View()->viewport()));
    EXPECT_EQ(Shown(grid_.View()->verticalHeader()), Painted(grid_.View()->verticalHeader()));
    const int current = grid_.CurrentRow();
    EXPECT_EQ(grid_.CellText(current, 1), table_.FieldByName("NEV")->AsString());
  }
}

// The grid paints its cells itself, with one text layout each: they look exactly as the
// style paints them through Qt's own delegate, selected or not, with the focus or not,
// aligned either way, in the grid's colours and the column's, cut short with an ellipsis.
TEST_F(DbGridTest, CellsLookAsTheStylePaintsThem) {
  FillLines(30);
  std::vector<TColumn> columns = {Col("CIKKSZAM", "Cikksz.", 60), Col("NEV", "Megnevezése", 90), Col("AFA", "AFA", 40),
                                  Col("EGYSEGAR", "Eladási ár", 80), Col("szertek", "Nettó értéke", 100)};
  columns[0].Color = clYellow;
  columns[3].DisplayFormat = "0.00";
  grid_.SetColumns(columns);
  grid_.SetDataSource(&source_);
  table_.FieldByName("EGYSEGAR")->SetAlignment(taRightJustify);
  table_.Edit();
  table_.FieldByName("NEV")->SetAsString("Őrlemény és árvíztűrő tükörfúrógép, hosszú név");
  table_.Post();
  grid_.SetColours(0xCFCFCF, clWhite, clBlue);  // the forms' colours 6, 7 and 8
  grid_.resize(480, 240);
  kv_test::ShowActive(grid_);
  for (bool rowSelect : {false, true}) {
    SCOPED_TRACE(rowSelect ? "whole rows" : "cells");
    grid_.SetRowSelect(rowSelect);
    for (bool focused : {true, false}) {
      SCOPED_TRACE(focused ? "focused" : "not focused");
      if (focused)
        grid_.setFocus();
      else
        grid_.View()->clearFocus();
      Key(Qt::Key_Down);
      QApplication::processEvents();
      QTableView& view = *grid_.View();
      QAbstractItemDelegate* own = view.itemDelegate();
      const QImage painted = view.viewport()->grab().toImage();
      QStyledItemDelegate style;
      view.setItemDelegate(&style);
      const QImage styled = view.viewport()->grab().toImage();
      view.setItemDelegate(own);
      EXPECT_EQ(painted, styled);
    }
  }
}

// The grid draws its lines itself: they lie exactly where the table view draws them, with
// a window full of rows or fewer rows than fit, scrolled sideways or not, with titles and indicator
// or without, left to right or right to left, for the whole window and for a part of it.
TEST_F(DbGridTest, GridLinesLieWhereTheTableViewDrawsThem) {
  FillLines(40);
  SetLineColumns(grid_);
  grid_.resize(420, 240);
  kv_test::ShowActive(grid_);
  QTableView& view = *grid_.View();
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"a full window", [] {}},
      {"scrolled sideways", [&] { view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum()); }},
      {"without titles and indicator",
       [&] {
         grid_.SetShowTitles(false);
         grid_.SetShowIndicator(false);
       }},
      {"right to left", [&] { grid_.setLayoutDirection(Qt::RightToLeft); }},
      {"taller than its rows", [&] { grid_.resize(420, 1100); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    QApplication::processEvents();
    ASSERT_EQ(view.gridStyle(), Qt::NoPen);  // the grid draws them
    const QImage own = Painted(view.viewport());
    const QImage part = [&] {
      view.viewport()->repaint(QRect(30, 20, 90, 70));
      return Shown(view.viewport());
    }();
    view.setGridStyle(Qt::SolidLine);  // the view draws them
    const QImage theirs = Painted(view.viewport());
    view.setGridStyle(Qt::NoPen);
    EXPECT_EQ(own, theirs);
    EXPECT_EQ(part, theirs);
  }
}

// An error box shown for a cell (a quantity that is no number) takes the focus; when it
// closes, the focus is back in the cell with the refused text, not in the next control.
TEST_F(DbGridTest, OnDisplayARefusedCellKeepsItsTextAndTheFocus) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TQtDialogService realBoxes;
  TDialogServiceOverride shown(realBoxes);
  FillLines(3);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* grid = new TDBGrid(&window);
  auto* barcode = new QLineEdit(&window);  // the next control after the grid
  layout->addWidget(grid);
  layout->addWidget(barcode);
  SetLineColumns(*grid);
  window.resize(640, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  grid->SetSelectedIndex(3);  // KESZLET
  grid->setFocus();
  for (Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
    SCOPED_TRACE(leave == Qt::Key_Tab ? "Tab" : "Enter");
    kv_test::Type(grid->View(), "abc");
    ASSERT_NE(grid->Editor(), nullptr);
    bool boxSeen = false;
    kv_test::WhenModalOpens([&](QWidget& box) {
      boxSeen = true;
      QTest::keyClick(&box, Qt::Key_Return);
    });
    QTest::keyClick(grid->Editor(), leave);
    // The box has come and gone, the window is active again, and the refused cell has the
    // focus back (a queued call).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return boxSeen && window.isActiveWindow() && grid->Editor() && grid->Editor()->hasFocus(); }, 5000));
    kv_test::DrainEvents();
    EXPECT_TRUE(boxSeen);
    ASSERT_NE(grid->Editor(), nullptr);
    auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "abc");
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(grid->SelectedIndex(), 3);
    kv_test::Type(grid->View(), "x");  // the user types on
    EXPECT_EQ(editor->text(), "abcx");
    EXPECT_TRUE(barcode->text().isEmpty());
    EXPECT_FALSE(barcode->hasFocus());
    // Escape drops the refused text; the record is as it was.
    if (grid->Editor()) QTest::keyClick(grid->Editor(), Qt::Key_Escape);
    QTest::keyClick(grid->View(), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(table_.RowValue(0, "KESZLET").AsFloat(), 1.0);
  }
}

}  // namespace
