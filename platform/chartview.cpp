#include "chartview.h"

#include <QCategoryAxis>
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
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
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

// One pixel column's worth of points, reduced to its first, lowest, highest and last
// point in x order: the line through them covers the rows that the line through all of
// them covers in that column, and enters and leaves it at the same places.
struct Column {
  struct Pick {
    QPointF p;
    int seq;
  };
  Pick first, low, high, last;
  int index = -1;

  void start(int col, QPointF p, int seq) {
    index = col;
    first = low = high = last = {p, seq};
  }
  void add(QPointF p, int seq) {
    if (p.y() < low.p.y()) low = {p, seq};
    if (p.y() > high.p.y()) high = {p, seq};
    last = {p, seq};
  }
  void flush(QList<QPointF>& out) {
    if (index < 0) return;
    std::array<Pick, 4> picks = {first, low, high, last};
    std::sort(picks.begin(), picks.end(),
              [](const Pick& a, const Pick& b) { return a.seq < b.seq; });
    for (size_t i = 0; i < picks.size(); ++i)
      if (i == 0 || picks[i].seq != picks[i - 1].seq) out.append(picks[i].p);
    index = -1;
  }
};

// Where a plot edge at chart position x lies within its device pixel column.
double pixelOffset(double x) { return x - std::floor(x); }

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
                             bool xlog, double width, double offset) {
  QList<QPointF> out;
  auto fx = [xlog](double x) { return xlog ? std::log10(x) : x; };
  // The columns the window covers: from the one holding `offset` to the one holding
  // offset + width.
  const int columns = width > 0 && width < 1e6 && offset >= 0 && offset < 1
                          ? std::max(1, int(std::ceil(offset + width)))
                          : 0;
  bool decimate = columns > 0 && points.size() > size_t(columns) * 4 && std::isfinite(xlo) &&
                  std::isfinite(xhi) && xlo < xhi && (!xlog || xlo > 0);
  const double flo = decimate ? fx(xlo) : 0;
  const double scale = decimate ? width / (fx(xhi) - flo) : 0;
  decimate = decimate && std::isfinite(scale) && scale > 0;
  if (!decimate) {
    out.reserve(qsizetype(points.size()));
    for (const TLineSeries::Point& p : points)
      if (validPoint(p, xlog)) out.append(QPointF(p.x, p.y));
    return out;
  }
  out.reserve(qsizetype(columns) * 4 + 2);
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
      const double position = offset + (fx(p.x) - flo) * scale;
      const int col = position >= columns - 1 ? columns - 1 : position > 0 ? int(position) : 0;
      const double end = flo + (col + 1 - offset) / scale;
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

namespace {

// A round value: n times ten to the e.
struct Decimal {
  long long n;
  int e;
};

// The value's own digits and no more, in the %g style of short labels ("0.001",
// "20000", "1e+06"), written from the digits themselves so that no rounding shows.
QString labelOf(Decimal d) {
  if (d.n == 0) return QStringLiteral("0");
  unsigned long long a = d.n < 0 ? 0ULL - (unsigned long long)d.n : (unsigned long long)d.n;
  int e = d.e;
  for (; a % 10 == 0; a /= 10) ++e;
  const QString digits = QString::number(a);
  const int n = int(digits.size());
  const int exponent = n - 1 + e;  // of the first digit
  QString text = d.n < 0 ? QStringLiteral("-") : QString();
  if (exponent < -4 || exponent >= std::max(n, 6)) {
    text += digits.left(1);
    if (n > 1) text += QLatin1Char('.') + digits.mid(1);
    text += QString::asprintf("e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (e >= 0) {
    text += digits + QString(e, QLatin1Char('0'));
  } else if (exponent >= 0) {
    text += digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
  } else {
    text += QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
  }
  return text;
}

// The double nearest to the value.
double valueOf(Decimal d) { return labelOf(d).toDouble(); }

// Integers that a long long holds with room to spare.
constexpr double kLargestCount = 1e18;

struct TickScale {
  double lo, hi;
  bool log;
  double at(double v) const { return log ? std::log10(v) : v; }
};

// The candidates placed on the axis: the ones whose label would stick out beyond the
// axis's room are left out, as the axis would hide them.
AxisTicks placeTicks(const std::vector<Decimal>& candidates, const TickScale& scale,
                     const AxisRoom& room) {
  AxisTicks t;
  const double flo = scale.at(scale.lo), span = scale.at(scale.hi) - flo;
  for (const Decimal& d : candidates) {
    const QString label = labelOf(d);
    const double v = label.toDouble();
    if (!(v >= scale.lo && v <= scale.hi)) continue;
    // Steps below what the doubles tell apart at this size: no ticks at all.
    if (!t.values.empty() && !(v > t.values.back())) return {};
    if (room.extent && room.length > 0) {
      const double px = (scale.at(v) - flo) / span * room.length;
      const double half = room.extent(label) / 2;
      if (px - half < -room.before || px + half > room.length + room.after) continue;
    }
    t.values.push_back(v);
    t.labels << label;
  }
  return t;
}

// Whether the labels stand apart from each other and each within its share of the axis.
bool labelsFit(const AxisTicks& t, const TickScale& scale, const AxisRoom& room) {
  if (t.values.size() > size_t(kMaxAxisTicks)) return false;
  if (!room.extent || !(room.length > 0)) return true;
  const double flo = scale.at(scale.lo), span = scale.at(scale.hi) - flo;
  const double share = room.length / double(t.values.size() + 1);
  double previousEnd = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < t.values.size(); ++i) {
    const double px = (scale.at(t.values[i]) - flo) / span * room.length;
    const double width = room.extent(t.labels[qsizetype(i)]);
    if (width + room.gap > share || px - width / 2 < previousEnd + room.gap) return false;
    previousEnd = px + width / 2;
  }
  return true;
}

// The multiples of the step m * 10^e inside the range, or nothing when there are more
// than an axis shows.
std::vector<Decimal> multiples(double lo, double hi, int m, int e) {
  const double step = valueOf({m, e});
  if (!(step > 0) || !std::isfinite(step)) return {};
  const double first = std::ceil(lo / step), last = std::floor(hi / step);
  if (!(last - first < kMaxAxisTicks + 2) || std::abs(first) * m > kLargestCount ||
      std::abs(last) * m > kLargestCount)
    return {};
  std::vector<Decimal> out;
  for (long long k = (long long)first - 1; k <= (long long)last + 1; ++k) out.push_back({k * m, e});
  return out;
}

// The round steps ... 0.5, 1, 2, 5, 10 ... as one sequence: step i is 1, 2 or 5 (i modulo
// 3) times ten to the i / 3 (rounded down).
Decimal roundStep(int i) {
  const int e = i >= 0 ? i / 3 : -((2 - i) / 3);
  static constexpr int kMantissas[] = {1, 2, 5};
  return {kMantissas[i - 3 * e], e};
}

}  // namespace

AxisTicks LinearAxisTicks(double lo, double hi, const AxisRoom& room, int minorPerStep) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return {};
  const double raw = (hi / 2 - lo / 2) / 3;  // a sixth of the span, without overflow
  if (!(raw > 0) || !std::isfinite(raw)) return {};
  const int e = int(std::floor(std::log10(raw)));
  const double r = raw / std::pow(10.0, e);
  const int start = 3 * e + (r < 1.5 ? 0 : r < 3 ? 1 : r < 7 ? 2 : 3);
  const double largest = std::max(std::abs(lo), std::abs(hi));
  const TickScale scale{lo, hi, false};
  AxisTicks chosen;
  double step = 0;
  // Coarser steps until the labels fit; a dozen steps on, at most one is left anyway.
  for (int i = start; i < start + 12; ++i) {
    const Decimal d = roundStep(i);
    const double s = valueOf(d);
    if (!(largest + s > largest)) continue;  // every tick must move on from the one before
    AxisTicks t = placeTicks(multiples(lo, hi, int(d.n), d.e), scale, room);
    if (t.values.empty()) continue;
    chosen = std::move(t);
    step = s;
    if (labelsFit(chosen, scale, room)) break;
  }
  if (step > 0 && minorPerStep > 0) {
    const double first = std::ceil(lo / step) - 1;
    for (int i = 0; i < kMaxAxisTicks + 3; ++i)
      for (int j = 1; j <= minorPerStep; ++j) {
        const double v = (first + i + double(j) / (minorPerStep + 1)) * step;
        if (v >= lo && v <= hi) chosen.minor.push_back(v);
      }
  }
  return chosen;
}

