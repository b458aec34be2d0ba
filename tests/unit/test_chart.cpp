// The chart model (point order, axis rules, automatic ranges) and its Qt Charts view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "axis_labels.h"
#include "chartview.h"
#include "legend_check.h"
#include "linespans.h"
#include "tchart.h"

using k7::EChartException;
using k7::TChart;
using k7::TChartAxis;
using k7::TChartModel;
using k7::TLineSeries;

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.left(200).toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{\"" << l.join(QStringLiteral("\", \"")).left(400).toStdString() << "\"}";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The frequency axis in use: the chart keeps a logarithmic and a linear one and shows one.
QAbstractAxis* ShownBottomAxis(QChart* chart) {
  for (QAbstractAxis* axis : chart->axes(Qt::Horizontal))
    if (axis->isVisible()) return axis;
  return nullptr;
}
constexpr double kInf = std::numeric_limits<double>::infinity();

struct XY {
  double x, y;
};

std::vector<XY> PointsOf(const TLineSeries& s) {
  std::vector<XY> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back({s.XValue(i), s.YValue(i)});
  return out;
}

// The placement rule taken literally, one insertion at a time: a NaN x is below nothing
// and less than or equal to nothing.
void InsertLiterally(std::vector<XY>& v, XY p) {
  if (v.empty() || !(p.x < v.back().x)) {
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
      // A NaN x is appended, and so is the point after it; a later point goes after the
      // last number not above it, wherever the NaN stand.
      {"NaN x where it arrives",
       {{kNaN, 1}, {2, 2}, {kNaN, 3}, {kInf, 4}, {1, 5}},
       {{1, 5}, {kNaN, 1}, {2, 2}, {kNaN, 3}, {kInf, 4}}},
      {"after a NaN x, below it", {{5, 1}, {kNaN, 2}, {3, 3}}, {{5, 1}, {kNaN, 2}, {3, 3}}},
      {"after a NaN x, a falling pair",
       {{5, 1}, {kNaN, 2}, {3, 3}, {1, 4}},
       {{1, 4}, {5, 1}, {kNaN, 2}, {3, 3}}},
      {"into the block before a NaN x",
       {{1, 1}, {5, 2}, {kNaN, 3}, {7, 4}, {6, 5}, {2, 6}},
       {{1, 1}, {2, 6}, {5, 2}, {6, 5}, {kNaN, 3}, {7, 4}}},
      {"equal x after a NaN x",
       {{4, 1}, {kNaN, 2}, {6, 3}, {4, 4}},
       {{4, 1}, {4, 4}, {kNaN, 2}, {6, 3}}},
      {"NaN x only", {{kNaN, 1}, {kNaN, 2}}, {{kNaN, 1}, {kNaN, 2}}},
      {"falling with ties",
       {{9, 1}, {7, 2}, {7, 3}, {7, 4}, {5, 5}, {5, 6}, {2, 7}},
       {{2, 7}, {5, 5}, {5, 6}, {7, 2}, {7, 3}, {7, 4}, {9, 1}}},
      {"falling with ties after a rising start",
       {{1, 1}, {8, 2}, {6, 3}, {6, 4}, {1, 5}, {0, 6}},
       {{0, 6}, {1, 1}, {1, 5}, {6, 3}, {6, 4}, {8, 2}}},
      {"first point repeated, then falling",
       {{5, 1}, {5, 2}, {4, 3}, {4, 4}},
       {{4, 3}, {4, 4}, {5, 1}, {5, 2}}},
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

// Random replies with NaN x among numbers (few distinct values, so ties are common),
// against the rule applied one point at a time, with reads in between.
TEST(ChartSeries, NaNXAmongNumbersMatchesInsertionOnArrival) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> xs(0, 12);
    std::uniform_int_distribution<int> nanOneIn(2, 12);
    const int nanEvery = nanOneIn(rng);
    TChartModel model;
    TLineSeries& s = model.Series(1);
    std::vector<XY> want;
    for (int i = 0; i < 60; ++i) {
      const double x = std::uniform_int_distribution<int>(0, nanEvery)(rng) == 0 ? kNaN : xs(rng);
      s.AddXY(x, i);
      InsertLiterally(want, {x, double(i)});
      if (i % 17 == 16) {
        ASSERT_EQ(s.Count(), int(want.size()));
      }
      if (i % 23 == 22) ExpectSame(PointsOf(s), want);
    }
    ExpectSame(PointsOf(s), want);
  }
}

// Falling x with repeated values, as a dense grid read from the top sends them, against a
// stable sort of the arrival order (which is what the rule gives without NaN).
TEST(ChartSeries, FallingWithTiesMatchesAStableSort) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<XY> in;
    std::uniform_int_distribution<int> repeat(1, 4);
    std::uniform_int_distribution<int> drop(1, 3);
    // Sometimes a rising start, sometimes a rise in the middle of the fall.
    double x = 1000;
    if (round % 3 == 1)
      for (int i = 0; i < 5; ++i) in.push_back({double(i * 300), double(in.size())});
    const int steps = std::uniform_int_distribution<int>(1, 80)(rng);
    for (int k = 0; k < steps; ++k) {
      for (int r = repeat(rng); r > 0; --r) in.push_back({x, double(in.size())});
      x -= drop(rng);
      if (round % 3 == 2 && k == steps / 2) x += 50;
    }
    TChartModel model;
    TLineSeries& s = model.Series(1);
    for (const XY& p : in) s.AddXY(p.x, p.y);
    std::vector<XY> want = in;
    std::stable_sort(want.begin(), want.end(), [](XY a, XY b) { return a.x < b.x; });
    ExpectSame(PointsOf(s), want);
  }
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
  // Also after NaN x: nothing of the blocks before stays.
  s.AddXY(kNaN, 5);
  s.AddXY(1, 6);
  s.Clear();
  s.AddXY(8, 7);
  s.AddXY(7, 8);
  ExpectSame(PointsOf(s), {{7, 8}, {8, 7}});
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
  // A setting holds until the axis computes its range again, at the next change of data.
  bottom.SetMinimum(3);
  bottom.SetMaximum(4);
  EXPECT_EQ(bottom.Minimum(), 3);
  EXPECT_EQ(bottom.Maximum(), 4);
  EXPECT_EQ(bottom.ShownRange().lo, 1);  // what is drawn is the data's range
  EXPECT_EQ(bottom.ShownRange().hi, 5);
  model.Series(1).AddXY(6, 0);
  EXPECT_EQ(bottom.Minimum(), 1);
  EXPECT_EQ(bottom.Maximum(), 6);
}

