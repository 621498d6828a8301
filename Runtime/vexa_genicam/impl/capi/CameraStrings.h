// The texts that the C interface hands out for a camera live in the camera's string store, which
// the camera changes under its own lock, so string reads on the same camera from several
// threads do not corrupt it.
#pragma once

#include <string>

#include "model/VGCCameraInterface.h"

namespace vexa::genicam::capi {

// Puts text into the camera's string store (an equal entry is kept) and returns the stored
// characters, valid until the camera object is destroyed.
const char* StoreCameraString(VGCCameraInterface* camera, const std::string& text);

}  // namespace vexa::genicam::capi
