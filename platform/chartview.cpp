#include "chartview.h"

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QLegend>
#include <QLegendMarker>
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

QFont pixelFont(QFont font, double pixels) {
  font.setPixelSize(qMax(1, qRound(pixels)));
  return font;
}

// The mouse zoom's rectangle: outlined in silver, one pixel wide, without fill.
const QColor kZoomOutline = QColor::fromRgb(0xC0, 0xC0, 0xC0);
// A drag shorter than this (pixels) in a direction was a click, not a rectangle.
constexpr double kZoomMinPixels = 4;

// What the zoom changes of an axis, and what its undo puts back.
struct AxisState {
  bool automatic;
  double min, max;
};
struct AxesState {
  AxisState bottom, left;
};

AxesState stateOf(const TChartModel& model) {
  const TChartAxis& b = model.BottomAxis();
  const TChartAxis& l = model.LeftAxis();
  return {{b.Automatic(), b.Minimum(), b.Maximum()}, {l.Automatic(), l.Minimum(), l.Maximum()}};
}

// Widens first, so that neither step is refused: a range wholly above the current one
// gets its maximum first, any other its minimum first (lo <= hi).
void setRange(TChartAxis& axis, double lo, double hi) {
  if (lo > axis.Maximum()) {
    axis.SetMaximum(hi);
    axis.SetMinimum(lo);
  } else {
    axis.SetMinimum(lo);
    axis.SetMaximum(hi);
  }
}

void setAxis(TChartAxis& axis, const AxisState& to) {
  axis.SetAutomatic(false);
  setRange(axis, to.min, to.max);
  axis.SetAutomatic(to.automatic);
}

// The mouse must never raise an error box: should an axis refuse a setting after all,
// both axes go back to what they were and the zoom step is dropped.
bool setAxes(TChartModel& model, const AxesState& from, const AxesState& to) {
  try {
    setAxis(model.BottomAxis(), to.bottom);
    setAxis(model.LeftAxis(), to.left);
    return true;
  } catch (const EChartException&) {
    try {
      setAxis(model.BottomAxis(), from.bottom);
      setAxis(model.LeftAxis(), from.left);
    } catch (const EChartException&) {
      // A state the axes held a moment ago; nothing more to do if even that is refused.
    }
    return false;
  }
}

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

