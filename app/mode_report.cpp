// The instrument's mode, frequency range, channel and active view, as the poll reads them.
#include "main_f.h"

void TForm1::ReadMode() {
  const QString reply = SendCommand(QStringLiteral("MODE?;"), InstrumentReachable, false);
  k7::TModeReport mode{InstrMode, InstrFmin, InstrFmax, InstrChannel, FreqViewActive, ZViewActive};
  bool complete = false;
  try {
    complete = k7::ReadModeReply(reply, mode);
  } catch (...) {
    ApplyResult(mode);  // the fields before the bad one are kept
    throw;
  }
  if (!complete) return;
  ApplyResult(mode);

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

void TForm1::ApplyResult(const k7::TModeReport& mode) {
  InstrMode = mode.InstrMode;
  InstrFmin = mode.InstrFmin;
  InstrFmax = mode.InstrFmax;
  InstrChannel = mode.InstrChannel;
  FreqViewActive = mode.FreqViewActive;
  ZViewActive = mode.ZViewActive;
}
