// The main of the benchmark programs: runs every case in rounds (repetitions) whose order is
// shuffled across cases, so that a shared, busy machine weighs on each case alike, and prints
// for each pair of cases, ours beside its reference, the ratio of their times round by round:
// the median ratio and its spread (lowest and highest). Below 1, ours is faster. A pair may ask
// for the ratio of throughputs (bytes per second) instead: above 1, ours is faster.
#pragma once

#include <string>
#include <vector>

namespace vexa_bench {

struct Pair {
  std::string ours;         // case name as Google Benchmark prints it, e.g. "WriteBmp/3"
  std::string reference;    // the reference case measured beside it
  std::string label;        // what the row of the ratio table says
  bool throughput = false;  // compare bytes per second (ours / reference) instead of times
};

// Runs the registered cases and prints the ratio table. Command-line flags (for example
// --benchmark_filter or --benchmark_repetitions) override the defaults of random interleaving
// and `rounds` repetitions.
int RunInterleaved(int argc, char** argv, const std::vector<Pair>& pairs, int rounds = 10);

}  // namespace vexa_bench