// Labels at round values (1, 2 or 5 times a power of ten), about six across the axis.
void setRoundTicks(QValueAxis* axis, double lo, double hi) {
  const double raw = (hi - lo) / 6;
  if (!(raw > 0) || !std::isfinite(raw)) return;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / magnitude;
  const double step = (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * magnitude;
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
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
  const bool decimate = columns > 0 && points.size() > size_t(columns) * 2 && std::isfinite(xlo) &&
                        std::isfinite(xhi) && xlo < xhi && (!xlog || xlo > 0);
  if (!decimate) {
    out.reserve(qsizetype(points.size()));
    for (const TLineSeries::Point& p : points)
      if (validPoint(p, xlog)) out.append(QPointF(p.x, p.y));
    return out;
  }
  out.reserve(qsizetype(columns) * 2 + 2);
  const double flo = fx(xlo);
  const double scale = columns / (fx(xhi) - flo);
  // The x where the current column ends, so that a logarithm is taken once per
  // column rather than once per point.
  double columnEnd = -std::numeric_limits<double>::infinity();
  bool haveBefore = false;
  QPointF before;
  Column column;
  int seq = 0;
  for (const TLineSeries::Point& p : points) {
    if (!validPoint(p, xlog)) continue;
    const QPointF q(p.x, p.y);
    if (p.x < xlo) {
      before = q;
      haveBefore = true;
      continue;
    }
    if (p.x > xhi) {
      // Points are in ascending x: this is the first beyond the edge, the rest follow it.
      column.flush(out);
      out.append(q);
      return out;
    }
    if (haveBefore) {
      out.append(before);
      haveBefore = false;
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
  if (!std::isfinite(lo)) lo = std::isfinite(hi) ? hi : (log ? 10 : 0);
  if (!std::isfinite(hi)) hi = lo;
  if (lo > hi) std::swap(lo, hi);
  if (log) {
    if (hi <= 0) hi = 10;
    // Below a positive maximum of at least 10 the axis starts at 1 (a tenth of smaller ones).
    if (lo <= 0) lo = hi >= 10 ? 1 : hi / 10;
    if (lo >= hi) {
      lo /= 10;
      hi *= 10;
    }
  } else if (lo >= hi) {
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  // At the ends of the doubles a tenth, ten times or a tenth more is no new value, or no
  // value at all: keep to the finite doubles and let the nearest one make the span.
  constexpr double kMax = std::numeric_limits<double>::max();
  if (log && !(lo > 0)) lo = std::numeric_limits<double>::denorm_min();
  lo = std::clamp(lo, -kMax, kMax);
  hi = std::clamp(hi, -kMax, kMax);
  if (!(lo < hi)) {
    if (hi < kMax) {
      hi = std::nextafter(lo, kMax);
    } else {
      lo = std::nextafter(hi, -kMax);
    }
  }
  return {lo, hi};
}

struct TChart::View {
  QChartView* view = nullptr;
  QChart* chart = nullptr;
  QAbstractAxis* bottom = nullptr;
  bool bottomLog = false;
  QValueAxis* left = nullptr;
  std::array<QLineSeries*, TChartModel::SeriesCount> series{};

  // What each Qt series was last filled from, so unchanged series are not refilled.
  struct Drawn {
    bool valid = false;
    quint64 revision = 0;
    double xlo = 0, xhi = 0;
    bool xlog = false;
    int columns = 0;
  };
  std::array<Drawn, TChartModel::SeriesCount> drawn{};
  bool syncPending = false;

  // The mouse zoom: the rectangle (a child of the chart, in its coordinates), where the
  // drag started, and the axes as they were before the first zoom, until undone.
  QGraphicsRectItem* zoomRect = nullptr;
  bool dragging = false;
  QPointF dragStart;
  std::optional<AxesState> beforeZoom;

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

  void makeBottomAxis(bool log) {
    if (bottom) {
      chart->removeAxis(bottom);  // also detaches it from the series
      delete bottom;
    }
    if (log) {
      auto* axis = new QLogValueAxis;
      axis->setBase(10);
      axis->setMinorTickCount(8);
      axis->setLabelFormat(QStringLiteral("%g"));
      axis->setMinorGridLineVisible(true);
      axis->setMinorGridLineColor(kMinorGrid);
      bottom = axis;
    } else {
      auto* axis = new QValueAxis;
      axis->setLabelFormat(QStringLiteral("%g"));
      bottom = axis;
    }
    styleAxis(bottom);
    bottom->setTitleText(QStringLiteral("Hz"));
    bottom->setTitleBrush(Qt::white);
    bottomLog = log;
    chart->addAxis(bottom, Qt::AlignBottom);
    for (QLineSeries* s : series) s->attachAxis(bottom);
    for (Drawn& d : drawn) d.valid = false;
  }
};

TChart::TChart(QWidget* parent) : QWidget(parent), view_(std::make_unique<View>()) {
  View& v = *view_;
  v.chart = new QChart;
  v.chart->setTitle(QStringLiteral("v7Evevova"));
  v.chart->setTitleBrush(Qt::white);
  v.chart->setTitleFont(pixelFont(v.chart->titleFont(), kTitlePixelSize));
  v.chart->setMargins(QMargins(4, 2, 8, 2));
  v.chart->setBackgroundBrush(kBackground);
  v.chart->setBackgroundPen(Qt::NoPen);
  v.chart->setBackgroundRoundness(0);
  v.chart->setDropShadowEnabled(false);
  v.chart->setAnimationOptions(QChart::NoAnimation);

  QLegend* legend = v.chart->legend();
  legend->setAlignment(Qt::AlignBottom);
  legend->setBackgroundVisible(false);
  legend->setBorderColor(Qt::transparent);
  legend->setLabelColor(kLegendText);
  legend->setFont(pixelFont(legend->font(), kLegendPixelSize));

  v.left = new QValueAxis;
  styleAxis(v.left);
  v.left->setLinePenColor(Qt::white);
  v.left->setMinorTickCount(4);
  v.left->setMinorGridLineVisible(true);
  v.left->setMinorGridLineColor(kMinorGrid);
  v.left->setTitleBrush(kLeftTitle);
  v.left->setLabelFormat(QStringLiteral("%g"));
  v.chart->addAxis(v.left, Qt::AlignLeft);

  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    auto* s = new QLineSeries;
    v.series[size_t(i)] = s;
    v.chart->addSeries(s);
    s->attachAxis(v.left);
  }
  v.makeBottomAxis(false);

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

  // A new plot width changes how many points are worth drawing.
  connect(v.chart, &QChart::plotAreaChanged, this, [this] { scheduleSync(); });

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

void TChart::SyncNow() {
  View& v = *view_;
  v.syncPending = false;

  const TChartAxis& bx = model_.BottomAxis();
  const TChartAxis& ly = model_.LeftAxis();
  if (bx.Logarithmic() != v.bottomLog) v.makeBottomAxis(bx.Logarithmic());
  const auto [xlo, xhi] = DrawingRange(bx.Minimum(), bx.Maximum(), v.bottomLog);
  const auto [ylo, yhi] = DrawingRange(ly.Minimum(), ly.Maximum(), false);
  v.bottom->setRange(xlo, xhi);
  if (auto* linear = qobject_cast<QValueAxis*>(v.bottom)) setRoundTicks(linear, xlo, xhi);
  v.left->setRange(ylo, yhi);
  setRoundTicks(v.left, ylo, yhi);

  QRectF plot = v.chart->plotArea();
  const int columns = plot.width() >= 1 ? int(plot.width()) : width();

  QLegend* legend = v.chart->legend();
  legend->setVisible(model_.LegendVisible());
  fitLegendFont();  // before the markers: a new font makes the legend renew them
  for (int i = 0; i < TChartModel::SeriesCount; ++i) {
    const TLineSeries& m = model_.Series(i + 1);
    QLineSeries* s = v.series[size_t(i)];
    View::Drawn& d = v.drawn[size_t(i)];
    // A thinned-out series is thinned anew for another x range; for another width only
    // when it grew by a tenth or halved, so that dragging the window edge stays smooth.
    const size_t count = size_t(m.Count());
    const bool thinned = count > size_t(d.columns) * 2 || count > size_t(columns) * 2;
    const bool widthStale = columns > d.columns + d.columns / 10 || columns < d.columns / 2;
    const bool refill = !d.valid || d.revision != m.Revision() || d.xlog != v.bottomLog ||
                        (thinned && (d.xlo != xlo || d.xhi != xhi || widthStale));
    if (refill) {
      s->replace(DrawingPoints(m.Points(), xlo, xhi, v.bottomLog, columns));
      d = {true, m.Revision(), xlo, xhi, v.bottomLog, columns};
    }
    QPen pen(m.Color());
    pen.setWidthF(m.LineWidth());
    if (s->pen() != pen) s->setPen(pen);
    if (s->name() != m.LegendText()) s->setName(m.LegendText());
    if (s->isVisible() != m.Active()) s->setVisible(m.Active());
    for (QLegendMarker* marker : legend->markers(s)) {
      marker->setVisible(m.Active());
      // Qt Charts shows a label as rich text; legend texts come from the instrument and
      // are shown as sent (escaped, blanks kept).
      const QString label = m.LegendText().toHtmlEscaped().replace(u' ', QChar::Nbsp);
      if (marker->label() != label) marker->setLabel(label);
      if (model_.LegendSymbolVisible()) {
        marker->setBrush(m.Color());
        marker->setPen(QPen(m.Color()));
      } else {
        // Qt has no marker-less legend entry; an invisible marker leaves the text alone.
        marker->setBrush(Qt::transparent);
        marker->setPen(QPen(Qt::transparent));
      }
    }
  }
}

// Long legend texts in a narrow window: the legend's font shrinks (down to 8 pixels) until
// one row of entries fits, rather than cutting every text short.
void TChart::fitLegendFont() {
  View& v = *view_;
  QLegend* legend = v.chart->legend();
  const double available = v.chart->size().width() - 16;
  if (available < 100) return;  // not laid out yet
  for (double pixels = kLegendPixelSize; pixels >= 8; pixels -= 0.5) {
    const QFont font = pixelFont(legend->font(), pixels);
    const QFontMetricsF metrics(font);
    double needed = 0;
    for (int i = 0; i < TChartModel::SeriesCount; ++i)
      if (model_.Series(i + 1).Active())
        needed += metrics.horizontalAdvance(model_.Series(i + 1).LegendText()) +
                  metrics.height() * 1.6 + 8;
    if (needed <= available || pixels - 0.5 < 8) {
      if (legend->font().pixelSize() != font.pixelSize()) {
        legend->setFont(font);
        scheduleSync();  // the legend renews its markers later; set their look again then
      }
      return;
    }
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

void TChart::zoomTo(const QRectF& rect) {
  View& v = *view_;
  // Every series shares the two axes; the chart maps through them, log axis included.
  const QPointF a = v.chart->mapToValue(rect.topLeft(), v.series[0]);
  const QPointF b = v.chart->mapToValue(rect.bottomRight(), v.series[0]);
  const double xlo = std::min(a.x(), b.x()), xhi = std::max(a.x(), b.x());
  const double ylo = std::min(a.y(), b.y()), yhi = std::max(a.y(), b.y());
  if (!std::isfinite(xlo) || !std::isfinite(xhi) || !std::isfinite(ylo) || !std::isfinite(yhi))
    return;
  const AxesState before = stateOf(model_);
  if (setAxes(model_, before, {{false, xlo, xhi}, {false, ylo, yhi}}) && !v.beforeZoom)
    v.beforeZoom = before;
}

// Puts back the axes of before the first zoom, even if the program set other ranges in
// between: the undo always returns to where the zooming started.
void TChart::undoZoom() {
  View& v = *view_;
  if (!v.beforeZoom) return;
  if (setAxes(model_, stateOf(model_), *v.beforeZoom)) v.beforeZoom.reset();
}

}  // namespace k7
