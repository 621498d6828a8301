// The types of the camera-control interface that the forwarder passes through without looking
// into them: all of them come from the public header.
#pragma once

#include <cstdint>

#include "vexa_genicam.h"
