// What an inner handle does for the acquisition calls and Fg_saveConfig: the pictures of the
// design's DMA channel 0 (from the camera simulator, at its frame period, when the simulator
// feeds the acquisition and an output keeps its images; none from the camera port) and a text
// file of the design's operator values.
#pragma once

#include <cstdint>

struct Fg_Struct;

namespace vexa::grabcore {

int32_t StartPictures(Fg_Struct* inner, uint32_t dma, int64_t count);
int32_t StopPictures(Fg_Struct* inner, uint32_t dma);
// The last picture's number (0: none yet), or FG_SIM_UNKNOWN_DMA.
int64_t LastPicture(Fg_Struct* inner, uint32_t dma);
// Waits up to `timeoutSeconds` for picture `picture`: the last picture's number, or
// FG_SIM_PICTURE_TIMEOUT.
int64_t WaitForPicture(Fg_Struct* inner, int64_t picture, uint32_t dma, int32_t timeoutSeconds);
// Writes "<path>=<value>" lines, one per operator in file order: 0, or FG_SIM_FILE_NOT_WRITTEN.
int32_t SaveOperatorValues(Fg_Struct* inner, const char* path);

}  // namespace vexa::grabcore
