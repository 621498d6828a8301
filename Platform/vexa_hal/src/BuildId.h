// What tells this build of the simulated HAL from another: the build id that the linker gave the
// library (its GNU build-id note), so that programs of different builds, whose boards' state may
// be laid out otherwise, do not share a board.
#pragma once

#include <string>

namespace vexa::sim {

// The library's build id as bytes; where it has none, its file's size and time of change.
std::string OwnBuildId();

}  // namespace vexa::sim
