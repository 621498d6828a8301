// grabcore's own parameters on an inner handle, beside the design's operators: the image
// time-out (600, stored), the APC stop time-out (601), the numbers of DMA channels and cameras
// (3050, 3060), the ports of DMA and camera (3080, 3090), the transfer length of a picture of
// the buffer's geometry (5210) and the DMA status (24092: 1 while acquiring).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "OperatorTable.h"

namespace vexa::grabcore {

// Type codes of grabcore's own parameters beside the operators' (OperatorTable.h).
constexpr int32_t kTypeHandedOutText = 22;

class OwnParameters {
 public:
  // Whether the id is one of grabcore's own parameters.
  static bool Serves(int32_t id);
  // The name of one of grabcore's own parameters (FG_TRANSFER_LEN, ...), else null.
  static const char* NameOf(int32_t id);

  // Reads with the caller's type: 1 and 2 a 32-bit number, 3 and 4 a 64-bit one, 6 decimal text
  // into the caller's buffer, 22 a handed-out copy (24092 the numbers alone). `acquiring` is the
  // DMA status.
  OperatorAccess Get(int32_t id, void* value, uint32_t dma, int32_t type, OperatorTable& operators,
                     bool acquiring);
  // Writes: 600 alone, types 1 to 4, 2 to 2147483646.
  OperatorAccess Set(int32_t id, const void* value, int32_t type);
  // Gives back a copy handed out by a type 22 read: 0, or FG_SIM_NOT_HANDED_OUT.
  int32_t Free(void* text);

  ~OwnParameters();

 private:
  std::mutex mutex_;
  uint32_t imageTimeout_ = 1000000;
  std::set<char*> handedOut_;
};

}  // namespace vexa::grabcore
