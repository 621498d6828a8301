// What an inner handle does for the acquisition calls: the pictures of the design's DMA channel 0
// (from the camera simulator, at its frame period, when the simulator feeds the acquisition and
// an output keeps its images; none from the camera port). Each answers FG_SIM_UNKNOWN_DMA with an
// error record of the logger "grabcore" for a DMA channel other than 0.
#pragma once

#include <cstdint>

struct Fg_Struct;

namespace vexa::grabcore {

int32_t StartPictures(Fg_Struct* inner, uint32_t dma, int64_t count);
int32_t StopPictures(Fg_Struct* inner, uint32_t dma);
// The last picture's number (0: none yet), or FG_SIM_UNKNOWN_DMA.
int64_t LastPicture(Fg_Struct* inner, uint32_t dma);
// Waits up to `timeoutSeconds` for picture `picture`: the last picture's number, or
// FG_SIM_PICTURE_TIMEOUT with an error record that says what was waited for and why it did not
// come, or FG_SIM_RECORD_NOT_OPEN with an error record when the record is freed meanwhile.
int64_t WaitForPicture(Fg_Struct* inner, int64_t picture, uint32_t dma, int32_t timeoutSeconds);
// What Fg_getStatusEx answers of the acquisition (FG_SIM_STATUS_...), or FG_SIM_UNKNOWN_DMA or
// FG_SIM_UNKNOWN_PARAMETER with an error record that names the channel or the id.
int64_t AcquisitionStatus(Fg_Struct* inner, int32_t parameter, uint32_t dma);

}  // namespace vexa::grabcore
