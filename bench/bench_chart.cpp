// Chart costs on the main road: filling a series in any x order, and drawing six
// full channels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "chartview.h"
#include "tchart.h"

namespace {

std::vector<double> Xs(int n, int order) {
  std::vector<double> xs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) xs[size_t(i)] = 10 + i * 9.0;
  if (order == 1) std::reverse(xs.begin(), xs.end());
  if (order == 2) std::shuffle(xs.begin(), xs.end(), std::mt19937(42));
  return xs;
}

// Adds n points and reads them back once, as a channel read followed by a redraw does.
void AddAndRead(benchmark::State& state, int order) {
  const std::vector<double> xs = Xs(int(state.range(0)), order);
  k7::TChartModel model;
  k7::TLineSeries& series = model.Series(1);
  for (auto _ : state) {
    series.Clear();
    for (double x : xs) series.AddXY(x, x * 0.5);
    benchmark::DoNotOptimize(series.Points().data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddAscending(benchmark::State& state) { AddAndRead(state, 0); }
void BM_AddDescending(benchmark::State& state) { AddAndRead(state, 1); }
void BM_AddShuffled(benchmark::State& state) { AddAndRead(state, 2); }
BENCHMARK(BM_AddAscending)->Arg(10000)->Arg(100000);
BENCHMARK(BM_AddDescending)->Arg(10000)->Arg(100000);
BENCHMARK(BM_AddShuffled)->Arg(10000)->Arg(100000);

// A dense low-frequency grid repeats x values: each x arrives two to four times. The
// ascending case is the reference for the falling one; compare the two in one run.
std::vector<double> XsWithTies(int n, bool falling) {
  std::vector<double> xs;
  xs.reserve(size_t(n));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> repeat(2, 4);
  for (int step = 0; int(xs.size()) < n; ++step)
    for (int r = repeat(rng); r > 0 && int(xs.size()) < n; --r) xs.push_back(10 + step * 0.5);
  if (falling) std::reverse(xs.begin(), xs.end());
  return xs;
}

void AddWithTies(benchmark::State& state, bool falling) {
  const std::vector<double> xs = XsWithTies(int(state.range(0)), falling);
  k7::TChartModel model;
  k7::TLineSeries& series = model.Series(1);
  for (auto _ : state) {
    series.Clear();
    double y = 0;
    for (double x : xs) series.AddXY(x, ++y);
    benchmark::DoNotOptimize(series.Points().data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddAscendingWithTies(benchmark::State& state) { AddWithTies(state, false); }
void BM_AddFallingWithTies(benchmark::State& state) { AddWithTies(state, true); }
BENCHMARK(BM_AddAscendingWithTies)->Arg(10000)->Arg(100000);
BENCHMARK(BM_AddFallingWithTies)->Arg(10000)->Arg(100000);

// Six channels of 10,000 points over 10 Hz .. 95 kHz, as a full read leaves them.
struct Curve {
  std::vector<double> x, y;
};
const std::vector<Curve>& SixCurves() {
  static const std::vector<Curve> curves = [] {
    std::vector<Curve> all(6);
    for (int ch = 1; ch <= 6; ++ch) {
      for (int i = 0; i < 10000; ++i) {
        all[size_t(ch - 1)].x.push_back(10 * std::pow(10.0, i * 4.0 / 10000));
        all[size_t(ch - 1)].y.push_back(ch * 20 - 70 + 30 * std::sin(i * 0.003 * ch) + (i % 7));
      }
    }
    return all;
  }();
  return curves;
}

// A legend text of 30 characters, as an instrument names its channels.
QString LegendText(int channel) {
  return QStringLiteral("Ch%1 Mic A 94 dB SPL left front").arg(channel);
}

// The frequency axis of a full read, or a narrow logarithmic range within a decade.
struct Range {
  double lo, hi;
};
constexpr Range kFullRange{10, 95000};
constexpr Range kNarrowLog{2000, 5000};

void FillSixChannels(k7::TChart& chart, Range x = kFullRange) {
  for (int ch = 1; ch <= 6; ++ch) {
    k7::TLineSeries& s = chart.Series(ch);
    const Curve& c = SixCurves()[size_t(ch - 1)];
    s.Clear();
    for (size_t i = 0; i < c.x.size(); ++i) s.AddXY(c.x[i], c.y[i]);
    s.SetLineWidth(2.0);
    s.SetLegendText(LegendText(ch));
  }
  k7::TChartAxis& bottom = chart.BottomAxis();
  bottom.SetAutomatic(false);
  bottom.SetMaximum(std::max(x.hi, bottom.Minimum()));
  bottom.SetMinimum(x.lo);
  bottom.SetMaximum(x.hi);
  k7::TChartAxis& left = chart.LeftAxis();
  left.SetAutomatic(false);
  left.SetMaximum(100);
  left.SetMinimum(-100);
}

struct ShownChart {
  k7::TChart chart;
  QImage target;
  explicit ShownChart(QSize size = QSize(1000, 600), Range x = kFullRange) {
    chart.resize(size);
    chart.show();
    FillSixChannels(chart, x);
    chart.SyncNow();
    QCoreApplication::processEvents();  // layout, then the sync it asks for
    QCoreApplication::processEvents();
    target = QImage(chart.size(), QImage::Format_ARGB32_Premultiplied);
  }
  void paint() {
    QPainter painter(&target);
    chart.ChartView()->render(&painter);
  }
};

// Drawing the chart as it stands: what every repaint of the window costs.
void BM_Repaint6x10k(benchmark::State& state) {
  ShownChart shown;
  for (auto _ : state) {
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_Repaint6x10k)->Unit(benchmark::kMillisecond);

// A fresh read: refilling the six channels, bringing the drawing up to date and painting.
void BM_FillSyncRepaint6x10k(benchmark::State& state) {
  ShownChart shown;
  for (auto _ : state) {
    FillSixChannels(shown.chart);
    shown.chart.SyncNow();
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_FillSyncRepaint6x10k)->Unit(benchmark::kMillisecond);

// The same at the chart sizes the window takes: its default, a common one, the largest
// the window is laid out for, and a window maximised on a 2560 x 1440 screen.
void BM_FillSyncRepaintAtSize(benchmark::State& state) {
  ShownChart shown(QSize(int(state.range(0)), int(state.range(1))));
  for (auto _ : state) {
    FillSixChannels(shown.chart);
    shown.chart.SyncNow();
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_FillSyncRepaintAtSize)
    ->Args({461, 265})
    ->Args({1000, 600})
    ->Args({1372, 864})
    ->Args({2560, 1440})
    ->Unit(benchmark::kMillisecond);

// A read into a narrow logarithmic frequency range (2000 .. 5000 Hz), which has no power of
// ten inside it to label.
void BM_FillSyncRepaintNarrowLog(benchmark::State& state) {
  ShownChart shown(QSize(1000, 600), kNarrowLog);
  for (auto _ : state) {
    FillSixChannels(shown.chart, kNarrowLog);
    shown.chart.SyncNow();
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_FillSyncRepaintNarrowLog)->Unit(benchmark::kMillisecond);

// New legend texts of the given length on all six channels (they differ from the ones
// before, so the legend is laid out anew), then the sync and the paint.
void BM_NewLegendTexts(benchmark::State& state) {
  ShownChart shown;
  const int length = int(state.range(0));
  std::array<std::array<QString, 6>, 2> texts;
  for (int ch = 1; ch <= 6; ++ch) {
    const QString base = LegendText(ch).repeated(length / 30 + 1).left(length);
    texts[0][size_t(ch - 1)] = base;
    texts[1][size_t(ch - 1)] = base.left(length - 1) + u'x';
  }
  size_t turn = 0;
  for (auto _ : state) {
    turn ^= 1;
    for (int ch = 1; ch <= 6; ++ch)
      shown.chart.Series(ch).SetLegendText(texts[turn][size_t(ch - 1)]);
    shown.chart.SyncNow();
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_NewLegendTexts)->Arg(30)->Arg(100000)->Unit(benchmark::kMillisecond);

// The left axis set from -50 .. 50 to the full 32-bit range of a chart-details read,
// then the drawing brought up to date and painted (the narrow setting is not timed).
void BM_RedrawLeftAxisTo32BitRange(benchmark::State& state) {
  ShownChart shown;
  k7::TChartAxis& left = shown.chart.LeftAxis();
  for (auto _ : state) {
    state.PauseTiming();
    left.SetMaximum(200);
    left.SetMinimum(-200);
    left.SetMaximum(50);
    left.SetMinimum(-50);
    shown.chart.SyncNow();
    shown.paint();
    state.ResumeTiming();
    left.SetMaximum(200);
    left.SetMinimum(-200);
    left.SetMaximum(2147483647.0f);
    left.SetMinimum(-2147483648.0f);
    shown.chart.SyncNow();
    shown.paint();
    benchmark::DoNotOptimize(shown.target.constBits());
  }
}
BENCHMARK(BM_RedrawLeftAxisTo32BitRange)->Unit(benchmark::kMillisecond);

// A read whose first channel holds -1e307 and 1e307, the left axis still automatic, after
// one of ordinary values: the fill, the sync and the paint (the ordinary read not timed).
void BM_RedrawAfterHugeValuesRead(benchmark::State& state) {
  k7::TChart chart;
  chart.resize(1000, 600);
  chart.show();
  QCoreApplication::processEvents();
  QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
  k7::TLineSeries& s = chart.Series(1);
  s.SetLineWidth(2.0);
  auto readAndPaint = [&](double y) {
    s.Clear();
    s.AddXY(100, -y);
    s.AddXY(1000, y);
    chart.SyncNow();
    QPainter painter(&target);
    chart.ChartView()->render(&painter);
  };
  for (auto _ : state) {
    state.PauseTiming();
    readAndPaint(50);
    state.ResumeTiming();
    readAndPaint(1e307);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_RedrawAfterHugeValuesRead)->Unit(benchmark::kMillisecond);

// The clipboard picture: sync and render into a new image of the widget's size.
void BM_TeeCreateBitmap6x10k(benchmark::State& state) {
  ShownChart shown;
  for (auto _ : state) benchmark::DoNotOptimize(shown.chart.TeeCreateBitmap().constBits());
}
BENCHMARK(BM_TeeCreateBitmap6x10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
