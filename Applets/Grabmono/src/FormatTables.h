#pragma once

#include <cstdint>

namespace vexa::wrapper {

// Bits per component and colour flag of a CoaXPress pixel-format code; an unknown code leaves
// both outputs unchanged.
void pixelFormatBits(std::int32_t code, std::int32_t* bits, std::int32_t* colour);

// The value written to a trigger output's select operator for a trigger output source code
// (0 for codes without a source of their own).
std::int32_t triggerOutputSelectValue(std::int32_t code);

// Whether a trigger output source code inverts the output's polarity (1) or not (0).
std::int32_t triggerOutputInverted(std::int32_t code);

}  // namespace vexa::wrapper
