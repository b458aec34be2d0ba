#include "chartview.h"

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "chartlegend.h"
#include "linespans.h"

namespace k7 {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF212121);
const QColor kLegendText = QColor::fromRgba(0xFFF7F7F7);
const QColor kAxisLight = QColor::fromRgba(0xFFF9F9F9);
// The minor grid is $53959292 over the background, mixed in advance: translucent
// lines take Qt's slow blending road and tripled the time of a repaint.
const QColor kMinorGrid = QColor::fromRgb(0x47, 0x46, 0x46);
const QColor kLeftTitle = QColor::fromRgba(0xFFFDFDFD);
// Font sizes are in device-independent pixels, as the chart's look is given; the legend
// text is 11.73 of them. Compact axis and title fonts leave the plot room in a small window.
constexpr double kLegendPixelSize = 11.73;
constexpr int kAxisPixelSize = 10;
constexpr int kTitlePixelSize = 13;
// The chart's bottom margin under the legend, the gap between the axis and the legend,
// and the legend's distance from the chart's sides (pixels).
constexpr int kChartBottom = 2;
constexpr int kLegendAbove = 4;
constexpr double kLegendLeft = 4;
constexpr double kLegendRight = 8;

QFont pixelFont(QFont font, double pixels) {
  font.setPixelSize(qMax(1, qRound(pixels)));
  return font;
}

// The mouse zoom's rectangle: outlined in silver, one pixel wide, without fill.
const QColor kZoomOutline = QColor::fromRgb(0xC0, 0xC0, 0xC0);
// A drag shorter than this (pixels) in a direction was a click, not a rectangle.
constexpr double kZoomMinPixels = 4;

bool validPoint(const TLineSeries::Point& p, bool xlog) {
  return std::isfinite(p.x) && std::isfinite(p.y) && (!xlog || p.x > 0);
}

// One pixel column's worth of points, reduced to its lowest and highest in x order:
// at one pixel per column that draws the same stroke as all of them.
struct Column {
  struct Pick {
    QPointF p;
    int seq;
  };
  Pick low, high;
  int index = -1;

  void start(int col, QPointF p, int seq) {
    index = col;
    low = high = {p, seq};
  }
  void add(QPointF p, int seq) {
    if (p.y() < low.p.y()) low = {p, seq};
    if (p.y() > high.p.y()) high = {p, seq};
  }
  void flush(QList<QPointF>& out) {
    if (index < 0) return;
    if (low.seq == high.seq) {
      out.append(low.p);
    } else if (low.seq < high.seq) {
      out.append(low.p);
      out.append(high.p);
    } else {
      out.append(high.p);
      out.append(low.p);
    }
    index = -1;
  }
};

// Linear ranges are kept within +-this, so that their span still fits a double.
constexpr double kLinearLimit = 4e307;
// Logarithmic ranges are kept within these.
constexpr double kLogLow = 1e-300;
constexpr double kLogHigh = 1e300;
// The smallest span drawn, relative to the values' size and absolute: below it ticks no
// longer advance and labels no longer differ.
constexpr double kRelativeSpan = 1e-9;
constexpr double kAbsoluteSpan = 1e-290;

// A segment from a to b clipped to r (Liang-Barsky); false when none of it is inside.
bool clipSegment(QPointF& a, QPointF& b, const QRectF& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const QPointF from = a;
  if (t1 < 1) b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
  if (t0 > 0) a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
  return true;
}

void styleAxis(QAbstractAxis* axis) {
  axis->setLabelsColor(kAxisLight);
  axis->setLinePenColor(kAxisLight);
  axis->setGridLineColor(kAxisLight);
  axis->setShadesVisible(false);
  axis->setLabelsFont(pixelFont(axis->labelsFont(), kAxisPixelSize));
  axis->setTitleFont(pixelFont(axis->titleFont(), kAxisPixelSize + 1));
}

}  // namespace

