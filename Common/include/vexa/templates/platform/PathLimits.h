#pragma once

#include <cstddef>

namespace vexa::templates::platform {

// The longest path, in bytes and without the terminating NUL, that the run-time forms or
// accepts (the installation directory, library paths). A longer path is refused, never cut.
constexpr std::size_t kMaxPathLength = 1023;

}  // namespace vexa::templates::platform
