// The link bit rates at which CoaXPress boards run their links.
#pragma once

#include <cstdint>

#include "outside/BoardTypes.h"

namespace vexa::genicam {

// True when a CoaXPress board of boardType runs its links at speed (Mbit/s): 1250, 2500, 3125,
// 5000 and 6250 on every such board, 10000 and 12500 on the boards built for them.
constexpr bool RunsCoaXPressBitRate(uint32_t boardType, uint32_t speed) {
  switch (speed) {
    case 1250:
    case 2500:
    case 3125:
    case 5000:
    case 6250:
      return true;
    case 10000:
    case 12500:
      return vexa::boards::IsHighSpeedCoaXPressBoard(boardType);
    default:
      return false;
  }
}

}  // namespace vexa::genicam