QList<QPointF> DrawingPoints(const std::vector<TLineSeries::Point>& points, double xlo, double xhi,
                             bool xlog, int columns) {
  QList<QPointF> out;
  auto fx = [xlog](double x) { return xlog ? std::log10(x) : x; };
  bool decimate = columns > 0 && points.size() > size_t(columns) * 2 && std::isfinite(xlo) &&
                  std::isfinite(xhi) && xlo < xhi && (!xlog || xlo > 0);
  const double flo = decimate ? fx(xlo) : 0;
  const double scale = decimate ? columns / (fx(xhi) - flo) : 0;
  decimate = decimate && std::isfinite(scale) && scale > 0;
  if (!decimate) {
    out.reserve(qsizetype(points.size()));
    for (const TLineSeries::Point& p : points)
      if (validPoint(p, xlog)) out.append(QPointF(p.x, p.y));
    return out;
  }
  out.reserve(qsizetype(columns) * 2 + 2);
  // The x where the current column ends, so that a logarithm is taken once per
  // column rather than once per point.
  double columnEnd = -std::numeric_limits<double>::infinity();
  bool haveBefore = false;
  bool pastEnd = false;
  QPointF before;
  Column column;
  int seq = 0;
  double lastX = -std::numeric_limits<double>::infinity();
  for (const TLineSeries::Point& p : points) {
    if (!validPoint(p, xlog)) continue;
    const QPointF q(p.x, p.y);
    if (p.x < lastX) {
      // x starts again from below (points after a NaN x): a new run, thinned on its own.
      column.flush(out);
      if (haveBefore) out.append(before);
      haveBefore = pastEnd = false;
      columnEnd = -std::numeric_limits<double>::infinity();
    }
    lastX = p.x;
    if (pastEnd) continue;
    if (p.x < xlo) {
      before = q;
      haveBefore = true;
      continue;
    }
    if (haveBefore) {
      out.append(before);
      haveBefore = false;
    }
    if (p.x > xhi) {
      // The first point beyond the edge, so the line reaches it; the rest of the run
      // lies beyond it too.
      column.flush(out);
      out.append(q);
      pastEnd = true;
      continue;
    }
    if (p.x < columnEnd) {
      column.add(q, seq);
    } else {
      // A span beyond the doubles (-1e308 .. 1e308) or within a few subnormals makes the
      // position infinite or NaN, which no int holds: such points go to an edge column.
      const double position = (fx(p.x) - flo) * scale;
      const int col = position >= columns - 1 ? columns - 1 : position > 0 ? int(position) : 0;
      const double end = flo + (col + 1) / scale;
      columnEnd = col == columns - 1 ? std::numeric_limits<double>::infinity()
                                     : (xlog ? std::pow(10.0, end) : end);
      if (col != column.index) {
        column.flush(out);
        column.start(col, q, seq);
      } else {
        column.add(q, seq);
      }
    }
    ++seq;
  }
  column.flush(out);
  if (haveBefore) out.append(before);
  return out;
}

