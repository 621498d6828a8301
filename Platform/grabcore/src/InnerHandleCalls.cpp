#include "InnerHandleCalls.h"

#include <string>

#include "BoardRecords.h"
#include "design/CameraSimulator.h"
#include "grabcore.h"

namespace vexa::grabcore {
namespace {

// Whether an output of the design keeps its images (its trash enable off).
bool OutputKeepsImages(const DesignValues& values) {
  const std::string format = std::string(kProcess0) + "OutputFormat_";
  const std::string inputs = values.Text(format + "FG_FORMAT_NoOfInputs");
  const int count = inputs.empty() ? 0 : inputs[0] - '0';
  if (count <= 0) return true;  // a design without output formats keeps everything
  for (int i = 0; i < count && i < 10; ++i) {
    const std::string index = std::to_string(i);
    if (values.Text(format + "FG_FORMAT_InputFlag" + index) != "1") continue;
    if (values.Integer(format + "Convert" + index + "_VirtualTrash_EnableTrash_Value") == 0)
      return true;
  }
  return false;
}

}  // namespace

int32_t StartPictures(Fg_Struct* inner, uint32_t dma, int64_t count) {
  if (dma != 0) return FG_SIM_UNKNOWN_DMA;
  inner->operators->WithDesign([count](SimulatedDesign& design, DesignValues& values) {
    const SimulatorTiming timing = CameraSimulatorTiming(values);
    const bool delivers = timing.selected && OutputKeepsImages(values);
    design.Pictures().Start(delivers ? timing.framePeriod : 0.0, count);
    return 0;
  });
  return 0;
}

int32_t StopPictures(Fg_Struct* inner, uint32_t dma) {
  if (dma != 0) return FG_SIM_UNKNOWN_DMA;
  inner->operators->Pictures().Stop();
  return 0;
}

int64_t LastPicture(Fg_Struct* inner, uint32_t dma) {
  if (dma != 0) return FG_SIM_UNKNOWN_DMA;
  return inner->operators->Pictures().LastPicture();
}

int64_t WaitForPicture(Fg_Struct* inner, int64_t picture, uint32_t dma, int32_t timeoutSeconds) {
  if (dma != 0) return FG_SIM_UNKNOWN_DMA;
  return inner->operators->Pictures().WaitFor(picture, timeoutSeconds, FG_SIM_PICTURE_TIMEOUT);
}

}  // namespace vexa::grabcore
