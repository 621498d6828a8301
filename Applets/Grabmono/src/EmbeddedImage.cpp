/*
 * Exposes the embedded hardware image and icon as a start pointer plus a byte size.
 */
#include "EmbeddedImage.h"

extern "C" const unsigned char grabmono_image_begin[];
extern "C" const unsigned char grabmono_image_end[];
extern "C" const unsigned char grabmono_icon_begin[];
extern "C" const unsigned char grabmono_icon_end[];

namespace vexa::wrapper {

const void* EmbeddedImageData() {
  return grabmono_image_begin;
}

std::size_t EmbeddedImageSize() {
  // Size is end minus begin in bytes, as both symbols are unsigned char arrays.
  return static_cast<std::size_t>(grabmono_image_end - grabmono_image_begin);
}

const void* EmbeddedIconData() {
  return grabmono_icon_begin;
}

std::size_t EmbeddedIconSize() {
  return static_cast<std::size_t>(grabmono_icon_end - grabmono_icon_begin);
}

}  // namespace vexa::wrapper
