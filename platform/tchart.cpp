#include "tchart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace k7 {

// --- TLineSeries ---

TLineSeries::TLineSeries(TChartModel* owner, QColor color)
    : owner_(owner), color_(color), blocks_(1) {}

void TLineSeries::Block::add(const Point& p) {
  if (!points.empty()) {
    const double back = points.back().x;
    if (sorted) {
      if (p.x < back) {
        sorted = false;
        fallingTail = true;
        tie = false;
      }
    } else if (fallingTail) {
      if (p.x > back)
        fallingTail = false;
      else if (p.x == back)
        tie = true;
    }
  }
  points.push_back(p);
  if (sorted) sortedCount = points.size();
  minX = std::min(minX, p.x);
  maxX = std::max(maxX, p.x);
}

namespace {
// After reversing a falling run, equal x stand in reverse arrival order: turn each run
// of them round again.
void restoreArrivalOfTies(std::vector<TLineSeries::Point>::iterator first,
                          std::vector<TLineSeries::Point>::iterator last) {
  while (first != last) {
    auto run = first + 1;
    while (run != last && run->x == first->x) ++run;
    if (run - first > 1) std::reverse(first, run);
    first = run;
  }
}
}  // namespace

void TLineSeries::Block::sort() {
  if (sorted) return;
  auto byX = [](const Point& a, const Point& b) { return a.x < b.x; };
  auto mid = points.begin() + std::ptrdiff_t(sortedCount);
  // A curve sent from high to low x is common enough to sort it in linear time.
  if (fallingTail && points.front().x == points[sortedCount - 1].x) {
    // The sorted part is one x (the first point, perhaps repeated) above every later
    // one: the whole block simply turns round.
    std::reverse(points.begin(), points.end());
    if (tie || sortedCount > 1) restoreArrivalOfTies(points.begin(), points.end());
  } else {
    if (fallingTail) {
      std::reverse(mid, points.end());
      if (tie) restoreArrivalOfTies(mid, points.end());
    } else {
      std::stable_sort(mid, points.end(), byX);
    }
    // inplace_merge keeps the earlier run first among equal x: arrival order is kept.
    std::inplace_merge(points.begin(), mid, points.end(), byX);
  }
  sorted = true;
  sortedCount = points.size();
  fallingTail = false;
  tie = false;
}

void TLineSeries::Clear() {
  blocks_.resize(1);
  blocks_[0].points.clear();  // keeps its storage for the next read
  blocks_[0] = Block{std::move(blocks_[0].points)};
  nanPoints_.clear();
  candidates_.clear();
  joined_.clear();
  joinedValid_ = false;
  count_ = 0;
  x_ = y_ = xPos_ = yPos_ = TValueSpan();
  ++revision_;
  owner_->DataChanged();
  owner_->Changed();
}

int TLineSeries::lastBlockReaching(double x) const {
  auto after = std::upper_bound(candidates_.begin(), candidates_.end(), x,
                                [this](double v, int b) { return v < blocks_[size_t(b)].minX; });
  return after == candidates_.begin() ? -1 : *(after - 1);
}

void TLineSeries::AddXY(double x, double y) {
  const Point p{x, y};
  Block& last = blocks_.back();
  if (last.sorted && x >= last.maxX && !last.points.empty()) {
    // The main road: x ascending, appended in place (a NaN x never gets here).
    last.points.push_back(p);
    last.sortedCount = last.points.size();
    last.maxX = x;
  } else if (std::isnan(x)) {
    // Below nothing, so appended; it closes the block before it and opens a new one.
    nanPoints_.push_back(p);
    blocks_.emplace_back();
  } else if (last.points.empty() || !(x < last.maxX)) {
    const bool first = last.points.empty();
    last.add(p);
    if (first) {
      // The last block's smallest x: blocks before it with no smaller one drop out.
      while (!candidates_.empty() && blocks_[size_t(candidates_.back())].minX >= x)
        candidates_.pop_back();
      candidates_.push_back(int(blocks_.size()) - 1);
    }
  } else if (blocks_.size() == 1) {
    // Below the largest x of the only block: the tail that a falling curve makes.
    if (last.sorted) {
      last.sorted = false;
      last.fallingTail = true;
      last.tie = false;
    } else {
      // Without branches: on a grid with repeated x they would mispredict.
      const double back = last.points.back().x;
      last.tie = last.tie | (x == back);
      last.fallingTail = last.fallingTail & !(x > back);
    }
    last.points.push_back(p);
    last.minX = std::min(last.minX, x);
  } else {
    // Inside each block the points ascend, so the last point of less or equal x lies in
    // the last block whose smallest x is at most x; with none, the point goes first.
    const int b = lastBlockReaching(x);
    if (b >= 0) {
      blocks_[size_t(b)].add(p);
    } else {
      blocks_.front().add(p);
      if (candidates_.empty() || candidates_.front() != 0)
        candidates_.insert(candidates_.begin(), 0);
    }
  }
  joinedValid_ = false;
  ++count_;
  if (std::isfinite(x)) {
    x_.Add(x);
    if (x > 0) xPos_.Add(x);
  }
  if (std::isfinite(y)) {
    y_.Add(y);
    if (y > 0) yPos_.Add(y);
  }
  ++revision_;
  owner_->DataChanged();
  owner_->Changed();
}

