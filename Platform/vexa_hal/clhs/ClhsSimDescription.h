// The GenICam description that the simulated Camera Link HS camera offers through its
// manifest: device information, the device-configuration registers and a few image settings.
#pragma once

#include <string>

namespace vexa_sim::clhs {

const std::string& SimCameraDescription();

}  // namespace vexa_sim::clhs
