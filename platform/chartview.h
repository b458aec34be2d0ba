// The chart widget: a TChartModel drawn in the program's chart look (title, dark
// background, legend at the bottom, logarithmic "Hz" axis, six series colours). Qt Charts
// draws the frame and the axes; the curves are painted by one light item over the plot
// from the thinned points, and the legend by one below the plot (chartlegend.h). What the
// model allows but cannot be drawn (a logarithmic axis with a minimum of 0 or below, NaN
// and infinite values, ranges beyond a double's span, legend texts of any length) is
// clamped, bounded or left out in drawing only, never in the model.
#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "chartlegend.h"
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

// The range the axes are drawn with for an axis range of the model (or the zoom): finite,
// the minimum below the maximum, a span that neither overflows a double nor is too small
// for ticks to advance at its magnitude; a logarithmic axis gets a positive minimum.
std::pair<double, double> DrawingRange(double lo, double hi, bool log);

// At most this many labelled ticks on an axis, whatever its range.
constexpr int kMaxAxisTicks = 20;

// The ticks of a linear axis over a range from DrawingRange: round values (1, 2 or 5
// times a power of ten), about six across. interval is 0 for a range that has no such
// ticks (the axis then draws a fixed few). anchor is the first tick at or above lo;
// labelDigits the significant digits a label needs to tell its neighbours apart.
struct LinearTicks {
  double interval = 0;
  double anchor = 0;
  int labelDigits = 6;
};
LinearTicks RoundTicks(double lo, double hi);
// How many ticks the axis lays out over lo..hi with those ticks (the tests' count).
int TickCount(double lo, double hi, const LinearTicks& ticks);

// The base (a power of ten) of a logarithmic axis over lo..hi from DrawingRange: its
// powers give at most kMaxAxisTicks labels.
double LogTickBase(double lo, double hi);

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
  // True while the drawing shows a mouse zoom rather than the model's axes.
  bool Zoomed() const;
  // What the drawing shows on each axis now (the model's range, or the zoom's).
  std::pair<double, double> DrawnXRange() const;
  std::pair<double, double> DrawnYRange() const;
  // The points the curve of a channel is drawn through (thinned, in data values).
  QList<QPointF> DrawnPoints(int channel) const;
  // The legend as drawn, in the chart's coordinates (no entries while it is hidden), and
  // its font.
  LegendLayout DrawnLegend() const;
  QFont LegendFont() const;

  // Brings the drawing up to date with the model now (normally deferred to the
  // next pass of the event loop).
  void SyncNow();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncLegend();
  // The mouse zoom: a left drag on the plot to the right and down zooms both axes to the
  // rectangle, a drag to the left or up undoes every zoom. True when the event was used.
  bool zoomMouseEvent(QMouseEvent* event);
  void zoomTo(const QRectF& rect);
  void undoZoom();
  void applyAxes(double xlo, double xhi, double ylo, double yhi);

  struct View;
  void scheduleSync();
  TChartModel model_;
  std::unique_ptr<View> view_;
};

}  // namespace k7
