#include "cameralink/CameraLinkPortLayout.h"

#include "FGWrapper.h"

namespace vexa::genicam {

namespace {

// Base: one camera per connector, each feeding its own camera operator.
constexpr CameraLinkConnector kBaseLayout[kCameraLinkConnectors] = {{1, 0, 1, 0}, {2, 0, 2, 0}};
// Medium and Full: one camera over both connectors, feeding one camera operator's two inputs.
constexpr CameraLinkConnector kFullLayout[kCameraLinkConnectors] = {{1, 0, 1, 0}, {1, 1, 1, 1}};

}  // namespace

const CameraLinkConnector* CameraLinkPortLayout(int32_t mode) {
  switch (mode) {
    case kCameraLinkBase:
      return kBaseLayout;
    case kCameraLinkMedium:
    case kCameraLinkFull:
      return kFullLayout;
    default:
      return nullptr;
  }
}

}  // namespace vexa::genicam
