// Which channels the chart shows, the legend switch and the frequency-axis reset.
#include "main_f.h"

void TForm1::ChartCh1Change(QObject* Sender) {
  const int n = k7::Tag(Sender);
  const QList<QCheckBox*> boxes = ChannelBoxes();
  if (n >= 1 && n <= 6) Chart1->Series(n).SetActive(boxes.at(n - 1)->isChecked());
  int shown = 0;
  for (const QCheckBox* box : boxes) shown += box->isChecked() ? 1 : 0;
  // The legend switch is offered only while exactly one channel is shown.
  cbChartLegendOnOff->setVisible(shown == 1);
  cbChartLegendOnOff->setChecked(shown > 1);
}

void TForm1::cbChartLegendOnOffChange(QObject*) {
  Chart1->Model().SetLegendVisible(cbChartLegendOnOff->isChecked());
}

void TForm1::sbViewAllOrNoneChannelsClick(QObject*) {
  for (QCheckBox* box : ChannelBoxes()) box->setChecked(true);
  Chart1->Model().SetLegendSymbolVisible(true);
}

void TForm1::sbViewOnlySelectedChannelClick(QObject*) {
  const QList<QCheckBox*> boxes = ChannelBoxes();
  for (QCheckBox* box : boxes) box->setChecked(false);
  const int k = cbMesskanal->currentIndex();
  if (k >= 0 && k <= 5) boxes.at(k)->setChecked(true);
  Chart1->Model().SetLegendSymbolVisible(false);
}

void TForm1::Chart1DblClick(QObject*) {
  Chart1->BottomAxis().SetMinimum(10);
  Chart1->BottomAxis().SetMaximum(90000);
}
