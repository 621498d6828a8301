/*
 * Runs two saver threads for a set number of rounds each, while a third thread loads again and
 * again until both savers have finished, and answers the counts of failed saves, failed loads and
 * all loads.
 */
#include "vexa_test/SavesBesideLoads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vexa_test {

SavesBesideLoads RunTwoSaversBesideALoader(int rounds, const std::function<bool(int saver)>& save,
                                           const std::function<bool()>& load) {
  std::atomic<int> savers{2};
  std::atomic<int> failedSaves{0};
  std::atomic<int> failedLoads{0};
  std::atomic<int> loads{0};
  std::vector<std::thread> threads;
  for (int saver = 0; saver < 2; ++saver) {
    threads.emplace_back([&, saver] {
      for (int round = 0; round < rounds; ++round) {
        if (!save(saver)) ++failedSaves;
      }
      --savers;
    });
  }
  threads.emplace_back([&] {
    // The loader stops once both savers have counted down, so with zero rounds it may make no load
    // at all.
    while (savers.load() > 0) {
      if (!load()) ++failedLoads;
      ++loads;
    }
  });
  for (std::thread& thread : threads) thread.join();
  return {failedSaves.load(), failedLoads.load(), loads.load()};
}

}  // namespace vexa_test
