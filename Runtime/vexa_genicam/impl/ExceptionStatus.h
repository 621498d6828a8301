// The code of a caught exception, where a call of the camera-control library turns exceptions
// into codes.
#pragma once

#include <cstdint>
#include <exception>

#include "StatusCodes.h"

namespace vexa::genicam::status {

// -1019 when the board's register lock or a camera port's exchange lock could not be had
// (opened, or taken within its bound; the lock wrote its record where the wait ended), else
// `otherwise`.
int32_t OfException(const std::exception& error, int32_t otherwise = kException);

}  // namespace vexa::genicam::status
