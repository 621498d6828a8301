/*
 * Reads the simulator's operators from the design values and turns them into a line period and a
 * frame period in seconds.
 */
#include "CameraSimulator.h"

#include <string>

namespace vexa::grabcore {
namespace {

std::string Simulator(std::string_view name) {
  return std::string(kProcess0) + "CameraSimulator_" + std::string(name);
}

}  // namespace

SimulatorTiming CameraSimulatorTiming(const DesignValues& values) {
  SimulatorTiming timing;
  timing.selected = values.Integer(Simulator("Enable_SelectSource")) == 1;
  const double lineWords = static_cast<double>(values.Integer(Simulator("Size_ImageWidth")));
  const double lines = static_cast<double>(values.Integer(Simulator("Size_ImageHeight")));
  const double sequence =
      static_cast<double>(values.Integer(Simulator("PixelFrequency_SequenceLength_ImageWidth")));
  const double active =
      static_cast<double>(values.Integer(Simulator("PixelFrequency_ActivePixel_Number")));
  const bool pixelClockMode = values.Integer(Simulator("ControlPixelClock_Mode")) == 0;
  double lineCycles = 0.0;
  if (pixelClockMode) {
    // The divisor only has to be nonzero. Example: width 100, sequence 4 and 2 active give 200
    // cycles, 640 ns a line.
    if (active > 0.0 && values.Integer(Simulator("PixelFrequency_RepeatPat_Divisor")) > 0) {
      lineCycles = lineWords * sequence / active;
    }
  } else if (lineWords > 0.0) {
    lineCycles = sequence;
  }
  // A stall leaves lineCycles at 0, so both periods come out 0.
  timing.linePeriod = lineCycles * kSimulatorClockSeconds;
  timing.framePeriod = timing.linePeriod * lines;
  return timing;
}

}  // namespace vexa::grabcore
