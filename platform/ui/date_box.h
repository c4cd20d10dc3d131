// TDateBox: a line edit holding free text with a calendar button beside it. The button
// opens the calendar dialog (through the dialog service) on the date the text holds, or on
// today; a confirmed pick writes the date as "yyyy.mm.dd". Whatever the user types stays:
// the text need not be a date.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/dataset/field_types.h"

class QDate;
class QLineEdit;
class QToolButton;

namespace platform {

// Days since 1899-12-30 <-> calendar date (the time of day is dropped).
QDate DateTimeToQDate(TDateTime value);
TDateTime QDateToDateTime(const QDate& date);
// "yyyy.mm.dd" of a date; and back, an invalid QDate when text is no such date.
std::string FormatPickedDate(const QDate& date);
QDate ParsePickedDate(const std::string& text);

class TDateBox : public QWidget {
  Q_OBJECT

 public:
  explicit TDateBox(QWidget* parent = nullptr);

  std::string Text() const;
  void SetText(const std::string& text);
  // Opens the calendar as the button does.
  void ShowCalendar();

  // Called after a date picked from the calendar has been written into the box.
  std::function<void()> OnAcceptDate;
  // Caption of the calendar dialog.
  std::string CalendarCaption;

  QLineEdit* Editor() const { return edit_; }
  QToolButton* Button() const { return button_; }

 private:
  QLineEdit* edit_;      // the free text; focus proxy of the box
  QToolButton* button_;  // opens the calendar; takes no focus, so no exit event fires
};

}  // namespace platform
