// The chart model: line series with points kept in ascending x, two axes with the
// range rules and refusals the program relies on, and the legend flags. No widgets;
// the Qt Charts view (chartview.h) draws it.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <functional>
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

class TLineSeries {
 public:
  explicit TLineSeries(TChartModel* owner, QColor color);

  void Clear();
  // Adds a point placed by its x: after the last point whose x is less than or equal
  // to it (so equal x keep their order of arrival). n points cost O(n log n) in all.
  // A NaN x sorts after every number (+inf included), NaNs among themselves in order
  // of arrival.
  void AddXY(double x, double y);
  int Count() const { return int(points_.size()); }
  // The points in ascending x (equal x in order of arrival).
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
  // All points in ascending x.
  const std::vector<Point>& Points() const;
  // Goes up with every change of the points, so a view can skip unchanged series.
  quint64 Revision() const { return revision_; }

  // The order of the points: x ascending, NaN after everything.
  static bool XLess(double a, double b);

 private:
  void ensureSorted() const;
  TChartModel* owner_;
  QColor color_;
  // Points in order of arrival until read; the first sortedCount_ are already in order.
  mutable std::vector<Point> points_;
  mutable bool sorted_ = true;
  mutable size_t sortedCount_ = 0;
  // The arrivals after the sorted part fall strictly: reversing them sorts them.
  mutable bool fallingTail_ = false;
  quint64 revision_ = 0;
  bool active_ = true;
  double lineWidth_ = 1.0;
  QString legendText_;
};

class TChartAxis {
 public:
  // `emptyMin`..`emptyMax` is what an automatic axis reports while no active series
  // has a finite point. While automatic, the range is the span of the active series'
  // finite x (bottom) or y (left) values; values given to SetMinimum/SetMaximum are
  // checked against it and kept, but do not show until automatic is switched off.
  TChartAxis(TChartModel* owner, bool horizontal, double emptyMin, double emptyMax);

  bool Automatic() const { return automatic_; }
  // Switching it off keeps the range the axis has at that moment.
  void SetAutomatic(bool on);
  bool Logarithmic() const { return logarithmic_; }
  // Switching it on (also when on) is refused while the current minimum or maximum
  // is below 0: "Logarithmic Axis Min and Max values should be >= 0".
  void SetLogarithmic(bool on);
  // The current range: computed from the active series' points while automatic.
  double Minimum() const;
  double Maximum() const;
  // Refused when above the current maximum: "Axis Minimum Value must be <= Maximum".
  void SetMinimum(double value);
  // Refused when below the current minimum: "Axis Maximum Value must be >= Minimum".
  void SetMaximum(double value);

 private:
  void computedRange(double& lo, double& hi) const;
  TChartModel* owner_;
  bool horizontal_;
  double emptyMin_, emptyMax_;
  bool automatic_ = true;
  bool logarithmic_ = false;
  double min_ = 0, max_ = 0;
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
  void Changed();

 private:
  std::array<std::unique_ptr<TLineSeries>, SeriesCount> series_;
  TChartAxis bottom_;
  TChartAxis left_;
  TChartLegend legend_;
};

}  // namespace k7
