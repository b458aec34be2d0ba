// Parsing one full-length "MEAS;" reply line: the reply reader against plain
// std::from_chars over the same fields, and the same line read into a chart series.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "replies.h"
#include "tchart.h"

namespace {

constexpr std::size_t kLineBytes = 256000;  // the longest reply line the link accepts

// About 10,000 x;y pairs as the instrument sends them (log-spaced frequencies, levels
// with a sign), ending in ';', padded to exactly kLineBytes with digits on the last y.
const std::string& ReplyLine() {
  static const std::string line = [] {
    std::string s;
    s.reserve(kLineBytes);
    char pair[64];
    for (int k = 0;; ++k) {
      const double x = 20.0 * std::pow(1000.0, k / 10400.0);
      const double y = 40.0 * std::sin(k / 300.0) - 3.0;
      const int n = std::snprintf(pair, sizeof pair, "%.6f;%.7f", x, y);
      if (s.size() + n + 2 > kLineBytes) break;
      s.append(pair, n).push_back(';');
    }
    s.pop_back();  // the last y gets the padding digits
    s.append(kLineBytes - 1 - s.size(), '1');
    s.push_back(';');
    return s;
  }();
  return line;
}

void BM_ReadCurveReply(benchmark::State& state) {
  k7::SetDecimalSeparator(u'.');
  const QString reply = QString::fromLatin1(ReplyLine());
  std::vector<std::pair<double, double>> points;
  int count = 0;
  for (auto _ : state) {
    points.clear();
    count = k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    benchmark::DoNotOptimize(points.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ReplyLine().size());
  state.counters["points"] = static_cast<double>(count / 2);
}

// The floor: the same fields, already 8-bit, straight into from_chars, no checks.
void BM_FromCharsBaseline(benchmark::State& state) {
  const std::string& line = ReplyLine();
  std::vector<std::pair<double, double>> points;
  for (auto _ : state) {
    points.clear();
    const char* p = line.data();
    const char* const end = p + line.size();
    double xy[2];
    int i = 0;
    while (p < end) {
      const char* q = p;
      while (q != end && *q != ';') ++q;
      std::from_chars(p, q, xy[i]);
      if (++i == 2) {
        points.emplace_back(xy[0], xy[1]);
        i = 0;
      }
      p = q + 1;
    }
    benchmark::DoNotOptimize(points.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.size());
  state.counters["points"] = static_cast<double>(points.size());
}

// The channel read's own work: the full line parsed straight into a chart series, in
// the order the instrument sent it and with the pairs reversed (descending x).
QString DescendingReply() {
  const QString ascending = QString::fromLatin1(ReplyLine());
  const QList<QStringView> fields = k7::SplitFieldViews(ascending);
  QString out;
  out.reserve(qsizetype(ReplyLine().size()));
  for (qsizetype i = (fields.size() / 2) * 2 - 2; i >= 0; i -= 2)
    out += fields[i].toString() + u';' + fields[i + 1].toString() + u';';
  return out;
}

void ReadIntoSeries(benchmark::State& state, const QString& reply) {
  k7::SetDecimalSeparator(u'.');
  k7::TChartModel chart;
  k7::TLineSeries& series = chart.Series(1);
  for (auto _ : state) {
    series.Clear();
    k7::ReadCurveReply(reply, [&series](double x, double y) { series.AddXY(x, y); });
    benchmark::DoNotOptimize(series.XValue(0));  // reading sorts what arrived out of order
  }
  state.counters["points"] = series.Count();
}
void BM_ReadChannelAscending(benchmark::State& state) {
  ReadIntoSeries(state, QString::fromLatin1(ReplyLine()));
}
void BM_ReadChannelDescending(benchmark::State& state) {
  static const QString reply = DescendingReply();
  ReadIntoSeries(state, reply);
}

BENCHMARK(BM_ReadCurveReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadChannelAscending)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadChannelDescending)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
