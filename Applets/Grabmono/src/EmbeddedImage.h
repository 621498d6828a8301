#pragma once

#include <cstddef>

namespace vexa::wrapper {

// The compiled hardware image of the applet's design, embedded whole; the applet never reads
// it, it hands it to kelrt.
const void* EmbeddedImageData();
std::size_t EmbeddedImageSize();

}  // namespace vexa::wrapper
