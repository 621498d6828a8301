#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "bmp/BmpImage.h"
#include "bmp/BmpLayout.h"
#include "fileio/GatheredFile.h"
#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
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
// by its fill bytes. `put` answers false to stop; so does Visit then.
template <class Put>
bool VisitPieces(const Format& format, const Headers& headers, const void* data, int32_t width,
                 int32_t height, Put&& put) {
  static constexpr uint8_t kFill[3] = {};
  if (!put(headers.bytes, headers.size)) return false;
  const auto* pixels = static_cast<const uint8_t*>(data);
  const int64_t stride = RowStride(width, format.bits);
  if (format.bits == 1) return put(pixels, static_cast<size_t>(stride * height));
  const int64_t rowBytes = int64_t{width} * format.bits / 8;
  const auto fill = static_cast<size_t>(stride - rowBytes);
  for (int64_t row = height - 1; row >= 0; --row) {
    if (!put(pixels + row * rowBytes, static_cast<size_t>(rowBytes)) || !put(kFill, fill))
      return false;
  }
  return true;
}

int32_t FileBytes(const Format& format, int32_t width, int32_t height) {
  return static_cast<int32_t>(kHeadersSize + 4 * format.paletteEntries +
                              RowStride(width, format.bits) * height);
}

// A failed write: the 1-bit writer has always answered the general failure.
int32_t WriteFailure(const Format& format) {
  return format.bits == 1 ? IO_ERROR_FAILED : IO_ERROR_WRITE_FAILED;
}

int32_t WriteToStream(FILE* stream, const Format& format, const void* data, int32_t width,
                      int32_t height) {
  if (stream == nullptr || !Writable(format, data, width, height)) return IO_ERROR_FAILED;
  const Headers headers = MakeHeaders(format, width, height);
  const bool written =
      VisitPieces(format, headers, data, width, height, [stream](const void* piece, size_t length) {
        return std::fwrite(piece, 1, length, stream) == length;
      });
  return written ? FileBytes(format, width, height) : WriteFailure(format);
}

// The largest BMP file the reader reads (its sizes are signed 32-bit values): the bound of the
// old data that the one save reads back when it writes a file in place.
constexpr off_t kLargestFile = std::numeric_limits<int32_t>::max();

// Writes the file over the regular file at path through the one save: the whole file is made in
// memory first, and a write that fails (a full disk) leaves the file's old data, as every write
// over a user's file must; through a link, its target is written and keeps them alike. The
// file's owner, mode, links and attributes stay as a plain write leaves them. Bytes past the
// file's own size, which a save in place may leave for a moment, are no part of a BMP file.
int32_t SaveOver(const char* path, const Format& format, const Headers& headers, const void* data,
                 int32_t width, int32_t height) {
  const int32_t fileBytes = FileBytes(format, width, height);
  filesave::SaveOutcome outcome;
  try {
    std::string file;
    file.reserve(static_cast<size_t>(fileBytes));
    VisitPieces(format, headers, data, width, height, [&file](const void* piece, size_t length) {
      file.append(static_cast<const char*>(piece), length);
      return true;
    });
    outcome = filesave::SaveFileText(path, file, {'\0', kLargestFile});
  } catch (const std::bad_alloc&) {
    LogApiFailure("no memory to write the file over the one that is there; it stays as it was");
    return IO_ERROR_NO_MEMORY;
  }
  if (const char* shortfall = filesave::ShortfallText(outcome.shortfall)) {
    LogApiFailure((std::string(path) + " " + shortfall).c_str());
  } else if (!outcome.saved) {
    LogApiFailure(
        (std::string(path) + " not written: " + filesave::SaveFailureReason(outcome)).c_str());
  }
  if (outcome.saved) return fileBytes;
  return outcome.notOpened ? IO_ERROR_OPEN_FAILED : WriteFailure(format);
}

// Writes a new file with vectored writes of the caller's rows: no copy through a stream buffer.
// A file that cannot be completed is removed: the file this call made, and nothing that stands
// at the path in its place (GatheredFile::Discard). A regular file that is there already is
// written over through the one save (SaveOver); a device or a FIFO is written as it is.
int32_t WriteToPath(const char* path, const Format& format, const void* data, int32_t width,
                    int32_t height) {
  if (path == nullptr || data == nullptr || width < 1 || height < 1) return IO_ERROR_FAILED;
  if (!Writable(format, data, width, height)) {
    LogApiFailure("the image does not fit in a BMP file (2 GiB at most)");
    return IO_ERROR_FAILED;
  }
  const Headers headers = MakeHeaders(format, width, height);
  bool fileThere = false;
  std::unique_ptr<GatheredFile> file = GatheredFile::Create(path, &fileThere);
  if (fileThere) return SaveOver(path, format, headers, data, width, height);
  if (!file) {
    LogFileFailure("open", path, errno);
    return IO_ERROR_OPEN_FAILED;
  }
  const int32_t fileBytes = FileBytes(format, width, height);
  file->Reserve(static_cast<size_t>(fileBytes));
  const bool written =
      VisitPieces(format, headers, data, width, height,
                  [&file](const void* piece, size_t length) { return file->Add(piece, length); }) &&
      file->Flush();
  if (!written) {
    LogFileFailure("write", path, file->WriteError());
    file->Discard(path);
    return WriteFailure(format);
  }
  if (!file->Close()) {
    LogFileFailure("close", path, errno);
    return IO_ERROR_CLOSE_FAILED;
  }
  return fileBytes;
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
  return WriteToStream(stream, kFormat1, data, width, height);
}

int32_t BmpWrite8(FILE* stream, const void* data, int32_t width, int32_t height) {
  return WriteToStream(stream, kFormat8, data, width, height);
}

int32_t BmpWrite24(FILE* stream, const void* data, int32_t width, int32_t height) {
  return WriteToStream(stream, kFormat24, data, width, height);
}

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
