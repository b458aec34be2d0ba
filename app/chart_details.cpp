// Axis ranges, scale and legend texts of the latest curve read.
#include "main_f.h"

void TForm1::ReadChartDetails() {
  const QString reply = SendCommand(QStringLiteral("CHARTDETAILS?;"), InstrumentReachable, false);
  if (reply.isEmpty()) return;
  k7::ReadChartDetailsReply(reply, ChartData);

  for (int n = 1; n <= 6; ++n)
    if (!(ChartData.Messdata[n].ArrMessdatenVorhanden > 0))
      ChartData.Messdata[n].stDataEnheit = QStringLiteral("no data");
  if (ChartData.siMaxX < 10) ChartData.siMaxX = 95000;

  for (int n = 1; n <= 6; ++n) Chart1->Series(n).SetLegendText(ChartData.Messdata[n].stDataEnheit);

  // The wide ranges first, so that no sequence of instrument values is refused on the
  // way to them.
  k7::TChartAxis& bottom = Chart1->BottomAxis();
  bottom.SetAutomatic(false);
  bottom.SetLogarithmic(ChartData.boXLogSkalierung);
  bottom.SetMaximum(100000);
  bottom.SetMinimum(10);
  bottom.SetMaximum(ChartData.siMaxX);
  bottom.SetMinimum(ChartData.siMinX);
  if (ChartData.siMinX > 11 && ChartData.siMinX < 100) bottom.SetMinimum(10);
  if (ChartData.siMinX > 110 && ChartData.siMinX < 1000) bottom.SetMinimum(100);

  k7::TChartAxis& left = Chart1->LeftAxis();
  left.SetAutomatic(false);
  left.SetMaximum(200);
  left.SetMinimum(-200);
  left.SetMaximum(ChartData.siMaxY1);
  left.SetMinimum(ChartData.siMinY1);
}
