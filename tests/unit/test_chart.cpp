// The chart model (point order, axis rules, automatic ranges) and its Qt Charts view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "chartview.h"
#include "tchart.h"

using k7::EChartException;
using k7::TChart;
using k7::TChartAxis;
using k7::TChartModel;
using k7::TLineSeries;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct XY {
  double x, y;
};

std::vector<XY> PointsOf(const TLineSeries& s) {
  std::vector<XY> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back({s.XValue(i), s.YValue(i)});
  return out;
}

// The placement rule taken literally, one insertion at a time (numbers only).
void InsertLiterally(std::vector<XY>& v, XY p) {
  if (v.empty() || p.x >= v.back().x) {
    v.push_back(p);
    return;
  }
  size_t at = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].x <= p.x) at = i + 1;
  v.insert(v.begin() + std::ptrdiff_t(at), p);
}

void ExpectSame(const std::vector<XY>& got, const std::vector<XY>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i);
    if (std::isnan(want[i].x))
      EXPECT_TRUE(std::isnan(got[i].x));
    else
      EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
  }
}

// --- point order ---

TEST(ChartSeries, PlacesPointsByX) {
  struct Case {
    const char* name;
    std::vector<XY> in;
    std::vector<XY> want;
  };
  const Case cases[] = {
      {"ascending", {{1, 10}, {2, 20}, {3, 30}}, {{1, 10}, {2, 20}, {3, 30}}},
      {"descending", {{3, 30}, {2, 20}, {1, 10}}, {{1, 10}, {2, 20}, {3, 30}}},
      {"equal x keep arrival", {{5, 1}, {5, 2}, {5, 3}}, {{5, 1}, {5, 2}, {5, 3}}},
      {"equal x after a smaller one",
       {{5, 1}, {3, 2}, {5, 3}, {3, 4}, {4, 5}},
       {{3, 2}, {3, 4}, {4, 5}, {5, 1}, {5, 3}}},
      {"descending pairs of equal x",
       {{2, 1}, {2, 2}, {1, 3}, {1, 4}, {0, 5}},
       {{0, 5}, {1, 3}, {1, 4}, {2, 1}, {2, 2}}},
      {"falling, then one that does not fall",
       {{9, 1}, {8, 2}, {7, 3}, {8, 4}, {6, 5}},
       {{6, 5}, {7, 3}, {8, 2}, {8, 4}, {9, 1}}},
      {"to the front when nothing is smaller",
       {{1, 1}, {2, 2}, {-7, 3}},
       {{-7, 3}, {1, 1}, {2, 2}}},
      {"minus zero equals zero", {{0.0, 1}, {-0.0, 2}, {-1, 3}}, {{-1, 3}, {0.0, 1}, {-0.0, 2}}},
      {"infinities at the ends", {{kInf, 1}, {0, 2}, {-kInf, 3}}, {{-kInf, 3}, {0, 2}, {kInf, 1}}},
      {"NaN after everything, in arrival order",
       {{kNaN, 1}, {2, 2}, {kNaN, 3}, {kInf, 4}, {1, 5}},
       {{1, 5}, {2, 2}, {kInf, 4}, {kNaN, 1}, {kNaN, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChartModel model;
    TLineSeries& s = model.Series(1);
    for (const XY& p : c.in) s.AddXY(p.x, p.y);
    EXPECT_EQ(s.Count(), int(c.in.size()));
    ExpectSame(PointsOf(s), c.want);
  }
}

// Reads in between additions leave a sorted part followed by new arrivals; the
// result must still match inserting every point on arrival.
TEST(ChartSeries, MatchesInsertionOnArrivalWithReadsInBetween) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> xs(0, 60);
  std::uniform_int_distribution<int> readEvery(1, 40);
  TChartModel model;
  TLineSeries& s = model.Series(2);
  std::vector<XY> want;
  int nextRead = readEvery(rng);
  for (int i = 0; i < 3000; ++i) {
    // Rising runs with repeated x, strictly falling runs and scattered values.
    const int phase = (i / 150) % 3;
    const double x = phase == 0 ? i / 10 : phase == 1 ? 3000.5 - i : xs(rng);
    s.AddXY(x, i);
    InsertLiterally(want, {x, double(i)});
    if (--nextRead == 0) {
      ASSERT_EQ(s.XValue(0), want.front().x);
      nextRead = readEvery(rng);
    }
  }
  ExpectSame(PointsOf(s), want);
}

TEST(ChartSeries, ClearStartsAfresh) {
  TChartModel model;
  TLineSeries& s = model.Series(3);
  s.AddXY(5, 1);
  s.AddXY(1, 2);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  s.AddXY(3, 3);
  s.AddXY(2, 4);
  ExpectSame(PointsOf(s), {{2, 4}, {3, 3}});
}

TEST(ChartSeries, SixSeriesInTheirColours) {
  TChartModel model;
  const QRgb want[] = {0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE, 0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B};
  for (int ch = 1; ch <= 6; ++ch) EXPECT_EQ(model.Series(ch).Color().rgba(), want[ch - 1]);
  EXPECT_THROW(model.Series(7), std::out_of_range);
}

// --- axis rules ---

enum class Op { Min, Max, LogOn, LogOff };

TEST(ChartAxis, RefusesWhatTheRulesForbidAndChangesNothing) {
  struct Case {
    const char* name;
    double min, max;
    bool log;
    Op op;
    double value;
    const char* error;  // nullptr: accepted
  };
  const char* kMin = "Axis Minimum Value must be <= Maximum";
  const char* kMax = "Axis Maximum Value must be >= Minimum";
  const char* kLog = "Logarithmic Axis Min and Max values should be >= 0";
  const Case cases[] = {
      {"minimum below maximum", 10, 100, false, Op::Min, 50, nullptr},
      {"minimum equal to maximum", 10, 100, false, Op::Min, 100, nullptr},
      {"minimum above maximum", 10, 100, false, Op::Min, 100.5, kMin},
      {"maximum above minimum", 10, 100, false, Op::Max, 20, nullptr},
      {"maximum equal to minimum", 10, 100, false, Op::Max, 10, nullptr},
      {"maximum below minimum", 10, 100, false, Op::Max, 9, kMax},
      {"negative range on a log axis may be set", 0, 100, true, Op::Min, -5, nullptr},
      {"log on with minimum 0", 0, 100, false, Op::LogOn, 0, nullptr},
      {"log on with a negative minimum", -1, 100, false, Op::LogOn, 0, kLog},
      {"log on again with a negative minimum", -1, 100, true, Op::LogOn, 0, kLog},
      {"log on with a negative maximum", -20, -10, false, Op::LogOn, 0, kLog},
      {"log off with a negative minimum", -1, 100, true, Op::LogOff, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChartModel model;
    TChartAxis& axis = model.LeftAxis();
    axis.SetAutomatic(false);
    axis.SetMaximum(1e9);
    axis.SetMinimum(c.min);
    axis.SetMaximum(c.max);
    if (c.log) {
      // A log axis with a negative range is reached as the program does: log first.
      const double min = axis.Minimum();
      axis.SetMinimum(0);
      axis.SetLogarithmic(true);
      axis.SetMinimum(min);
    }
    ASSERT_EQ(axis.Minimum(), c.min);
    ASSERT_EQ(axis.Maximum(), c.max);
    int changes = 0;
    model.OnChange = [&] { ++changes; };
    auto apply = [&] {
      switch (c.op) {
        case Op::Min:
          axis.SetMinimum(c.value);
          break;
        case Op::Max:
          axis.SetMaximum(c.value);
          break;
        case Op::LogOn:
          axis.SetLogarithmic(true);
          break;
        case Op::LogOff:
          axis.SetLogarithmic(false);
          break;
      }
    };
    if (c.error) {
      try {
        apply();
        ADD_FAILURE() << "not refused";
      } catch (const EChartException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.error));
      }
      EXPECT_EQ(axis.Minimum(), c.min);
      EXPECT_EQ(axis.Maximum(), c.max);
      EXPECT_EQ(axis.Logarithmic(), c.log);
      EXPECT_EQ(changes, 0);
    } else {
      EXPECT_NO_THROW(apply());
      EXPECT_EQ(axis.Minimum(), c.op == Op::Min ? c.value : c.min);
      EXPECT_EQ(axis.Maximum(), c.op == Op::Max ? c.value : c.max);
      EXPECT_EQ(axis.Logarithmic(), c.op == Op::LogOn || (c.log && c.op != Op::LogOff));
    }
  }
}

TEST(ChartAxis, EmptyAutomaticRangesAcceptTheFirstSettings) {
  TChartModel model;
  EXPECT_TRUE(model.BottomAxis().Automatic());
  EXPECT_EQ(model.BottomAxis().Minimum(), 10);
  EXPECT_EQ(model.BottomAxis().Maximum(), 100000);
  EXPECT_EQ(model.LeftAxis().Minimum(), -200);
  EXPECT_EQ(model.LeftAxis().Maximum(), 200);
  // The double click before any read, and switching the frequency axis to log.
  EXPECT_NO_THROW(model.BottomAxis().SetMinimum(10));
  EXPECT_NO_THROW(model.BottomAxis().SetMaximum(90000));
  EXPECT_NO_THROW(model.BottomAxis().SetLogarithmic(true));
}

TEST(ChartAxis, AutomaticRangeComesFromActiveSeriesOnly) {
  TChartModel model;
  model.Series(1).AddXY(100, -3);
  model.Series(1).AddXY(50, 7);
  model.Series(2).AddXY(1e6, 500);
  model.Series(3).AddXY(kNaN, kInf);  // not finite: no part of the range
  model.Series(3).AddXY(-kInf, kNaN);
  EXPECT_EQ(model.BottomAxis().Minimum(), 50);
  EXPECT_EQ(model.BottomAxis().Maximum(), 1e6);
  EXPECT_EQ(model.LeftAxis().Minimum(), -3);
  EXPECT_EQ(model.LeftAxis().Maximum(), 500);

  model.Series(2).SetActive(false);
  EXPECT_EQ(model.BottomAxis().Maximum(), 100);
  EXPECT_EQ(model.LeftAxis().Maximum(), 7);

  model.Series(1).SetActive(false);  // only series 3, without a finite value
  EXPECT_EQ(model.BottomAxis().Minimum(), 10);
  EXPECT_EQ(model.BottomAxis().Maximum(), 100000);
  EXPECT_EQ(model.LeftAxis().Minimum(), -200);
  EXPECT_EQ(model.LeftAxis().Maximum(), 200);
}

TEST(ChartAxis, AutomaticAxisChecksAgainstTheComputedRange) {
  TChartModel model;
  TChartAxis& bottom = model.BottomAxis();
  model.Series(1).AddXY(1, 0);
  model.Series(1).AddXY(5, 0);
  // The double click before the first read: refused while the points end at 5.
  try {
    bottom.SetMinimum(10);
    ADD_FAILURE() << "not refused";
  } catch (const EChartException& e) {
    EXPECT_EQ(e.Message(), "Axis Minimum Value must be <= Maximum");
  }
  // Accepted settings are kept but the computed range still shows.
  bottom.SetMinimum(3);
  bottom.SetMaximum(4);
  EXPECT_EQ(bottom.Minimum(), 1);
  EXPECT_EQ(bottom.Maximum(), 5);
}

TEST(ChartAxis, SwitchingAutomaticOffFreezesTheRange) {
  TChartModel model;
  TChartAxis& left = model.LeftAxis();
  model.Series(4).AddXY(1, 30);
  model.Series(4).AddXY(2, 70);
  left.SetMaximum(1000);  // kept while automatic, then dropped by the freeze
  left.SetAutomatic(false);
  EXPECT_FALSE(left.Automatic());
  EXPECT_EQ(left.Minimum(), 30);
  EXPECT_EQ(left.Maximum(), 70);
  model.Series(4).AddXY(3, 500);
  EXPECT_EQ(left.Maximum(), 70);
  left.SetMaximum(200);
  left.SetMinimum(-200);
  EXPECT_EQ(left.Minimum(), -200);
  EXPECT_EQ(left.Maximum(), 200);
  left.SetAutomatic(false);  // again: nothing recomputed
  EXPECT_EQ(left.Maximum(), 200);
  left.SetAutomatic(true);
  EXPECT_EQ(left.Maximum(), 500);
}

TEST(ChartModel, ReportsEveryChange) {
  TChartModel model;
  int changes = 0;
  model.OnChange = [&] { ++changes; };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"add", [&] { model.Series(1).AddXY(1, 1); }},
      {"clear", [&] { model.Series(1).Clear(); }},
      {"active", [&] { model.Series(2).SetActive(false); }},
      {"width", [&] { model.Series(2).SetLineWidth(2.0); }},
      {"legend text", [&] { model.Series(2).SetLegendText("V"); }},
      {"legend", [&] { model.SetLegendVisible(false); }},
      {"symbols", [&] { model.SetLegendSymbolVisible(false); }},
      {"automatic", [&] { model.LeftAxis().SetAutomatic(false); }},
      {"minimum", [&] { model.LeftAxis().SetMinimum(0); }},
      {"maximum", [&] { model.LeftAxis().SetMaximum(9); }},
      {"log", [&] { model.LeftAxis().SetLogarithmic(true); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const int before = changes;
    step();
    EXPECT_GT(changes, before);
  }
}

// --- what the view draws ---

TEST(ChartDrawing, LeavesOutWhatCannotBeDrawn) {
  const std::vector<TLineSeries::Point> pts = {{-1, 1},   {0, 2}, {1, kNaN}, {2, 3},
                                               {3, kInf}, {4, 4}, {kInf, 5}, {kNaN, 6}};
  const QList<QPointF> linear = k7::DrawingPoints(pts, 0, 10, false, 0);
  EXPECT_EQ(linear, (QList<QPointF>{{-1, 1}, {0, 2}, {2, 3}, {4, 4}}));
  const QList<QPointF> log = k7::DrawingPoints(pts, 1, 10, true, 0);
  EXPECT_EQ(log, (QList<QPointF>{{2, 3}, {4, 4}}));
}

TEST(ChartDrawing, ManyPointsKeepEachColumnsExtremes) {
  for (bool log : {false, true}) {
    SCOPED_TRACE(log ? "log" : "linear");
    std::vector<TLineSeries::Point> pts;
    for (int i = 1; i <= 100000; ++i) pts.push_back({double(i), std::sin(i * 0.01) * i});
    const double lo = 1000, hi = 90000;
    const int columns = 200;
    const QList<QPointF> out = k7::DrawingPoints(pts, lo, hi, log, columns);
    ASSERT_LE(out.size(), columns * 2 + 2);
    // One point on each side of the window, so the line reaches its edges.
    EXPECT_EQ(out.front().x(), lo - 1);
    EXPECT_EQ(out.back().x(), hi + 1);
    for (qsizetype i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1].x(), out[i].x());
    // Every column's highest and lowest y survive.
    auto f = [&](double x) { return log ? std::log10(x) : x; };
    auto column = [&](double x) {
      return std::min(int((f(x) - f(lo)) * (columns / (f(hi) - f(lo)))), columns - 1);
    };
    std::vector<double> high(columns, -kInf), low(columns, kInf);
    for (const auto& p : pts) {
      if (p.x < lo || p.x > hi) continue;
      high[size_t(column(p.x))] = std::max(high[size_t(column(p.x))], p.y);
      low[size_t(column(p.x))] = std::min(low[size_t(column(p.x))], p.y);
    }
    std::vector<double> gotHigh(columns, -kInf), gotLow(columns, kInf);
    for (const QPointF& p : out) {
      if (p.x() < lo || p.x() > hi) continue;
      const size_t c = size_t(column(p.x()));
      gotHigh[c] = std::max(gotHigh[c], p.y());
      gotLow[c] = std::min(gotLow[c], p.y());
    }
    EXPECT_EQ(gotHigh, high);
    EXPECT_EQ(gotLow, low);
  }
}

