/*
 * Builds the port masks and texts that records use to name a board's camera ports.
 */
#include "BoardPorts.h"

#include <cstdio>

namespace vexa::genicam {

uint32_t PortsMask(uint32_t count) {
  // Shifting a uint32_t by 32 is undefined, so 32 or more ports give every bit; a count of 4 gives
  // 0xF.
  return count < 32 ? (1u << count) - 1u : ~0u;
}

std::string PortMaskText(uint32_t mask) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", mask);
  return text;
}

std::string BoardPortsText(uint32_t count) {
  if (count == 0) return "no camera port";
  const std::string mask = ", mask " + PortMaskText(PortsMask(count));
  if (count == 1) return "1 port (0" + mask + ")";
  return std::to_string(count) + " ports (0 to " + std::to_string(count - 1) + mask + ")";
}

}  // namespace vexa::genicam