AxisTicks LogAxisTicks(double lo, double hi, const AxisRoom& room) {
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) return {};
  const double flo = std::log10(lo), fhi = std::log10(hi);
  const double decades = fhi - flo;
  const TickScale scale{lo, hi, true};
  const int firstDecade = int(std::floor(flo)) - 1, lastDecade = int(std::floor(fhi)) + 1;

  // The minor grid at 1..9 times each power of ten, where a decade is wide enough for it.
  auto withMinor = [&](AxisTicks t) {
    if (decades > kMaxAxisTicks) return t;
    for (int d = firstDecade; d <= lastDecade; ++d)
      for (int m = 1; m <= 9; ++m) {
        const double v = valueOf({m, d});
        if (v >= lo && v <= hi && std::find(t.values.begin(), t.values.end(), v) == t.values.end())
          t.minor.push_back(v);
      }
    return t;
  };

  // Powers of ten, every k-th of them.
  auto powers = [&](int k) {
    std::vector<Decimal> out;
    for (int p = int(std::floor(flo / k)) - 1; p <= int(std::ceil(fhi / k)) + 1; ++p)
      out.push_back({1, p * k});
    return placeTicks(out, scale, room);
  };
  const double tens = std::floor(fhi) - std::ceil(flo) + 1;
  if (tens >= 3) {
    AxisTicks last;
    int every = 0;
    for (int k = std::max(1, int(std::ceil((decades + 1) / kMaxAxisTicks))); k <= int(decades) + 1;
         ++k) {
      AxisTicks t = powers(k);
      if (t.values.empty()) break;
      const bool fits = labelsFit(t, scale, room);
      last = std::move(t);
      every = k;
      if (fits) break;
    }
    // Across several decades a label, minor ticks would only crowd the top of each.
    if (last.values.size() >= 2) return every == 1 ? withMinor(std::move(last)) : last;
  }

  // Narrower: the coarsest finer division that gives three labels that fit, else the one
  // with the most labels that fit.
  AxisTicks best = powers(1);
  if (!labelsFit(best, scale, room)) best = {};
  auto consider = [&](AxisTicks t) {
    if (!labelsFit(t, scale, room)) return false;
    if (t.values.size() > best.values.size()) best = std::move(t);
    return best.values.size() >= 3;
  };
  for (const std::vector<int>& mantissas :
       {std::vector<int>{1, 2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
    std::vector<Decimal> out;
    for (int d = firstDecade; d <= lastDecade; ++d)
      for (int m : mantissas) out.push_back({m, d});
    if (consider(placeTicks(out, scale, room))) return withMinor(std::move(best));
  }
  // Round linear steps, from a step about the span down to a hundredth of it.
  const int start = 3 * int(std::floor(std::log10(hi - lo))) + 2;
  for (int i = start; i > start - 7; --i) {
    const Decimal d = roundStep(i);
    const std::vector<Decimal> out = multiples(lo, hi, int(d.n), d.e);
    if (out.empty() && i < start) break;  // too many: finer steps only give more
    if (consider(placeTicks(out, scale, room))) break;
  }
  return withMinor(std::move(best));
}

namespace {

// The curves: one item over the plot that draws every shown series with the series' pen,
// clipped to the plot. No hit-test shape is built for it. Pixel coordinates are held
// within this.
constexpr double kFarPixels = 1e15;

class CurveItem : public QGraphicsItem {
 public:
  struct Curve {
    // The series itself: wider lines are filled from all of its points.
    const TLineSeries* series = nullptr;
    QPen pen;
    bool visible = true;
    // The series' points thinned for the plot's pixel columns (DrawingPoints): what a
    // line up to a pixel wide, or one under a turning painter, is stroked through. Only
    // such a line needs them, so they are worked out when first asked for (thinned()).
    mutable QList<QPointF> points;
    mutable bool stale = true;
    double columns = 0, offset = 0;  // the pixel columns they are thinned for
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

  // Curve i's thinned points, thinned now where its series or columns changed since.
  const QList<QPointF>& thinned(size_t i) const {
    const Curve& c = curves[i];
    if (c.stale && c.series) {
      c.points = DrawingPoints(c.series->Points(), xlo, xhi, xlog, c.columns, c.offset);
      c.stale = false;
    }
    return c.points;
  }

  // Lines up to a pixel wide take Qt's own quick road for thin lines, stroked through the
  // thinned points: Qt lights a thin line's pixels by where it leaves them, so a dropped
  // point can still decide a pixel at the curve's edge (well under 1 % of them differ).
  // Where the painter only moves and scales, wider lines are filled column by column in
  // device pixels (linespans.h) from every point, so they light exactly the pixels that
  // every segment would: a wide segment reaches into the next column, where a point the
  // thinning drops could widen the run. Those runs are kept per series until its points,
  // the ranges, the plot, the pen's width or the painter's transform change, so a repaint
  // only fills them. Under a turning painter each segment is stroked on its own, as a
  // line series does: one stroke of a long wide polyline with joins costs many times more.
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (plot_.isEmpty()) return;
    painter->save();
    painter->setClipRect(plot_);
    const QTransform device = painter->deviceTransform();
    const bool bySpans = device.type() <= QTransform::TxScale && device.isInvertible();
    for (size_t i = 0; i < curves.size(); ++i) {
      const Curve& c = curves[i];
      if (!c.visible) continue;
      const double width = c.pen.widthF() * (std::abs(device.m11()) + std::abs(device.m22())) / 2;
      if (bySpans && width > 1 && c.series) {
        const std::vector<QRect>& runs = spansOf(i, device, width);
        fillRuns(painter, device, runs, c.pen.color());
        continue;
      }
      const QList<QPointF>& points = thinned(i);
      if (points.size() < 2) continue;
      lines_.clear();
      eachSegment(points, [&](QPointF a, QPointF b) { lines_.append(QLineF(a, b)); });
      painter->setPen(c.pen);
      painter->drawLines(lines_);
    }
    painter->restore();
  }

 private:
  // What a series' runs were worked out for; any change means working them out anew.
  struct SpanKey {
    quint64 revision = 0;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool xlog = false;
    QRectF plot;
    std::array<double, 4> device{};  // scale and shift
    double width = 0;
    bool operator==(const SpanKey&) const = default;
  };
  struct Spans {
    std::optional<SpanKey> key;
    std::vector<QRect> runs;  // device pixels
  };

  // Calls segment(a, b) for each segment between consecutive valid points, in the
  // item's coordinates. Points far outside the plot are brought to the edge of a margin
  // around it along their line, so the painter never meets coordinates it cannot take.
  template <class Points, class Segment>
  void eachSegment(const Points& points, Segment&& segment) const {
    const double fxlo = xlog ? std::log10(xlo) : xlo;
    const double sx = plot_.width() / ((xlog ? std::log10(xhi) : xhi) - fxlo);
    const double sy = plot_.height() / (yhi - ylo);
    const QRectF guard =
        plot_.adjusted(-plot_.width(), -plot_.height(), plot_.width(), plot_.height());
    const double gl = guard.left(), gr = guard.right(), gt = guard.top(), gb = guard.bottom();
    auto inGuard = [=](const QPointF& p) {
      return p.x() >= gl && p.x() <= gr && p.y() >= gt && p.y() <= gb;
    };
    // A value beyond a double's span from the axis minimum maps to infinity: it is held at
    // a distance where the clipped line still runs as it would (well under a pixel off).
    auto map = [&](double x, double y) {
      const double fx = xlog ? std::log10(x) : x;
      return QPointF(std::clamp(plot_.left() + (fx - fxlo) * sx, -kFarPixels, kFarPixels),
                     std::clamp(plot_.bottom() - (y - ylo) * sy, -kFarPixels, kFarPixels));
    };
    bool started = false;
    QPointF prev;
    for (const auto& p : points) {
      const TLineSeries::Point v = asPoint(p);
      if (!validPoint(v, xlog)) continue;
      const QPointF next = map(v.x, v.y);
      QPointF a = prev, b = next;
      prev = next;
      if (!started) {
        started = true;
        continue;
      }
      if ((inGuard(a) && inGuard(b)) || clipSegment(a, b, guard)) segment(a, b);
    }
  }
  static TLineSeries::Point asPoint(const QPointF& p) { return {p.x(), p.y()}; }
  static TLineSeries::Point asPoint(const TLineSeries::Point& p) { return p; }

  // The runs of curve i's wide line under `device`, worked out from all its points when
  // anything they depend on has changed.
  const std::vector<QRect>& spansOf(size_t i, const QTransform& device, double width) {
    const TLineSeries& series = *curves[i].series;
    SpanKey key{series.Revision(), xlo, xhi, ylo, yhi, xlog, plot_, {}, width};
    key.device = {device.m11(), device.m22(), device.dx(), device.dy()};
    Spans& spans = spans_[i];
    if (spans.key == key) return spans.runs;
    const QRectF r = device.mapRect(plot_);
    lineSpans_.reset(
        QRect(QPoint(int(std::ceil(r.left() - 0.5)), int(std::ceil(r.top() - 0.5))),
              QPoint(int(std::floor(r.right() - 0.5)), int(std::floor(r.bottom() - 0.5)))));
    spans.runs.clear();
    // The painter only moves and scales: mapped here as QTransform::map does, unrolled.
    const double m11 = device.m11(), m22 = device.m22(), dx = device.dx(), dy = device.dy();
    auto toDevice = [=](QPointF p) { return QPointF(m11 * p.x() + dx, m22 * p.y() + dy); };
    eachSegment(series.Points(), [&](QPointF a, QPointF b) {
      lineSpans_.addSegment(toDevice(a), toDevice(b), width, spans.runs);
    });
    lineSpans_.flush(spans.runs);
    spans.key = key;
    return spans.runs;
  }

  // Fills runs (device pixels): as whole-pixel rectangles where the painter only moves
  // by whole pixels, the raster engine's quickest fill.
  static void fillRuns(QPainter* painter, const QTransform& device, const std::vector<QRect>& runs,
                       const QColor& color) {
    const QPointF shift(device.dx(), device.dy());
    if (device.type() <= QTransform::TxTranslate && shift == shift.toPoint()) {
      // Moved back by the painter's shift, the rectangles are drawn where they stand.
      painter->save();
      painter->translate(-shift);
      painter->setPen(Qt::NoPen);
      painter->setBrush(color);
      painter->drawRects(runs.data(), int(runs.size()));
      painter->restore();
      return;
    }
    const QTransform back = device.inverted();
    for (const QRect& run : runs) painter->fillRect(back.mapRect(QRectF(run)), color);
  }

  QRectF plot_;
  QList<QLineF> lines_;
  LineSpans lineSpans_;
  std::array<Spans, TChartModel::SeriesCount> spans_;
};

// The curves sit above the grid and below the legend (Qt Charts puts its series at 4
// and its legend at 5).
constexpr double kCurveZ = 4.5;
constexpr double kLegendZ = 5;

// The minor grid of both axes and their minor tick marks, over the plot's background and
// below the major grid (Qt Charts draws its grid at 2).
constexpr double kMinorGridZ = 1.5;
constexpr double kMinorTickLength = 3;

class MinorGridItem : public QGraphicsItem {
 public:
  std::vector<double> xs, ys;  // values
  double xlo = 1, xhi = 10, ylo = 0, yhi = 1;
  bool xlog = false;

  explicit MinorGridItem(QGraphicsItem* parent) : QGraphicsItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
  }
  void setPlot(const QRectF& plot) {
    if (plot == plot_) return;
    prepareGeometryChange();
    plot_ = plot;
  }
  QRectF boundingRect() const override {
    return plot_.adjusted(-kMinorTickLength - 1, 0, 0, kMinorTickLength + 1);
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (plot_.isEmpty()) return;
    auto f = [this](double x) { return xlog ? std::log10(x) : x; };
    const double fxlo = f(xlo), sx = plot_.width() / (f(xhi) - fxlo);
    const double sy = plot_.height() / (yhi - ylo);
    QList<QLineF> grid, ticks;
    for (double x : xs) {
      const double px = plot_.left() + (f(x) - fxlo) * sx;
      grid.append(QLineF(px, plot_.top(), px, plot_.bottom()));
      ticks.append(QLineF(px, plot_.bottom(), px, plot_.bottom() + kMinorTickLength));
    }
    for (double y : ys) {
      const double py = plot_.bottom() - (y - ylo) * sy;
      grid.append(QLineF(plot_.left(), py, plot_.right(), py));
      ticks.append(QLineF(plot_.left() - kMinorTickLength, py, plot_.left(), py));
    }
    painter->setPen(QPen(kMinorGrid, 0));
    painter->drawLines(grid);
    painter->setPen(QPen(kAxisLight, 0));
    painter->drawLines(ticks);
  }

 private:
  QRectF plot_;
};

}  // namespace

