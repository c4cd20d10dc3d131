/*
 * Converts between day numbers counted from 1899-12-30 and QDate, and between QDate and
 * "yyyy.MM.dd" text, and builds TDateBox from a line edit and a calendar button. The button runs
 * ShowCalendar inside RunGuarded. ShowCalendar parses the box's text into a starting date, shows
 * the calendar dialog, writes a confirmed pick back into the text and then calls OnAcceptDate.
 */
#include "platform/ui/date_box.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "platform/ui/dialogs.h"

namespace platform {

namespace {
const QDate kDayZero(1899, 12, 30);
}

QDate DateTimeToQDate(TDateTime value) {
  // Beyond ±3e6 days or not finite gives an invalid QDate; floor drops the time, so -0.5 becomes
  // day -1, 1899-12-29.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return QDate();
  return kDayZero.addDays(static_cast<qint64>(std::floor(value)));
}

TDateTime QDateToDateTime(const QDate& date) {
  // An invalid date maps to 0.0, the same value as 1899-12-30 itself.
  return date.isValid() ? static_cast<TDateTime>(kDayZero.daysTo(date)) : 0.0;
}

std::string FormatPickedDate(const QDate& date) {
  return date.toString(QStringLiteral("yyyy.MM.dd")).toStdString();
}

QDate ParsePickedDate(const std::string& text) {
  return QDate::fromString(QString::fromStdString(text).trimmed(), QStringLiteral("yyyy.MM.dd"));
}

TDateBox::TDateBox(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("edit"));
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("calendarButton"));
  button_->setText(QStringLiteral("..."));
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  setFocusProxy(edit_);
  setFocusPolicy(Qt::StrongFocus);
  connect(button_, &QToolButton::clicked, this, [this] { RunGuarded([this] { ShowCalendar(); }); });
}

std::string TDateBox::Text() const { return edit_->text().toStdString(); }

void TDateBox::SetText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }

void TDateBox::ShowCalendar() {
  QDate start = ParsePickedDate(Text());
  // Text that is not a "yyyy.MM.dd" date opens the calendar on today.
  if (!start.isValid()) start = QDate::currentDate();
  TDateTime date = QDateToDateTime(start);
  // date goes in as the starting day and is read back as the pick; on cancel the text stays and
  // OnAcceptDate is not called.
  if (!Dialogs().ExecuteCalendar(date, CalendarCaption)) return;
  SetText(FormatPickedDate(DateTimeToQDate(date)));
  if (OnAcceptDate) OnAcceptDate();
}

}  // namespace platform
