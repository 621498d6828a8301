// The camera simulator of the design: its line and frame period follow from the timing
// operators (active pixels per sequence, sequence length, pixel-clock mode) and the size and gap
// operators alone, on a 3.2 ns clock that moves 8 pixels per active cycle.
#pragma once

#include "DesignBlock.h"

namespace vexa::grabcore {

// Seconds per clock cycle of the simulator.
constexpr double kSimulatorClockSeconds = 3.2e-9;

struct SimulatorTiming {
  bool selected = false;     // the simulator, not the camera port, feeds the acquisition
  double linePeriod = 0.0;   // seconds; 0 when the simulator stalls
  double framePeriod = 0.0;  // seconds; 0 when the simulator stalls
};

// The simulator's timing as the operators set it:
// - pixel-clock mode 0: a line takes `Size_ImageWidth` active cycles (8 pixels each, line gap
//   included), of which `ActivePixel_Number` come in every `SequenceLength_ImageWidth` cycles
//   (`RepeatPat_Divisor` spaces them inside the sequence), so a line lasts
//   Size_ImageWidth × SequenceLength / ActivePixel cycles;
// - any other mode: a line starts every `SequenceLength_ImageWidth` cycles;
// a frame is `Size_ImageHeight` lines (frame gap included). A zero count stalls the simulator.
SimulatorTiming CameraSimulatorTiming(const DesignValues& values);

}  // namespace vexa::grabcore