struct TChart::View {
  QChartView* view = nullptr;
  QChart* chart = nullptr;
  // The axes show the labels of our tick rules; the frequency axis counts in decades
  // while logarithmic.
  QCategoryAxis* bottom = nullptr;
  bool bottomLog = false;
  QCategoryAxis* left = nullptr;
  std::array<QLineSeries*, TChartModel::SeriesCount> series{};
  CurveItem* curves = nullptr;
  MinorGridItem* minorGrid = nullptr;
  LegendItem* legend = nullptr;
  QFont legendFont;

  // What each curve was last thinned from, so unchanged series are not thinned again.
  struct Drawn {
    bool valid = false;
    quint64 revision = 0;
    double xlo = 0, xhi = 0;
    bool xlog = false;
    double columns = 0, offset = 0;
  };
  std::array<Drawn, TChartModel::SeriesCount> drawn{};
  bool syncPending = false;
  // What each axis was last given, so that unchanged axes are left alone.
  struct Shown {
    double lo = NAN, hi = NAN, length = NAN;
    bool log = false;
    bool operator==(const Shown&) const = default;
  };
  Shown shownX, shownY;

  // The mouse zoom: the rectangle (a child of the chart, in its coordinates), where the
  // drag started, and the range shown on each axis while zoomed. The zoom is the
  // drawing's alone; the zoom of an axis ends when the program sets that axis (or the
  // frequency scale changes).
  QGraphicsRectItem* zoomRect = nullptr;
  bool dragging = false;
  QPointF dragStart;
  struct Zoom {
    double lo, hi;
    bool log;
    quint64 setting;  // the axis's setting revision when zoomed
    bool heldBy(const TChartAxis& axis) const {
      return setting == axis.SettingRevision() && log == axis.Logarithmic();
    }
  };
  std::optional<Zoom> zoomX, zoomY;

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
};

