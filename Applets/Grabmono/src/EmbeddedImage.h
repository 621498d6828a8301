#pragma once

#include <cstddef>

namespace vexa::wrapper {

// The compiled hardware image of the applet's design, embedded whole; the applet never reads
// it, it hands it to kelrt (and Info hands it to grabcore).
const void* EmbeddedImageData();
std::size_t EmbeddedImageSize();

// The applet's icon: a PNG picture of 32 x 32 RGBA pixels.
const void* EmbeddedIconData();
std::size_t EmbeddedIconSize();

}  // namespace vexa::wrapper
