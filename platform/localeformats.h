// The user's date and time formats, taken from the system locale when the program
// starts (tests set them directly), and the clock that file names are stamped with.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

namespace k7 {

struct TFormatSettings {
  QString ShortDateFormat;  // e.g. "dd.MM.yyyy" (QLocale format syntax)
  QString LongTimeFormat;   // with seconds, without a time-zone name
};

TFormatSettings& FormatSettings();
void InitFormatSettingsFromSystem();

// The formats of `locale`: its short date format, and its long time format without the
// time-zone field and whatever only framed it (brackets, a comma, blanks).
TFormatSettings FormatSettingsFor(const QLocale& locale);

// The date in the short date format and, unless the time is exactly midnight, a blank
// and the time in the long time format.
QString DateTimeToStr(const QDateTime& when);

// The current local date and time. Tests fix the clock with SetClock; an empty
// function gives the system clock back.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

}  // namespace k7
