// The instrument's mode, frequency range, channel and active view, as the poll reads them.
#include "main_f.h"

void TForm1::ReadMode() {
  const QString reply = SendCommand(QStringLiteral("MODE?;"), InstrumentReachable, false);
  // The reply is stored into the window's own variables, each as soon as it converts.
  if (!k7::ReadModeReply(reply, *this)) return;

  lbfminfmax->setText(QString::number(InstrFmin) + QLatin1Char('/') + QString::number(InstrFmax));
  // The combo follows the instrument's channel once per run; afterwards it is the user's.
  if (k7::Tag(cbMesskanal) == 0) {
    const int index = int(InstrChannel) - 1;
    cbMesskanal->setCurrentIndex(index < cbMesskanal->count() ? index : -1);
    cbMesskanal->setProperty("Tag", 1);
  }
  lbMessmode->setText(k7::ModeName(InstrMode));
  sbk7Q_xyviewFreq->setText(FreqViewActive ? QStringLiteral("Freq*") : QStringLiteral("Freq"));
  sbk7Q_xyviewZ->setText(ZViewActive ? QStringLiteral("Z*") : QStringLiteral("Z"));
}
