// Chart costs on the main road: filling a series in any x order, and drawing six
// full channels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <algorithm>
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

void FillSixChannels(k7::TChart& chart) {
  for (int ch = 1; ch <= 6; ++ch) {
    k7::TLineSeries& s = chart.Series(ch);
    const Curve& c = SixCurves()[size_t(ch - 1)];
    s.Clear();
    for (size_t i = 0; i < c.x.size(); ++i) s.AddXY(c.x[i], c.y[i]);
    s.SetLineWidth(2.0);
    s.SetLegendText(QStringLiteral("Ch%1").arg(ch));
  }
  k7::TChartAxis& bottom = chart.BottomAxis();
  bottom.SetAutomatic(false);
  bottom.SetMaximum(95000);
  bottom.SetMinimum(10);
  k7::TChartAxis& left = chart.LeftAxis();
  left.SetAutomatic(false);
  left.SetMaximum(100);
  left.SetMinimum(-100);
}

struct ShownChart {
  k7::TChart chart;
  QImage target;
  ShownChart() {
    chart.resize(1000, 600);
    chart.show();
    FillSixChannels(chart);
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
