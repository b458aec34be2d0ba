// The user's date and time formats, taken from the system locale when the program
// starts (tests set them directly).
#pragma once

#include <QDateTime>
#include <QString>

namespace k7 {

struct TFormatSettings {
  QString ShortDateFormat;  // e.g. "dd.MM.yyyy" (QLocale format syntax)
  QString LongTimeFormat;   // with seconds, without a time-zone name
};

TFormatSettings& FormatSettings();
void InitFormatSettingsFromSystem();

// The date in the short date format and, unless the time is exactly midnight, a blank
// and the time in the long time format.
QString DateTimeToStr(const QDateTime& when);

}  // namespace k7
