// What the chart's legend shows, read from the drawing: the entries the legend item paints,
// checked against the texts the model keeps and against a picture of the chart.
#pragma once

#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QImage>
#include <QStringList>
#include <algorithm>

#include "chartview.h"

namespace k7test {

// Pixels of the legend's light text colour inside `rect` of `image`.
inline int LightPixels(const QImage& image, const QRect& rect) {
  int count = 0;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      count += std::min({c.red(), c.green(), c.blue()}) > 140;
    }
  return count;
}

// Pixels of exactly `color` inside `rect` of `image`.
inline int PixelsOf(const QImage& image, const QRect& rect, QColor color) {
  int count = 0;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      count += image.pixel(x, y) == color.rgba();
  return count;
}

// A rectangle of the chart's coordinates in a picture of the whole TChart widget.
inline QRect InPicture(k7::TChart& chart, const QRectF& r) {
  QChartView* view = chart.ChartView();
  const QRect inView = view->mapFromScene(view->chart()->mapToScene(r)).boundingRect();
  return inView.translated(view->mapTo(&chart, QPoint(0, 0)));
}

// Pixels of the light text colour in the picture under the chart's plot.
inline int LightPixelsUnderThePlot(k7::TChart& chart, const QImage& picture) {
  const QRect plot = InPicture(chart, chart.ChartView()->chart()->plotArea());
  return LightPixels(picture, QRect(0, plot.bottom() + 1, picture.width(), picture.height()));
}

// The texts the legend draws, in order.
inline QStringList DrawnLegendTexts(const k7::TChart& chart) {
  QStringList texts;
  for (const k7::LegendEntry& e : chart.DrawnLegend().entries) texts << e.text;
  return texts;
}

// How many entries were drawn whole and how many cut short.
struct LegendCount {
  int whole = 0;
  int cut = 0;
};

// Checks the drawn legend against the model and a picture: every shown series has its
// entry, in channel order; each text is the stored text on one line, whole or its start
// with "…"; the entries lie under the plot, inside the chart and apart from each other,
// within a third of the chart's height; a text is visible where it is drawn, an empty
// one leaves its place empty, and each mark has its series' colour.
inline LegendCount CheckDrawnLegend(k7::TChart& chart) {
  LegendCount count;
  const k7::LegendLayout legend = chart.DrawnLegend();
  QChart* qchart = chart.ChartView()->chart();
  const QRectF plot = qchart->plotArea();
  const QRectF area(QPointF(0, 0), qchart->size());
  const QImage picture = chart.TeeCreateBitmap();

  QList<int> shown;
  for (int ch = 1; ch <= 6; ++ch)
    if (chart.Series(ch).Active()) shown << ch;
  QList<int> drawn;
  for (const k7::LegendEntry& e : legend.entries) drawn << e.channel;
  EXPECT_EQ(drawn, shown);

  double top = area.bottom(), bottom = area.top();
  for (qsizetype i = 0; i < legend.entries.size(); ++i) {
    const k7::LegendEntry& e = legend.entries[i];
    SCOPED_TRACE(e.channel);
    const QString stored = chart.Series(e.channel).LegendText().replace(u'\n', u' ');
    if (e.text == stored) {
      ++count.whole;
    } else {
      EXPECT_TRUE(e.text.endsWith(u'…')) << e.text.left(100).toStdString();
      EXPECT_TRUE(stored.startsWith(e.text.chopped(1))) << e.text.left(100).toStdString();
      ++count.cut;
    }
    const QRectF box = e.textRect | e.symbol;
    EXPECT_GE(box.top(), plot.bottom());
    EXPECT_GE(box.left(), area.left());
    EXPECT_LE(box.right(), area.right());
    EXPECT_LE(box.bottom(), area.bottom());
    top = std::min(top, box.top());
    bottom = std::max(bottom, box.bottom());
    for (qsizetype j = i + 1; j < legend.entries.size(); ++j) {
      const k7::LegendEntry& other = legend.entries[j];
      EXPECT_FALSE(box.intersects(other.textRect | other.symbol)) << "with " << other.channel;
    }
    if (!e.text.isEmpty()) {
      EXPECT_GT(LightPixels(picture, InPicture(chart, e.textRect)), 0);
    } else {
      // Nothing between the mark and the next entry.
      const QRectF after(e.textRect.left(), e.textRect.top(), 12, e.textRect.height());
      EXPECT_EQ(LightPixels(picture, InPicture(chart, after)), 0);
    }
    if (!e.symbol.isEmpty()) {
      EXPECT_GT(PixelsOf(picture, InPicture(chart, e.symbol), chart.Series(e.channel).Color()), 0);
    }
  }
  if (!legend.entries.isEmpty()) {
    EXPECT_LE(bottom - top, area.height() / 3);
  }
  return count;
}

}  // namespace k7test