TEST(ChartDrawing, RangesQtChartsCanDraw) {
  struct Case {
    double lo, hi;
    bool log;
    double wantLo, wantHi;
  };
  const Case cases[] = {
      {10, 90000, true, 10, 90000},  {0, 90000, true, 1, 90000}, {-5, 95000, true, 1, 95000},
      {0, 5, true, 0.5, 5},          {-20, -10, true, 1, 10},    {100, 100, true, 10, 1000},
      {-200, 200, false, -200, 200}, {0, 0, false, -1, 1},       {50, 50, false, 45, 55},
      {kNaN, kNaN, false, -1, 1},    {kNaN, kNaN, true, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi << (c.log ? " log" : ""));
    const auto [lo, hi] = k7::DrawingRange(c.lo, c.hi, c.log);
    EXPECT_DOUBLE_EQ(lo, c.wantLo);
    EXPECT_DOUBLE_EQ(hi, c.wantHi);
  }
}

// --- the widget ---

class ChartView : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(800, 500);
    chart.show();
    QCoreApplication::processEvents();
  }
  QChart* qchart() { return chart.ChartView()->chart(); }
  QLineSeries* qseries(int ch) { return static_cast<QLineSeries*>(qchart()->series().at(ch - 1)); }
  QAbstractAxis* bottomAxis() { return qchart()->axes(Qt::Horizontal).value(0); }
  QValueAxis* leftAxis() {
    return qobject_cast<QValueAxis*>(qchart()->axes(Qt::Vertical).value(0));
  }

  TChart chart;
};

