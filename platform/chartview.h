// The chart widget: a TChartModel drawn with Qt Charts in the program's chart look
// (title, dark background, legend at the bottom, logarithmic "Hz" axis, six series
// colours). What the model allows but Qt Charts cannot draw (a logarithmic axis with
// a minimum of 0 or below, NaN and infinite values) is clamped or skipped in drawing
// only, never in the model.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tchart.h"

class QChartView;
class QGraphicsRectItem;
class QMouseEvent;

namespace k7 {

// What the view draws of a series: points with a NaN or infinite value, and x <= 0
// on a logarithmic axis, are left out. When there are more than two points per pixel
// column, only the points in xlo .. xhi (plus one on each side, so the line reaches
// the edges) are kept, and of those each column keeps its lowest and highest point,
// in x order, which draws the same picture. columns <= 0 keeps every point.
QList<QPointF> DrawingPoints(const std::vector<TLineSeries::Point>& points, double xlo, double xhi,
                             bool xlog, int columns);

// The range Qt Charts is given for an axis range of the model: a logarithmic axis
// needs a positive minimum, and every axis a minimum below its maximum.
std::pair<double, double> DrawingRange(double lo, double hi, bool log);

class TChart : public QWidget {
  Q_OBJECT
 public:
  // Starts as the window stores the chart: logarithmic bottom axis, every legend text
  // "no data", both axes automatic.
  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  // The model's OnChange belongs to this widget: it schedules the redraw.
  TChartModel& Model() { return model_; }
  TLineSeries& Series(int channel) { return model_.Series(channel); }
  TChartAxis& BottomAxis() { return model_.BottomAxis(); }
  TChartAxis& LeftAxis() { return model_.LeftAxis(); }

  // Double click on the chart (runs guarded by the window's binding).
  std::function<void()> OnDblClick;

  // A new picture of the chart at its current size, drawn on its background colour.
  QImage TeeCreateBitmap();

  // The Qt Charts view inside (for tests and benchmarks).
  QChartView* ChartView() const;

  // The rectangle shown while the mouse drags a zoom out (for tests); hidden otherwise.
  QGraphicsRectItem* ZoomRectangle() const;

  // Brings the drawing up to date with the model now (normally deferred to the
  // next pass of the event loop).
  void SyncNow();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitLegendFont();
  // The mouse zoom: a left drag on the plot to the right and down zooms both axes to the
  // rectangle, a drag to the left or up undoes every zoom. True when the event was used.
  bool zoomMouseEvent(QMouseEvent* event);
  void zoomTo(const QRectF& rect);
  void undoZoom();

  struct View;
  void scheduleSync();
  TChartModel model_;
  std::unique_ptr<View> view_;
};

}  // namespace k7
