// Parsing one full-length "MEAS;" reply line: the reply reader against plain
// std::from_chars over the same fields.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "replies.h"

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

BENCHMARK(BM_ReadCurveReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