std::pair<double, double> DrawingRange(double lo, double hi, bool log) {
  if (std::isnan(lo)) lo = std::isnan(hi) ? (log ? 10 : 0) : hi;
  if (std::isnan(hi)) hi = lo;
  if (lo > hi) std::swap(lo, hi);
  if (log) {
    if (hi <= 0) hi = 10;
    // Below a positive maximum of at least 10 the axis starts at 1 (a tenth of smaller ones).
    if (lo <= 0) lo = hi >= 10 ? 1 : hi / 10;
    lo = std::clamp(lo, kLogLow, kLogHigh);
    hi = std::clamp(hi, kLogLow, kLogHigh);
    if (hi <= lo * (1 + kRelativeSpan)) {
      lo = std::max(lo / 10, kLogLow);
      hi = std::min(hi * 10, kLogHigh);
      if (hi <= lo * 10) {  // squeezed against a limit
        if (lo == kLogLow)
          hi = lo * 100;
        else
          lo = hi / 100;
      }
    }
    return {lo, hi};
  }
  lo = std::clamp(lo, -kLinearLimit, kLinearLimit);
  hi = std::clamp(hi, -kLinearLimit, kLinearLimit);
  if (lo == hi) {
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  const double need = std::max(std::max(std::abs(lo), std::abs(hi)) * kRelativeSpan, kAbsoluteSpan);
  if (hi - lo < need) {
    const double mid = lo / 2 + hi / 2;
    lo = mid - need / 2;
    hi = mid + need / 2;
  }
  if (hi > kLinearLimit) {
    hi = kLinearLimit;
    lo = std::min(lo, hi - need);
  }
  if (lo < -kLinearLimit) {
    lo = -kLinearLimit;
    hi = std::max(hi, lo + need);
  }
  return {lo, hi};
}

LinearTicks RoundTicks(double lo, double hi) {
  LinearTicks t;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return t;
  const double raw = (hi / 2 - lo / 2) / 3;  // a sixth of the span, without overflow
  if (!(raw > 0) || !std::isfinite(raw)) return t;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  if (!(magnitude > 0) || !std::isfinite(magnitude)) return t;
  const double r = raw / magnitude;
  const double step = (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * magnitude;
  const double anchor = std::ceil(lo / step) * step;
  const double largest = std::max(std::abs(lo), std::abs(hi));
  // Every tick must move on from the one before it.
  if (!std::isfinite(step) || !std::isfinite(anchor) || !(largest + step > largest)) return t;
  t.interval = step;
  t.anchor = anchor;
  const int digits = int(std::ceil(std::log10(largest / step))) + 1;
  t.labelDigits = std::clamp(digits, 6, 17);
  return t;
}

int TickCount(double lo, double hi, const LinearTicks& ticks) {
  if (!(ticks.interval > 0)) return 0;
  // Counted one by one, as the axis lays them out, but never more than a bounded walk.
  int count = 0;
  double v = ticks.anchor;
  for (int step = 0; v <= hi && step < 10000; ++step) {
    if (v >= lo) ++count;
    const double next = v + ticks.interval;
    if (!(next > v)) break;
    v = next;
  }
  return count;
}

double LogTickBase(double lo, double hi) {
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) return 10;
  const double decades = std::log10(hi) - std::log10(lo);
  const double perLabel = std::max(1.0, std::ceil(decades / (kMaxAxisTicks - 4)));
  return std::pow(10.0, perLabel);
}

namespace {

// The curves: one item over the plot that draws every shown series from its thinned
// points with the series' pen, clipped to the plot. No hit-test shape is built for it.
// Pixel coordinates are held within this.
constexpr double kFarPixels = 1e15;

class CurveItem : public QGraphicsItem {
 public:
  struct Curve {
    QList<QPointF> points;
    QPen pen;
    bool visible = true;
  };
  std::array<Curve, TChartModel::SeriesCount> curves;
  double xlo = 1, xhi = 10, ylo = 0, yhi = 1;
  bool xlog = false;

  explicit CurveItem(QGraphicsItem* parent) : QGraphicsItem(parent) {
    setFlag(ItemUsesExtendedStyleOption, false);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  void setPlot(const QRectF& plot) {
    if (plot == plot_) return;
    prepareGeometryChange();
    plot_ = plot;
  }
  QRectF plot() const { return plot_; }
  QRectF boundingRect() const override { return plot_; }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (plot_.isEmpty()) return;
    painter->save();
    painter->setClipRect(plot_);
    const double fxlo = xlog ? std::log10(xlo) : xlo;
    const double sx = plot_.width() / ((xlog ? std::log10(xhi) : xhi) - fxlo);
    const double sy = plot_.height() / (yhi - ylo);
    // Points far outside the plot are brought to the edge of a margin around it along
    // their line, so the painter never meets coordinates it cannot take.
    const QRectF guard =
        plot_.adjusted(-plot_.width(), -plot_.height(), plot_.width(), plot_.height());
    const double gl = guard.left(), gr = guard.right(), gt = guard.top(), gb = guard.bottom();
    auto inGuard = [=](const QPointF& p) {
      return p.x() >= gl && p.x() <= gr && p.y() >= gt && p.y() <= gb;
    };
    // A value beyond a double's span from the axis minimum maps to infinity: it is held at
    // a distance where the clipped line still runs as it would (well under a pixel off).
    auto map = [&](const QPointF& p) {
      const double fx = xlog ? std::log10(p.x()) : p.x();
      return QPointF(std::clamp(plot_.left() + (fx - fxlo) * sx, -kFarPixels, kFarPixels),
                     std::clamp(plot_.bottom() - (p.y() - ylo) * sy, -kFarPixels, kFarPixels));
    };
    // Where the painter only moves and scales, the lines are filled column by column in
    // device pixels (linespans.h); otherwise each segment is stroked on its own, as a line
    // series does: one stroke of a long wide polyline with joins costs many times more.
    const QTransform device = painter->deviceTransform();
    const bool bySpans = device.type() <= QTransform::TxScale && device.isInvertible();
    if (bySpans) {
      const QRectF r = device.mapRect(plot_);
      spans_.reset(
          QRect(QPoint(int(std::ceil(r.left() - 0.5)), int(std::ceil(r.top() - 0.5))),
                QPoint(int(std::floor(r.right() - 0.5)), int(std::floor(r.bottom() - 0.5)))));
    }
    for (const Curve& c : curves) {
      if (!c.visible || c.points.size() < 2) continue;
      lines_.clear();
      QPointF prev = map(c.points.front());
      for (qsizetype i = 1; i < c.points.size(); ++i) {
        const QPointF next = map(c.points[i]);
        QPointF a = prev, b = next;
        prev = next;
        if ((inGuard(a) && inGuard(b)) || clipSegment(a, b, guard)) lines_.append(QLineF(a, b));
      }
      // Lines up to a pixel wide take Qt's own quick road for thin lines.
      const double width = c.pen.widthF() * (std::abs(device.m11()) + std::abs(device.m22())) / 2;
      if (!bySpans || width <= 1) {
        painter->setPen(c.pen);
        painter->drawLines(lines_);
        continue;
      }
      runs_.clear();
      for (const QLineF& line : lines_)
        spans_.addSegment(device.map(line.p1()), device.map(line.p2()), width, runs_);
      spans_.flush(runs_);
      fillRuns(painter, device, c.pen.color());
    }
    painter->restore();
  }

 private:
  // Fills runs_ (device pixels): as whole-pixel rectangles where the painter only moves
  // by whole pixels, the raster engine's quickest fill.
  void fillRuns(QPainter* painter, const QTransform& device, const QColor& color) {
    const QPointF shift(device.dx(), device.dy());
    if (device.type() <= QTransform::TxTranslate && shift == shift.toPoint()) {
      const QPoint by = shift.toPoint();
      for (QRect& run : runs_) run.translate(-by);
      painter->setPen(Qt::NoPen);
      painter->setBrush(color);
      painter->drawRects(runs_.data(), int(runs_.size()));
      return;
    }
    const QTransform back = device.inverted();
    for (const QRect& run : runs_) painter->fillRect(back.mapRect(QRectF(run)), color);
  }

  QRectF plot_;
  QList<QLineF> lines_;
  LineSpans spans_;
  std::vector<QRect> runs_;
};

// The curves sit above the grid and below the legend (Qt Charts puts its series at 4
// and its legend at 5).
constexpr double kCurveZ = 4.5;
constexpr double kLegendZ = 5;

}  // namespace

struct TChart::View {
  QChartView* view = nullptr;
  QChart* chart = nullptr;
  QAbstractAxis* bottom = nullptr;
  bool bottomLog = false;
  QValueAxis* left = nullptr;
  std::array<QLineSeries*, TChartModel::SeriesCount> series{};
  CurveItem* curves = nullptr;
  LegendItem* legend = nullptr;
  QFont legendFont;

  // What each curve was last thinned from, so unchanged series are not thinned again.
  struct Drawn {
    bool valid = false;
    quint64 revision = 0;
    double xlo = 0, xhi = 0;
    bool xlog = false;
    int columns = 0;
  };
  std::array<Drawn, TChartModel::SeriesCount> drawn{};
  bool syncPending = false;
  // The ranges the axes were last given, so that unchanged axes are left alone.
  double axisXlo = NAN, axisXhi = NAN, axisYlo = NAN, axisYhi = NAN;

  // The mouse zoom: the rectangle (a child of the chart, in its coordinates), where the
  // drag started, and the ranges shown while zoomed. The zoom is the drawing's alone; it
  // ends when the program sets an axis (or the scale changes).
  QGraphicsRectItem* zoomRect = nullptr;
  bool dragging = false;
  QPointF dragStart;
  struct Zoom {
    double xlo, xhi, ylo, yhi;
    bool xlog;
    quint64 setting;  // the model's axis-setting revision when zoomed
  };
  std::optional<Zoom> zoom;

  // A point of the viewport in the chart's coordinates.
  QPointF chartPoint(const QPointF& viewportPoint) const {
    return chart->mapFromScene(view->viewportTransform().inverted().map(viewportPoint));
  }
  QPointF clampedToPlot(const QPointF& p) const {
    const QRectF plot = chart->plotArea();
    return {std::clamp(p.x(), plot.left(), plot.right()),
            std::clamp(p.y(), plot.top(), plot.bottom())};
  }
  void endDrag() {
    dragging = false;
    zoomRect->hide();
  }

  // The two kinds of frequency axis, made once; the one of the model's scale is attached.
  QLogValueAxis* logBottom = nullptr;
  QValueAxis* linearBottom = nullptr;

  void makeBottomAxes() {
    logBottom = new QLogValueAxis(chart);
    logBottom->setBase(10);
    logBottom->setMinorTickCount(8);
    logBottom->setLabelFormat(QStringLiteral("%g"));
    logBottom->setMinorGridLineVisible(true);
    logBottom->setMinorGridLineColor(kMinorGrid);
    logBottom->setRange(10, 100000);
    logBottom->setVisible(false);
    linearBottom = new QValueAxis(chart);
    linearBottom->setVisible(false);
    linearBottom->setLabelFormat(QStringLiteral("%g"));
    linearBottom->setRange(0, 1);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(logBottom), static_cast<QAbstractAxis*>(linearBottom)}) {
      styleAxis(axis);
      axis->setTitleText(QStringLiteral("Hz"));
      axis->setTitleBrush(Qt::white);
    }
  }

  // Swaps the frequency axis. Both stay on the chart and only the one in use is shown
  // and carries the series: an axis taken off the chart leaves its drawing behind.
  void useBottomAxis(bool log) {
    QAbstractAxis* next = log ? static_cast<QAbstractAxis*>(logBottom) : linearBottom;
    if (bottom == next) return;
    if (!bottom) {
      chart->addAxis(logBottom, Qt::AlignBottom);
      chart->addAxis(linearBottom, Qt::AlignBottom);
    }
    // Attaching the series sets up their domain anew, which hands both axes a range of its
    // own; with the spacing of an earlier range that could lay out range / spacing ticks,
    // so a fixed few on the linear axes until the next sync sets each range's own spacing.
    for (QValueAxis* axis : {linearBottom, left}) {
      axis->setTickType(QValueAxis::TicksFixed);
      axis->setTickCount(5);
    }
    for (QLineSeries* s : series) {
      if (bottom) s->detachAxis(bottom);
      s->attachAxis(next);
    }
    if (bottom) bottom->setVisible(false);
    next->setVisible(true);
    bottom = next;
    bottomLog = log;
    for (Drawn& d : drawn) d.valid = false;
    axisXlo = axisXhi = axisYlo = axisYhi = NAN;
  }
};

