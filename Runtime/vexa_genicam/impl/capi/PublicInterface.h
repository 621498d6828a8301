// The public C header as the library's own sources see it: the handle and record types are
// the board and camera model's, so the compiler checks every export against its declaration.
#pragma once

#include "Export.h"
#include "model/VgcTypes.h"

#define VGC_IMPLEMENTATION
#include "vexa_genicam.h"
#undef VGC_IMPLEMENTATION
