// What the chart's axes show: the visible label texts beside the plot, read from the
// scene that Qt Charts draws.
#pragma once

#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

namespace k7test {

// The labels of the bottom axis (left to right) or of the left axis (bottom to top).
// Titles and legend texts lie farther out and are left out.
inline QStringList ShownAxisLabels(QChart* chart, Qt::Orientation orientation) {
  const QRectF plot = chart->mapRectToScene(chart->plotArea());
  std::vector<std::pair<double, QString>> found;
  for (QGraphicsItem* item : chart->scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
    const QRectF r = text->sceneBoundingRect();
    if (orientation == Qt::Horizontal) {
      if (r.top() >= plot.bottom() - 1 && r.top() <= plot.bottom() + 8 && r.center().x() >= 0)
        found.push_back({r.center().x(), text->toPlainText()});
    } else if (r.right() <= plot.left() + 1 && r.center().y() >= plot.top() - 8 &&
               r.center().y() <= plot.bottom() + 8) {
      found.push_back({-r.center().y(), text->toPlainText()});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList labels;
  for (const auto& f : found) labels << f.second;
  return labels;
}

// The scene rectangles of those labels, to check that each is drawn whole.
inline std::vector<QRectF> ShownAxisLabelRects(QChart* chart) {
  std::vector<QRectF> rects;
  const QRectF plot = chart->mapRectToScene(chart->plotArea());
  for (QGraphicsItem* item : chart->scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
    const QRectF r = text->sceneBoundingRect();
    if (r.right() <= plot.left() + 1 ||
        (r.top() >= plot.bottom() - 1 && r.top() <= plot.bottom() + 8))
      rects.push_back(r);
  }
  return rects;
}

}  // namespace k7test