namespace {

// A new range and its ticks for a linear axis, in an order that never lays out more than
// a few ticks on the way: a fixed few while the range and spacing change, then the round
// spacing.
void setLinearAxis(QValueAxis* axis, double lo, double hi) {
  const LinearTicks ticks = RoundTicks(lo, hi);
  axis->setTickType(QValueAxis::TicksFixed);
  axis->setTickCount(5);
  axis->setRange(lo, hi);
  axis->setLabelFormat(QStringLiteral("%.%1g").arg(ticks.labelDigits));
  if (ticks.interval > 0) {
    axis->setTickAnchor(ticks.anchor);
    axis->setTickInterval(ticks.interval);
    axis->setTickType(QValueAxis::TicksDynamic);
  }
}

// The same for a logarithmic axis: the coarser of the two bases while the range changes.
void setLogAxis(QLogValueAxis* axis, double lo, double hi) {
  const double base = LogTickBase(lo, hi);
  if (base > axis->base()) axis->setBase(base);
  axis->setRange(lo, hi);
  if (base != axis->base()) axis->setBase(base);
  // Minor ticks mark 2 .. 9 within a decade; across many decades per label they would
  // only crowd the top of each step.
  axis->setMinorTickCount(base > 10 ? 0 : 8);
}

}  // namespace

