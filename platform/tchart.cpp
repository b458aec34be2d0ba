#include "tchart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace k7 {

// --- TLineSeries ---

TLineSeries::TLineSeries(TChartModel* owner, QColor color) : owner_(owner), color_(color) {}

bool TLineSeries::XLess(double a, double b) {
  // NaN goes last so that the order stays a strict weak ordering for the sort.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

void TLineSeries::Clear() {
  points_.clear();
  sorted_ = true;
  sortedCount_ = 0;
  fallingTail_ = false;
  ++revision_;
  owner_->Changed();
}

void TLineSeries::AddXY(double x, double y) {
  // A point not below the last one is appended; anything else is sorted in later, on
  // the first read, by a stable sort of the arrival order (which places it after the
  // last point whose x is less than or equal to its own).
  if (!points_.empty()) {
    const bool below = XLess(x, points_.back().x);
    if (sorted_ && below) {
      sorted_ = false;
      fallingTail_ = true;
    } else if (!sorted_ && !below) {
      fallingTail_ = false;
    }
  }
  points_.push_back({x, y});
  if (sorted_) sortedCount_ = points_.size();
  ++revision_;
  owner_->Changed();
}

void TLineSeries::ensureSorted() const {
  if (sorted_) return;
  auto byX = [](const Point& a, const Point& b) { return XLess(a.x, b.x); };
  auto mid = points_.begin() + std::ptrdiff_t(sortedCount_);
  // A curve sent from high to low x is common enough to sort it in linear time.
  if (fallingTail_ && sortedCount_ == 1) {
    std::reverse(points_.begin(), points_.end());  // all of it falls strictly
  } else {
    if (fallingTail_)
      std::reverse(mid, points_.end());
    else
      std::stable_sort(mid, points_.end(), byX);
    // inplace_merge keeps the earlier run first among equal x: arrival order is kept.
    std::inplace_merge(points_.begin(), mid, points_.end(), byX);
  }
  sorted_ = true;
  sortedCount_ = points_.size();
  fallingTail_ = false;
}

const std::vector<TLineSeries::Point>& TLineSeries::Points() const {
  ensureSorted();
  return points_;
}

double TLineSeries::XValue(int index) const { return Points().at(size_t(index)).x; }

double TLineSeries::YValue(int index) const { return Points().at(size_t(index)).y; }

void TLineSeries::SetActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  owner_->Changed();
}

void TLineSeries::SetLineWidth(double width) {
  if (lineWidth_ == width) return;
  lineWidth_ = width;
  owner_->Changed();
}

void TLineSeries::SetLegendText(const QString& text) {
  if (legendText_ == text) return;
  legendText_ = text;
  owner_->Changed();
}

// --- TChartAxis ---

TChartAxis::TChartAxis(TChartModel* owner, bool horizontal, double emptyMin, double emptyMax)
    : owner_(owner),
      horizontal_(horizontal),
      emptyMin_(emptyMin),
      emptyMax_(emptyMax),
      min_(emptyMin),
      max_(emptyMax) {}

void TChartAxis::computedRange(double& lo, double& hi) const {
  lo = std::numeric_limits<double>::infinity();
  hi = -std::numeric_limits<double>::infinity();
  for (int ch = 1; ch <= TChartModel::SeriesCount; ++ch) {
    const TLineSeries& s = std::as_const(*owner_).Series(ch);
    if (!s.Active()) continue;
    for (const TLineSeries::Point& p : s.Points()) {
      const double v = horizontal_ ? p.x : p.y;
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (lo > hi) {  // no active series has a finite value
    lo = emptyMin_;
    hi = emptyMax_;
  }
}

double TChartAxis::Minimum() const {
  if (!automatic_) return min_;
  double lo, hi;
  computedRange(lo, hi);
  return lo;
}

double TChartAxis::Maximum() const {
  if (!automatic_) return max_;
  double lo, hi;
  computedRange(lo, hi);
  return hi;
}

void TChartAxis::SetAutomatic(bool on) {
  if (automatic_ == on) return;
  if (!on) computedRange(min_, max_);  // keep what the axis shows now
  automatic_ = on;
  owner_->Changed();
}

void TChartAxis::SetLogarithmic(bool on) {
  if (on && (Minimum() < 0 || Maximum() < 0))
    throw EChartException(QStringLiteral("Logarithmic Axis Min and Max values should be >= 0"));
  if (logarithmic_ == on) return;
  logarithmic_ = on;
  owner_->Changed();
}

void TChartAxis::SetMinimum(double value) {
  if (value > Maximum())
    throw EChartException(QStringLiteral("Axis Minimum Value must be <= Maximum"));
  min_ = value;
  owner_->Changed();
}

void TChartAxis::SetMaximum(double value) {
  if (value < Minimum())
    throw EChartException(QStringLiteral("Axis Maximum Value must be >= Minimum"));
  max_ = value;
  owner_->Changed();
}

// --- TChartModel ---

namespace {
constexpr QRgb kSeriesColors[TChartModel::SeriesCount] = {0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE,
                                                          0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B};
}  // namespace

// With no points the axes report the ranges the program sets first anyway, so a
// double click before the first read (10 .. 90000 on the bottom axis) is accepted.
TChartModel::TChartModel() : bottom_(this, true, 10, 100000), left_(this, false, -200, 200) {
  for (int i = 0; i < SeriesCount; ++i)
    series_[size_t(i)] = std::make_unique<TLineSeries>(this, QColor::fromRgba(kSeriesColors[i]));
}

void TChartModel::SetLegendVisible(bool on) {
  if (legend_.Visible == on) return;
  legend_.Visible = on;
  Changed();
}

void TChartModel::SetLegendSymbolVisible(bool on) {
  if (legend_.SymbolVisible == on) return;
  legend_.SymbolVisible = on;
  Changed();
}

void TChartModel::Changed() {
  if (OnChange) OnChange();
}

}  // namespace k7
