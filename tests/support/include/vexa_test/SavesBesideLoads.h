#pragma once

#include <functional>

namespace vexa_test {

// What RunTwoSaversBesideALoader counted.
struct SavesBesideLoads {
  int failedSaves = 0;
  int failedLoads = 0;
  int loads = 0;
};

// Two threads each call `save(saver)` (saver 0 or 1) `rounds` times while a third calls `load`
// over and over until both savers are done; a call that answers false counts as failed.
SavesBesideLoads RunTwoSaversBesideALoader(int rounds, const std::function<bool(int saver)>& save,
                                           const std::function<bool()>& load);

}  // namespace vexa_test