TChart::TChart(QWidget* parent) : QWidget(parent), view_(std::make_unique<View>()) {
  View& v = *view_;
  v.chart = new QChart;
  v.chart->setTitle(QStringLiteral("v7Evevova"));
  v.chart->setTitleBrush(Qt::white);
  v.chart->setTitleFont(pixelFont(v.chart->titleFont(), kTitlePixelSize));
  v.chart->setMargins(QMargins(4, 2, 8, kChartBottom));
  v.chart->setBackgroundBrush(kBackground);
  v.chart->setBackgroundPen(Qt::NoPen);
  v.chart->setBackgroundRoundness(0);
  v.chart->setDropShadowEnabled(false);
  v.chart->setAnimationOptions(QChart::NoAnimation);

  // The legend is our own item: Qt's keeps every entry on one row and takes an empty
  // label for "the series' name".
  v.legendFont = pixelFont(v.chart->legend()->font(), kLegendPixelSize);
  v.chart->legend()->hide();

  v.left = new QValueAxis;
  styleAxis(v.left);
  v.left->setLinePenColor(Qt::white);
  v.left->setMinorTickCount(4);
  v.left->setMinorGridLineVisible(true);
  v.left->setMinorGridLineColor(kMinorGrid);
  v.left->setTitleBrush(kLeftTitle);
  v.left->setLabelFormat(QStringLiteral("%g"));
  v.chart->addAxis(v.left, Qt::AlignLeft);

  // The series stay for the legend and the axes; their points are drawn by the curve item.
  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    auto* s = new QLineSeries;
    v.series[size_t(i)] = s;
    v.chart->addSeries(s);
    s->attachAxis(v.left);
  }
  v.makeBottomAxes();
  v.useBottomAxis(false);

  v.curves = new CurveItem(v.chart);
  v.curves->setZValue(kCurveZ);
  v.legend = new LegendItem(v.chart, kLegendText);
  v.legend->setZValue(kLegendZ);

  v.zoomRect = new QGraphicsRectItem(v.chart);
  QPen outline(kZoomOutline, 1);
  outline.setCosmetic(true);
  v.zoomRect->setPen(outline);
  v.zoomRect->setBrush(Qt::NoBrush);
  v.zoomRect->setZValue(1e6);  // above the series and the legend
  v.zoomRect->hide();

  v.view = new QChartView(v.chart, this);
  v.view->setFrameShape(QFrame::NoFrame);
  v.view->setBackgroundBrush(kBackground);
  v.view->setRenderHint(QPainter::Antialiasing, false);
  v.view->viewport()->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(v.view);

  // A new plot area moves the curves at once; its width changes how many points are
  // worth drawing.
  connect(v.chart, &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
    view_->curves->setPlot(plot);
    scheduleSync();
  });

  model_.OnChange = [this] { scheduleSync(); };
  // The chart as the window is stored: logarithmic frequency axis, "no data" legends.
  model_.BottomAxis().SetLogarithmic(true);
  for (int ch = 1; ch <= TChartModel::SeriesCount; ++ch)
    model_.Series(ch).SetLegendText(QStringLiteral("no data"));
  SyncNow();
}