TEST_F(ChartView, StartsAsTheWindowStoresIt) {
  EXPECT_EQ(qchart()->title(), "v7Evevova");
  EXPECT_TRUE(chart.BottomAxis().Logarithmic());
  EXPECT_NE(qobject_cast<QLogValueAxis*>(bottomAxis()), nullptr);
  EXPECT_EQ(bottomAxis()->titleText(), "Hz");
  ASSERT_EQ(qchart()->series().size(), 6);
  for (int ch = 1; ch <= 6; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(chart.Series(ch).LegendText(), "no data");
    EXPECT_EQ(qseries(ch)->name(), "no data");
    EXPECT_EQ(qseries(ch)->color(), chart.Series(ch).Color());
  }
}

TEST_F(ChartView, SeriesHoldTheModelsPointsAfterSync) {
  chart.Series(2).AddXY(300, 3);
  chart.Series(2).AddXY(100, 1);
  chart.Series(2).AddXY(200, 2);
  chart.Series(2).SetLineWidth(2.0);
  chart.Series(2).SetLegendText("dB");
  chart.Series(4).SetActive(false);
  chart.SyncNow();
  EXPECT_EQ(qseries(2)->points(), (QList<QPointF>{{100, 1}, {200, 2}, {300, 3}}));
  EXPECT_EQ(qseries(2)->pen().widthF(), 2.0);
  EXPECT_EQ(qseries(2)->name(), "dB");
  EXPECT_FALSE(qseries(4)->isVisible());
  EXPECT_TRUE(qseries(1)->isVisible());

  chart.Series(2).Clear();
  chart.SyncNow();
  EXPECT_TRUE(qseries(2)->points().isEmpty());
}

