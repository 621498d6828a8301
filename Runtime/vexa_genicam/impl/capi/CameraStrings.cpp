#include "capi/CameraStrings.h"

#include <mutex>

namespace vexa::genicam::capi {

namespace {
std::mutex& StringStoreLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

const char* StoreCameraString(VGCCameraInterface* camera, const std::string& text) {
  std::lock_guard<std::mutex> hold(StringStoreLock());
  return camera->GetStringValueCache().insert(text).first->c_str();
}

}  // namespace vexa::genicam::capi