TChart::~TChart() {
  // Take the Qt side down while the model and view_ still exist: nothing it emits on the
  // way out may reach a half-destroyed widget.
  model_.OnChange = nullptr;
  view_->view->viewport()->removeEventFilter(this);
  disconnect(view_->chart, nullptr, this, nullptr);
  delete view_->view;
}

QChartView* TChart::ChartView() const { return view_->view; }

QGraphicsRectItem* TChart::ZoomRectangle() const { return view_->zoomRect; }

bool TChart::Zoomed() const {
  const View& v = *view_;
  return v.zoom && v.zoom->setting == model_.AxisSettingRevision() &&
         v.zoom->xlog == model_.BottomAxis().Logarithmic();
}

std::pair<double, double> TChart::DrawnXRange() const {
  return {view_->curves->xlo, view_->curves->xhi};
}

std::pair<double, double> TChart::DrawnYRange() const {
  return {view_->curves->ylo, view_->curves->yhi};
}

QList<QPointF> TChart::DrawnPoints(int channel) const {
  return view_->curves->curves.at(size_t(channel - 1)).points;
}

LegendLayout TChart::DrawnLegend() const {
  const LegendItem& item = *view_->legend;
  if (!item.isVisible()) return {};
  LegendLayout shown = item.layout();
  for (LegendEntry& e : shown.entries) {
    if (!e.symbol.isEmpty()) e.symbol.translate(item.pos());
    e.textRect.translate(item.pos());
  }
  return shown;
}

QFont TChart::LegendFont() const { return view_->legend->font(); }

