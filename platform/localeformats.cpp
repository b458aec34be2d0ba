#include "localeformats.h"

#include <QLocale>
#include <QRegularExpression>

namespace k7 {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings{QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")};
  return settings;
}

void InitFormatSettingsFromSystem() {
  const QLocale locale = QLocale::system();
  TFormatSettings& s = FormatSettings();
  s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
  // The long time format names the time zone ("t"); a file name has no use for it.
  QString time = locale.timeFormat(QLocale::LongFormat);
  time.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
  s.LongTimeFormat = time.trimmed();
}

QString DateTimeToStr(const QDateTime& when) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(when.date(), FormatSettings().ShortDateFormat);
  if (when.time() != QTime(0, 0, 0, 0)) text += QLatin1Char(' ') + locale.toString(when.time(), FormatSettings().LongTimeFormat);
  return text;
}

}  // namespace k7
