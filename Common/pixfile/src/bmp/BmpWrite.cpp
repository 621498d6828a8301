#include <cstdio>
#include <limits>

#include "bmp/BmpImage.h"
#include "bmp/BmpLayout.h"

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

// Writes the file header, the info header and the palette (gray ramp, or black and white).
bool WriteHeaders(FILE* stream, const Format& format, int32_t width, int32_t height) {
  const auto pixelOffset = static_cast<uint32_t>(kHeadersSize + 4 * format.paletteEntries);
  const auto imageSize = static_cast<uint32_t>(RowStride(width, format.bits) * height);
  uint8_t headers[kHeadersSize] = {'B', 'M'};
  WriteLe32(headers + 2, pixelOffset + imageSize);
  WriteLe32(headers + 10, pixelOffset);
  WriteLe32(headers + 14, kInfoHeaderSize);
  WriteLe32(headers + 18, static_cast<uint32_t>(width));
  WriteLe32(headers + 22, static_cast<uint32_t>(height));
  WriteLe16(headers + 26, 1);
  WriteLe16(headers + 28, format.bits);
  WriteLe32(headers + 34, imageSize);
  WriteLe32(headers + 38, format.pixelsPerMetre);
  WriteLe32(headers + 42, format.pixelsPerMetre);
  if (std::fwrite(headers, 1, sizeof headers, stream) != sizeof headers) return false;

  uint8_t palette[4 * 256] = {};
  const uint32_t step = format.paletteEntries == 2 ? 255 : 1;
  for (uint32_t i = 0; i < format.paletteEntries; ++i) {
    const auto gray = static_cast<uint8_t>(i * step);
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = gray;
  }
  const size_t paletteBytes = 4 * size_t{format.paletteEntries};
  return std::fwrite(palette, 1, paletteBytes, stream) == paletteBytes;
}

// Writes rows bottom row first, each rowBytes from data followed by its fill bytes. Returns the
// bytes written or IO_ERROR_WRITE_FAILED.
int32_t WriteRows(FILE* stream, const uint8_t* data, int64_t rowBytes, int64_t stride,
                  int32_t height) {
  static constexpr uint8_t kFill[3] = {};
  const auto fill = static_cast<size_t>(stride - rowBytes);
  for (int64_t row = height - 1; row >= 0; --row) {
    if (std::fwrite(data + row * rowBytes, 1, static_cast<size_t>(rowBytes), stream) !=
            static_cast<size_t>(rowBytes) ||
        std::fwrite(kFill, 1, fill, stream) != fill) {
      return IO_ERROR_WRITE_FAILED;
    }
  }
  return static_cast<int32_t>(stride * height);
}

int32_t WriteGrayOrColour(FILE* stream, const Format& format, const void* data, int32_t width,
                          int32_t height) {
  if (stream == nullptr || data == nullptr || width < 1 || height < 1 ||
      FileSize(format, width, height) == 0) {
    return IO_ERROR_FAILED;
  }
  if (!WriteHeaders(stream, format, width, height)) return IO_ERROR_WRITE_FAILED;
  const int32_t rows =
      WriteRows(stream, static_cast<const uint8_t*>(data), int64_t{width} * format.bits / 8,
                RowStride(width, format.bits), height);
  if (rows < 0) return rows;
  return static_cast<int32_t>(kHeadersSize + 4 * format.paletteEntries) + rows;
}

using StreamWriter = int32_t (*)(FILE*, const void*, int32_t, int32_t);

int32_t WriteToPath(StreamWriter writer, const char* path, const void* data, int32_t width,
                    int32_t height) {
  if (path == nullptr || data == nullptr || width < 1 || height < 1) return IO_ERROR_FAILED;
  FILE* stream = std::fopen(path, "wb");
  if (stream == nullptr) return IO_ERROR_OPEN_FAILED;
  // Rows go out one by one; a larger stream buffer (on the stack, the stream is closed here)
  // gathers them into fewer writes.
  char buffer[64 * 1024];
  std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  const int32_t written = writer(stream, data, width, height);
  if (written < 0) {
    std::fclose(stream);
    std::remove(path);
    return written;
  }
  return std::fclose(stream) != 0 ? IO_ERROR_CLOSE_FAILED : written;
}

}  // namespace

int32_t GetFileLength(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long length = std::ftell(stream);
  std::rewind(stream);
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(length);
}

int32_t BmpWrite1(FILE* stream, const void* data, int32_t width, int32_t height) {
  if (stream == nullptr || data == nullptr || width < 1 || height < 1 ||
      FileSize(kFormat1, width, height) == 0) {
    return IO_ERROR_FAILED;
  }
  const auto pixelBytes = static_cast<size_t>(RowStride(width, 1) * height);
  if (!WriteHeaders(stream, kFormat1, width, height) ||
      std::fwrite(data, 1, pixelBytes, stream) != pixelBytes) {
    return IO_ERROR_FAILED;
  }
  return static_cast<int32_t>(kHeadersSize + 8 + pixelBytes);
}

int32_t BmpWrite8(FILE* stream, const void* data, int32_t width, int32_t height) {
  return WriteGrayOrColour(stream, kFormat8, data, width, height);
}

int32_t BmpWrite24(FILE* stream, const void* data, int32_t width, int32_t height) {
  return WriteGrayOrColour(stream, kFormat24, data, width, height);
}

int32_t BmpWrite1(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(&BmpWrite1, path, data, width, height);
}

int32_t BmpWrite8(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(&BmpWrite8, path, data, width, height);
}

int32_t BmpWrite24(const char* path, const void* data, int32_t width, int32_t height) {
  return WriteToPath(&BmpWrite24, path, data, width, height);
}

}  // namespace pixfile::bmp