void TChart::scheduleSync() {
  if (view_->syncPending) return;
  view_->syncPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (view_->syncPending) SyncNow();
      },
      Qt::QueuedConnection);
}

void TChart::applyAxes(double xlo, double xhi, double ylo, double yhi) {
  View& v = *view_;
  bool changed = false;
  if (xlo != v.axisXlo || xhi != v.axisXhi) {
    if (auto* log = qobject_cast<QLogValueAxis*>(v.bottom))
      setLogAxis(log, xlo, xhi);
    else
      setLinearAxis(static_cast<QValueAxis*>(v.bottom), xlo, xhi);
    v.axisXlo = xlo;
    v.axisXhi = xhi;
    changed = true;
  }
  if (ylo != v.axisYlo || yhi != v.axisYhi) {
    setLinearAxis(v.left, ylo, yhi);
    v.axisYlo = ylo;
    v.axisYhi = yhi;
    changed = true;
  }
  // The new kind of ticks is laid out on the next pass of the event loop; a picture taken
  // before that (the clipboard's) must show it too.
  if (changed && v.chart->layout()) v.chart->layout()->activate();
}

void TChart::SyncNow() {
  View& v = *view_;
  v.syncPending = false;

  const TChartAxis& bx = model_.BottomAxis();
  const TChartAxis& ly = model_.LeftAxis();
  if (bx.Logarithmic() != v.bottomLog) v.useBottomAxis(bx.Logarithmic());
  if (v.zoom && !Zoomed()) v.zoom.reset();  // the program set an axis: the zoom is over
  TValueSpan xr = bx.ShownRange(), yr = ly.ShownRange();
  if (v.zoom) {
    xr = {v.zoom->xlo, v.zoom->xhi};
    yr = {v.zoom->ylo, v.zoom->yhi};
  }
  const auto [xlo, xhi] = DrawingRange(xr.lo, xr.hi, v.bottomLog);
  const auto [ylo, yhi] = DrawingRange(yr.lo, yr.hi, false);
  applyAxes(xlo, xhi, ylo, yhi);
  syncLegend();  // before the plot area is read: the legend's rows take room from it

  CurveItem& item = *v.curves;
  item.setPlot(v.chart->plotArea());
  item.xlo = xlo;
  item.xhi = xhi;
  item.ylo = ylo;
  item.yhi = yhi;
  item.xlog = v.bottomLog;
  const QRectF plot = item.plot();
  const int columns = plot.width() >= 1 ? int(plot.width()) : width();

  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    const TLineSeries& m = model_.Series(i + 1);
    QLineSeries* s = v.series[size_t(i)];
    View::Drawn& d = v.drawn[size_t(i)];
    CurveItem::Curve& curve = item.curves[size_t(i)];
    // A thinned-out series is thinned anew for another x range; for another width only
    // when it grew by a tenth or halved, so that dragging the window edge stays smooth.
    const size_t count = size_t(m.Count());
    const bool thinned = count > size_t(d.columns) * 2 || count > size_t(columns) * 2;
    const bool widthStale = columns > d.columns + d.columns / 10 || columns < d.columns / 2;
    const bool refill = !d.valid || d.revision != m.Revision() || d.xlog != v.bottomLog ||
                        (thinned && (d.xlo != xlo || d.xhi != xhi || widthStale));
    if (refill) {
      curve.points = DrawingPoints(m.Points(), xlo, xhi, v.bottomLog, columns);
      d = {true, m.Revision(), xlo, xhi, v.bottomLog, columns};
    }
    QPen pen(m.Color());
    pen.setWidthF(m.LineWidth());
    curve.pen = pen;
    curve.visible = m.Active();
    if (s->pen() != pen) s->setPen(pen);
    if (s->isVisible() != m.Active()) s->setVisible(m.Active());
  }
  item.update();
}

