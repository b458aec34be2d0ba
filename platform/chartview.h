// The chart widget: a TChartModel drawn in the program's chart look (title, dark
// background, legend at the bottom, logarithmic "Hz" axis, six series colours). Qt Charts
// draws the frame and the axes with the labels of our tick rules; the minor grid and the
// curves are painted by light items of our own over the plot, the curves from the thinned
// points, and the legend by one below the plot (chartlegend.h). What the model allows but
// cannot be drawn (a logarithmic axis with a minimum of 0 or below, NaN and infinite
// values, ranges beyond a double's span, legend texts of any length) is clamped, bounded
// or left out in drawing only, never in the model.
#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QStringList>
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
// on a logarithmic axis, are left out. xlo .. xhi spans `width` pixels and starts
// `offset` (0 <= offset < 1) into its first pixel column. When there are more than four
// points per column, only the points in xlo .. xhi (plus one on each side, so the line
// reaches the edges) are kept, and of those each column keeps its first, lowest, highest
// and last point, in x order (the M4 rule). A line one pixel wide through them lights
// the pixels that a line through all of them lights, but for a few at the curve's edge,
// next to lit ones, where Qt's line rule looks at the points left out. A wider line's
// edge depends on where in its column each point lies, so the view fills wider lines
// from every point instead (linespans.h), and strokes these only where its painter turns.
// width <= 0 keeps every point.
QList<QPointF> DrawingPoints(const std::vector<TLineSeries::Point>& points, double xlo, double xhi,
                             bool xlog, double width, double offset = 0);

// The range the axes are drawn with for an axis range of the model (or the zoom): finite,
// the minimum below the maximum, a span that neither overflows a double nor is too small
// for ticks to advance at its magnitude; a logarithmic axis gets a positive minimum.
std::pair<double, double> DrawingRange(double lo, double hi, bool log);

// At most this many labelled ticks on an axis, whatever its range.
constexpr int kMaxAxisTicks = 16;

// The room an axis gives its labels: `length` pixels from its minimum to its maximum,
// `before` and `after` beyond its ends, and the pixels a label's text takes along the
// axis (`extent`), apart from `gap` between neighbours. A label also gets no more than
// its share of the length (the axis cuts a longer one short).
struct AxisRoom {
  double length = 0;
  double before = 0, after = 0;
  double gap = 0;
  std::function<double(const QString&)> extent;
};

// The ticks of an axis: labelled values in ascending order with their texts, and the
// values of the minor grid; all inside the range.
struct AxisTicks {
  std::vector<double> values;
  QStringList labels;
  std::vector<double> minor;
};

// A linear axis over lo..hi from DrawingRange: round values (1, 2 or 5 times a power of
// ten, about six across, fewer where their labels would not fit), each an exact multiple
// of the step and labelled as one (zero as "0"), with `minorPerStep` minor values
// between neighbours.
AxisTicks LinearAxisTicks(double lo, double hi, const AxisRoom& room, int minorPerStep);

// A logarithmic axis over lo..hi from DrawingRange: powers of ten where they give three
// labels or more (every second, third... power where they do not fit); in narrower
// ranges 1-2-5 or every mantissa of each decade, and inside a decade round linear steps,
// the coarsest of them that gives three labels that fit. The minor values mark 1..9
// times each power of ten while a power of ten is labelled at most every decade.
AxisTicks LogAxisTicks(double lo, double hi, const AxisRoom& room);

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
  // True while the drawing shows a mouse zoom rather than the model's range on either axis.
  bool Zoomed() const;
  // What the drawing shows on each axis now (the model's range, or the zoom's).
  std::pair<double, double> DrawnXRange() const;
  std::pair<double, double> DrawnYRange() const;
  // The points a thin line of a channel is drawn through (thinned, in data values); a
  // wider one is filled from all of the series' points.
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