TEST_F(ChartView, ModelChangesReachTheDrawingOnTheNextEventLoopPass) {
  chart.Series(1).AddXY(10, 1);
  chart.Series(1).AddXY(20, 2);
  EXPECT_TRUE(qseries(1)->points().isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(qseries(1)->points().size(), 2);
}

TEST_F(ChartView, BottomAxisKindFollowsTheLogFlag) {
  TChartAxis& bottom = chart.BottomAxis();
  bottom.SetAutomatic(false);
  bottom.SetMaximum(90000);
  bottom.SetMinimum(20);
  bottom.SetLogarithmic(false);
  chart.SyncNow();
  auto* linear = qobject_cast<QValueAxis*>(bottomAxis());
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->min(), 20);
  EXPECT_EQ(linear->max(), 90000);
  EXPECT_EQ(qseries(1)->attachedAxes().size(), 2);

  bottom.SetLogarithmic(true);
  chart.SyncNow();
  auto* log = qobject_cast<QLogValueAxis*>(bottomAxis());
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->min(), 20);
  EXPECT_EQ(log->max(), 90000);
  EXPECT_EQ(qchart()->axes(Qt::Horizontal).size(), 1);
  EXPECT_EQ(qseries(1)->attachedAxes().size(), 2);
}

TEST_F(ChartView, LogAxisWithMinimumZeroOrBelowIsDrawnFromAPositiveValue) {
  TChartAxis& bottom = chart.BottomAxis();
  bottom.SetAutomatic(false);
  chart.Series(1).AddXY(0, 1);
  chart.Series(1).AddXY(-5, 1);
  chart.Series(1).AddXY(100, 2);
  chart.Series(1).AddXY(1000, 3);
  for (double min : {0.0, -20.0}) {
    SCOPED_TRACE(min);
    bottom.SetMinimum(min);
    chart.SyncNow();
    EXPECT_EQ(bottom.Minimum(), min);
    auto* log = qobject_cast<QLogValueAxis*>(bottomAxis());
    ASSERT_NE(log, nullptr);
    EXPECT_GT(log->min(), 0);
    EXPECT_EQ(qseries(1)->points(), (QList<QPointF>{{100, 2}, {1000, 3}}));
    EXPECT_FALSE(chart.TeeCreateBitmap().isNull());
  }
}

