// A board's camera ports as the records of a refused port or port mask name them, so that a
// caller learns which ports the board has.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::genicam {

// The mask of the first `count` ports (bit n: port n).
uint32_t PortsMask(uint32_t count);

// "4 ports (0 to 3, mask 0xF)", "1 port (0, mask 0x1)", "no camera port".
std::string BoardPortsText(uint32_t count);

// "0x5": a port mask as the records show it.
std::string PortMaskText(uint32_t mask);

}  // namespace vexa::genicam
