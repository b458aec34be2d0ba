// The chart model: line series with points kept in ascending x, two axes with the
// range rules and refusals the program relies on, and the legend flags. No widgets;
// the Qt Charts view (chartview.h) draws it.
#pragma once

#include <QColor>
#include <QString>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "textrules.h"

namespace k7 {

// An axis setting the axis refuses; the message says which rule.
class EChartException : public Exception {
 public:
  using Exception::Exception;
};

class TChartModel;

// The extremes of a set of values, ignoring what is not a finite number.
struct TValueSpan {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool Empty() const { return lo > hi; }
  void Add(double v) {
    // min/max rather than branches: repeated values would make branches mispredict.
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void Add(const TValueSpan& other) {
    if (other.Empty()) return;
    Add(other.lo);
    Add(other.hi);
  }
};

class TLineSeries {
 public:
  explicit TLineSeries(TChartModel* owner, QColor color);

  void Clear();
  // Adds a point placed by its x: a point not below the last one is appended, any other
  // goes after the last point whose x is less than or equal to its own (at the front
  // when there is none), so equal x keep their order of arrival. A NaN x compares with
  // nothing: it is appended, and so is the point after it. n points cost O(n log n).
  void AddXY(double x, double y);
  int Count() const { return count_; }
  // The points in their placed order.
  double XValue(int index) const;
  double YValue(int index) const;

  bool Active() const { return active_; }
  void SetActive(bool on);
  double LineWidth() const { return lineWidth_; }
  void SetLineWidth(double width);
  QString LegendText() const { return legendText_; }
  void SetLegendText(const QString& text);
  QColor Color() const { return color_; }

  struct Point {
    double x;
    double y;
  };
  // All points in their placed order.
  const std::vector<Point>& Points() const;
  // Goes up with every change of the points, so a view can skip unchanged series.
  quint64 Revision() const { return revision_; }

  // The finite x and y values, and the positive ones (for a logarithmic axis), kept up
  // to date as points arrive so that automatic axes never rescan the points.
  const TValueSpan& XSpan(bool positiveOnly) const { return positiveOnly ? xPos_ : x_; }
  const TValueSpan& YSpan(bool positiveOnly) const { return positiveOnly ? yPos_ : y_; }

 private:
  // The points between two NaN x (or the ends). Each block is in ascending x: points
  // in order of arrival, of which the first sortedCount are already in place; the rest
  // is sorted in on the first read, by a stable sort of the arrival order (which is
  // what inserting each after the last point of less or equal x gives).
  struct Block {
    std::vector<Point> points;
    size_t sortedCount = 0;
    bool sorted = true;
    // The arrivals after the sorted part never rise: reversing them sorts them, and
    // runs of equal x are then turned back into arrival order if there was a tie.
    bool fallingTail = false;
    bool tie = false;
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    void add(const Point& p);
    void sort();
  };
  // The last block whose smallest x is at most x, or -1.
  int lastBlockReaching(double x) const;
  void dropEmptyCandidates();

  TChartModel* owner_;
  QColor color_;
  mutable std::vector<Block> blocks_;
  std::vector<Point> nanPoints_;  // nanPoints_[i] follows blocks_[i]
  // The blocks whose smallest x is below that of every later block, in block order (their
  // smallest x rise along it): the last block reaching an x is found by bisection.
  std::vector<int> candidates_;
  mutable std::vector<Point> joined_;  // the blocks and NaN points in order, when NaN came
  mutable bool joinedValid_ = false;
  int count_ = 0;
  TValueSpan x_, y_, xPos_, yPos_;
  quint64 revision_ = 0;
  bool active_ = true;
  double lineWidth_ = 1.0;
  QString legendText_;
};

// How an automatic axis meets the axis rules (our choice; the refusals then come only
// from ranges the program set):
// - its current minimum and maximum are the range it last computed from the active series'
//   finite values (on a logarithmic axis the positive ones only, as only those can be
//   shown), or the axis's empty range when there are none; it computes anew after every
//   change of the points or of which series are shown;
// - a minimum or maximum set while automatic is the current one until that next
//   computation, so the double click's maximum of 90000 is checked against its own
//   minimum of 10 and never refused, while its minimum is refused below data that ends
//   under 10 Hz;
// - switching automatic off keeps the current range widened to the empty range (10 ..
//   100000 Hz, -200 .. 200), the ranges a chart-details read sets first anyway: a first
//   read is never refused because of the points it brought (a negative x at the
//   logarithmic switch, data above 100000 Hz or above 200 at the wide settings).
class TChartAxis {
 public:
  // `emptyMin`..`emptyMax` is the axis's empty range (see above).
  TChartAxis(TChartModel* owner, bool horizontal, double emptyMin, double emptyMax);

  bool Automatic() const { return automatic_; }
  void SetAutomatic(bool on);
  bool Logarithmic() const { return logarithmic_; }
  // Switching it on (also when on) is refused while the current minimum or maximum
  // is below 0: "Logarithmic Axis Min and Max values should be >= 0".
  void SetLogarithmic(bool on);
  // The current range the rules check.
  double Minimum() const;
  double Maximum() const;
  // Refused when above the current maximum: "Axis Minimum Value must be <= Maximum".
  void SetMinimum(double value);
  // Refused when below the current minimum: "Axis Maximum Value must be >= Minimum".
  void SetMaximum(double value);

  // What the axis shows: the range it was given, or while automatic the data's range.
  TValueSpan ShownRange() const;

  // Goes up with every setting of this axis that was accepted (the view ends its zoom
  // of this axis then).
  quint64 SettingRevision() const { return settingRevision_; }

 private:
  void settingAccepted();
  TValueSpan dataRange() const;
  void refresh() const;
  TChartModel* owner_;
  bool horizontal_;
  double emptyMin_, emptyMax_;
  bool automatic_ = true;
  bool logarithmic_ = false;
  mutable double min_ = 0, max_ = 0;
  mutable quint64 computedAt_ = ~quint64(0);  // the data revision min_/max_ were computed at
  quint64 settingRevision_ = 0;
};

struct TChartLegend {
  bool Visible = true;
  bool SymbolVisible = true;
};

class TChartModel {
 public:
  TChartModel();
  TChartModel(const TChartModel&) = delete;
  TChartModel& operator=(const TChartModel&) = delete;

  static constexpr int SeriesCount = 6;
  // Series 1 to 6 (1-based, as the channels).
  TLineSeries& Series(int channel) { return *series_.at(channel - 1); }
  const TLineSeries& Series(int channel) const { return *series_.at(channel - 1); }
  TChartAxis& BottomAxis() { return bottom_; }
  const TChartAxis& BottomAxis() const { return bottom_; }
  TChartAxis& LeftAxis() { return left_; }
  const TChartAxis& LeftAxis() const { return left_; }

  bool LegendVisible() const { return legend_.Visible; }
  void SetLegendVisible(bool on);
  bool LegendSymbolVisible() const { return legend_.SymbolVisible; }
  void SetLegendSymbolVisible(bool on);

  // Called after every change; the view (TChart) sets it to schedule a repaint.
  std::function<void()> OnChange;
  void Changed() {
    if (OnChange) OnChange();
  }

  // Goes up with every change of the points or of which series are shown.
  quint64 DataRevision() const { return dataRevision_; }
  void DataChanged() { ++dataRevision_; }

 private:
  quint64 dataRevision_ = 0;
  std::array<std::unique_ptr<TLineSeries>, SeriesCount> series_;
  TChartAxis bottom_;
  TChartAxis left_;
  TChartLegend legend_;
};

}  // namespace k7
