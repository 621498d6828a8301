/*
 * Forwards each design event to the blocks in the fixed order of blocks_, so the mode operators
 * reset a pulse only after the trigger system, monitor and debug entries have seen it.
 */
#include "SimulatedDesign.h"

namespace vexa::grabcore {

void SimulatedDesign::Starting(DesignValues& values) {
  for (DesignBlock* block : blocks_) block->Starting(values);
}

void SimulatedDesign::Writing(DesignValues& values, std::string_view path) {
  for (DesignBlock* block : blocks_) block->Writing(values, path);
}

void SimulatedDesign::Written(DesignValues& values, std::string_view path, uint64_t previous) {
  for (DesignBlock* block : blocks_) block->Written(values, path, previous);
}

void SimulatedDesign::Reading(DesignValues& values, std::string_view path) {
  for (DesignBlock* block : blocks_) block->Reading(values, path);
}

}  // namespace vexa::grabcore
