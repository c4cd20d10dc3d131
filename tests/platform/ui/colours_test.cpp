/*
 * Tests the colour helpers: conversion between TColor values and their text forms (identifiers or
 * $ with hex digits), conversion between TColor and QColor, and how SetBackgroundColor and
 * ApplyAppColours paint a widget tree. The widget tests build a small form, record each edit's and
 * list's default Base colour before applying, then check that panels, grids and memos take the
 * set's colours while edits and list boxes keep their own.
 */
#include "platform/ui/colours.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "tests/support/qt_test_app.h"

namespace {

using namespace platform;

TEST(ColourTextTest, NamedColoursAndHexRoundTrip) {
  // Named colours print as identifiers and all others as $ with eight hex digits. The high byte is
  // kept both ways, so 0x8000000F reads as clBtnFace and 0xFF000001 stays hex.
  struct Case { TColor color; const char* text; };
  const Case cases[] = {
      {0x815E3D, "$00815E3D"}, {0x94683E, "$0094683E"}, {0xC0C0C0, "clSilver"},
      {0xFFFFFF, "clWhite"}, {0x000000, "clBlack"}, {0xCFCFCF, "$00CFCFCF"}, {0xFF0000, "clBlue"},
      {0x0000FF, "clRed"}, {0xA4A0A0, "clMedGray"}, {static_cast<TColor>(0x8000000F), "clBtnFace"},
      {0x1FFFFFFF, "clNone"}, {static_cast<TColor>(0xFF000001), "$FF000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorToString(c.color), c.text);
    EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
  }
}

// Identifiers are matched regardless of case. Decimal and $hex numbers are accepted, and
// surrounding spaces are ignored.
TEST(ColourTextTest, ReadingAcceptsIdentifiersAndNumbers) {
  EXPECT_EQ(StringToColor("clred"), clRed);
  EXPECT_EQ(StringToColor("$000000FF"), clRed);
  // Hex text that equals a named colour prints back as its name.
  EXPECT_EQ(ColorToString(StringToColor("$000000FF")), "clRed");
  EXPECT_EQ(StringToColor("255"), 255);
  EXPECT_EQ(StringToColor("$ff"), 255);
  EXPECT_EQ(StringToColor("-1"), -1);
  // $FFFFFFFF fills all 32 bits and reads as -1.
  EXPECT_EQ(StringToColor("$FFFFFFFF"), -1);
  EXPECT_EQ(StringToColor("clWhite     "), clWhite);  // as a 12-character field holds it
  EXPECT_EQ(StringToColor(" $00815E3D  "), 0x815E3D);
  // Each of these throws EConvertError: empty or blank text, a bare $, an unknown name, inner
  // spaces, trailing junk, ten hex digits, an 11-digit decimal and a non-hex digit.
  for (const char* bad : {"", "   ", "$", "piros", "cl White", "$00 815E3D", "12a", "$1234567890", "clRedd", "99999999999", "$G0"})
    EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
}

TEST(ColourTextTest, ScreenColoursAreBlueGreenRedFromHighToLow) {
  // TColor keeps red in the low byte: 0x815E3D is red 0x3D, green 0x5E and blue 0x81.
  EXPECT_EQ(ToQColor(0x815E3D), QColor(0x3D, 0x5E, 0x81));
  EXPECT_EQ(FromQColor(QColor(0x3D, 0x5E, 0x81)), 0x815E3D);
  EXPECT_FALSE(ToQColor(clNone).isValid());
}

// A form's colour (colour 1, or the settings dialog's money green) is not the background of
// its edits: a dark form colour would leave black text on dark edits.
TEST(ApplyAppColoursTest, AFormsColourStaysOutOfItsEdits) {
  kv_test::App();
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new QLineEdit(&form);
  auto* memo = new QPlainTextEdit(&form);
  layout->addWidget(edit);
  layout->addWidget(memo);
  // The default Base colour is captured before any colouring, so the later checks prove it was
  // left alone.
  const QColor editBase = edit->palette().color(QPalette::Base);
  SetBackgroundColor(&form, 0x815E3D);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x3D, 0x5E, 0x81));
  EXPECT_EQ(edit->palette().color(QPalette::Base), editBase);
  EXPECT_EQ(memo->palette().color(QPalette::Base), editBase);
  // An edit given a colour of its own shows it (the colour form's edits).
  SetBackgroundColor(edit, clRed);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 0, 0));
}

TEST(ApplyAppColoursTest, FormPanelsGridsAndMemos) {
  kv_test::App();
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* panel = new QFrame(&form);
  QPalette own = panel->palette();
  own.setColor(QPalette::Window, Qt::yellow);  // a colour of its own from the form description
  panel->setPalette(own);
  auto* grid = new QTableView(panel);
  auto* memo = new QPlainTextEdit(&form);
  auto* edit = new QLineEdit(&form);
  auto* list = new QListWidget(&form);
  const QColor listBase = list->palette().color(QPalette::Base);
  layout->addWidget(list);
  layout->addWidget(panel);
  layout->addWidget(memo);
  layout->addWidget(edit);
  const QColor editBase = edit->palette().color(QPalette::Base);

  // From the checks below, entry 0 becomes the window colour, 5 the grid and memo Base, 6 the
  // header cells' colour (through a style sheet), and 7 the grid text colour.
  TAppColourSet colours = {0x815E3D, 0x94683E, clSilver, clWhite, clBlack, 0xCFCFCF, clWhite, clBlack, clBlue};
  colours[6] = 0x00FF00;  // title cells green, to tell them apart
  // 0x0000FF is red in TColor's order, hence QColor(0xFF, 0, 0) below.
  colours[7] = 0x0000FF;  // grid font red
  ApplyAppColours(&form, colours);

  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x3D, 0x5E, 0x81));
  EXPECT_TRUE(form.autoFillBackground());
  // The panel's own yellow is replaced by the form colour. The grid sits inside the panel and is
  // still reached.
  EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0x3D, 0x5E, 0x81));
  EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(0xCF, 0xCF, 0xCF));
  EXPECT_EQ(grid->palette().color(QPalette::Text), QColor(0xFF, 0, 0));
  EXPECT_TRUE(grid->horizontalHeader()->styleSheet().contains("#00ff00"));
  EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(0xCF, 0xCF, 0xCF));
  EXPECT_EQ(edit->palette().color(QPalette::Base), editBase);  // edits keep theirs
  EXPECT_EQ(list->palette().color(QPalette::Base), listBase);  // a list box is no grid
}

}  // namespace
