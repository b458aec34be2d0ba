// Parsing one full-length "MEAS;" reply line, in three number formats: the reply reader
// against plain std::from_chars and the fast_float library over the same fields, split
// the way a fast reader would split them; and the same line read into a chart series.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "curves.h"
#include "ratio_report.h"
#include "replies.h"
#include "tchart.h"
#include "tcpclient.h"

namespace {

constexpr std::size_t kLineBytes = k7::MaxReplyLineLength;  // the longest reply line read

using Points = std::vector<std::pair<double, double>>;

// About 10,000 x;y pairs with six and seven decimals (log-spaced frequencies, levels
// with a sign), ending in ';', padded to exactly kLineBytes with digits on the last y.
std::string BenchFormatLine() {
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
}

// The simulator's own reply: its curve and its printing (two decimals on x, three on y),
// with as many points as fit into one line.
std::string SimulatorFormatLine() {
  int points = 16000;
  for (;;) {
    const k7sim::Curve curve =
        k7sim::MakeCurve(k7sim::CurveKind::Spl, 1, 20, 20000, points, /*seed=*/1);
    const QString line = k7sim::FormatCurve(curve, u'.');
    if (static_cast<std::size_t>(line.size()) <= kLineBytes) return line.toStdString();
    points -= 200;
  }
}

// Numbers with 17 significant digits, the most a double needs to travel exactly.
std::string SeventeenDigitLine() {
  std::string s;
  s.reserve(kLineBytes);
  char pair[64];
  for (int k = 0;; ++k) {
    const double x = 20.0 * std::pow(1000.0, (k + 0.37) / 5200.0);
    const double y = 40.0 * std::sin(k / 300.0) - 3.0 + 1e-9 * k;
    const int n = std::snprintf(pair, sizeof pair, "%.17g;%.17g;", x, y);
    if (s.size() + n > kLineBytes) break;
    s.append(pair, n);
  }
  return s;
}

struct Format {
  const char* name;
  std::string (*make)();
};
const Format kFormats[] = {
    {"bench_format", BenchFormatLine},
    {"simulator_format", SimulatorFormatLine},
    {"17_digits", SeventeenDigitLine},
};

void Finish(benchmark::State& state, const std::string& line, const Points& points) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
  state.counters["points"] = static_cast<double>(points.size());
}

// The reference: fields cut with memchr and handed straight to a converter, no checks.
template <class Convert>
void SplitAndConvert(benchmark::State& state, const std::string& line, Convert convert) {
  Points points;
  for (auto _ : state) {
    points.clear();
    const char* p = line.data();
    const char* const end = p + line.size();
    double xy[2];
    int i = 0;
    while (p < end) {
      const char* q = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
      if (q == nullptr) q = end;
      convert(p, q, xy[i]);
      if (++i == 2) {
        points.emplace_back(xy[0], xy[1]);
        i = 0;
      }
      p = q + 1;
    }
    benchmark::DoNotOptimize(points.data());
  }
  Finish(state, line, points);
}

void RefFromChars(benchmark::State& state, const std::string& line) {
  SplitAndConvert(state, line,
                  [](const char* p, const char* q, double& v) { std::from_chars(p, q, v); });
}

void RefFastFloat(benchmark::State& state, const std::string& line) {
  SplitAndConvert(state, line,
                  [](const char* p, const char* q, double& v) { fast_float::from_chars(p, q, v); });
}

// The reader on the received bytes, as the link holds them.
void ReadBytes(benchmark::State& state, const std::string& line) {
  k7::SetDecimalSeparator(u'.');
  const QByteArrayView reply(line.data(), qsizetype(line.size()));
  Points points;
  for (auto _ : state) {
    points.clear();
    k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    benchmark::DoNotOptimize(points.data());
  }
  Finish(state, line, points);
}

// The reader on a line already held as text.
void ReadText(benchmark::State& state, const std::string& line) {
  k7::SetDecimalSeparator(u'.');
  const QString reply = k7::DecodeReplyLine(line.data(), qsizetype(line.size()));
  Points points;
  for (auto _ : state) {
    points.clear();
    k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    benchmark::DoNotOptimize(points.data());
  }
  Finish(state, line, points);
}

// The received bytes decoded into text first, as a link that hands over text would.
void DecodeAndReadText(benchmark::State& state, const std::string& line) {
  k7::SetDecimalSeparator(u'.');
  Points points;
  for (auto _ : state) {
    points.clear();
    const QString reply = k7::DecodeReplyLine(line.data(), qsizetype(line.size()));
    k7::ReadCurveReply(reply, [&](double x, double y) { points.emplace_back(x, y); });
    benchmark::DoNotOptimize(points.data());
  }
  Finish(state, line, points);
}

// The channel read's own work: the full line parsed straight into a chart series, in
// the order the instrument sent it and with the pairs reversed (descending x).
std::string Descending(const std::string& ascending) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < ascending.size(); ++i)
    if (ascending[i] == ';') {
      fields.push_back(ascending.substr(start, i - start));
      start = i + 1;
    }
  std::string out;
  out.reserve(ascending.size());
  for (std::size_t i = (fields.size() / 2) * 2; i >= 2; i -= 2)
    out += fields[i - 2] + ';' + fields[i - 1] + ';';
  return out;
}

void ReadIntoSeries(benchmark::State& state, const std::string& line) {
  k7::SetDecimalSeparator(u'.');
  const QByteArrayView reply(line.data(), qsizetype(line.size()));
  k7::TChartModel chart;
  k7::TLineSeries& series = chart.Series(1);
  for (auto _ : state) {
    series.Clear();
    k7::ReadCurveReply(reply, [&series](double x, double y) { series.AddXY(x, y); });
    benchmark::DoNotOptimize(series.XValue(0));  // reading sorts what arrived out of order
  }
  state.counters["points"] = series.Count();
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<std::string> lines;
  for (const Format& f : kFormats) lines.push_back(f.make());

  std::vector<k7bench::Figure> figures;
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    const std::string& line = lines[i];
    const std::string fmt = kFormats[i].name;
    const std::string bytes = "CurveBytes/" + fmt;
    const std::string text = "CurveText/" + fmt, decoded = "CurveDecodeText/" + fmt;
    const std::string fromChars = "RefFromChars/" + fmt, fastFloat = "RefFastFloat/" + fmt;
    benchmark::RegisterBenchmark(bytes.c_str(), ReadBytes, line)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(text.c_str(), ReadText, line)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(decoded.c_str(), DecodeAndReadText, line)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(fromChars.c_str(), RefFromChars, line)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(fastFloat.c_str(), RefFastFloat, line)
        ->Unit(benchmark::kMicrosecond);
    figures.push_back({bytes, fromChars, k7bench::Figure::Throughput, 0.8});
    figures.push_back({bytes, fastFloat, k7bench::Figure::Throughput, 0.6});
    figures.push_back({text, fromChars, k7bench::Figure::Throughput, 0});
    figures.push_back({text, fastFloat, k7bench::Figure::Throughput, 0});
    figures.push_back({decoded, fromChars, k7bench::Figure::Throughput, 0});
    figures.push_back({decoded, fastFloat, k7bench::Figure::Throughput, 0});
  }

  static const std::string descending = Descending(lines[0]);
  benchmark::RegisterBenchmark("ReadChannel/ascending", ReadIntoSeries, lines[0])
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ReadChannel/descending", ReadIntoSeries, descending)
      ->Unit(benchmark::kMicrosecond);

  return k7bench::RunWithFigures(argc, argv, figures);
}
