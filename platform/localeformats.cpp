#include "localeformats.h"

#include <QRegularExpression>

namespace k7 {

namespace {

std::function<QDateTime()>& fixedClock() {
  static std::function<QDateTime()> now;
  return now;
}

// Drops the time-zone field ("t") from a time format. Quoted text is literal and stays;
// around the field go the blanks and a comma before it and brackets that enclose it
// ("H:mm:ss (t)", "h:mm:ss AP, t", "t HH:mm:ss").
QString withoutTimeZone(const QString& format) {
  static const QRegularExpression zone(QStringLiteral("[,\\s]*[(\\[]?t+[)\\]]?"));
  QString out;
  qsizetype i = 0;
  while (i < format.size()) {
    const qsizetype quote = format.indexOf(QLatin1Char('\''), i);
    const qsizetype plainEnd = quote < 0 ? format.size() : quote;
    out += format.mid(i, plainEnd - i).remove(zone);
    if (quote < 0) break;
    const qsizetype close = format.indexOf(QLatin1Char('\''), quote + 1);
    const qsizetype quotedEnd = close < 0 ? format.size() : close + 1;
    out += format.mid(quote, quotedEnd - quote);
    i = quotedEnd;
  }
  return out.trimmed();
}

}  // namespace

TFormatSettings& FormatSettings() {
  static TFormatSettings settings{QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")};
  return settings;
}

TFormatSettings FormatSettingsFor(const QLocale& locale) {
  return {locale.dateFormat(QLocale::ShortFormat),
          withoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
}

void InitFormatSettingsFromSystem() { FormatSettings() = FormatSettingsFor(QLocale::system()); }

QString DateTimeToStr(const QDateTime& when) {
  const QLocale locale = QLocale::system();
  QString text = locale.toString(when.date(), FormatSettings().ShortDateFormat);
  if (when.time() != QTime(0, 0, 0, 0))
    text += QLatin1Char(' ') + locale.toString(when.time(), FormatSettings().LongTimeFormat);
  return text;
}

QDateTime Now() { return fixedClock() ? fixedClock()() : QDateTime::currentDateTime(); }

void SetClock(std::function<QDateTime()> fixed) { fixedClock() = std::move(fixed); }

}  // namespace k7