namespace {

// The labelled ticks of an axis as the categories of a category axis, whose labels stand
// at the categories' ends: a first one out of sight before the range takes the start.
void setTicks(QCategoryAxis* axis, double lo, double hi, const AxisTicks& ticks, bool log) {
  for (const QString& label : axis->categoriesLabels()) axis->remove(label);
  const double flo = log ? std::log10(lo) : lo, fhi = log ? std::log10(hi) : hi;
  axis->setRange(flo, fhi);
  axis->setStartValue(flo - (fhi - flo));
  for (size_t i = 0; i < ticks.values.size(); ++i)
    axis->append(ticks.labels[qsizetype(i)], log ? std::log10(ticks.values[i]) : ticks.values[i]);
}

QCategoryAxis* makeAxis() {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setMinorTickCount(0);
  axis->setMinorGridLineVisible(false);
  styleAxis(axis);
  return axis;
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

  v.left = makeAxis();
  v.left->setLinePenColor(Qt::white);
  v.left->setTitleBrush(kLeftTitle);
  v.chart->addAxis(v.left, Qt::AlignLeft);
  v.bottom = makeAxis();
  v.bottom->setTitleText(QStringLiteral("Hz"));
  v.bottom->setTitleBrush(Qt::white);
  v.chart->addAxis(v.bottom, Qt::AlignBottom);

  // The series stay for the legend and the axes; their points are drawn by the curve item.
  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    auto* s = new QLineSeries;
    v.series[size_t(i)] = s;
    v.chart->addSeries(s);
    s->attachAxis(v.bottom);
    s->attachAxis(v.left);
  }

