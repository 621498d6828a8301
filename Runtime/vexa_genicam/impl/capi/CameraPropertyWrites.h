// The camera properties an application writes by name (Vgc_setCameraPropertyWithType), applied
// to a camera, its board and a discovery record: the board's own, or a camera and a record that
// a board configuration load builds aside before it puts them in place.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::genicam {
class DiscoveryInfo;
class VGCCameraInterface;
class VGCInterface;
}  // namespace vexa::genicam

namespace vexa::genicam::capi {

struct CameraTarget {
  VGCCameraInterface& camera;
  VGCInterface& board;  // asked for the applet's ids of a port; writes to a linked camera
  DiscoveryInfo& info;  // receives the camera and applet ports
};

// Writes one property (argument: the link index, null when none is given). 0, or the codes of
// Vgc_setCameraPropertyWithType: -1101 unknown name (or LINKORDERINDEX without a link), -1991
// a missing argument or a value out of range, -1200, -1201, -1205 a stream packet size out of
// range or refused by the camera, -1212; a code of the camera's link when the camera could not be
// asked. A refused value changes nothing, and `why` (when given) receives the reason, for the
// caller's one record. A port the discovery record does not have throws std::invalid_argument.
int32_t WriteCameraProperty(CameraTarget& target, const char* name, uint32_t value,
                            const uint32_t* argument, std::string* why);

}  // namespace vexa::genicam::capi
