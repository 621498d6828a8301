// The design's board monitor: the status of CoaXPress port 0 (power over CoaXPress state,
// current and voltage, 8b10b lock and error counters, bit rate) read from the board's port
// registers through the HAL at every read, and the FPGA's DNA from the board serial.
// Temperatures and supply voltages keep the design's steady values; fill level and overflow are
// what the control interface sets.
#pragma once

#include <cstdint>

#include "DesignBlock.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::grabcore {

// The board an inner handle's design runs on.
struct BoardLink {
  VHalDevice* device = nullptr;
  KelDesign* image = nullptr;
};

class BoardMonitor : public DesignBlock {
 public:
  explicit BoardMonitor(const BoardLink& board) : board_(board) {}

  void Starting(DesignValues& values) override;
  void Reading(DesignValues& values, std::string_view path) override;

 private:
  // The value of a register of the board's design by name; false when it cannot be read.
  bool ReadRegister(const char* name, uint64_t& value) const;

  BoardLink board_;
};

}  // namespace vexa::grabcore