// The legend's rows under the plot: the texts of the shown series at the legend's size,
// in rows up to a third of the chart's height. The chart's bottom margin keeps their room.
void TChart::syncLegend() {
  View& v = *view_;
  const QSizeF size = v.chart->size();
  QList<LegendSource> shown;
  for (int ch = 1; ch <= TChartModel::SeriesCount; ++ch) {
    const TLineSeries& m = model_.Series(ch);
    if (m.Active()) shown.append({ch, m.LegendText(), m.Color()});
  }
  const bool visible = model_.LegendVisible();
  v.legend->setVisible(visible);
  v.legend->layOut(shown, v.legendFont, size.width() - kLegendLeft - kLegendRight,
                   size.height() / 3, model_.LegendSymbolVisible());
  const double height = v.legend->layout().height;
  const int room = visible && height > 0 ? int(std::ceil(height)) + kLegendAbove : 0;
  v.legend->setPos(kLegendLeft, size.height() - kChartBottom - height);
  QMargins margins = v.chart->margins();
  if (margins.bottom() != kChartBottom + room) {
    margins.setBottom(kChartBottom + room);
    v.chart->setMargins(margins);
    if (v.chart->layout()) v.chart->layout()->activate();
  }
}

QImage TChart::TeeCreateBitmap() {
  SyncNow();
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  render(&image);
  return image;
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDblClick) OnDblClick();
  event->accept();
}

bool TChart::eventFilter(QObject* watched, QEvent* event) {
  // The chart view takes the mouse for itself; its viewport's double clicks are ours,
  // and so are the left drags of the zoom.
  if (watched == view_->view->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonDblClick:
        // A double click never zooms, whatever drag may still be open.
        if (view_->dragging) view_->endDrag();
        if (OnDblClick) OnDblClick();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
        if (zoomMouseEvent(static_cast<QMouseEvent*>(event))) return true;
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TChart::zoomMouseEvent(QMouseEvent* event) {
  View& v = *view_;
  const QPointF at = v.chartPoint(event->position());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // Another press during a drag (its release went elsewhere, say to a dialog) starts over.
      if (v.dragging) v.endDrag();
      if (event->button() != Qt::LeftButton || !v.chart->plotArea().contains(at)) return false;
      v.dragging = true;
      v.dragStart = at;
      return true;
    case QEvent::MouseMove:
      if (!v.dragging) return false;
      if (!(event->buttons() & Qt::LeftButton)) {  // the release never reached us
        v.endDrag();
        return false;
      }
      v.zoomRect->setRect(QRectF(v.dragStart, v.clampedToPlot(at)).normalized());
      v.zoomRect->show();
      return true;
    case QEvent::MouseButtonRelease: {
      if (!v.dragging || event->button() != Qt::LeftButton) return v.dragging;
      v.endDrag();
      const QPointF end = v.clampedToPlot(at);
      const double dx = end.x() - v.dragStart.x();
      const double dy = end.y() - v.dragStart.y();
      // Right and down draws the rectangle to zoom to; left or up takes every zoom back.
      if (dx >= kZoomMinPixels && dy >= kZoomMinPixels)
        zoomTo(QRectF(v.dragStart, end));
      else if (dx <= -kZoomMinPixels || dy <= -kZoomMinPixels)
        undoZoom();
      return true;
    }
    default:
      return false;
  }
}

// The zoom shows the rectangle's values on both axes; the model's axes, which the axis
// rules check, stay as the program set them.
void TChart::zoomTo(const QRectF& rect) {
  SyncNow();  // map through what is drawn now
  View& v = *view_;
  const CurveItem& item = *v.curves;
  const QRectF plot = item.plot();
  if (plot.width() <= 0 || plot.height() <= 0) return;
  auto xAt = [&](double px) {
    const double f = (px - plot.left()) / plot.width();
    if (!item.xlog) return item.xlo + f * (item.xhi - item.xlo);
    const double a = std::log10(item.xlo), b = std::log10(item.xhi);
    return std::pow(10.0, a + f * (b - a));
  };
  auto yAt = [&](double py) {
    return item.ylo + (plot.bottom() - py) / plot.height() * (item.yhi - item.ylo);
  };
  const double xlo = xAt(rect.left()), xhi = xAt(rect.right());
  const double ylo = yAt(rect.bottom()), yhi = yAt(rect.top());
  if (!std::isfinite(xlo) || !std::isfinite(xhi) || !std::isfinite(ylo) || !std::isfinite(yhi))
    return;
  v.zoom = View::Zoom{std::min(xlo, xhi), std::max(xlo, xhi), std::min(ylo, yhi),
                      std::max(ylo, yhi), v.bottomLog,        model_.AxisSettingRevision()};
  SyncNow();
}

void TChart::undoZoom() {
  if (!view_->zoom) return;
  view_->zoom.reset();
  SyncNow();
}

}  // namespace k7
