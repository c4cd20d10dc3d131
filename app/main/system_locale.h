// The system locale's number, currency and date formats: where the process-wide formats
// start, before the desktop's own settings (desktop_locale.h) and the main window's date
// format. The system locale is Qt's (QLocale::system(): LC_ALL, LC_NUMERIC, LANG), so it needs
// no locale generated in the C library. Under the C or POSIX locale, which says nothing
// about a country, the program keeps the Hungarian conventions: decimal comma, a no-break
// space between thousands, "Ft" after the amount, dates "yyyy.mm.dd", Hungarian month and
// day names.
#pragma once

#include <QLocale>
#include <QString>
#include <string>

#include "platform/dataset/format_settings.h"

namespace app {

// The formats of one Qt locale.
platform::TFormatSettings FormatsOfLocale(const QLocale& locale);

// The formats of the given system locale, or the Hungarian conventions when it is C/POSIX.
platform::TFormatSettings SystemLocaleFormats(const QLocale& system = QLocale::system());

// Start-up: the process-wide formats := SystemLocaleFormats().
void LoadSystemLocale();

// What the main window fixes, whatever the locales said: dates "yyyy.mm.dd", the date
// separator ".", the time separator ":".
void FixDateFormats(platform::TFormatSettings& formats);

// A date-time format of Qt ("yyyy. MM. dd.", "H:mm:ss t") as a format of the process's
// formatter ("yyyy. mm. dd.", "h:nn:ss"); the time-zone token is dropped.
std::string ConvertQtDateTimeFormat(const QString& format);

}  // namespace app
