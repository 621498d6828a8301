/*
 * Reads, writes and releases one image per engine. Open picks a BMP, TIFF or raw reader by the
 * file type derived from the name and copies the image's geometry, depth and data pointer into the
 * engine's fields. Save picks a writer the same way. Expand1BitTo8Bit swaps in a byte-per-pixel
 * buffer that the engine owns. Close frees the data according to the file type stored by the
 * latest Open or Save and to ownsData_, and the destructor calls Close.
 */
#include "engines/VexaIoImageEngine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "bmp/BmpImage.h"
#include "frame/ApiCallTrace.h"
#include "frame/ResultCodes.h"
#include "pixels/PixelOps.h"
#include "tiff/TiffFile.h"

using pixfile::ImageFileTypeOf;

namespace {

// Deleter for malloc'd buffers, so that Save's BMP copy is freed on every return.
struct FreeBytes {
  void operator()(void* p) const { std::free(p); }
};

// The TIFF samples of an engine's bits per pixel, or false for depths TIFF is not written with.
bool TiffSamples(int32_t bits, int32_t& bitPerSample, int32_t& samplePerPixel) {
  struct Mapping {
    int32_t bits, bitPerSample, samplePerPixel;
  };
  // For example, 24 bits maps to 8 bits per sample and 3 samples, while 12 bits matches no entry
  // and makes the function return false.
  static constexpr Mapping kMappings[] = {
      {1, 1, 1}, {8, 8, 1}, {16, 16, 1}, {24, 8, 3}, {48, 16, 3}};
  for (const Mapping& mapping : kMappings) {
    if (mapping.bits == bits) {
      bitPerSample = mapping.bitPerSample;
      samplePerPixel = mapping.samplePerPixel;
      return true;
    }
  }
  return false;
}

}  // namespace

// Codes outside the list are passed over without writing a record.
void pixfile::LogEngineRefusal(int32_t code) {
  switch (code) {
    case IO_ERROR_UNSUPPORTED_TYPE:
    case IO_ERROR_BMP_BIT_COUNT:
    case IO_ERROR_TIFF_DEPTH:
    case IO_ERROR_COMPONENT_MISMATCH:
    case IO_ERROR_DEPTH_MISMATCH:
    case IO_ERROR_NO_MEMORY:
      LogApiFailure(ResultText(code));
      break;
    default:
      break;
  }
}

VexaIoImageEngine::~VexaIoImageEngine() {
  Close();
}

int32_t VexaIoImageEngine::BitsPerPixel() const {
  // The multiplication is done in 64 bits; for example, 16 bits times 3 components gives 48.
  return static_cast<int32_t>(int64_t{bitsPerComponent_} * components_);
}

int32_t VexaIoImageEngine::ReportedComponents() const {
  const int32_t bits = BitsPerPixel();
  // For example, 8 bits times 3 components is 24 and reports 3, while 16 bits times 1 component is
  // 16 and reports 1.
  return bits == 24 || bits == 48 ? 3 : 1;
}

int32_t VexaIoImageEngine::Open(const char* filename, int32_t RGBSequence) {
  if (filename == nullptr) return IO_ERROR_FAILED;
  // Sequence and unknown types fall out of the switch and return IO_ERROR_UNSUPPORTED_TYPE.
  fileType_ = ImageFileTypeOf(filename);
  switch (fileType_) {
    case pixfile::kBmpImageFile:
      return OpenBmp(filename, RGBSequence);
    case pixfile::kTiffImageFile:
      return OpenTiff(filename, RGBSequence);
    case pixfile::kRawImageFile:
      return IoReadRaw(filename, &data_, &width_, &height_, &bitsPerComponent_);
    case pixfile::kSequenceImageFile:
    case pixfile::kUnknownImageFile:
      break;
  }
  return IO_ERROR_UNSUPPORTED_TYPE;
}

int32_t VexaIoImageEngine::OpenBmp(const char* filename, int32_t RGBSequence) {
  bmp_ = new (std::nothrow) BmpImage;
  if (bmp_ == nullptr) return IO_ERROR_NO_MEMORY;
  const int32_t result = BmpReadGivingReason(*bmp_, filename);
  if (result != 0) {
    delete bmp_;
    bmp_ = nullptr;
    return result;
  }
  data_ = bmp_->GetData();
  width_ = bmp_->GetWidth();
  // A negative BMP height marks top-down rows, so its magnitude is the row count.
  height_ = bmp_->GetHeight() < 0 ? -bmp_->GetHeight() : bmp_->GetHeight();
  if (bmp_->GetBits() == 24) {
    components_ = 3;
    bitsPerComponent_ = 8;
    // BMP keeps 24-bit pixels as B,G,R, so only RGBSequence 1 swaps them in place to R,G,B.
    if (RGBSequence == 1) pixfile::SwapRedBlue(data_, width_, height_, 8);
  } else {
    components_ = 1;
    // Other BMP depths count as a single component of the file's bit count; for example, an 8-bit
    // BMP gives 1 component of 8 bits.
    bitsPerComponent_ = bmp_->GetBits();
  }
  return IO_OK;
}

int32_t VexaIoImageEngine::OpenTiff(const char* filename, int32_t RGBSequence) {
  TIFF* tif = pixfile::tiff::OpenTiffToRead(filename);
  if (tif == nullptr) return IO_ERROR_OPEN_FAILED;
  const int32_t result = pixfile::tiff::ReadTiff(tif, &data_, &width_, &height_, &bitsPerComponent_,
                                                 &components_, RGBSequence);
  if (result != 0) {
    TIFFClose(tif);  // a failed read leaves the file open and hands out no buffer
    // Clearing data_ stops Close from releasing a buffer the read never handed out.
    data_ = nullptr;
  }
  return result;
}

