// The hardware behind an inner handle's operators: the design's blocks (trigger system, board
// monitor, debug entries, mode operators) and the pictures of its DMA channel.
#pragma once

#include <array>
#include <string_view>

#include "Acquisition.h"
#include "BoardMonitor.h"
#include "DebugEntries.h"
#include "DesignBlock.h"
#include "ModeOperators.h"
#include "TriggerSystem.h"

namespace vexa::grabcore {

class SimulatedDesign {
 public:
  explicit SimulatedDesign(const BoardLink& board) : monitor_(board) {}

  // Each runs every block in turn; the mode operators settle last.
  void Starting(DesignValues& values);
  void Writing(DesignValues& values, std::string_view path);
  void Written(DesignValues& values, std::string_view path, uint64_t previous);
  void Reading(DesignValues& values, std::string_view path);

  TriggerSystem& Trigger() { return trigger_; }
  Acquisition& Pictures() { return pictures_; }

 private:
  TriggerSystem trigger_;
  BoardMonitor monitor_;
  DebugEntries debug_;
  ModeOperators modes_;
  const std::array<DesignBlock*, 4> blocks_{&trigger_, &monitor_, &debug_, &modes_};
  Acquisition pictures_;
};

}  // namespace vexa::grabcore
