// What both chart targets run: any sequence of what the window does to the chart model
// (points of any value, axis settings, refused or not, switches), with the drawing helpers
// asked along the way. The points stay in order, an axis refuses only with its own
// messages, and what goes to Qt Charts is a range it can draw, with ticks it can label.
// fuzz_chart runs the model and the helpers alone; fuzz_chart_widget drives the chart
// widget with them, which costs a hundred times more.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "chartview.h"
#include "fuzz_check.h"
#include "tchart.h"

namespace k7fuzz {

inline double anyDouble(FuzzedDataProvider& in) {
  // Values the instrument can send, not only the ones a random 8 bytes make likely.
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return 0.0;
    case 4:
      return std::numeric_limits<double>::max();
    case 5:
      return std::numeric_limits<double>::denorm_min();
    case 6:
      return double(in.ConsumeIntegralInRange<int>(-100000, 100000));
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

inline bool knownRefusal(const k7::EChartException& e) {
  const QString m = e.Message();
  return m == QLatin1String("Axis Minimum Value must be <= Maximum") ||
         m == QLatin1String("Axis Maximum Value must be >= Minimum") ||
         m == QLatin1String("Logarithmic Axis Min and Max values should be >= 0");
}

// The ticks an axis labels over a drawn range: a bounded number, ascending inside it,
// each label reading back as its value; on a linear axis neighbours one round step apart
// (1, 2 or 5 times a power of ten).
inline void checkTicks(double lo, double hi, bool log) {
  // The tick rules are plain functions of the range: a range checked a moment ago (most
  // steps leave the axes as they were) is not worked through again.
  struct Seen {
    double lo, hi;
    bool log;
  };
  static Seen seen[4] = {};
  static int next = 0;
  for (const Seen& s : seen)
    if (s.lo == lo && s.hi == hi && s.log == log) return;
  seen[next] = {lo, hi, log};
  next = (next + 1) % 4;
  const k7::AxisTicks t = log ? k7::LogAxisTicks(lo, hi, {}) : k7::LinearAxisTicks(lo, hi, {}, 4);
  K7_FUZZ_CHECK(t.values.size() == size_t(t.labels.size()));
  K7_FUZZ_CHECK(t.values.size() <= size_t(k7::kMaxAxisTicks));
  K7_FUZZ_CHECK(t.minor.size() <= 9 * 20);
  for (size_t i = 0; i < t.values.size(); ++i) {
    K7_FUZZ_CHECK(t.values[i] >= lo && t.values[i] <= hi);
    if (i > 0) K7_FUZZ_CHECK(t.values[i - 1] < t.values[i]);
    bool ok = false;
    const double read = t.labels[qsizetype(i)].toDouble(&ok);
    K7_FUZZ_CHECK(ok && std::abs(read - t.values[i]) <= std::abs(t.values[i]) * 1e-15);
  }
  if (log || t.values.size() < 2) return;
  const double step = t.values[1] - t.values[0];
  if (!(step > 0) || !std::isfinite(step)) return;  // neighbours beyond a double's span
  // The ticks are the doubles nearest to exact multiples, so their difference may be off
  // the round step by the rounding of the larger of them.
  const double big = std::max(std::abs(t.values[0]), std::abs(t.values[1]));
  const double slack = 4 * (std::nextafter(big, HUGE_VAL) - big);
  const double decade = std::pow(10.0, std::floor(std::log10(step)));
  bool round = false;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    round = round || std::abs(step - m * decade) <= slack + m * decade * 1e-9;
  K7_FUZZ_CHECK(round);
}

inline void checkRange(double lo, double hi, bool log) {
  const auto [a, b] = k7::DrawingRange(lo, hi, log);
  K7_FUZZ_CHECK(std::isfinite(a) && std::isfinite(b));
  K7_FUZZ_CHECK(a < b);
  if (log) K7_FUZZ_CHECK(a > 0);
  checkTicks(a, b, log);
}

inline void checkSeries(const k7::TLineSeries& s, int added) {
  const auto& points = s.Points();
  K7_FUZZ_CHECK(int(points.size()) == added && s.Count() == added);
  // A NaN x stays where it arrived; the points between two of them rise in x.
  for (size_t i = 1; i < points.size(); ++i) K7_FUZZ_CHECK(!(points[i].x < points[i - 1].x));
}

inline void checkDrawing(const k7::TChartModel& model, FuzzedDataProvider& in) {
  const bool xlog = model.BottomAxis().Logarithmic();
  checkRange(model.BottomAxis().Minimum(), model.BottomAxis().Maximum(), xlog);
  checkRange(model.LeftAxis().Minimum(), model.LeftAxis().Maximum(), false);
  const auto [xlo, xhi] =
      k7::DrawingRange(model.BottomAxis().Minimum(), model.BottomAxis().Maximum(), xlog);
  const int columns = in.ConsumeIntegralInRange(-1, 2000);
  for (int channel = 1; channel <= k7::TChartModel::SeriesCount; ++channel) {
    const auto& points = model.Series(channel).Points();
    const QList<QPointF> drawn = k7::DrawingPoints(points, xlo, xhi, xlog, columns);
    K7_FUZZ_CHECK(size_t(drawn.size()) <= points.size());
    // Each NaN x may start a new rising run, which is thinned on its own.
    qsizetype runs = 1;
    for (const auto& p : points) runs += std::isnan(p.x);
    if (columns > 0 && points.size() > size_t(columns) * 4)
      K7_FUZZ_CHECK(drawn.size() <= runs * (qsizetype(columns) * 4 + 2));
    qsizetype falls = 0;
    for (qsizetype i = 0; i < drawn.size(); ++i) {
      K7_FUZZ_CHECK(std::isfinite(drawn[i].x()) && std::isfinite(drawn[i].y()));
      if (xlog) K7_FUZZ_CHECK(drawn[i].x() > 0);
      if (i > 0) falls += drawn[i].x() < drawn[i - 1].x();
    }
    K7_FUZZ_CHECK(falls < runs);
  }
}

// One input: a sequence of steps on the model, the widget's when there is one.
inline void RunChartOps(const uint8_t* data, size_t size, k7::TChart* widget) {
  FuzzedDataProvider in(data, size);
  k7::TChartModel plain;
  k7::TChartModel& model = widget ? widget->Model() : plain;

  int added[k7::TChartModel::SeriesCount] = {};
  for (int step = 0; step < 512 && in.remaining_bytes() > 0; ++step) {
    const int channel = in.ConsumeIntegralInRange(1, k7::TChartModel::SeriesCount);
    k7::TLineSeries& series = model.Series(channel);
    k7::TChartAxis& axis = in.ConsumeBool() ? model.BottomAxis() : model.LeftAxis();
    try {
      switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1: {
          const double x = anyDouble(in);
          series.AddXY(x, anyDouble(in));
          ++added[channel - 1];
          break;
        }
        case 2:
          series.Clear();
          added[channel - 1] = 0;
          break;
        case 3:
          series.SetActive(in.ConsumeBool());
          break;
        case 4:
          axis.SetAutomatic(in.ConsumeBool());
          break;
        case 5:
          axis.SetLogarithmic(in.ConsumeBool());
          break;
        case 6:
          axis.SetMinimum(anyDouble(in));
          break;
        case 7:
          axis.SetMaximum(anyDouble(in));
          break;
        case 8: {
          const double width = in.ConsumeFloatingPointInRange<double>(0, 10);
          series.SetLineWidth(width);
          const QString text = QString::fromStdString(in.ConsumeRandomLengthString(64));
          series.SetLegendText(text);
          // The legend draws one line of it, however narrow the room.
          const QString line = k7::LegendLine(text, QFont(), width * 40);
          K7_FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));
          break;
        }
        case 9:
          model.SetLegendVisible(in.ConsumeBool());
          model.SetLegendSymbolVisible(in.ConsumeBool());
          break;
        case 10:
          checkDrawing(model, in);
          break;
        case 11:
          if (widget) widget->SyncNow();
          break;
      }
    } catch (const k7::EChartException& e) {
      K7_FUZZ_CHECK(knownRefusal(e));
    }
  }
  for (int channel = 1; channel <= k7::TChartModel::SeriesCount; ++channel)
    checkSeries(model.Series(channel), added[channel - 1]);
  checkDrawing(model, in);
  if (widget) widget->SyncNow();
}

}  // namespace k7fuzz
