// Port scans of the board-kind tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "vexa_genicam.h"

namespace board_kinds_test {

// A Camera Link HS camera answers once its link is Ready and the link-state thread has finished
// the steps that follow Ready; on a slow machine (the sanitizer builds) a scan right after Ready
// can come before that and find no camera. Scans again, a bounded number of times, until port 0
// holds an available camera; answers the last scan's status, or -1 when it found none.
inline int32_t ScanUntilCameraFound(VgcBoardHandle* board, uint32_t portMask) {
  int32_t result = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    result = Vgc_scanPorts(board, portMask, 5000, 0);
    if (result == 0 && Vgc_isCameraAvailable(board, 0) == 1) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return result != 0 ? result : -1;
}

}  // namespace board_kinds_test
