/*
 * Implements the acquisition calls of an inner handle on the simulated board. Each call first
 * refuses any DMA channel other than 0, with an error record and FG_SIM_UNKNOWN_DMA, and only then
 * reaches the Acquisition through inner->operators. StartPictures reads the camera simulator
 * timing and the design values inside WithDesign. When the design as set would deliver nothing, it
 * starts the acquisition with a frame period of 0 and a text giving the reason. WaitForPicture
 * logs a timed-out or ended wait, asking the acquisition why the picture was not delivered.
 */
#include "InnerHandleCalls.h"

#include <string>
#include <utility>

#include "BoardRecords.h"
#include "ErrorTexts.h"
#include "StandInLog.h"
#include "design/CameraSimulator.h"
#include "grabcore.h"

namespace vexa::grabcore {
namespace {

// Whether an output of the design keeps its images (its trash enable off).
bool OutputKeepsImages(const DesignValues& values) {
  // Every key read below is this prefix plus a suffix, so all outputs are looked up under the same
  // process.
  const std::string format = std::string(kProcess0) + "OutputFormat_";
  const std::string inputs = values.Text(format + "FG_FORMAT_NoOfInputs");
  // Only the first character is read as a decimal digit, so "3" gives 3 and "12" gives 1; the loop
  // below also stops after 10 outputs.
  const int count = inputs.empty() ? 0 : inputs[0] - '0';
  if (count <= 0) return true;  // a design without output formats keeps everything
  for (int i = 0; i < count && i < 10; ++i) {
    const std::string index = std::to_string(i);
    // Outputs whose input flag is not exactly "1" are not counted at all, neither keeping nor
    // discarding.
    if (values.Text(format + "FG_FORMAT_InputFlag" + index) != "1") continue;
    // The first enabled output whose trash enable reads 0 is enough: one kept output means
    // pictures arrive.
    if (values.Integer(format + "Convert" + index + "_VirtualTrash_EnableTrash_Value") == 0)
      return true;
  }
  // Reached when every flagged output trashes its images, and also when no output is flagged.
  return false;
}

// Why the design as it is set delivers no pictures, or empty when it delivers them.
std::string WhyNoPictures(const SimulatorTiming& timing, const DesignValues& values) {
  // The checks run in this order and the first one that fails gives the only reason, so a
  // switched-off simulator hides a zero period or trashing outputs.
  if (!timing.selected) {
    return "the camera simulator is off (operator CameraSimulator_Enable_SelectSource 0; the "
           "applet's FG_CAMERASIMULATOR_ENABLE is FG_CAMPORT), so the pictures would come from "
           "the camera port, and no camera sends pictures to a simulated board: switch the camera "
           "simulator on before Fg_AcquireEx";
  }
  if (timing.framePeriod <= 0.0) {
    return "the camera simulator stalls: its timing operators give it no frame period (a count "
           "of 0)";
  }
  if (!OutputKeepsImages(values)) {
    return "every enabled output format discards its images (its VirtualTrash enable is 1)";
  }
  return "";
}

// A DMA channel the design lacks, the caller's mistake: an error record, FG_SIM_UNKNOWN_DMA.
int32_t RefuseDma(const char* function, uint32_t dma) {
  standin::LogErrorRecord(kLoggerName, std::string(function) + ": DMA channel " +
                                           std::to_string(dma) +
                                           " is not the design's: it has DMA channel 0 only; "
                                           "answered " +
                                           std::to_string(FG_SIM_UNKNOWN_DMA));
  return FG_SIM_UNKNOWN_DMA;
}

}  // namespace

int32_t StartPictures(Fg_Struct* inner, uint32_t dma, int64_t count) {
  if (dma != 0) return RefuseDma("Fg_AcquireEx", dma);
  // The timing and the reason are worked out inside WithDesign, so they come from the values the
  // design holds at this start.
  inner->operators->WithDesign([count](SimulatedDesign& design, DesignValues& values) {
    const SimulatorTiming timing = CameraSimulatorTiming(values);
    std::string whyNone = WhyNoPictures(timing, values);
    // Whenever a reason exists, the period passed on is forced to 0, whatever the timing gave; the
    // reason travels with it into Start.
    const double framePeriod = whyNone.empty() ? timing.framePeriod : 0.0;
    design.Pictures().Start(framePeriod, count, std::move(whyNone));
    return 0;
  });
  return 0;
}

int32_t StopPictures(Fg_Struct* inner, uint32_t dma) {
  if (dma != 0) return RefuseDma("Fg_stopAcquireEx", dma);
  // Stopping reads no design values; it only acts on the acquisition.
  inner->operators->Pictures().Stop();
  return 0;
}

int64_t LastPicture(Fg_Struct* inner, uint32_t dma) {
  if (dma != 0) return RefuseDma("Fg_getLastPicNumberEx", dma);
  return inner->operators->Pictures().LastPicture();
}

int64_t WaitForPicture(Fg_Struct* inner, int64_t picture, uint32_t dma, int32_t timeoutSeconds) {
  if (dma != 0) return RefuseDma("Fg_getLastPicNumberBlockingEx", dma);
  Acquisition& pictures = inner->operators->Pictures();
  // The two codes passed in are the values WaitFor is to return for a time-out and for a record
  // freed during the wait; any other answer is the picture number.
  const int64_t answer = pictures.WaitFor(picture, timeoutSeconds, FG_SIM_PICTURE_TIMEOUT,
                                          FG_SIM_RECORD_NOT_OPEN);
  // Written after the wait, holding no lock of the acquisition.
  const std::string waited = "Fg_getLastPicNumberBlockingEx: picture " + std::to_string(picture) +
                             " of DMA channel 0 ";
  if (answer == FG_SIM_PICTURE_TIMEOUT) {
    // A negative time-out is shown as 0 seconds in the record; the answer itself is not changed.
    standin::LogErrorRecord(kLoggerName, waited + "did not come within the time-out of " +
                                             std::to_string(timeoutSeconds < 0 ? 0 : timeoutSeconds) +
                                             " s: " + pictures.WhyNotDelivered(picture) +
                                             "; answered " + std::to_string(FG_SIM_PICTURE_TIMEOUT));
  } else if (answer == FG_SIM_RECORD_NOT_OPEN) {
    standin::LogErrorRecord(kLoggerName, waited +
                                             "was waited for while the record was freed "
                                             "(Fg_FreeGrabber): the wait ended; answered " +
                                             std::to_string(FG_SIM_RECORD_NOT_OPEN));
  }
  // The answer is returned as WaitFor gave it, whether or not a record was written.
  return answer;
}

int64_t AcquisitionStatus(Fg_Struct* inner, int32_t parameter, uint32_t dma) {
  if (dma != 0) return RefuseDma("Fg_getStatusEx", dma);
  Acquisition& pictures = inner->operators->Pictures();
  // Both statuses read the live acquisition; any other id is logged and refused without touching
  // it.
  switch (parameter) {
    case FG_SIM_STATUS_PICTURES:
      return pictures.LastPicture();
    case FG_SIM_STATUS_ACQUIRING:
      return pictures.Running() ? 1 : 0;
    default:
      standin::LogErrorRecord(kLoggerName, "Fg_getStatusEx: status " + std::to_string(parameter) +
                                               " names nothing: the statuses are " +
                                               std::to_string(FG_SIM_STATUS_PICTURES) +
                                               " (pictures delivered) and " +
                                               std::to_string(FG_SIM_STATUS_ACQUIRING) +
                                               " (acquiring); answered " +
                                               std::to_string(FG_SIM_UNKNOWN_PARAMETER));
      return FG_SIM_UNKNOWN_PARAMETER;
  }
}

}  // namespace vexa::grabcore