  v.curves = new CurveItem(v.chart);
  v.curves->setZValue(kCurveZ);
  v.minorGrid = new MinorGridItem(v.chart);
  v.minorGrid->setZValue(kMinorGridZ);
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
    view_->minorGrid->setPlot(plot);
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
  return (v.zoomX && v.zoomX->heldBy(model_.BottomAxis())) ||
         (v.zoomY && v.zoomY->heldBy(model_.LeftAxis()));
}

std::pair<double, double> TChart::DrawnXRange() const {
  return {view_->curves->xlo, view_->curves->xhi};
}

std::pair<double, double> TChart::DrawnYRange() const {
  return {view_->curves->ylo, view_->curves->yhi};
}

QList<QPointF> TChart::DrawnPoints(int channel) const {
  return view_->curves->thinned(size_t(channel - 1));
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
  // The ticks fit the plot of the last layout; before the first one, a guess from the
  // widget's size. A new plot syncs again.
  const QRectF plot = v.chart->plotArea();
  const bool laidOut = plot.width() >= 50 && plot.height() >= 50;
  const double plotWidth = laidOut ? plot.width() : std::max(100, width() - 60);
  const double plotHeight = laidOut ? plot.height() : std::max(100, height() - 120);
  const QFontMetricsF metrics(v.bottom->labelsFont());
  MinorGridItem& grid = *v.minorGrid;
  bool changed = false;
  const View::Shown shownX{xlo, xhi, plotWidth, v.bottomLog};
  if (!(shownX == v.shownX)) {
    AxisRoom room;
    room.length = plotWidth;
    room.before = laidOut ? plot.left() : 30;
    room.after = laidOut ? v.chart->size().width() - plot.right() : 8;
    room.gap = metrics.horizontalAdvance(QLatin1Char('0'));
    room.extent = [&metrics](const QString& label) { return metrics.horizontalAdvance(label); };
    const AxisTicks ticks =
        v.bottomLog ? LogAxisTicks(xlo, xhi, room) : LinearAxisTicks(xlo, xhi, room, 0);
    setTicks(v.bottom, xlo, xhi, ticks, v.bottomLog);
    grid.xs = ticks.minor;
    v.shownX = shownX;
    changed = true;
  }
  const View::Shown shownY{ylo, yhi, plotHeight, false};
  if (!(shownY == v.shownY)) {
    AxisRoom room;
    room.length = plotHeight;
    room.before = room.after = metrics.height() / 2 + 1;
    room.gap = 2;
    room.extent = [&metrics](const QString&) { return metrics.height(); };
    const AxisTicks ticks = LinearAxisTicks(ylo, yhi, room, 4);
    setTicks(v.left, ylo, yhi, ticks, false);
    grid.ys = ticks.minor;
    v.shownY = shownY;
    changed = true;
  }
  grid.xlo = xlo;
  grid.xhi = xhi;
  grid.xlog = v.bottomLog;
  grid.ylo = ylo;
  grid.yhi = yhi;
  grid.setPlot(plot);
  grid.update();
  // New labels are laid out on the next pass of the event loop; a picture taken before
  // that (the clipboard's) must show them too.
  if (changed && v.chart->layout()) v.chart->layout()->activate();
}