// The double click before any chart-details read sets 10, then 90000: the second is
// checked against the first and never refused, wherever the points lie.
TEST(ChartAxis, DoubleClickSettingsOnAnAutomaticAxis) {
  struct Case {
    const char* name;
    std::vector<XY> points;
    bool minimumRefused;
  };
  const Case cases[] = {
      {"no points", {}, false},
      {"points above 90000", {{95000, 1}, {99000, 2}}, false},
      {"points around", {{20, 1}, {20000, 2}}, false},
      {"points below 10", {{1, 1}, {5, 2}}, true},
      {"negative and huge x", {{-1e300, 1}, {1e300, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChartModel model;
    model.BottomAxis().SetLogarithmic(true);
    for (const XY& p : c.points) model.Series(2).AddXY(p.x, p.y);
    TChartAxis& bottom = model.BottomAxis();
    if (c.minimumRefused) {
      EXPECT_THROW(bottom.SetMinimum(10), EChartException);
      continue;
    }
    EXPECT_NO_THROW(bottom.SetMinimum(10));
    EXPECT_NO_THROW(bottom.SetMaximum(90000));
    EXPECT_TRUE(bottom.Automatic());
  }
}

// What the first chart-details read meets on axes still automatic: with any points, the
// settings of its first steps are accepted (the logarithmic switch, 100000 / 10 on the
// bottom axis, 200 / -200 on the left one).
TEST(ChartAxis, FirstDetailsReadIsNeverRefusedBecauseOfThePoints) {
  const std::vector<XY> replies[] = {
      {},
      {{-10, 5}, {100, 6}},
      {{-10, 5}},
      {{200000, 300}, {300000, 5000}},
      {{0, -1e307}, {1e307, 1e307}},
      {{5e-324, 1e17}, {1e-300, 100000000000000032.0}},
      {{kNaN, kInf}, {-kInf, kNaN}},
  };
  for (const std::vector<XY>& points : replies) {
    SCOPED_TRACE(points.size());
    for (bool log : {true, false}) {
      TChartModel model;
      model.BottomAxis().SetLogarithmic(true);  // as the window's chart starts
      for (const XY& p : points) model.Series(1).AddXY(p.x, p.y);
      TChartAxis& bottom = model.BottomAxis();
      TChartAxis& left = model.LeftAxis();
      EXPECT_NO_THROW({
        bottom.SetAutomatic(false);
        bottom.SetLogarithmic(log);
        bottom.SetMaximum(100000);
        bottom.SetMinimum(10);
        left.SetAutomatic(false);
        left.SetMaximum(200);
        left.SetMinimum(-200);
      });
    }
  }
}

TEST(ChartAxis, AutomaticLogAxisCountsPositiveValuesOnly) {
  TChartModel model;
  TChartAxis& bottom = model.BottomAxis();
  model.Series(1).AddXY(-10, 1);
  model.Series(1).AddXY(0, 1);
  model.Series(1).AddXY(20, 1);
  model.Series(1).AddXY(300, 1);
  EXPECT_EQ(bottom.Minimum(), -10);
  bottom.SetLogarithmic(false);
  EXPECT_THROW(bottom.SetLogarithmic(true), EChartException);  // the rule still holds
  TChartModel logModel;
  TChartAxis& logBottom = logModel.BottomAxis();
  logBottom.SetLogarithmic(true);
  for (double x : {-10.0, 0.0, 20.0, 300.0}) logModel.Series(1).AddXY(x, 1);
  EXPECT_EQ(logBottom.Minimum(), 20);
  EXPECT_EQ(logBottom.Maximum(), 300);
  EXPECT_NO_THROW(logBottom.SetLogarithmic(true));
}

TEST(ChartAxis, SwitchingAutomaticOffKeepsTheRangeWidenedToTheEmptyOne) {
  TChartModel model;
  TChartAxis& left = model.LeftAxis();
  model.Series(4).AddXY(1, 30);
  model.Series(4).AddXY(2, 70);
  left.SetAutomatic(false);
  EXPECT_FALSE(left.Automatic());
  EXPECT_EQ(left.Minimum(), -200);
  EXPECT_EQ(left.Maximum(), 200);
  model.Series(4).AddXY(3, 500);
  EXPECT_EQ(left.Maximum(), 200);
  left.SetAutomatic(true);
  EXPECT_EQ(left.Minimum(), 30);
  EXPECT_EQ(left.Maximum(), 500);
  left.SetAutomatic(false);  // data beyond the empty range is kept
  EXPECT_EQ(left.Minimum(), -200);
  EXPECT_EQ(left.Maximum(), 500);
  left.SetMaximum(100);
  left.SetMinimum(-100);
  left.SetAutomatic(false);  // again: nothing recomputed
  EXPECT_EQ(left.Maximum(), 100);
  EXPECT_EQ(left.ShownRange().lo, -100);
}

// The automatic range comes from values kept as the points arrive: it follows additions,
// clearing and the shown series without reading the points again.
TEST(ChartAxis, AutomaticRangeFollowsEveryChange) {
  TChartModel model;
  TChartAxis& left = model.LeftAxis();
  TLineSeries& s = model.Series(1);
  struct Step {
    const char* name;
    std::function<void()> change;
    double lo, hi;
  };
  const Step steps[] = {
      {"first point", [&] { s.AddXY(1, 5); }, 5, 5},
      {"a lower one", [&] { s.AddXY(0.5, -7); }, -7, 5},
      {"infinite y", [&] { s.AddXY(2, kInf); }, -7, 5},
      {"another series", [&] { model.Series(2).AddXY(1, 90); }, -7, 90},
      {"it hidden", [&] { model.Series(2).SetActive(false); }, -7, 5},
      {"cleared", [&] { s.Clear(); }, -200, 200},
      {"it shown again", [&] { model.Series(2).SetActive(true); }, 90, 90},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(left.Minimum(), step.lo);
    EXPECT_EQ(left.Maximum(), step.hi);
  }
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

TEST(ChartDrawing, ManyPointsKeepEachColumnsFirstLastAndExtremes) {
  for (bool log : {false, true}) {
    SCOPED_TRACE(log ? "log" : "linear");
    std::vector<TLineSeries::Point> pts;
    for (int i = 1; i <= 100000; ++i) pts.push_back({double(i), std::sin(i * 0.01) * i});
    const double lo = 1000, hi = 90000;
    const int columns = 200;
    const QList<QPointF> out = k7::DrawingPoints(pts, lo, hi, log, columns);
    ASSERT_LE(out.size(), columns * 4 + 2);
    // One point on each side of the window, so the line reaches its edges.
    EXPECT_EQ(out.front().x(), lo - 1);
    EXPECT_EQ(out.back().x(), hi + 1);
    for (qsizetype i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1].x(), out[i].x());
    // Every column's first, last, highest and lowest point survive.
    auto f = [&](double x) { return log ? std::log10(x) : x; };
    auto column = [&](double x) {
      return std::min(int((f(x) - f(lo)) * (columns / (f(hi) - f(lo)))), columns - 1);
    };
    std::vector<double> high(columns, -kInf), low(columns, kInf), first(columns, kNaN),
        last(columns, kNaN);
    for (const auto& p : pts) {
      if (p.x < lo || p.x > hi) continue;
      const size_t c = size_t(column(p.x));
      high[c] = std::max(high[c], p.y);
      low[c] = std::min(low[c], p.y);
      if (std::isnan(first[c])) first[c] = p.x;
      last[c] = p.x;
    }
    std::vector<double> gotHigh(columns, -kInf), gotLow(columns, kInf), gotFirst(columns, kNaN),
        gotLast(columns, kNaN);
    for (const QPointF& p : out) {
      if (p.x() < lo || p.x() > hi) continue;
      const size_t c = size_t(column(p.x()));
      gotHigh[c] = std::max(gotHigh[c], p.y());
      gotLow[c] = std::min(gotLow[c], p.y());
      if (std::isnan(gotFirst[c])) gotFirst[c] = p.x();
      gotLast[c] = p.x();
    }
    EXPECT_EQ(gotHigh, high);
    EXPECT_EQ(gotLow, low);
    EXPECT_EQ(gotFirst, first);
    EXPECT_EQ(gotLast, last);
  }
}

// Windows whose width is no finite double, or a few subnormals, would put a point's column
// at infinity or NaN: such a window is not thinned, its points are drawn as they are.
TEST(ChartDrawing, ThinsWindowsAtTheEndsOfTheDoubles) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* what;
    std::vector<TLineSeries::Point> points;
    double lo, hi;
    int columns;
    QList<QPointF> want;
  };
  const Case cases[] = {
      {"every double",
       {{-kMax, 1}, {-1, 5}, {0, 2}, {1, -3}, {kMax, 3}},
       -kMax,
       kMax,
       2,
       {{-kMax, 1}, {-1, 5}, {0, 2}, {1, -3}, {kMax, 3}}},
      {"one subnormal",
       {{0, 1}, {kTiny, 4}, {kTiny, -2}},
       0,
       kTiny,
       1,
       {{0, 1}, {kTiny, 4}, {kTiny, -2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(k7::DrawingPoints(c.points, c.lo, c.hi, false, c.columns), c.want);
  }
}

TEST(ChartDrawing, RangesQtChartsCanDraw) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double lo, hi;
    bool log;
    double wantLo, wantHi;
  };
  const Case cases[] = {
      {10, 90000, true, 10, 90000},
      {0, 90000, true, 1, 90000},
      {-5, 95000, true, 1, 95000},
      {0, 5, true, 0.5, 5},
      {-20, -10, true, 1, 10},
      {100, 100, true, 10, 1000},
      {-200, 200, false, -200, 200},
      {0, 0, false, -1, 1},
      {50, 50, false, 45, 55},
      {kNaN, kNaN, false, -1, 1},
      {kNaN, kNaN, true, 1, 100},
      // At the ends of the doubles, where a tenth more or ten times is no new finite value:
      // only the shape is checked (NaN wants), the bounds themselves are the drawing's.
      {kMax, kMax, false, kNaN, kNaN},
      {-kMax, -kMax, false, kNaN, kNaN},
      {kMax, kMax, true, kNaN, kNaN},
      {kTiny, kTiny, false, kNaN, kNaN},
      {kTiny, kTiny, true, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi << (c.log ? " log" : ""));
    const auto [lo, hi] = k7::DrawingRange(c.lo, c.hi, c.log);
    if (!std::isnan(c.wantLo)) {
      EXPECT_DOUBLE_EQ(lo, c.wantLo);
      EXPECT_DOUBLE_EQ(hi, c.wantHi);
    }
    // Near the subnormals four units in the last place are the whole range: check the
    // shape directly too.
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    EXPECT_LT(lo, hi);
    if (c.log) {
      EXPECT_GT(lo, 0);
    }
  }
}

// An axis of a plot that many pixels long in the chart's label font, about 6 pixels a
// character.
k7::AxisRoom Room(double length, bool vertical = false) {
  k7::AxisRoom room;
  room.length = length;
  room.before = vertical ? 8 : 30;
  room.after = vertical ? 8 : 16;
  room.gap = vertical ? 2 : 6;
  room.extent = [vertical](const QString& label) { return vertical ? 13.0 : 6.0 * label.size(); };
  return room;
}

// Ranges the instrument or the zoom can bring: each is drawn with a finite range of a
// span that a double holds, with at least two and at most kMaxAxisTicks labelled ticks,
// ascending inside the range, labelled with distinct texts that read back as their values.
TEST(ChartDrawing, ExtremeRangesGetBoundedTicks) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    double lo, hi;
    bool log;
    size_t fewest = 2;  // labelled ticks
  };
  const Case cases[] = {
      {"default", -200, 200, false},
      {"32-bit range", -2147483648.0, 2147483647.0, false},
      {"ints as singles", -2147483648.0f, 2147483648.0f, false},
      {"+-1e307", -1e307, 1e307, false},
      {"+-4e307", -4e307, 4e307, false},
      {"+-1e308 (span overflows)", -1e308, 1e308, false},
      {"whole double range", -kMax, kMax, false},
      {"infinities", -kInf, kInf, false},
      {"one infinity", 5, kInf, false},
      {"NaN and a number", kNaN, 5, false},
      {"a number and NaN", 5, kNaN, false},
      {"both NaN", kNaN, kNaN, false},
      {"subnormal span", 0, kTiny, false},
      {"subnormal values", -kTiny, kTiny, false},
      // Drawn as 1e17 +- 5e7: labels of 16 characters, of which a 600 pixel wide axis
      // holds one.
      {"1e17 and the next doubles", 1e17, 100000000000000032.0, false, 1},
      {"1e17 twice", 1e17, 1e17, false, 1},
      {"-1e300 point", -1e300, -1e300, false},
      {"max twice", kMax, kMax, false},
      {"reversed", 100, -100, false},
      {"log default", 10, 100000, true},
      {"log to 1e308", 1e-5, 1e308, true},
      {"log whole range", kTiny, kMax, true},
      {"log subnormal", kTiny, 2 * kTiny, true},
      {"log max twice", kMax, kMax, true},
      {"log infinities", -kInf, kInf, true},
      {"log negative", -1e300, -5, true},
      {"log 1e17 and the next", 1e17, 100000000000000032.0, true},
      {"log 1000 .. 1000.001", 1000, 1000.001, true},
      {"log NaN", kNaN, kNaN, true},
  };
  for (const Case& c : cases) {
    for (const k7::AxisRoom& room : {k7::AxisRoom{}, Room(600), Room(300, true)}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << room.length << " pixels");
      const auto [lo, hi] = k7::DrawingRange(c.lo, c.hi, c.log);
      ASSERT_TRUE(std::isfinite(lo));
      ASSERT_TRUE(std::isfinite(hi));
      ASSERT_LT(lo, hi);
      ASSERT_TRUE(std::isfinite(hi - lo));
      if (c.log) {
        ASSERT_GT(lo, 0);
        EXPECT_GT(hi / lo, 1 + 1e-10);
      } else {
        EXPECT_GE(hi - lo, std::max(std::abs(lo), std::abs(hi)) * 1e-10);
        // Where the model's range is an ordinary one, it is drawn as it is.
        if (std::isfinite(c.lo) && std::isfinite(c.hi) && c.lo < c.hi &&
            c.hi - c.lo > 1e-9 * std::max(std::abs(c.lo), std::abs(c.hi)) && c.hi - c.lo > 1e-280 &&
            std::abs(c.lo) < 1e300 && std::abs(c.hi) < 1e300) {
          EXPECT_EQ(lo, c.lo);
          EXPECT_EQ(hi, c.hi);
        }
      }
      const k7::AxisTicks t =
          c.log ? k7::LogAxisTicks(lo, hi, room) : k7::LinearAxisTicks(lo, hi, room, 4);
      ASSERT_EQ(t.values.size(), size_t(t.labels.size()));
      EXPECT_GE(t.values.size(), c.fewest);
      EXPECT_LE(t.values.size(), size_t(k7::kMaxAxisTicks));
      for (size_t i = 0; i < t.values.size(); ++i) {
        SCOPED_TRACE(t.labels[qsizetype(i)].toStdString());
        EXPECT_GE(t.values[i], lo);
        EXPECT_LE(t.values[i], hi);
        if (i > 0) {
          EXPECT_LT(t.values[i - 1], t.values[i]);
          EXPECT_NE(t.labels[qsizetype(i - 1)], t.labels[qsizetype(i)]);
        }
        bool ok = false;
        const double read = t.labels[qsizetype(i)].toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(read, t.values[i], std::abs(t.values[i]) * 1e-15);
        EXPECT_FALSE(t.labels[qsizetype(i)].contains(u'…'));
      }
      EXPECT_LE(t.minor.size(), 9u * 20);
      for (double v : t.minor) {
        EXPECT_GE(v, lo);
        EXPECT_LE(v, hi);
      }
    }
  }
}