TEST_F(ChartView, PointsWithoutANumberAreNotDrawn) {
  chart.BottomAxis().SetLogarithmic(false);
  chart.Series(3).AddXY(1, 1);
  chart.Series(3).AddXY(2, kNaN);
  chart.Series(3).AddXY(3, kInf);
  chart.Series(3).AddXY(kNaN, 4);
  chart.Series(3).AddXY(5, 5);
  chart.SyncNow();
  EXPECT_EQ(chart.Series(3).Count(), 5);
  EXPECT_EQ(qseries(3)->points(), (QList<QPointF>{{1, 1}, {5, 5}}));
}

TEST_F(ChartView, LongSeriesAreThinnedToThePlotWidth) {
  chart.BottomAxis().SetLogarithmic(false);
  chart.BottomAxis().SetAutomatic(false);
  chart.BottomAxis().SetMinimum(0);
  chart.BottomAxis().SetMaximum(5000);
  for (int i = 0; i < 5000; ++i) chart.Series(1).AddXY(i, i % 13);
  chart.SyncNow();
  QCoreApplication::processEvents();  // the plot area settles, then syncs again
  const double width = qchart()->plotArea().width();
  ASSERT_GT(width, 100);
  // About two points per pixel column (the width it was thinned for may differ a little).
  EXPECT_LE(qseries(1)->count(), int(2.2 * width) + 2);

  // A narrower x range is thinned anew: the drawing keeps to it and its neighbours.
  chart.BottomAxis().SetMinimum(1000);
  chart.BottomAxis().SetMaximum(2000);
  chart.SyncNow();
  ASSERT_FALSE(qseries(1)->points().isEmpty());
  EXPECT_EQ(qseries(1)->points().front().x(), 999);
  EXPECT_EQ(qseries(1)->points().back().x(), 2001);

  // Wide enough for every point, it draws them all.
  chart.BottomAxis().SetMinimum(0);
  chart.BottomAxis().SetMaximum(5000);
  chart.resize(4000, 500);
  QCoreApplication::processEvents();
  chart.SyncNow();
  EXPECT_EQ(qseries(1)->count(), 5000);
}