void TChart::SyncNow() {
  View& v = *view_;
  v.syncPending = false;

  const TChartAxis& bx = model_.BottomAxis();
  const TChartAxis& ly = model_.LeftAxis();
  if (bx.Logarithmic() != v.bottomLog) {
    v.bottomLog = bx.Logarithmic();
    for (View::Drawn& d : v.drawn) d.valid = false;
    v.shownX = {};
  }
  // The program set an axis: the zoom of that axis is over, the other's stays.
  if (v.zoomX && !v.zoomX->heldBy(bx)) v.zoomX.reset();
  if (v.zoomY && !v.zoomY->heldBy(ly)) v.zoomY.reset();
  TValueSpan xr = bx.ShownRange(), yr = ly.ShownRange();
  if (v.zoomX) xr = {v.zoomX->lo, v.zoomX->hi};
  if (v.zoomY) yr = {v.zoomY->lo, v.zoomY->hi};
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
  // The thinning's columns are the device's pixel columns under the plot.
  const double columns = plot.width() >= 1 ? plot.width() : width();
  const double offset = pixelOffset(plot.left());

  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    const TLineSeries& m = model_.Series(i + 1);
    QLineSeries* s = v.series[size_t(i)];
    View::Drawn& d = v.drawn[size_t(i)];
    CurveItem::Curve& curve = item.curves[size_t(i)];
    // A thinned-out series is thinned anew for another x range or other pixel columns:
    // thinned for the columns it is drawn in, its thin line lights what every point's
    // would, but for a few pixels at the edge (wide lines are filled from every point).
    const double count = double(m.Count());
    const bool thinned = count > d.columns * 4 || count > columns * 4;
    const bool refill =
        !d.valid || d.revision != m.Revision() || d.xlog != v.bottomLog ||
        (thinned && (d.xlo != xlo || d.xhi != xhi || d.columns != columns || d.offset != offset));
    if (refill) {
      curve.stale = true;
      curve.columns = columns;
      curve.offset = offset;
      d = {true, m.Revision(), xlo, xhi, v.bottomLog, columns, offset};
    }
    QPen pen(m.Color());
    pen.setWidthF(m.LineWidth());
    curve.pen = pen;
    curve.series = &m;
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
  const TChartAxis& bx = model_.BottomAxis();
  const TChartAxis& ly = model_.LeftAxis();
  v.zoomX =
      View::Zoom{std::min(xlo, xhi), std::max(xlo, xhi), bx.Logarithmic(), bx.SettingRevision()};
  v.zoomY =
      View::Zoom{std::min(ylo, yhi), std::max(ylo, yhi), ly.Logarithmic(), ly.SettingRevision()};
  SyncNow();
}

void TChart::undoZoom() {
  if (!view_->zoomX && !view_->zoomY) return;
  view_->zoomX.reset();
  view_->zoomY.reset();
  SyncNow();
}

}  // namespace k7
