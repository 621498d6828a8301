// Types shared by the board and camera model and the C interface above it. The types that
// applications see (the camera information record, the export declarations) come from the
// public header, so there is one definition of each; the handles are the model's objects.
#pragma once

#include <cstdint>

namespace vexa::genicam {
class VGCBoardInterface;
class VGCCameraInterface;
}  // namespace vexa::genicam
// A board handle is the board object, a camera handle the camera object.
using VgcBoardHandle = vexa::genicam::VGCBoardInterface;
using VgcCameraHandle = vexa::genicam::VGCCameraInterface;

#define VGC_IMPLEMENTATION
#include "vexa_genicam.h"
#undef VGC_IMPLEMENTATION

// The feature names of the VgcCameraInfo fields, in record order. Each field of a record is
// null or points into a text store of its owner (a camera object or a camera master of the
// discovery information).
constexpr int kCameraInfoFieldCount = 8;
constexpr const char* kCameraInfoNames[kCameraInfoFieldCount] = {
    "DeviceVendorName",      "DeviceModelName",        "DeviceFamilyName",   "DeviceVersion",
    "DeviceFirmwareVersion", "DeviceManufacturerInfo", "DeviceSerialNumber", "DeviceUserId"};

// The field of info named by kCameraInfoNames[index].
inline const char*& CameraInfoField(VgcCameraInfo& info, int index) {
  const char** fields[] = {&info.DeviceVendorName,      &info.DeviceModelName,
                           &info.DeviceFamilyName,      &info.DeviceVersion,
                           &info.DeviceFirmwareVersion, &info.DeviceManufacturerInfo,
                           &info.DeviceSerialNumber,    &info.DeviceUserId};
  return *fields[index];
}

// Kind of a board's link controller.
enum InterfaceKind : uint32_t {
  kInterfaceNone = 0,
  kInterfaceClhs = 1,
  kInterfaceCxp = 2,
  kInterfaceCameraLink = 3,
};

// The board event record (VgcBoardEvent) and callback type (VgcEventCallback) are the public
// header's.
static_assert(sizeof(VgcBoardEvent) == 10, "VgcBoardEvent is byte-packed");

constexpr uint16_t kBoardEventLinkLost = 100;

// The bit rates (Mbit/s) that links run at.
inline bool IsSupportedBitRate(int64_t rate) {
  switch (rate) {
    case 1250:
    case 2500:
    case 3125:
    case 5000:
    case 6250:
    case 10000:
    case 12500:
      return true;
    default:
      return false;
  }
}