TEST_F(ChartView, LegendFollowsTheModel) {
  QLegend* legend = qchart()->legend();
  EXPECT_TRUE(legend->isVisible());
  chart.Series(5).SetActive(false);
  chart.Model().SetLegendSymbolVisible(false);
  chart.SyncNow();
  const QList<QLegendMarker*> fifth = legend->markers(qseries(5));
  ASSERT_EQ(fifth.size(), 1);
  EXPECT_FALSE(fifth[0]->isVisible());
  const QList<QLegendMarker*> first = legend->markers(qseries(1));
  ASSERT_EQ(first.size(), 1);
  EXPECT_TRUE(first[0]->isVisible());
  EXPECT_EQ(first[0]->brush().color().alpha(), 0);

  chart.Model().SetLegendSymbolVisible(true);
  chart.Model().SetLegendVisible(false);
  chart.SyncNow();
  EXPECT_EQ(first[0]->brush().color(), chart.Series(1).Color());
  EXPECT_FALSE(legend->isVisible());
}

TEST_F(ChartView, BitmapHasTheWidgetsSizeOnTheBackground) {
  chart.resize(640, 410);
  const QImage image = chart.TeeCreateBitmap();
  EXPECT_EQ(image.size(), QSize(640, 410));
  EXPECT_EQ(image.pixel(1, 1), 0xFF212121u);
}

TEST_F(ChartView, DoubleClickCallsTheHandler) {
  // On the plot's empty background and right on a curve, which takes mouse events itself.
  chart.BottomAxis().SetLogarithmic(false);
  chart.Series(1).AddXY(0, 0);
  chart.Series(1).AddXY(1, 0);
  chart.SyncNow();
  QCoreApplication::processEvents();
  const QPointF onCurve = qchart()->mapToPosition(QPointF(0.5, 0), qseries(1));
  const QPoint spots[] = {{5, 5}, chart.ChartView()->mapFromScene(onCurve)};
  QWidget* viewport = chart.ChartView()->viewport();
  for (const QPoint& spot : spots) {
    SCOPED_TRACE(testing::Message() << spot.x() << "," << spot.y());
    int clicks = 0;
    chart.OnDblClick = [&] { ++clicks; };
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, spot);
    EXPECT_EQ(clicks, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
