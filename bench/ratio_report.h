// A benchmark program's own summary: the median of every case, and for each figure the
// ratio of a case to its reference taken in the same run, set against the figure's target.
//
// Used as the program's main:
//   return k7bench::RunWithFigures(argc, argv, {{...}, ...});
// It repeats every case (medians need repetitions) and interleaves the repetitions of
// all cases, so a slow spell of a busy machine falls on subject and reference alike.
// Flags given on the command line win over these defaults.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace k7bench {

struct Figure {
  enum Kind {
    Throughput,  // reference time / subject time, at least `target`
    Cost,        // subject time / reference time, at most `target`
    Time,        // subject median in milliseconds, at most `target`; no reference
  };
  std::string subject;    // case name as the program registers it
  std::string reference;  // case name, empty for Time
  Kind kind = Throughput;
  double target = 0;  // 0: shown without a target
};

namespace detail {

// Keeps each case's median (or its only run, without repetitions), in seconds.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      medians[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

inline bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

inline std::string Duration(double seconds) {
  char text[32];
  if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

}  // namespace detail

// Prints the figures' table after the run. Returns 0, also when a target is missed: the
// table says so, and a bench run is read by a person, not by CI.
inline void PrintFigures(const std::map<std::string, double>& medians,
                         const std::vector<Figure>& figures) {
  if (figures.empty()) return;
  std::printf("\n%-44s %-34s %12s %12s %8s %10s  %s\n", "case", "reference", "median", "ref median",
              "ratio", "target", "");
  for (const Figure& f : figures) {
    const auto s = medians.find(f.subject);
    if (s == medians.end()) continue;  // filtered out of this run
    std::string ref = "-", refMedian = "-", target = "-", verdict;
    double ratio = 0;
    bool met = true;
    if (f.kind == Figure::Time) {
      ratio = s->second * 1e3;
      if (f.target > 0) {
        target = "<= " + std::to_string(f.target).substr(0, 5) + " ms";
        met = ratio <= f.target;
      }
    } else {
      const auto r = medians.find(f.reference);
      if (r == medians.end()) continue;
      ref = f.reference;
      refMedian = detail::Duration(r->second);
      ratio = f.kind == Figure::Throughput ? r->second / s->second : s->second / r->second;
      if (f.target > 0) {
        char t[16];
        std::snprintf(t, sizeof t, "%s %.2f", f.kind == Figure::Throughput ? ">=" : "<=", f.target);
        target = t;
        met = f.kind == Figure::Throughput ? ratio >= f.target : ratio <= f.target;
      }
    }
    if (f.target > 0) verdict = met ? "met" : "MISSED";
    std::printf("%-44s %-34s %12s %12s %8.3f %10s  %s\n", f.subject.c_str(), ref.c_str(),
                detail::Duration(s->second).c_str(), refMedian.c_str(), ratio, target.c_str(),
                verdict.c_str());
  }
  std::fflush(stdout);
}

inline int RunWithFigures(int argc, char** argv, const std::vector<Figure>& figures) {
  std::vector<std::string> owned;
  if (!detail::HasFlag(argc, argv, "--benchmark_repetitions")) {
    // Many short repetitions: a busy spell of the machine then spoils a few samples of
    // every case rather than the whole run of one.
    owned.push_back("--benchmark_repetitions=21");
    if (!detail::HasFlag(argc, argv, "--benchmark_min_time"))
      owned.push_back("--benchmark_min_time=0.1");
    if (!detail::HasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
      owned.push_back("--benchmark_enable_random_interleaving=true");
  }
  if (!detail::HasFlag(argc, argv, "--benchmark_report_aggregates_only") &&
      !detail::HasFlag(argc, argv, "--benchmark_display_aggregates_only"))
    owned.push_back("--benchmark_report_aggregates_only=true");
  std::vector<char*> args(argv, argv + argc);
  for (std::string& a : owned) args.push_back(a.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  detail::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintFigures(reporter.medians, figures);
  return 0;
}

}  // namespace k7bench
