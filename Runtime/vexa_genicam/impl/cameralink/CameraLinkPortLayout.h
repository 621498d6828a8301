// How a Camera Link design pairs the board's two connectors with its camera inputs: connector
// p is camera port p and applet port p, and the design's Camera Link mode tells which camera
// link that port carries and which camera operator input (applet master id, extension id) it
// feeds. The connection builder writes this layout into the discovery information at a
// build; the Camera Link controller answers the applet ids of a port from it at any time.
#pragma once

#include <cstdint>

namespace vexa::genicam {

struct CameraLinkConnector {
  uint32_t cameraMasterId;
  uint32_t cameraLinkIndex;
  uint32_t appletMasterId;
  uint32_t appletExtensionId;
};

constexpr uint32_t kCameraLinkConnectors = 2;

// The layout of connectors 0 and 1 in a Camera Link mode (kCameraLinkBase, kCameraLinkMedium,
// kCameraLinkFull); null for a mode without one.
const CameraLinkConnector* CameraLinkPortLayout(int32_t mode);

}  // namespace vexa::genicam
