// A converting image engine: an image engine opened together with the pixel format the caller
// wants to work with, which its getters report from then on. Pixels are not converted, except
// that a 1-bit image can be expanded to one byte per pixel.
#pragma once

#include <cstdint>

#include "engines/VexaIoImageEngine.h"

class VexaAIoImageEngine : public VexaIoImageEngine {
 public:
  // Opens filename (three-component pixels R,G,B) and checks that bits per component and
  // components fit the image; expands a 1-bit image when trans1Bit8BitData is set. A 1-bit image
  // asked for with more bits but not expanded is refused: its data would hold an eighth of the
  // bytes described. Returns 0, -1, -1000015, -1000017 or the open's code.
  int32_t OpenAs(const char* filename, int32_t bits, int32_t components, bool trans1Bit8BitData);

  // The width in requested pixels: the pixels that one row of the image's bytes holds.
  int32_t RequestedWidth() const;
  int32_t RequestedBits() const { return requestedBits_; }
  int32_t RequestedComponents() const { return requestedComponents_; }
  int32_t RequestedBitsPerPixel() const {
    return static_cast<int32_t>(int64_t{requestedBits_} * requestedComponents_);
  }
  void* HandedOutData() const { return handedOut_; }

  // Releases the data. Returns 0, or -1000007 for an engine that was never opened.
  int32_t Free();

 private:
  int32_t requestedBits_ = 0;
  int32_t requestedComponents_ = 0;
  void* handedOut_ = nullptr;
};