// The labels of ordinary and narrow ranges: round values, each an exact multiple of its
// step (zero as "0"), readable at every range of the frequency axis.
TEST(ChartDrawing, AxisTicksOfOrdinaryAndNarrowRanges) {
  struct Case {
    double lo, hi;
    bool log;
    double length;
    QStringList want;
    size_t minor = 0;
  };
  const Case cases[] = {
      // Logarithmic: powers of ten while they give three labels ...
      {10, 90000, true, 700, {"10", "100", "1000", "10000"}, 8 * 4},
      {20, 20000, true, 700, {"100", "1000", "10000"}, 8 * 3 + 1},
      {1e-3,
       1e6,
       true,
       700,
       {"0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000", "100000", "1e+06"},
       8 * 9},
      // ... every third of them where they do not fit ...
      {1e-3, 1e6, true, 200, {"0.001", "1", "1000", "1e+06"}, 0},
      // ... 1-2-5 or every mantissa in narrower ranges ...
      {1, 5, true, 700, {"1", "2", "5"}, 2},
      {100, 1000, true, 700, {"100", "200", "500", "1000"}, 6},
      {2000, 5000, true, 700, {"2000", "3000", "4000", "5000"}, 0},
      // ... and round linear steps inside a decade (the zoom into 1 .. 2 kHz).
      {1043, 1987, true, 700, {"1200", "1400", "1600", "1800"}, 0},
      {1000, 1100, true, 700, {"1000", "1050", "1100"}, 0},
      {1000, 2000, true, 700, {"1000", "1500", "2000"}, 0},
      // Linear.
      {-200, 200, false, 380, {"-200", "-150", "-100", "-50", "0", "50", "100", "150", "200"}},
      {-50, 50, false, 380, {"-40", "-20", "0", "20", "40"}},
      {0, 1, false, 380, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {-4e307,
       4e307,
       false,
       380,
       {"-4e+307", "-3e+307", "-2e+307", "-1e+307", "0", "1e+307", "2e+307", "3e+307", "4e+307"}},
      {-2147483648.0, 2147483647.0, false, 380, {"-2e+09", "-1e+09", "0", "1e+09", "2e+09"}},
      {-0.3, 0.3, false, 380, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
      {1e17,
       100000000000000032.0,
       false,
       380,
       {"1e+17", "1.0000000000000002e+17", "1.0000000000000004e+17"}},
      {1e-7,
       5e-7,
       false,
       380,
       {"1e-07", "1.5e-07", "2e-07", "2.5e-07", "3e-07", "3.5e-07", "4e-07", "4.5e-07", "5e-07"}},
      {123400, 123500, false, 380, {"123400", "123420", "123440", "123460", "123480", "123500"}},
      {12340000,
       12350000,
       false,
       380,
       {"1.234e+07", "1.2342e+07", "1.2344e+07", "1.2346e+07", "1.2348e+07", "1.235e+07"}},
      {-0.0012, 0.0012, false, 380, {"-0.001", "-0.0005", "0", "0.0005", "0.001"}},
      // Fewer where they would not fit.
      {-200, 200, false, 60, {"-200", "0", "200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi << (c.log ? " log" : "") << " in "
                                    << c.length << " pixels");
    const k7::AxisTicks t = c.log ? k7::LogAxisTicks(c.lo, c.hi, Room(c.length))
                                  : k7::LinearAxisTicks(c.lo, c.hi, Room(c.length, true), 0);
    EXPECT_EQ(t.labels, c.want);
    if (c.log) {
      EXPECT_EQ(t.minor.size(), c.minor);
    }
  }
  // Four minor values between each pair of neighbours, none on a labelled one.
  const k7::AxisTicks left = k7::LinearAxisTicks(-200, 200, Room(380, true), 4);
  EXPECT_EQ(left.minor.size(), 40u - 8u);
  for (double v : left.minor) EXPECT_NE(std::fmod(v, 50), 0) << v;
}

TEST(ChartDrawing, ThinningCopesWithExtremeValuesAndNaNRuns) {
  std::vector<TLineSeries::Point> pts;
  for (int i = 0; i < 20000; ++i)
    pts.push_back({double(i), i % 2 ? 1e307 : -std::numeric_limits<double>::max()});
  // Points after a NaN x start from below again.
  for (int i = 0; i < 20000; ++i) pts.push_back({double(i), i % 3 ? kInf : 1e-320});
  const QList<QPointF> out = k7::DrawingPoints(pts, 100, 10000, false, 300);
  EXPECT_LE(out.size(), 2 * (300 * 4 + 2));
  for (const QPointF& p : out) ASSERT_TRUE(std::isfinite(p.y()));
  // A span too small to map into columns draws every valid point instead of dividing by it.
  const std::vector<TLineSeries::Point> few = {
      {0, 1}, {5e-324, 2}, {1e-323, 3}, {2e-323, 4}, {3e-323, 5}};
  EXPECT_EQ(k7::DrawingPoints(few, 0, 5e-324, false, 1).size(), 5);
  // A run that starts below the window and ends beyond it still crosses it.
  std::vector<TLineSeries::Point> across;
  for (int i = 0; i < 1000; ++i) across.push_back({i < 500 ? double(i) : 5000.0 + i, double(i)});
  const QList<QPointF> crossing = k7::DrawingPoints(across, 600, 700, false, 10);
  EXPECT_EQ(crossing, (QList<QPointF>{{499, 499}, {5500, 500}}));
}

TEST(ChartDrawing, LegendLinesAreOneBoundedRow) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  struct Case {
    const char* name;
    QString text;
    double width;
    QString want;  // empty: only the bounds are checked
  };
  const Case cases[] = {
      {"short", "dB SPL", 500, "dB SPL"},
      {"line breaks", "a\nb\r\nc\td", 500, "a b  c d"},
      {"100,000 characters", QString(100000, u'x'), 300, {}},
      {"10,000 characters in a wide window", QString(10000, u'y'), 5000, {}},
      {"100,000 line breaks", QString(100000, u'\n'), 300, {}},
      {"no room", "text", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString line = k7::LegendLine(c.text, font, c.width);
    if (!c.want.isEmpty()) {
      EXPECT_EQ(line, c.want);
    }
    EXPECT_LE(line.size(), 400);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_LE(metrics.horizontalAdvance(line), std::max(c.width, metrics.horizontalAdvance(u'…')));
  }
}

// Six texts of 30 characters, as an instrument names its channels.
QList<k7::LegendSource> ThirtyCharacterSources() {
  QList<k7::LegendSource> sources;
  for (int ch = 1; ch <= 6; ++ch)
    sources.append({ch, QStringLiteral("Ch%1 Mic A 94 dB SPL left front").arg(ch), Qt::red});
  return sources;
}

TEST(ChartLegendLayout, TextsFlowOntoRowsAndOnlyWhatDoesNotFitIsCut) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetricsF metrics(font);
  const double row = std::ceil(metrics.height());
  const QList<k7::LegendSource> six = ThirtyCharacterSources();
  QList<k7::LegendSource> withHuge = six;
  withHuge[2].text = QString(100000, u'W');
  QList<k7::LegendSource> withEmpty = six;
  withEmpty[1].text = QString();
  struct Case {
    const char* name;
    QList<k7::LegendSource> sources;
    double width, maxHeight;
    bool symbols;
    QList<bool> cut;  // which entries are cut; empty: not checked
    int rows;         // 0: not checked
  };
  const QList<bool> none(6, false);
  const Case cases[] = {
      {"six on one wide row", six, 2000, 300, true, none, 1},
      {"six at 1000 x 640", six, 988, 180, true, none, 0},
      {"six at 650 x 350", six, 450, 90, true, none, 0},
      {"six at a width for one each", six, 250, 1000, true, none, 6},
      {"100,000 characters on a row of its own",
       withHuge,
       988,
       180,
       true,
       {false, false, true, false, false, false},
       0},
      {"an empty text", withEmpty, 988, 180, true, none, 0},
      {"without marks", six, 988, 180, false, none, 0},
      {"one row at most", six, 988, row, true, {}, 1},
      {"two rows at most", six, 450, 2 * row + 1, true, {}, 2},
      {"less room than a row", six, 450, 1, true, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const k7::LegendLayout layout =
        k7::LayOutLegend(c.sources, font, c.width, c.maxHeight, c.symbols);
    ASSERT_EQ(layout.entries.size(), c.sources.size());
    QList<double> tops;
    QList<bool> cut;
    for (qsizetype i = 0; i < layout.entries.size(); ++i) {
      const k7::LegendEntry& e = layout.entries[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(e.channel, c.sources[i].channel);
      const QString& source = c.sources[i].text;
      cut << (e.text != source);
      if (e.text != source) {
        EXPECT_TRUE(e.text.endsWith(u'…'));
        EXPECT_TRUE(source.startsWith(e.text.chopped(1)));
      }
      // The drawn text fits its box, the box the row.
      EXPECT_LE(metrics.horizontalAdvance(e.text), e.textRect.width() + 0.01);
      const QRectF box = e.textRect | e.symbol;
      EXPECT_GE(box.left(), 0);
      EXPECT_LE(box.right(), c.width);
      EXPECT_EQ(e.textRect.height(), row);
      EXPECT_EQ(e.symbol.isEmpty(), !c.symbols);
      if (c.symbols) {
        EXPECT_EQ(e.symbol.width(), k7::kLegendSymbolWidth);
      }
      for (qsizetype j = 0; j < i; ++j)
        EXPECT_FALSE(box.intersects(layout.entries[j].textRect | layout.entries[j].symbol)) << j;
      if (!tops.contains(e.textRect.top())) tops << e.textRect.top();
    }
    EXPECT_EQ(layout.rows, tops.size());
    EXPECT_LE(layout.height, std::max(c.maxHeight, row));
    if (c.rows > 0) {
      EXPECT_EQ(layout.rows, c.rows);
    }
    if (!c.cut.isEmpty()) {
      EXPECT_EQ(cut, c.cut);
    }
    // What is cut is on the last row only, unless it is too wide for a row of its own.
    for (qsizetype i = 0; i < layout.entries.size(); ++i) {
      const k7::LegendEntry& e = layout.entries[i];
      const bool alone = std::count_if(layout.entries.begin(), layout.entries.end(),
                                       [&](const k7::LegendEntry& other) {
                                         return other.textRect.top() == e.textRect.top();
                                       }) == 1;
      if (cut[i] && !alone) {
        EXPECT_EQ(e.textRect.top(), tops.back()) << i;
      }
    }
  }
  EXPECT_EQ(k7::LayOutLegend({}, font, 500, 100, true).height, 0);
  // Not even the mark fits: every text is cut to its "…" or less, and nothing breaks.
  for (const k7::LegendEntry& e : k7::LayOutLegend(six, font, 0, 100, true).entries)
    EXPECT_TRUE(e.text == u"…") << e.text.toStdString();
}

// The wide lines filled column by column cover the pixels Qt's own stroke of the same
// segments covers, give or take a pixel at a corner, and never join two pieces of a curve
// that run over the same columns. (Lines one pixel wide are left to Qt's own thin-line
// drawing.)
TEST(ChartDrawing, LinesFilledByColumnMatchQtsStroke) {
  struct Case {
    const char* name;
    QList<QPointF> points;
    double width;
  };
  QList<QPointF> zigzag, wave, back;
  for (int i = 0; i < 300; ++i) {
    zigzag << QPointF(10 + i * 0.5, 100 + (i % 2 ? 40 : -40) + (i % 7));
    wave << QPointF(10 + i * 0.7, 100 + 60 * std::sin(i * 0.05));
  }
  back << QPointF(10, 60) << QPointF(200, 70) << QPointF(20, 150) << QPointF(190, 140);
  const Case cases[] = {
      {"flat", {{10, 100}, {200, 100.3}}, 2},
      {"upright", {{100, 20}, {100.2, 180}}, 2},
      {"diagonal", {{10, 10}, {190, 190}}, 2},
      {"shallow", {{10, 10}, {190, 40}}, 2},
      {"zigzag of thinned columns", zigzag, 2},
      {"wave", wave, 2},
      {"wave one and a half pixels wide", wave, 1.5},
      {"wave three pixels wide", wave, 3},
      {"turning back", back, 2},
  };
  const QRect area(0, 0, 220, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage qt(area.size(), QImage::Format_ARGB32_Premultiplied), ours = qt;
    qt.fill(Qt::black);
    ours.fill(Qt::black);
    {
      QPainter painter(&qt);
      QPen pen(Qt::white);
      pen.setWidthF(c.width);
      painter.setPen(pen);
      for (qsizetype i = 1; i < c.points.size(); ++i)
        painter.drawLine(QLineF(c.points[i - 1], c.points[i]));
    }
    k7::LineSpans spans;
    spans.reset(area);
    std::vector<QRect> runs;
    for (qsizetype i = 1; i < c.points.size(); ++i)
      spans.addSegment(c.points[i - 1], c.points[i], c.width, runs);
    spans.flush(runs);
    {
      QPainter painter(&ours);
      for (const QRect& run : runs) painter.fillRect(run, Qt::white);
    }
    int lit = 0, onlyQt = 0, onlyOurs = 0;
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x) {
        const bool a = qt.pixel(x, y) == QColor(Qt::white).rgba();
        const bool b = ours.pixel(x, y) == QColor(Qt::white).rgba();
        lit += a;
        onlyQt += a && !b;
        onlyOurs += b && !a;
      }
    ASSERT_GT(lit, 0);
    EXPECT_LE(onlyQt, lit / 50 + 2) << lit;
    EXPECT_LE(onlyOurs, lit / 50 + 2) << lit;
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
  QValueAxis* bottomAxis() { return qobject_cast<QValueAxis*>(ShownBottomAxis(qchart())); }
  // The frequency range the drawn axis spans (it counts in decades while logarithmic).
  std::pair<double, double> bottomRange() {
    const double lo = bottomAxis()->min(), hi = bottomAxis()->max();
    if (!chart.BottomAxis().Logarithmic()) return {lo, hi};
    return {std::pow(10.0, lo), std::pow(10.0, hi)};
  }
  QStringList labels(Qt::Orientation o) { return k7test::ShownAxisLabels(qchart(), o); }
  QValueAxis* leftAxis() {
    return qobject_cast<QValueAxis*>(qchart()->axes(Qt::Vertical).value(0));
  }
  // Both axes fixed at 0 .. 100, the frequency axis linear.
  void LinearAxes0To100() {
    chart.BottomAxis().SetLogarithmic(false);
    chart.BottomAxis().SetAutomatic(false);
    chart.BottomAxis().SetMinimum(0);
    chart.BottomAxis().SetMaximum(100);
    chart.LeftAxis().SetAutomatic(false);
    chart.LeftAxis().SetMaximum(100);
    chart.LeftAxis().SetMinimum(0);
  }

  TChart chart;
};

TEST_F(ChartView, StartsAsTheWindowStoresIt) {
  EXPECT_EQ(qchart()->title(), "v7Evevova");
  EXPECT_TRUE(chart.BottomAxis().Logarithmic());
  // 10 .. 100000 Hz, its empty range; a label that would stick out of the chart is left out.
  EXPECT_EQ(labels(Qt::Horizontal), QStringList({"10", "100", "1000", "10000"}));
  EXPECT_EQ(bottomAxis()->titleText(), "Hz");
  ASSERT_EQ(qchart()->series().size(), 6);
  for (int ch = 1; ch <= 6; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(chart.Series(ch).LegendText(), "no data");
    EXPECT_EQ(qseries(ch)->color(), chart.Series(ch).Color());
  }
  EXPECT_EQ(k7test::DrawnLegendTexts(chart), QStringList(6, "no data"));
  // The legend's text size (11.73, to the nearest whole pixel), a mark 13 wide.
  EXPECT_EQ(chart.LegendFont().pixelSize(), 12);
  for (const k7::LegendEntry& e : chart.DrawnLegend().entries) EXPECT_EQ(e.symbol.width(), 13);
}

TEST_F(ChartView, SeriesHoldTheModelsPointsAfterSync) {
  chart.Series(2).AddXY(300, 3);
  chart.Series(2).AddXY(100, 1);
  chart.Series(2).AddXY(200, 2);
  chart.Series(2).SetLineWidth(2.0);
  chart.Series(2).SetLegendText("dB");
  chart.Series(4).SetActive(false);
  chart.SyncNow();
  EXPECT_EQ(chart.DrawnPoints(2), (QList<QPointF>{{100, 1}, {200, 2}, {300, 3}}));
  EXPECT_EQ(qseries(2)->pen().widthF(), 2.0);
  EXPECT_EQ(chart.DrawnLegend().entries.at(1).text, "dB");
  EXPECT_FALSE(qseries(4)->isVisible());
  EXPECT_TRUE(qseries(1)->isVisible());

  chart.Series(2).Clear();
  chart.SyncNow();
  EXPECT_TRUE(chart.DrawnPoints(2).isEmpty());
}

TEST_F(ChartView, ModelChangesReachTheDrawingOnTheNextEventLoopPass) {
  chart.Series(1).AddXY(10, 1);
  chart.Series(1).AddXY(20, 2);
  EXPECT_TRUE(chart.DrawnPoints(1).isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(chart.DrawnPoints(1).size(), 2);
}

TEST_F(ChartView, BottomAxisKindFollowsTheLogFlag) {
  TChartAxis& bottom = chart.BottomAxis();
  bottom.SetAutomatic(false);
  bottom.SetMaximum(90000);
  bottom.SetMinimum(20);
  bottom.SetLogarithmic(false);
  chart.SyncNow();
  QCoreApplication::processEvents();
  EXPECT_EQ(bottomRange(), std::make_pair(20.0, 90000.0));
  EXPECT_EQ(labels(Qt::Horizontal), QStringList({"10000", "20000", "30000", "40000", "50000",
                                                 "60000", "70000", "80000", "90000"}));
  EXPECT_EQ(qseries(1)->attachedAxes().size(), 2);

  bottom.SetLogarithmic(true);
  chart.SyncNow();
  QCoreApplication::processEvents();
  const auto [lo, hi] = bottomRange();
  EXPECT_NEAR(lo, 20, 1e-9);
  EXPECT_NEAR(hi, 90000, 1e-9);
  EXPECT_EQ(labels(Qt::Horizontal), QStringList({"100", "1000", "10000"}));
  int shown = 0;
  for (QAbstractAxis* axis : qchart()->axes(Qt::Horizontal)) shown += axis->isVisible();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(qseries(1)->attachedAxes().size(), 2);

  // Back and forth: the drawing shows one frequency axis (one "Hz" title), not the
  // remains of the ones before.
  for (bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    bottom.SetLogarithmic(on);
    chart.SyncNow();
    QCoreApplication::processEvents();
    int titles = 0;
    for (QGraphicsItem* item : qchart()->scene()->items())
      if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
        titles += text->isVisible() && text->toPlainText() == "Hz";
    EXPECT_EQ(titles, 1);
  }
}

// What the axes show, read from the drawing, in a roomy chart and one of the window's
// smallest size: readable labels at every range of the frequency axis, and whole labels
// of exact multiples on a left axis of extreme range.
TEST_F(ChartView, AxisLabelsShownForEveryRange) {
  struct Case {
    const char* name;
    double lo, hi;
    bool log;
    Qt::Orientation axis;
    QStringList want;
    QStringList small = {};  // in the small chart, where it differs
  };
  const QStringList decades = {"0.001", "0.01", "0.1",   "1",      "10",
                               "100",   "1000", "10000", "100000", "1e+06"};
  const QStringList extreme = {"-4e+307", "-3e+307", "-2e+307", "-1e+307", "0",
                               "1e+307",  "2e+307",  "3e+307",  "4e+307"};
  const Case cases[] = {
      {"2000 .. 5000 Hz", 2000, 5000, true, Qt::Horizontal, {"2000", "3000", "4000", "5000"}},
      {"1 .. 5 Hz", 1, 5, true, Qt::Horizontal, {"1", "2", "5"}},
      {"20 .. 20000 Hz", 20, 20000, true, Qt::Horizontal, {"100", "1000", "10000"}},
      {"0.001 .. 1e6 Hz",
       1e-3,
       1e6,
       true,
       Qt::Horizontal,
       decades,
       {"0.01", "1", "100", "10000", "1e+06"}},
      {"1043 .. 1987 Hz", 1043, 1987, true, Qt::Horizontal, {"1200", "1400", "1600", "1800"}},
      {"+-4e307 on the left", -4e307, 4e307, false, Qt::Vertical, extreme},
  };
  for (QSize size : {QSize(800, 500), QSize(560, 300)}) {
    chart.resize(size);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << " at " << size.width() << " x " << size.height());
      TChartAxis& axis = c.axis == Qt::Horizontal ? chart.BottomAxis() : chart.LeftAxis();
      chart.BottomAxis().SetLogarithmic(c.log || c.axis == Qt::Vertical);
      axis.SetAutomatic(false);
      axis.SetMaximum(1e308);
      axis.SetMinimum(-1e308);
      axis.SetMinimum(c.lo);
      axis.SetMaximum(c.hi);
      chart.SyncNow();
      QCoreApplication::processEvents();
      EXPECT_EQ(labels(c.axis), size.width() < 600 && !c.small.isEmpty() ? c.small : c.want);
      // Each label is drawn whole, inside the chart (its text item reaches a few pixels
      // beyond the glyphs).
      for (const QRectF& r : k7test::ShownAxisLabelRects(qchart()))
        EXPECT_TRUE(QRectF(QPointF(0, 0), qchart()->size()).contains(r.adjusted(3, 0, -3, 0)))
            << r.left() << " .. " << r.right() << " of " << qchart()->size().width();
    }
  }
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
    EXPECT_GT(chart.DrawnXRange().first, 0);
    EXPECT_GT(bottomRange().first, 0);
    EXPECT_EQ(chart.DrawnPoints(1), (QList<QPointF>{{100, 2}, {1000, 3}}));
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
  EXPECT_EQ(chart.DrawnPoints(3), (QList<QPointF>{{1, 1}, {5, 5}}));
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
  // At most four points per pixel column, and the two beyond the edges.
  EXPECT_LE(chart.DrawnPoints(1).size(), 4 * (int(width) + 1) + 2);

  // A narrower x range is thinned anew: the drawing keeps to it and its neighbours.
  chart.BottomAxis().SetMinimum(1000);
  chart.BottomAxis().SetMaximum(2000);
  chart.SyncNow();
  ASSERT_FALSE(chart.DrawnPoints(1).isEmpty());
  EXPECT_EQ(chart.DrawnPoints(1).front().x(), 999);
  EXPECT_EQ(chart.DrawnPoints(1).back().x(), 2001);

  // Wide enough for every point, it draws them all.
  chart.BottomAxis().SetMinimum(0);
  chart.BottomAxis().SetMaximum(5000);
  chart.resize(4000, 500);
  QCoreApplication::processEvents();
  chart.SyncNow();
  EXPECT_EQ(chart.DrawnPoints(1).size(), 5000);
}

// The thinned curve lights exactly the pixels that a line through every point lights:
// the chart's picture is compared with one whose curve the test draws itself from all
// points, on the same background.
TEST_F(ChartView, ThinnedCurvesLightTheSamePixelsAsEveryPoint) {
  struct Case {
    const char* name;
    bool log;
    int points;
    double lineWidth = 1;
  };
  const Case cases[] = {
      {"500 points, none thinned", false, 500},  // checks the test's own drawing
      {"10,000 points", false, 10000},
      {"100,000 points", false, 100000},
      {"100,000 points, log axis", true, 100000},
      {"500 points, lines 2 pixels wide, none thinned", false, 500, 2},
      {"10,000 points, lines 2 pixels wide", false, 10000, 2},
      {"100,000 points, log axis, lines 2 pixels wide", true, 100000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double xlo = c.log ? 1 : 0, xhi = c.points;
    TChartAxis& bottom = chart.BottomAxis();
    bottom.SetLogarithmic(c.log);
    bottom.SetAutomatic(false);
    bottom.SetMaximum(1e6);
    bottom.SetMinimum(xlo);
    bottom.SetMaximum(xhi);
    chart.LeftAxis().SetAutomatic(false);
    chart.LeftAxis().SetMaximum(200);
    chart.LeftAxis().SetMinimum(-200);
    // A random walk with spikes: columns whose first and last points lie inside their range.
    std::mt19937 random(7);
    std::normal_distribution<double> step(0, 4);
    std::vector<TLineSeries::Point> pts;
    double y = 0;
    for (int i = 0; i < c.points; ++i) {
      y = std::clamp(y + step(random), -150.0, 150.0);
      pts.push_back({xlo + (xhi - xlo) * i / (c.points - 1), i % 997 == 0 ? -y : y});
    }
    chart.Series(1).Clear();
    chart.Series(1).SetLineWidth(c.lineWidth);
    chart.SyncNow();
    QCoreApplication::processEvents();
    chart.SyncNow();
    QImage reference = chart.TeeCreateBitmap();
    for (const auto& p : pts) chart.Series(1).AddXY(p.x, p.y);
    const QImage picture = chart.TeeCreateBitmap();
    if (c.points > 1000) {
      EXPECT_LE(chart.DrawnPoints(1).size(), 4 * (int(qchart()->plotArea().width()) + 1) + 2);
    }

    // Every point, mapped as the plot maps values, with the series' pen.
    const QRectF plot = qchart()->plotArea();
    const QTransform toDevice = chart.ChartView()->viewportTransform();
    auto f = [&](double x) { return c.log ? std::log10(x) : x; };
    auto device = [&](const TLineSeries::Point& p) {
      const QPointF at(plot.left() + (f(p.x) - f(xlo)) / (f(xhi) - f(xlo)) * plot.width(),
                       plot.bottom() - (p.y + 200) / 400 * plot.height());
      return toDevice.map(qchart()->mapToScene(at));
    };
    QPainter painter(&reference);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF clip = toDevice.mapRect(qchart()->mapRectToScene(plot));
    painter.setClipRect(clip);
    if (c.lineWidth <= 1) {
      painter.setPen(QPen(chart.Series(1).Color(), chart.Series(1).LineWidth()));
      QList<QLineF> lines;
      for (size_t i = 1; i < pts.size(); ++i)
        lines.append(QLineF(device(pts[i - 1]), device(pts[i])));
      painter.drawLines(lines);
    } else {
      // Wider lines are filled column by column (linespans.h): every segment goes in.
      k7::LineSpans spans;
      spans.reset(
          QRect(QPoint(int(std::ceil(clip.left() - 0.5)), int(std::ceil(clip.top() - 0.5))),
                QPoint(int(std::floor(clip.right() - 0.5)), int(std::floor(clip.bottom() - 0.5)))));
      std::vector<QRect> runs;
      for (size_t i = 1; i < pts.size(); ++i)
        spans.addSegment(device(pts[i - 1]), device(pts[i]), c.lineWidth, runs);
      spans.flush(runs);
      for (const QRect& run : runs) painter.fillRect(run, chart.Series(1).Color());
    }
    painter.end();

    // Qt lights a thin line's pixels by where it leaves them, so a point that the thinning
    // drops can still decide a pixel at the edge of the curve: a few differ, each next
    // to a pixel the other picture lights.
    const QColor color = chart.Series(1).Color();
    auto litNear = [&](const QImage& image, int px, int py) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (QColor(image.pixel(px + dx, py + dy)) == color) return true;
      return false;
    };
    int lit = 0, differ = 0, astray = 0;
    const QRect inside = clip.toAlignedRect().adjusted(1, 1, -1, -1);
    for (int py = inside.top(); py <= inside.bottom(); ++py)
      for (int px = inside.left(); px <= inside.right(); ++px) {
        const bool here = QColor(picture.pixel(px, py)) == color;
        const bool there = QColor(reference.pixel(px, py)) == color;
        lit += there;
        if (here == there) continue;
        ++differ;
        astray += !litNear(here ? reference : picture, px, py);
      }
    EXPECT_GT(lit, plot.width());
    // Wide lines light exactly the pixels of every point.
    if (c.points <= 1000 || c.lineWidth > 1) {
      EXPECT_EQ(differ, 0) << "of " << lit << " lit pixels";
    }
    EXPECT_LE(differ, lit / 100) << "of " << lit << " lit pixels";
    EXPECT_EQ(astray, 0);
  }
}

// A wide curve, once drawn, is drawn anew after whatever moves its pixels: its points, the
// ranges, the line's width, the chart's size, or a painter that moves or scales. After each
// change it matches a new chart brought to the same state and drawn the same way.
TEST_F(ChartView, WideCurvesFollowEveryChangeOnceDrawn) {
  struct Step {
    const char* name;
    std::function<void(k7::TChart&)> apply;
  };
  auto walk = [](k7::TLineSeries& series, int from, int to) {
    std::mt19937 random{unsigned(from)};
    std::normal_distribution<double> step(0, 6);
    double y = 0;
    for (int i = from; i < to; ++i) {
      y = std::clamp(y + step(random), -150.0, 150.0);
      series.AddXY(1 + i, y);
    }
  };
  const Step steps[] = {
      {"first drawing",
       [&](k7::TChart& c) {
         c.Series(1).SetLineWidth(2);
         walk(c.Series(1), 0, 20000);
         c.BottomAxis().SetAutomatic(false);
         c.BottomAxis().SetMaximum(21000);
         c.BottomAxis().SetMinimum(1);
         c.LeftAxis().SetAutomatic(false);
         c.LeftAxis().SetMaximum(200);
         c.LeftAxis().SetMinimum(-200);
       }},
      {"points added", [&](k7::TChart& c) { walk(c.Series(1), 20000, 20500); }},
      {"bottom range narrowed", [](k7::TChart& c) { c.BottomAxis().SetMinimum(5000); }},
      {"left range moved", [](k7::TChart& c) { c.LeftAxis().SetMinimum(-50); }},
      {"bottom axis logarithmic", [](k7::TChart& c) { c.BottomAxis().SetLogarithmic(true); }},
      {"line 3 pixels wide", [](k7::TChart& c) { c.Series(1).SetLineWidth(3); }},
      {"chart resized", [](k7::TChart& c) { c.resize(700, 430); }},
  };
  // The chart's view drawn scaled, `shift` pixels into the image.
  struct View {
    double scale;
    QPoint shift;
  };
  // Each step is drawn first as the one before ended, then scaled, moved and back.
  const View views[] = {{1, {}}, {2, {}}, {1, {3, 2}}, {1, {}}};
  auto draw = [](k7::TChart& c, const View& view) {
    c.SyncNow();
    QChartView* v = c.ChartView();
    const QSizeF size = QSizeF(v->viewport()->size()) * view.scale;
    QImage image(size.toSize() + QSize(view.shift.x(), view.shift.y()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    v->render(&painter, QRectF(view.shift, size), v->viewport()->rect());
    return image;
  };
  for (size_t n = 0; n < std::size(steps); ++n) {
    SCOPED_TRACE(steps[n].name);
    steps[n].apply(chart);
    QCoreApplication::processEvents();
    k7::TChart fresh;
    fresh.resize(800, 500);
    fresh.show();
    QCoreApplication::processEvents();
    for (size_t k = 0; k <= n; ++k) steps[k].apply(fresh);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (const View& view : views) {
      SCOPED_TRACE(view.scale);
      SCOPED_TRACE(view.shift.x());
      const QImage drawn = draw(chart, view), expected = draw(fresh, view);
      ASSERT_EQ(drawn.size(), expected.size());
      int differ = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) differ += drawn.pixel(x, y) != expected.pixel(x, y);
      EXPECT_EQ(differ, 0);
      EXPECT_GT(k7test::PixelsOf(drawn, drawn.rect(), chart.Series(1).Color()), 500);
    }
  }
}

// Hidden series have no entry, the marks go and come back, and a hidden legend gives its
// room back to the plot.
TEST_F(ChartView, LegendFollowsTheModel) {
  chart.SyncNow();
  const double plotWithLegend = qchart()->plotArea().height();
  chart.Series(5).SetActive(false);
  chart.Model().SetLegendSymbolVisible(false);
  chart.SyncNow();
  k7test::CheckDrawnLegend(chart);
  const k7::LegendLayout noMarks = chart.DrawnLegend();
  ASSERT_EQ(noMarks.entries.size(), 5);
  for (const k7::LegendEntry& e : noMarks.entries) EXPECT_TRUE(e.symbol.isEmpty());
  const QImage picture = chart.TeeCreateBitmap();
  for (int ch : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(ch);
    QRectF row = noMarks.entries.front().textRect;
    row.setLeft(0);
    row.setRight(chart.width());
    EXPECT_EQ(k7test::PixelsOf(picture, k7test::InPicture(chart, row), chart.Series(ch).Color()),
              0);
  }

  chart.Model().SetLegendSymbolVisible(true);
  chart.SyncNow();
  EXPECT_EQ(k7test::CheckDrawnLegend(chart).whole, 5);
  EXPECT_EQ(chart.DrawnLegend().entries.at(0).symbol.width(), 13);
  const QImage shown = chart.TeeCreateBitmap();
  int textPixels = 0;
  for (const k7::LegendEntry& e : chart.DrawnLegend().entries)
    textPixels += k7test::LightPixels(shown, k7test::InPicture(chart, e.textRect));
  ASSERT_GT(textPixels, 0);
  const int underThePlot = k7test::LightPixelsUnderThePlot(chart, shown);

  chart.Model().SetLegendVisible(false);
  chart.SyncNow();
  EXPECT_TRUE(chart.DrawnLegend().entries.isEmpty());
  EXPECT_GT(qchart()->plotArea().height(), plotWithLegend);
  // Under the plot only the axis's labels and title are left.
  EXPECT_LE(k7test::LightPixelsUnderThePlot(chart, chart.TeeCreateBitmap()),
            underThePlot - textPixels);
}

// Whatever the axes and series hold, the Qt axes get finite ranges and a bounded number
// of ticks, the curves stay in the model as they came, and the chart draws.
TEST_F(ChartView, ExtremeAxesAndValuesReachQtBounded) {
  struct Case {
    const char* name;
    std::function<void(TChart&)> setup;
  };
  auto fixLeft = [](TChart& c, double lo, double hi) {
    TChartAxis& left = c.LeftAxis();
    left.SetAutomatic(false);
    left.SetMaximum(200);
    left.SetMinimum(-200);
    left.SetMaximum(hi);
    left.SetMinimum(lo);
  };
  const Case cases[] = {
      {"left axis from +-50 to the 32-bit range",
       [&](TChart& c) {
         fixLeft(c, -50, 50);
         c.SyncNow();
         fixLeft(c, -2147483648.0f, 2147483647.0f);
       }},
      {"automatic +-1e307",
       [](TChart& c) {
         c.Series(1).AddXY(100, -1e307);
         c.Series(1).AddXY(1000, 1e307);
       }},
      {"automatic +-1e308",
       [](TChart& c) {
         c.Series(1).AddXY(100, -1e308);
         c.Series(1).AddXY(1000, 1e308);
       }},
      {"automatic 1e17 and the next doubles",
       [](TChart& c) {
         c.Series(1).AddXY(10, 1e17);
         c.Series(1).AddXY(20, 100000000000000032.0);
       }},
      {"automatic subnormal",
       [](TChart& c) {
         c.Series(2).AddXY(10, 0);
         c.Series(2).AddXY(20, std::numeric_limits<double>::denorm_min());
       }},
      {"x over the whole log range",
       [](TChart& c) {
         c.Series(3).AddXY(std::numeric_limits<double>::denorm_min(), 1);
         c.Series(3).AddXY(std::numeric_limits<double>::max(), 2);
       }},
      {"linear x over the whole range",
       [](TChart& c) {
         c.BottomAxis().SetLogarithmic(false);
         c.Series(3).AddXY(-std::numeric_limits<double>::max(), 1);
         c.Series(3).AddXY(std::numeric_limits<double>::max(), 2);
       }},
      {"zoom-sized range far out",
       [&](TChart& c) {
         c.Series(1).AddXY(100, 5);
         c.Series(1).AddXY(200, 1e300);
         fixLeft(c, 1e-12, 2e-12);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_unique<TChart>();
    TChart& ch = *fresh;
    ch.resize(800, 500);
    ch.show();
    QCoreApplication::processEvents();
    c.setup(ch);
    ch.SyncNow();
    QChart* q = ch.ChartView()->chart();
    auto* left = qobject_cast<QValueAxis*>(q->axes(Qt::Vertical).value(0));
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(std::isfinite(left->min()));
    ASSERT_TRUE(std::isfinite(left->max()));
    ASSERT_LT(left->min(), left->max());
    auto* bottom = qobject_cast<QValueAxis*>(ShownBottomAxis(q));
    ASSERT_NE(bottom, nullptr);
    ASSERT_TRUE(std::isfinite(bottom->max() - bottom->min()));
    ASSERT_LT(bottom->min(), bottom->max());
    const QImage picture = ch.TeeCreateBitmap();
    // Each axis shows a bounded number of whole labels, inside the chart.
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
      const QStringList shown = k7test::ShownAxisLabels(q, o);
      EXPECT_GE(shown.size(), 1);
      EXPECT_LE(shown.size(), k7::kMaxAxisTicks);
      for (const QString& label : shown) EXPECT_FALSE(label.contains(u'…')) << label.toStdString();
    }
    for (const QRectF& r : k7test::ShownAxisLabelRects(q))
      EXPECT_TRUE(QRectF(QPointF(0, 0), q->size()).contains(r));
    EXPECT_FALSE(picture.isNull());
  }
}

// The legend draws what the model keeps, "" included, one line per text and plain text;
// texts too long for a row are cut in the drawing only.
TEST_F(ChartView, LegendShowsTheStoredTexts) {
  const QStringList phonetic = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  struct Step {
    const char* name;
    QStringList texts;
    QStringList drawn;  // empty: each text cut or whole as CheckDrawnLegend sees it
  };
  const QString huge(100000, u'W');
  const Step steps[] = {
      {"six texts", phonetic, phonetic},
      {"an empty text after one",
       {"alpha", "", "charlie", "delta", "echo", "foxtrot"},
       {"alpha", "", "charlie", "delta", "echo", "foxtrot"}},
      {"the text back", phonetic, phonetic},
      {"all empty", QStringList(6, ""), QStringList(6, "")},
      {"markup, a line break, two blanks",
       {"<b>dB</b> & <br>V", "line\nbreak", "a  b", "&lt;", "no data", ""},
       {"<b>dB</b> & <br>V", "line break", "a  b", "&lt;", "no data", ""}},
      {"100,000 characters", {huge, "b", "c", "d", "e", "f"}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (int ch = 1; ch <= 6; ++ch) chart.Series(ch).SetLegendText(step.texts[ch - 1]);
    QCoreApplication::processEvents();
    const k7test::LegendCount count = k7test::CheckDrawnLegend(chart);
    if (!step.drawn.isEmpty()) {
      EXPECT_EQ(k7test::DrawnLegendTexts(chart), step.drawn);
      EXPECT_EQ(count.whole, 6);
    }
  }
  // The long text is kept whole and cut in the drawing; the short ones stay whole.
  EXPECT_EQ(chart.Series(1).LegendText(), huge);
  const QStringList drawn = k7test::DrawnLegendTexts(chart);
  EXPECT_LE(drawn.at(0).size(), 400);
  EXPECT_TRUE(drawn.at(0).endsWith(u'…'));
  EXPECT_EQ(drawn.mid(1), QStringList({"b", "c", "d", "e", "f"}));
}

// The curves are painted in their colours over the plot (above the grid).
TEST_F(ChartView, CurvesArePaintedInTheirColours) {
  LinearAxes0To100();
  chart.Series(3).SetLineWidth(2.0);
  chart.Series(3).AddXY(0, 37);
  chart.Series(3).AddXY(100, 37);
  chart.SyncNow();
  const QImage picture = chart.ChartView()->grab().toImage();
  const QPointF mid = qchart()->mapToPosition(QPointF(50, 37), qseries(3));
  const QPoint at = chart.ChartView()->mapFromScene(qchart()->mapToScene(mid));
  bool found = false;
  for (int dy = -2; dy <= 2; ++dy)
    found = found || picture.pixel(at + QPoint(0, dy)) == chart.Series(3).Color().rgba();
  EXPECT_TRUE(found);
  chart.Series(3).SetActive(false);
  chart.SyncNow();
  const QImage hidden = chart.ChartView()->grab().toImage();
  for (int dy = -2; dy <= 2; ++dy)
    EXPECT_NE(hidden.pixel(at + QPoint(0, dy)), chart.Series(3).Color().rgba());
}

// A line to a value far beyond the axes is drawn where it crosses the plot.
TEST_F(ChartView, LinesToHugeValuesAreClippedWhereTheyCross) {
  LinearAxes0To100();
  chart.Series(5).SetLineWidth(2.0);
  chart.Series(5).AddXY(0, -std::numeric_limits<double>::max());
  chart.Series(5).AddXY(100, std::numeric_limits<double>::max());
  chart.Series(6).SetLineWidth(2.0);
  for (const XY& p : {XY{0, 20}, XY{70, 20}, XY{80, 1e308}, XY{100, 20}})
    chart.Series(6).AddXY(p.x, p.y);
  chart.SyncNow();
  const QImage picture = chart.ChartView()->grab().toImage();
  auto colourNear = [&](double x, double y, int series) {
    const QPointF at = qchart()->mapToPosition(QPointF(x, y), qseries(series));
    const QPoint px = chart.ChartView()->mapFromScene(qchart()->mapToScene(at));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (picture.pixel(px + QPoint(dx, dy)) == chart.Series(series).Color().rgba()) return true;
    return false;
  };
  EXPECT_TRUE(colourNear(50, 50, 5));  // the steep line crosses the middle
  EXPECT_FALSE(colourNear(25, 50, 5));
  EXPECT_TRUE(colourNear(25, 20, 6));  // the flat part before the spike
  EXPECT_TRUE(colourNear(70, 60, 6));  // the spike rising almost straight up
  EXPECT_FALSE(colourNear(90, 20, 6));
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

// --- zoom by mouse ---

class ChartZoom : public ChartView {
 protected:
  QWidget* viewport() { return chart.ChartView()->viewport(); }
  // A point of the plot given as fractions of its width and height from its top left.
  QPoint at(double fx, double fy) {
    const QRectF plot = qchart()->plotArea();
    const QPointF p(plot.left() + fx * plot.width(), plot.top() + fy * plot.height());
    return chart.ChartView()->mapFromScene(qchart()->mapToScene(p));
  }
  QPointF chartPoint(QPoint viewportPoint) {
    return qchart()->mapFromScene(chart.ChartView()->mapToScene(viewportPoint));
  }
  void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(viewport(), button, {}, from);
    QTest::mouseMove(viewport(), (from + to) / 2);
    QTest::mouseMove(viewport(), to);
    QTest::mouseRelease(viewport(), button, {}, to);
    settle();
  }
  void settle() {
    chart.SyncNow();
    QCoreApplication::processEvents();
  }
  // A curve over five decades (log) or 0.1 .. 1000 (linear), y from -30 to 30.
  void fill(bool log) {
    chart.BottomAxis().SetLogarithmic(log);
    for (double x : {10.0, 100.0, 1000.0, 10000.0, 100000.0})
      chart.Series(2).AddXY(log ? x : x / 100, std::fmod(x, 7) * 10 - 30);
    settle();
  }
  struct Axes {
    bool bottomAuto, leftAuto;
    double bottomMin, bottomMax, leftMin, leftMax;
  };
  Axes axes() {
    const TChartAxis& b = chart.BottomAxis();
    const TChartAxis& l = chart.LeftAxis();
    return {b.Automatic(), l.Automatic(), b.Minimum(), b.Maximum(), l.Minimum(), l.Maximum()};
  }
  // What the drawing shows: x and y ranges.
  std::array<double, 4> drawn() {
    const auto [xlo, xhi] = chart.DrawnXRange();
    const auto [ylo, yhi] = chart.DrawnYRange();
    return {xlo, xhi, ylo, yhi};
  }
  void expectAxes(const Axes& want) {
    const Axes got = axes();
    EXPECT_EQ(got.bottomAuto, want.bottomAuto);
    EXPECT_EQ(got.leftAuto, want.leftAuto);
    EXPECT_EQ(got.bottomMin, want.bottomMin);
    EXPECT_EQ(got.bottomMax, want.bottomMax);
    EXPECT_EQ(got.leftMin, want.leftMin);
    EXPECT_EQ(got.leftMax, want.leftMax);
  }
  // A real double click: press and release, then the second press arrives as the double
  // click (here a few pixels on), then its release.
  void doubleClick(QPoint p) {
    QTest::mousePress(viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, p + QPoint(3, 3));
    QTest::mouseMove(viewport(), p + QPoint(30, 30));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, p + QPoint(30, 30));
    settle();
  }
};

struct ZoomCase {
  const char* name;
  bool log;
  bool firstCurveActive;  // the mapping must not hang on the first curve being shown
};

class ChartZoomTo : public ChartZoom, public testing::WithParamInterface<ZoomCase> {};

TEST_P(ChartZoomTo, DragRightDownZoomsBothAxesToTheRectangle) {
  const ZoomCase& c = GetParam();
  fill(c.log);
  chart.Series(1).SetActive(c.firstCurveActive);
  settle();
  // Where the corners lie in values, worked out from the drawn axes before the zoom.
  const QRectF plot = qchart()->plotArea();
  const std::pair<double, double> range = bottomRange();
  const double xlo = range.first, xhi = range.second;
  const double ylo = leftAxis()->min(), yhi = leftAxis()->max();
  auto xAt = [&](QPointF p) {
    const double f = (p.x() - plot.left()) / plot.width();
    return c.log ? xlo * std::pow(xhi / xlo, f) : xlo + f * (xhi - xlo);
  };
  auto yAt = [&](QPointF p) { return ylo + (plot.bottom() - p.y()) / plot.height() * (yhi - ylo); };

  const Axes model = axes();
  const QPoint from = at(0.2, 0.3), to = at(0.7, 0.8);
  drag(from, to);
  EXPECT_TRUE(chart.Zoomed());
  // The model's axes, which the axis rules check, stay as they were.
  expectAxes(model);
  const auto [gxlo, gxhi, gylo, gyhi] = drawn();
  // Within a hundredth of a pixel.
  if (c.log) {
    const double perPixel = std::log(xhi / xlo) / plot.width() / 100;
    EXPECT_NEAR(std::log(gxlo), std::log(xAt(chartPoint(from))), perPixel);
    EXPECT_NEAR(std::log(gxhi), std::log(xAt(chartPoint(to))), perPixel);
  } else {
    const double xTol = (xhi - xlo) / plot.width() / 100;
    EXPECT_NEAR(gxlo, xAt(chartPoint(from)), xTol);
    EXPECT_NEAR(gxhi, xAt(chartPoint(to)), xTol);
  }
  const double yTol = (yhi - ylo) / plot.height() / 100;
  EXPECT_NEAR(gylo, yAt(chartPoint(to)), yTol);
  EXPECT_NEAR(gyhi, yAt(chartPoint(from)), yTol);

  // The axes drawn follow the zoom.
  EXPECT_DOUBLE_EQ(leftAxis()->min(), gylo);
  EXPECT_DOUBLE_EQ(leftAxis()->max(), gyhi);
  EXPECT_NEAR(bottomRange().second, gxhi, gxhi * 1e-12);

  // A zoom inside the zoom narrows it further.
  drag(at(0.1, 0.1), at(0.5, 0.5));
  const auto [nxlo, nxhi, nylo, nyhi] = drawn();
  EXPECT_GT(nxlo, gxlo);
  EXPECT_LT(nxhi, gxhi);
  EXPECT_GT(nylo, gylo);
  EXPECT_LT(nyhi, gyhi);
  expectAxes(model);
}

INSTANTIATE_TEST_SUITE_P(Axes, ChartZoomTo,
                         testing::Values(ZoomCase{"linear", false, true},
                                         ZoomCase{"log", true, true},
                                         ZoomCase{"log_first_curve_off", true, false}),
                         [](const testing::TestParamInfo<ZoomCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ChartZoom, ClicksShortDragsAndOtherButtonsDoNothing) {
  struct Case {
    const char* name;
    QPointF from, to;  // fractions of the plot; a negative "from" is the widget's corner
    QPoint nudge;      // pixels added to "to"
    Qt::MouseButton button;
  };
  const Case cases[] = {
      {"click", {0.5, 0.5}, {0.5, 0.5}, {0, 0}, Qt::LeftButton},
      {"3 pixels right and down", {0.5, 0.5}, {0.5, 0.5}, {3, 3}, Qt::LeftButton},
      {"wide but 2 pixels high", {0.2, 0.5}, {0.8, 0.5}, {0, 2}, Qt::LeftButton},
      {"tall but 3 pixels wide", {0.5, 0.2}, {0.5, 0.8}, {3, 0}, Qt::LeftButton},
      {"right button", {0.2, 0.2}, {0.8, 0.8}, {0, 0}, Qt::RightButton},
      {"pressed outside the plot", {-1, -1}, {0.8, 0.8}, {0, 0}, Qt::LeftButton},
  };
  fill(false);
  const Axes before = axes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint from = c.from.x() < 0 ? QPoint(2, 2) : at(c.from.x(), c.from.y());
    drag(from, at(c.to.x(), c.to.y()) + c.nudge, c.button);
    expectAxes(before);
    EXPECT_FALSE(chart.ZoomRectangle()->isVisible());
  }
}

TEST_F(ChartZoom, DragLeftOrUpTakesEveryZoomBack) {
  struct Case {
    const char* name;
    double fx, fy;  // where the undo drag ends, from the plot's middle
  };
  const Case cases[] = {
      {"left", 0.2, 0.5},
      {"up and left", 0.1, 0.1},
      {"down and left", 0.3, 0.9},
      {"up", 0.5, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bottom axis as the program sets it (fixed range), the left one automatic.
    chart.Series(2).Clear();
    fill(true);
    chart.BottomAxis().SetAutomatic(false);
    chart.BottomAxis().SetMinimum(20);
    chart.BottomAxis().SetMaximum(90000);
    chart.LeftAxis().SetAutomatic(true);
    settle();
    const Axes before = axes();
    const auto shown = drawn();

    drag(at(0.2, 0.2), at(0.8, 0.8));
    drag(at(0.3, 0.3), at(0.6, 0.6));
    ASSERT_TRUE(chart.Zoomed());
    ASSERT_GT(drawn()[0], 20);
    drag(at(0.5, 0.5), at(c.fx, c.fy));
    EXPECT_FALSE(chart.Zoomed());
    expectAxes(before);
    EXPECT_EQ(drawn(), shown);
    EXPECT_NEAR(bottomRange().first, 20, 1e-9);
    // Another undo changes nothing.
    drag(at(0.5, 0.5), at(c.fx, c.fy));
    EXPECT_EQ(drawn(), shown);
  }
}

// A setting of the program ends the zoom of the axis it sets: the double click's
// frequency range leaves the zoomed left axis as it is, a chart-details read sets both.
// The drawing shows what was set, and an undo takes back what is left of the zoom.
TEST_F(ChartZoom, AnAxisSettingEndsTheZoomOfThatAxis) {
  constexpr double kZoomed = -1;  // the axis shows the zoom's range
  struct Case {
    const char* name;
    std::function<void(TChart&)> set;
    std::pair<double, double> x, y;  // the drawn ranges afterwards ({0, 0}: not checked)
  };
  const Case cases[] = {
      {"bottom minimum",
       [](TChart& c) { c.BottomAxis().SetMinimum(30); },
       {30, 90000},
       {kZoomed, kZoomed}},
      {"the double click's range",
       [](TChart& c) {
         c.BottomAxis().SetMinimum(10);
         c.BottomAxis().SetMaximum(90000);
       },
       {10, 90000},
       {kZoomed, kZoomed}},
      {"the same maximum again",
       [](TChart& c) { c.BottomAxis().SetMaximum(90000); },
       {20, 90000},
       {kZoomed, kZoomed}},
      {"linear scale",
       [](TChart& c) { c.BottomAxis().SetLogarithmic(false); },
       {},
       {kZoomed, kZoomed}},
      {"left range",
       [](TChart& c) {
         c.LeftAxis().SetMaximum(200);
         c.LeftAxis().SetMinimum(-50);
         c.LeftAxis().SetMaximum(50);
       },
       {kZoomed, kZoomed},
       {-50, 50}},
      {"both, as a chart-details read does",
       [](TChart& c) {
         c.BottomAxis().SetLogarithmic(true);
         c.BottomAxis().SetMaximum(95000);
         c.BottomAxis().SetMinimum(20);
         c.LeftAxis().SetMaximum(200);
         c.LeftAxis().SetMinimum(-20);
         c.LeftAxis().SetMaximum(20);
       },
       {20, 95000},
       {-20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart.Series(2).Clear();
    fill(true);
    chart.BottomAxis().SetLogarithmic(true);
    chart.BottomAxis().SetAutomatic(false);
    chart.BottomAxis().SetMaximum(90000);
    chart.BottomAxis().SetMinimum(20);
    chart.LeftAxis().SetAutomatic(false);
    chart.LeftAxis().SetMaximum(200);
    chart.LeftAxis().SetMinimum(-200);
    settle();
    drag(at(0.2, 0.1), at(0.8, 0.4));  // the upper part of the plot
    ASSERT_TRUE(chart.Zoomed());
    const auto zoomed = drawn();
    c.set(chart);
    settle();
    const bool xZoomed = c.x.first == kZoomed, yZoomed = c.y.first == kZoomed;
    EXPECT_EQ(chart.Zoomed(), xZoomed || yZoomed);
    const auto [xlo, xhi, ylo, yhi] = drawn();
    if (xZoomed) {
      EXPECT_EQ(std::make_pair(xlo, xhi), std::make_pair(zoomed[0], zoomed[1]));
    } else if (c.x.second > 0) {
      EXPECT_EQ(std::make_pair(xlo, xhi), c.x);
    }
    if (yZoomed) {
      EXPECT_EQ(std::make_pair(ylo, yhi), std::make_pair(zoomed[2], zoomed[3]));
    } else {
      EXPECT_EQ(std::make_pair(ylo, yhi), c.y);
    }
    // The undo shows the axes as the program set them.
    drag(at(0.5, 0.5), at(0.1, 0.1));
    EXPECT_FALSE(chart.Zoomed());
    const auto after = drawn();
    if (c.x.second > 0 && !xZoomed) {
      EXPECT_EQ(std::make_pair(after[0], after[1]), c.x);
    }
    if (!yZoomed) {
      EXPECT_EQ(std::make_pair(after[2], after[3]), c.y);
    } else {
      EXPECT_EQ(std::make_pair(after[2], after[3]), std::make_pair(-200.0, 200.0));
    }
  }
}

TEST_F(ChartZoom, DoubleClickStaysTheChartsAndDoesNotZoom) {
  fill(true);
  const Axes before = axes();
  int clicks = 0;
  chart.OnDblClick = [&] { ++clicks; };
  doubleClick(at(0.4, 0.4));
  EXPECT_EQ(clicks, 1);
  expectAxes(before);
  EXPECT_FALSE(chart.ZoomRectangle()->isVisible());

  // Also when zoomed: no undo either.
  drag(at(0.2, 0.2), at(0.8, 0.8));
  const auto zoomed = drawn();
  doubleClick(at(0.6, 0.6));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(drawn(), zoomed);
  expectAxes(before);
}

TEST_F(ChartZoom, RectangleFollowsTheMouseOutlinedInSilverWithoutFill) {
  fill(true);
  QGraphicsRectItem* rect = chart.ZoomRectangle();
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->scene(), qchart()->scene());
  EXPECT_FALSE(rect->isVisible());

  const QPoint from = at(0.2, 0.3);
  QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
  for (const QPointF& f : {QPointF(0.4, 0.5), QPointF(0.7, 0.9)}) {
    SCOPED_TRACE(testing::Message() << f.x() << "," << f.y());
    const QPoint to = at(f.x(), f.y());
    QTest::mouseMove(viewport(), to);
    ASSERT_TRUE(rect->isVisible());
    const QRectF want(chartPoint(from), chartPoint(to));
    const QRectF got = rect->mapRectToItem(qchart(), rect->rect());
    EXPECT_NEAR(got.left(), want.left(), 0.01);
    EXPECT_NEAR(got.top(), want.top(), 0.01);
    EXPECT_NEAR(got.right(), want.right(), 0.01);
    EXPECT_NEAR(got.bottom(), want.bottom(), 0.01);
    EXPECT_EQ(rect->pen().color(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(rect->pen().widthF(), 1.0);
    EXPECT_EQ(rect->brush().style(), Qt::NoBrush);
  }
  // It is drawn above the curves and grid: the middle of its top edge shows silver.
  const QImage picture = chart.ChartView()->grab().toImage();
  const QPoint topMiddle((from.x() + at(0.7, 0.9).x()) / 2, from.y());
  bool silver = false;
  for (int dy = -1; dy <= 1; ++dy)
    silver = silver || QColor(picture.pixel(topMiddle + QPoint(0, dy))) == QColor(0xC0, 0xC0, 0xC0);
  EXPECT_TRUE(silver);

  // Dragged past the plot, the rectangle stops at its edge.
  QTest::mouseMove(viewport(), QPoint(viewport()->width() - 1, viewport()->height() - 1));
  EXPECT_TRUE(qchart()
                  ->plotArea()
                  .adjusted(-0.01, -0.01, 0.01, 0.01)
                  .contains(rect->mapRectToItem(qchart(), rect->rect())));

  QTest::mouseRelease(viewport(), Qt::LeftButton, {},
                      QPoint(viewport()->width() - 1, viewport()->height() - 1));
  EXPECT_FALSE(rect->isVisible());
  EXPECT_TRUE(chart.Zoomed());
  EXPECT_TRUE(chart.BottomAxis().Automatic());
}

// The release of a drag can go elsewhere (a message box opened in between): the next
// move without the button, or the next press, ends the forgotten drag.
TEST_F(ChartZoom, ADragWhoseReleaseWentElsewhereIsDropped) {
  fill(false);
  const Axes before = axes();
  QTest::mousePress(viewport(), Qt::LeftButton, {}, at(0.1, 0.1));
  QTest::mouseMove(viewport(), at(0.9, 0.9));
  ASSERT_TRUE(chart.ZoomRectangle()->isVisible());
  const QPointF p = at(0.5, 0.5);
  QMouseEvent move(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(viewport(), &move);
  EXPECT_FALSE(chart.ZoomRectangle()->isVisible());
  QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(0.9, 0.9));
  settle();
  expectAxes(before);

  // A new press starts afresh: the zoom is to its own rectangle, not the old one.
  QTest::mousePress(viewport(), Qt::LeftButton, {}, at(0.1, 0.1));
  QTest::mouseMove(viewport(), at(0.9, 0.9));
  const double wantMin = qchart()->mapToValue(chartPoint(at(0.5, 0.5)), qseries(2)).x();
  const auto [xlo, xhi] = chart.DrawnXRange();
  drag(at(0.5, 0.5), at(0.8, 0.8));
  EXPECT_NEAR(chart.DrawnXRange().first, wantMin, (xhi - xlo) / 1e4);
  expectAxes(before);
}

// The zoom is the drawing's alone: it never touches the model, so the axis rules check
// what the program set. Zoomed into y values above 200 or x below 10, the settings of a
// chart-details read and of the double click go through.
TEST_F(ChartZoom, ZoomLeavesTheModelAlone) {
  chart.BottomAxis().SetLogarithmic(false);
  for (int i = 0; i <= 100; ++i) chart.Series(1).AddXY(i * 0.1, 180 + i);
  chart.BottomAxis().SetAutomatic(false);
  chart.BottomAxis().SetMaximum(100000);
  chart.BottomAxis().SetMinimum(0);
  chart.BottomAxis().SetMaximum(10);
  chart.LeftAxis().SetAutomatic(false);
  chart.LeftAxis().SetMaximum(300);
  chart.LeftAxis().SetMinimum(0);
  settle();
  const Axes before = axes();
  int changes = 0;
  const std::function<void()> redraw = chart.Model().OnChange;
  chart.Model().OnChange = [&] {
    ++changes;
    redraw();
  };
  drag(at(0.2, 0.1), at(0.5, 0.3));  // x about 2 .. 5, y about 210 .. 270
  ASSERT_TRUE(chart.Zoomed());
  ASSERT_GT(drawn()[2], 200);
  EXPECT_EQ(changes, 0);
  expectAxes(before);
  EXPECT_NO_THROW({
    chart.LeftAxis().SetMaximum(200);
    chart.LeftAxis().SetMinimum(-200);
    chart.BottomAxis().SetMinimum(10);
    chart.BottomAxis().SetMaximum(90000);
  });
  chart.Model().OnChange = redraw;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
