#include <sys/types.h>

#include <limits>

#include "bmp/BmpImage.h"
#include "bmp/BmpLayout.h"
#include "fileio/ImageFileWrite.h"
#include "frame/ApiCallTrace.h"

namespace pixfile::bmp {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

struct Format {
  uint16_t bits;
  uint32_t paletteEntries;
  uint32_t pixelsPerMetre;
};

constexpr Format kFormat1{1, 2, 0};
constexpr Format kFormat8{8, 256, 0};
constexpr Format kFormat24{24, 0, 100};

// Total size of the file, or 0 when it would not fit in a signed 32-bit count.
int64_t FileSize(const Format& format, int32_t width, int32_t height) {
  const int64_t total =
      kHeadersSize + int64_t{4} * format.paletteEntries + RowStride(width, format.bits) * height;
  return total > std::numeric_limits<int32_t>::max() ? 0 : total;
}

// The file header, the info header and the palette (gray ramp, or black and white).
struct Headers {
  uint8_t bytes[kHeadersSize + 4 * 256] = {};
  size_t size = 0;
};

Headers MakeHeaders(const Format& format, int32_t width, int32_t height) {
  const auto pixelOffset = static_cast<uint32_t>(kHeadersSize + 4 * format.paletteEntries);
  const auto imageSize = static_cast<uint32_t>(RowStride(width, format.bits) * height);
  Headers headers;
  uint8_t* bytes = headers.bytes;
  bytes[0] = 'B';
  bytes[1] = 'M';
  WriteLe32(bytes + 2, pixelOffset + imageSize);
  WriteLe32(bytes + 10, pixelOffset);
  WriteLe32(bytes + 14, kInfoHeaderSize);
  WriteLe32(bytes + 18, static_cast<uint32_t>(width));
  WriteLe32(bytes + 22, static_cast<uint32_t>(height));
  WriteLe16(bytes + 26, 1);
  WriteLe16(bytes + 28, format.bits);
  WriteLe32(bytes + 34, imageSize);
  WriteLe32(bytes + 38, format.pixelsPerMetre);
  WriteLe32(bytes + 42, format.pixelsPerMetre);
  uint8_t* palette = bytes + kHeadersSize;
  const uint32_t step = format.paletteEntries == 2 ? 255 : 1;
  for (uint32_t i = 0; i < format.paletteEntries; ++i) {
    const auto gray = static_cast<uint8_t>(i * step);
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = gray;
  }
  headers.size = pixelOffset;
  return headers;
}

bool Writable(const Format& format, const void* data, int32_t width, int32_t height) {
  return data != nullptr && width >= 1 && height >= 1 && FileSize(format, width, height) != 0;
}

// Visits the pieces of the file in order: headers, then the pixels. BmpWrite1 takes the file's
// own pixel array; the others take rows top row first, written bottom row first, each followed
// by its fill bytes. `put` answers false to stop; so does visit then.
template <class Put>
bool VisitPieces(const Format& format, const Headers& headers, const void* data, int32_t width,
                 int32_t height, Put&& put) {
  static constexpr uint8_t kFill[3] = {};
  if (!put(FilePiece(headers.bytes, headers.size))) return false;
  const auto* pixels = static_cast<const uint8_t*>(data);
  const int64_t stride = RowStride(width, format.bits);
  if (format.bits == 1) return put(FilePiece(pixels, static_cast<size_t>(stride * height)));
  const int64_t rowBytes = int64_t{width} * format.bits / 8;
  const auto fill = static_cast<size_t>(stride - rowBytes);
  for (int64_t row = height - 1; row >= 0; --row) {
    if (!put(FilePiece(pixels + row * rowBytes, static_cast<size_t>(rowBytes))) ||
        !put(FilePiece(kFill, fill))) {
      return false;
    }
  }
  return true;
}

// A failed write: the 1-bit writer has always answered the general failure.
int32_t WriteFailure(const Format& format) {
  return format.bits == 1 ? IO_ERROR_FAILED : IO_ERROR_WRITE_FAILED;
}

// The largest BMP file the reader reads (its sizes are signed 32-bit values), and the headers by
// which readers know one (its "BM" mark, sizes and dimensions).
constexpr ImageFileForm kBmpForm = {std::numeric_limits<int32_t>::max(), kHeadersSize};

// The pieces of one BMP file, straight from the caller's rows.
class BmpPieces final : public filesave::TextPieces {
 public:
  BmpPieces(const Format& format, const void* data, int32_t width, int32_t height)
      : format_(format),
        headers_(MakeHeaders(format, width, height)),
        data_(data),
        width_(width),
        height_(height) {}

  size_t size() const override { return static_cast<size_t>(FileSize(format_, width_, height_)); }

  bool visit(const Put& put) const override {
    return VisitPieces(format_, headers_, data_, width_, height_, put);
  }

 private:
  const Format& format_;
  const Headers headers_;
  const void* data_;
  int32_t width_;
  int32_t height_;
};

// Writes the file at path (fileio/ImageFileWrite.h): a new file directly from the caller's rows,
// a file that is there through the one save.
int32_t WriteToPath(const char* path, const Format& format, const void* data, int32_t width,
                    int32_t height) {
  if (path == nullptr || data == nullptr || width < 1 || height < 1) return IO_ERROR_FAILED;
  if (!Writable(format, data, width, height)) {
    LogApiFailure("the image does not fit in a BMP file (2 GiB at most)");
    return IO_ERROR_FAILED;
  }
  const BmpPieces pieces(format, data, width, height);
  int error = 0;
  switch (WriteImageFile(path, pieces, kBmpForm, &error)) {
    case ImageFileWrite::kWritten:
      return static_cast<int32_t>(pieces.size());
    case ImageFileWrite::kNotOpened:
      return IO_ERROR_OPEN_FAILED;
    case ImageFileWrite::kNotWritten:
      break;
    case ImageFileWrite::kNotClosed:
      return IO_ERROR_CLOSE_FAILED;
    case ImageFileWrite::kNoMemory:
      return IO_ERROR_NO_MEMORY;
  }
  return WriteFailure(format);
}

}  // namespace

int32_t BmpWrite1(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(path, kFormat1, data, width, height);
}

int32_t BmpWrite8(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(path, kFormat8, data, width, height);
}

int32_t BmpWrite24(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(path, kFormat24, data, width, height);
}

}  // namespace pixfile::bmp
