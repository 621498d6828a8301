/*
 * Forwards text to the camera's own string store and returns its stored copy.
 */
#include "capi/CameraStrings.h"

namespace vexa::genicam::capi {

const char* StoreCameraString(VGCCameraInterface* camera, const std::string& text) {
  return camera->KeepString(text);
}

}  // namespace vexa::genicam::capi
