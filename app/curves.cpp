// The curves of the six channels: the channel read, the XY read and the two view buttons.
#include "main_f.h"

void TForm1::ReadChannel(quint8 Channel) {
  k7::TLineSeries& series = Chart1->Series(Channel);
  series.Clear();
  const QByteArray reply =
      SendCommandBytes(QStringLiteral("MEAS;") + QString::number(Channel) + QLatin1Char(';'),
                       InstrumentReachable, false);
  for (int n = 1; n <= 6; ++n) Chart1->Series(n).SetLineWidth(2.0f);
  // A bad field leaves the points before it in the series and the count as it was.
  const int consumed = k7::ReadCurveReply(QByteArrayView(reply),
                                          [&series](double x, double y) { series.AddXY(x, y); });
  ChartData.Messdata[Channel].ArrMessdatenVorhanden = consumed;
}

void TForm1::sbk7QLeseAlleKanäleClick(QObject*) {
  TimerBusy.SetEnabled(false);
  LockControls(true);
  SetStatus(k7::StatusKind::Waiting, sbk7QLeseAlleKanäle);
  for (quint8 channel = 1; channel <= 6; ++channel) ReadChannel(channel);
  ReadChartDetails();
  TimerBusy.SetEnabled(true);
  // A poll tick that runs inside the status change below and finds the instrument gone
  // locks the panels and stops the poll; the read must not unlock them behind its back.
  const quint32 locksBefore = noAccessLocks_;
  SetStatus(k7::StatusKind::Ready, sbk7QLeseAlleKanäle);
  if (noAccessLocks_ == locksBefore) LockControls(false);
}

void TForm1::sbk7Q_xyviewFreqClick(QObject*) {
  SendCommand(QStringLiteral("XY_MODE;A;"), InstrumentReachable, true);
  sbk7QLeseAlleKanäleClick(this);
}

void TForm1::sbk7Q_xyviewZClick(QObject*) {
  SendCommand(QStringLiteral("XY_MODE;I;"), InstrumentReachable, true);
  sbk7QLeseAlleKanäleClick(this);
}
