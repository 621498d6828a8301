/*
 * Opens an image against the caller's requested bits and components, keeps the data pointer it
 * hands out, and reports width according to those requests.
 */
#include "engines/VexaAIoImageEngine.h"

int32_t VexaAIoImageEngine::OpenAs(const char* filename, int32_t bits, int32_t components,
                                   bool trans1Bit8BitData) {
  if (filename == nullptr || bits < 1 || components < 0) return IO_ERROR_FAILED;
  const int32_t status = Open(filename, 1);
  if (status != 0) return status;
  requestedBits_ = bits;
  requestedComponents_ = components;
  const int32_t reported = ReportedComponents();
  // A requested component count that differs from the file's refuses it.
  if (components != reported) return IO_ERROR_COMPONENT_MISMATCH;
  if (components == 3 && bits == 16 && BitsPerPixel() / reported == 8) {
    return IO_ERROR_DEPTH_MISMATCH;
  }
  // For 1-bit files, the flag expands the data to 8 bits before Data is taken. Without the flag,
  // asking for more than 1 bit refuses the file.
  if (BitsPerComponent() == 1) {
    if (trans1Bit8BitData) {
      if (Expand1BitTo8Bit() != 0) return IO_ERROR_FAILED;
    } else if (bits > 1) {
      return IO_ERROR_FAILED;
    }
  }
  handedOut_ = Data();
  return IO_OK;
}

int32_t VexaAIoImageEngine::RequestedWidth() const {
  if (BitsPerComponent() >= requestedBits_) return Width();
  // Example: width 100, Components() 1, 8 bits per component, requested 16 bits and 1 component.
  // Then perPixel = 23/8*1 = 2, and the width is 1*100/2 = 50.
  const int64_t perPixel = (int64_t{requestedBits_} + 7) / 8 * requestedComponents_;
  if (perPixel == 0) return Width();
  return static_cast<int32_t>(int64_t{Components()} * Width() / perPixel);
}

int32_t VexaAIoImageEngine::Free() {
  handedOut_ = nullptr;
  const pixfile::ImageFileType type = FileType();
  Close();
  const bool known = type == pixfile::kBmpImageFile || type == pixfile::kTiffImageFile ||
                     type == pixfile::kRawImageFile;
  return known ? IO_OK : IO_ERROR_UNSUPPORTED_TYPE;
}