int32_t VexaIoImageEngine::Save(const char* filename, const void* data, int32_t width,
                                int32_t height, int32_t bits) {
  if (filename == nullptr || data == nullptr || width < 0 || height < 0 || bits < 0) {
    return IO_ERROR_FAILED;
  }
  fileType_ = ImageFileTypeOf(filename);
  if (fileType_ == pixfile::kUnknownImageFile) return IO_ERROR_UNSUPPORTED_TYPE;
  // Only raw files accept a zero width or height; BMP and TIFF need both dimensions above zero.
  if (fileType_ != pixfile::kRawImageFile && (width == 0 || height == 0)) return IO_ERROR_FAILED;
  switch (fileType_) {
    case pixfile::kBmpImageFile: {
      if (bits == 1 || bits == 8) return IoWriteBmp(filename, data, width, height, bits);
      if (bits != 24) return IO_ERROR_BMP_BIT_COUNT;
      // The caller's R,G,B pixels stay as they are: the B,G,R form is made in a copy.
      const uint64_t bytes =
          uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 3;
      // For example, a width of 100 and a height of 10 need 3000 bytes. A size that does not fit
      // size_t gets no allocation and the call returns IO_ERROR_NO_MEMORY.
      std::unique_ptr<void, FreeBytes> copy(bytes <= SIZE_MAX ? std::malloc(bytes) : nullptr);
      if (!copy) return IO_ERROR_NO_MEMORY;
      std::memcpy(copy.get(), data, bytes);
      pixfile::SwapRedBlue(copy.get(), width, height, 8);
      return IoWriteBmp(filename, copy.get(), width, height, 24);
    }
    case pixfile::kTiffImageFile: {
      int32_t bitPerSample = 0;
      int32_t samplePerPixel = 0;
      // For example, 48 bits is written as 3 samples of 16 bits each.
      if (!TiffSamples(bits, bitPerSample, samplePerPixel)) return IO_ERROR_TIFF_DEPTH;
      return IoWriteTiffEx(filename, data, width, height, bitPerSample, samplePerPixel, 1);
    }
    case pixfile::kRawImageFile:
      return IoWriteRaw(filename, data, width, height, bits);
    case pixfile::kSequenceImageFile:
      pixfile::LogApiFailure(
          "a .rsd name is a sequence file, which is written with IoCreateSeq and "
          "IoWriteSeqPicture, not saved as an image");
      break;
    case pixfile::kUnknownImageFile:
      break;
  }
  return IO_ERROR_INVALID_PARAMETER;
}

int32_t VexaIoImageEngine::Expand1BitTo8Bit() {
  // Nothing is allocated or changed unless the data is 1-bit and both dimensions are at least 1.
  if (data_ == nullptr || bitsPerComponent_ != 1 || width_ < 1 || height_ < 1) {
    return IO_ERROR_FAILED;
  }
  // Sizes in 64 bits: a product that does not fit is refused, not wrapped.
  const uint64_t width = static_cast<uint32_t>(width_);
  const uint64_t height = static_cast<uint32_t>(height_);
  const uint64_t bytes = width * height;
  if (bytes > SIZE_MAX) return IO_ERROR_FAILED;
  auto* expanded = static_cast<uint8_t*>(std::malloc(bytes));
  if (expanded == nullptr) return IO_ERROR_FAILED;
  const auto* source = static_cast<const uint8_t*>(data_);
  // Source rows are padded to whole bytes, so a width of 10 takes 2 bytes per row. Pixel x is bit
  // x%8 of byte x/8, least significant bit first, so x=9 reads bit 1 of byte 1; a set bit becomes
  // 0xFF.
  const uint64_t sourceRow = (width + 7) / 8;
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* in = source + row * sourceRow;
    uint8_t* out = expanded + row * width;
    for (uint64_t x = 0; x < width; ++x) out[x] = (in[x / 8] >> (x % 8)) & 1 ? 0xFF : 0x00;
  }
  // TIFF and raw buffers are the engine's to free; a BMP's stay with its reader until the close.
  if (ownsData_ || fileType_ == pixfile::kTiffImageFile || fileType_ == pixfile::kRawImageFile) {
    // The old buffer is freed here only when the engine owns it from an earlier expansion or when
    // it is a TIFF or raw buffer.
    std::free(data_);
  }
  data_ = expanded;
  // Setting ownsData_ lets Close free the expanded buffer when the file is a BMP.
  ownsData_ = true;
  bitsPerComponent_ = 8;
  components_ = 1;
  return IO_OK;
}

void VexaIoImageEngine::Close() {
  switch (fileType_) {
    case pixfile::kBmpImageFile:
      delete bmp_;
      bmp_ = nullptr;
      if (ownsData_) std::free(data_);
      break;
    case pixfile::kTiffImageFile:
      // The TIFF buffer (or the expanded one in its place) carries the read's use count.
      if (data_ != nullptr) IoFreeTiff(data_);
      break;
    case pixfile::kRawImageFile:
      IoFreeRaw(data_);
      break;
    case pixfile::kSequenceImageFile:
    case pixfile::kUnknownImageFile:
      break;
  }
  // After Close the engine holds no data pointer and owns nothing, whatever the file type.
  data_ = nullptr;
  ownsData_ = false;
}
