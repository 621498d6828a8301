// The types of the camera-control interface that the forwarder passes through without looking
// into them: those of the public header, and the ones it does not declare (yet).
#pragma once

#include <cstdint>

#include "vexa_genicam.h"

extern "C" {
}