const std::vector<TLineSeries::Point>& TLineSeries::Points() const {
  if (blocks_.size() == 1) {
    blocks_[0].sort();
    return blocks_[0].points;
  }
  if (!joinedValid_) {
    joined_.clear();
    joined_.reserve(size_t(count_));
    for (size_t b = 0; b < blocks_.size(); ++b) {
      blocks_[b].sort();
      joined_.insert(joined_.end(), blocks_[b].points.begin(), blocks_[b].points.end());
      if (b < nanPoints_.size()) joined_.push_back(nanPoints_[b]);
    }
    joinedValid_ = true;
  }
  return joined_;
}

double TLineSeries::XValue(int index) const { return Points().at(size_t(index)).x; }

double TLineSeries::YValue(int index) const { return Points().at(size_t(index)).y; }

void TLineSeries::SetActive(bool on) {
  if (active_ == on) return;
  active_ = on;
  owner_->DataChanged();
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

TValueSpan TChartAxis::dataRange() const {
  TValueSpan r;
  for (int ch = 1; ch <= TChartModel::SeriesCount; ++ch) {
    const TLineSeries& s = std::as_const(*owner_).Series(ch);
    if (s.Active()) r.Add(horizontal_ ? s.XSpan(logarithmic_) : s.YSpan(logarithmic_));
  }
  if (r.Empty()) r = {emptyMin_, emptyMax_};
  return r;
}

void TChartAxis::refresh() const {
  if (!automatic_ || computedAt_ == owner_->DataRevision()) return;
  const TValueSpan r = dataRange();
  min_ = r.lo;
  max_ = r.hi;
  computedAt_ = owner_->DataRevision();
}

double TChartAxis::Minimum() const {
  refresh();
  return min_;
}

double TChartAxis::Maximum() const {
  refresh();
  return max_;
}

TValueSpan TChartAxis::ShownRange() const {
  if (automatic_) return dataRange();
  return {min_, max_};
}

void TChartAxis::settingAccepted() { ++settingRevision_; }

void TChartAxis::SetAutomatic(bool on) {
  if (automatic_ == on) return;
  if (!on) {
    refresh();
    min_ = std::min(min_, emptyMin_);
    max_ = std::max(max_, emptyMax_);
  } else {
    computedAt_ = ~quint64(0);
  }
  automatic_ = on;
  settingAccepted();
  owner_->Changed();
}

void TChartAxis::SetLogarithmic(bool on) {
  refresh();
  if (on && (min_ < 0 || max_ < 0))
    throw EChartException(QStringLiteral("Logarithmic Axis Min and Max values should be >= 0"));
  settingAccepted();
  if (logarithmic_ == on) return;
  logarithmic_ = on;
  if (automatic_) computedAt_ = ~quint64(0);  // other values count now
  owner_->Changed();
}

void TChartAxis::SetMinimum(double value) {
  refresh();
  if (value > max_) throw EChartException(QStringLiteral("Axis Minimum Value must be <= Maximum"));
  min_ = value;
  settingAccepted();
  owner_->Changed();
}

void TChartAxis::SetMaximum(double value) {
  refresh();
  if (value < min_) throw EChartException(QStringLiteral("Axis Maximum Value must be >= Minimum"));
  max_ = value;
  settingAccepted();
  owner_->Changed();
}

// --- TChartModel ---

namespace {
constexpr QRgb kSeriesColors[TChartModel::SeriesCount] = {0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE,
                                                          0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B};
}  // namespace

// The empty ranges are the ones a chart-details read sets first anyway.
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

}  // namespace k7
