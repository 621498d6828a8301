/*
 * Runs Google Benchmark with repetitions interleaved at random, and feeds every run to a reporter
 * that passes aggregates to the console and keeps each repetition's real time and MB/s by case
 * name and repetition index. After all cases have run, PrintRatios pairs the rounds of two cases
 * by repetition index and prints medians, the median ratio and its lowest and highest values. The
 * reporter's maps are filled only while RunSpecifiedBenchmarks reports, so the ratios can be
 * printed only after it returns.
 */
#include "InterleavedRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace vexa_bench {
namespace {

// Shows the aggregates of each case on the console and keeps the time and throughput of every
// round.
class RoundCollector : public benchmark::ConsoleReporter {
 public:
  // Aggregate runs go on to the console. Single repetitions are only stored, and repetitions with
  // an error are dropped.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> aggregates;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        aggregates.push_back(run);
      } else if (!run.error_occurred) {
        // The name is rebuilt as function/args, the form Pair names use, for example "WriteBmp/3".
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // The repetition index is the round key, so rounds of two cases with the same index form
        // one ratio.
        Round& round = rounds_[name][run.repetition_index];
        round.time = run.GetAdjustedRealTime();
        const auto bytes = run.counters.find("bytes_per_second");
        // Bytes per second divided by 1e6: 250,000,000 becomes 250 MB/s.
        if (bytes != run.counters.end()) round.megabytesPerSecond = bytes->second.value / 1e6;
        units_[name] = benchmark::GetTimeUnitString(run.time_unit);
      }
    }
    if (!aggregates.empty()) ConsoleReporter::ReportRuns(aggregates);
  }

  void PrintRatios(const std::vector<Pair>& pairs) const {
    std::printf("\n%-46s %14s %14s %8s %17s %6s\n", "ours / reference", "ours", "reference",
                "ratio", "spread", "rounds");
    for (const Pair& pair : pairs) {
      const auto ours = rounds_.find(pair.ours);
      const auto reference = rounds_.find(pair.reference);
      // A pair whose case did not run, for example because a filter excluded it, prints no row.
      if (ours == rounds_.end() || reference == rounds_.end()) continue;
      const auto measure = [&](const Round& round) {
        return pair.throughput ? round.megabytesPerSecond : round.time;
      };
      std::vector<double> ratios, ourValues, referenceValues;
      for (const auto& [index, round] : ours->second) {
        const auto other = reference->second.find(index);
        // Rounds missing from the reference, or with a reference value of zero or below, are
        // skipped, so no ratio divides by zero.
        if (other == reference->second.end() || measure(other->second) <= 0) continue;
        ratios.push_back(measure(round) / measure(other->second));
        ourValues.push_back(measure(round));
        referenceValues.push_back(measure(other->second));
      }
      if (ratios.empty()) continue;
      // Each name in rounds_ got a unit when it was stored, so at() finds both entries here.
      const std::string unit = pair.throughput ? "MB/s" : units_.at(pair.ours);
      const std::string referenceUnit = pair.throughput ? "MB/s" : units_.at(pair.reference);
      std::printf("%-46s %9.3f %-4s %9.3f %-4s %8.2f %8.2f - %6.2f %6zu\n", pair.label.c_str(),
                  Median(ourValues), unit.c_str(), Median(referenceValues), referenceUnit.c_str(),
                  Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), ratios.size());
    }
  }

 private:
  struct Round {
    double time = 0;                // real time, in the case's unit
    double megabytesPerSecond = 0;  // 0 when the case counts no bytes
  };

  // Sorts a copy. An even count averages the two middle values, so {1, 2, 3, 4} gives 2.5. Callers
  // pass only non-empty vectors.
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, std::map<int64_t, Round>> rounds_;
  std::map<std::string, std::string> units_;
};

}  // namespace

int RunInterleaved(int argc, char** argv, const std::vector<Pair>& pairs, int rounds) {
  // The defaults go before the user's flags. Google Benchmark keeps the last value of a flag, so a
  // --benchmark_repetitions given on the command line replaces rounds.
  std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true",
                                       "--benchmark_repetitions=" + std::to_string(rounds)};
  std::vector<char*> arguments{argv[0]};
  for (std::string& flag : defaults) arguments.push_back(flag.data());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);  // later flags win
  // count excludes the trailing null, which keeps the array null-terminated like main's argv.
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  // Initialize removes the flags it knows. Anything left is reported and the run ends with 1.
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RoundCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vexa_bench
