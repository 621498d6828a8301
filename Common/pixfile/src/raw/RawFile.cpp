#include "raw/RawFile.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fileio/ImageFileWrite.h"
#include "frame/ApiCallTrace.h"
#include "frame/ImageArguments.h"
#include "pixfile/pixfilert.h"
#include "vexa/tools/codes/CodeNotes.h"

namespace pixfile::raw {
namespace {

void EncodeLittleEndian(int32_t value, unsigned char (&bytes)[4]) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t DecodeLittleEndian(const unsigned char (&bytes)[4]) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

// Bytes of the stream from its current position to its end, or -1 when unknown; the position is
// kept.
int64_t RemainingBytes(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0 || end < here) return -1;
  return static_cast<int64_t>(end - here);
}

// The messages of a header field that cannot be read, in the header's order.
constexpr const char* kHeaderReadFailures[4] = {
    "Failed in reading width from file",
    "Failed in reading height from file",
    "Failed in reading bits from file",
    "Failed in reading format from file",
};

// What a writer answers where opening or closing its file failed with the system error `error`
// (after the file with the system's reason, given to the call's failure record by the write, and
// `message`): the error negated (-ENOENT, -EACCES, -ENOSPC, ...), so that a caller tells the causes
// apart. It is the system's code, not one of the library's table (vexa/tools/codes/CodeNotes.h). A
// call that set no error answers IO_ERROR_FAILED, never 0.
int32_t SystemFailure(int error, const char* message) {
  LogApiFailure(message);
  if (error <= 0) return IO_ERROR_FAILED;
  return vexa::tools::codes::NoteResult("pixfilert", vexa::tools::codes::CodeFlow::kReceived,
                                        -error);
}

// Any length: the reader takes the pixels the header announces and ignores what follows. Its
// header (four int32) tells a raw file: blank, it announces no pixels.
constexpr ImageFileForm kRawForm = {std::numeric_limits<off_t>::max(), 16};

// The pieces of a raw file: the header, then the caller's pixels as they are.
class RawPieces final : public filesave::TextPieces {
 public:
  RawPieces(const void* data, int32_t width, int32_t height, int32_t bits)
      : data_(data), size_(static_cast<size_t>(IoCalculateBufferSize(width, height, bits))) {
    const int32_t fields[4] = {width, height, bits, static_cast<int32_t>((int64_t{bits} + 7) / 8)};
    for (int field = 0; field < 4; ++field) EncodeLittleEndian(fields[field], header_[field]);
  }

  size_t size() const override { return sizeof header_ + size_; }

  bool visit(const Put& put) const override {
    return put(FilePiece(header_, sizeof header_)) && put(FilePiece(data_, size_));
  }

 private:
  unsigned char header_[4][4];
  const void* data_;
  size_t size_;
};

}  // namespace

int64_t CalculateBufferSize(int32_t width, int32_t height, int32_t bits) {
  if (width < 1 || height < 1 || bits < 1) {
    LogApiFailure("The value of width, height and bits should be greater than 0");
    return 0;
  }
  const int64_t rowBytes = (int64_t{width} * int64_t{bits} + 7) / 8;
  return int64_t{height} * rowBytes;
}

int32_t WriteRawFile(const char* path, const void* data, int32_t width, int32_t height,
                     int32_t bits, WriterForm form) {
  if (path == nullptr || path[0] == '\0') {
    LogApiFailure("Invalid file name");
    return IO_ERROR_INVALID_FILE_NAME;
  }
  if (const int32_t refused = CheckImageWriteArguments(data, width, height, bits)) return refused;
  const RawPieces pieces(data, width, height, bits);
  int error = 0;
  switch (WriteImageFile(path, pieces, kRawForm, &error)) {
    case ImageFileWrite::kWritten:
      return IO_OK;
    case ImageFileWrite::kNotOpened:
      return SystemFailure(error, "Failed to open file for writing");
    case ImageFileWrite::kNotWritten:
      break;
    case ImageFileWrite::kNotClosed:
      return SystemFailure(error, "Failed in writing to file, end of file error");
    case ImageFileWrite::kNoMemory:
      return IO_ERROR_NO_MEMORY;
  }
  LogApiFailure(form == WriterForm::kNarrowName ? "Failed in writing data to file"
                                                : "Failed in writing to file");
  return IO_ERROR_WRITE_FAILED;
}

int32_t ReadRawFile(const char* path, void** data, int32_t* width, int32_t* height, int32_t* bits) {
  if (const int32_t refused = CheckImageReadArguments(path, data, width, height, bits)) {
    return refused;
  }
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    LogFileFailure("open", path, errno);
    LogApiFailure("Failed to open file for reading");
    return IO_ERROR_OPEN_FAILED;
  }
  int32_t header[4];
  for (int field = 0; field < 4; ++field) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) {
      std::fclose(file);
      LogApiFailure(kHeaderReadFailures[field]);
      return IO_ERROR_RAW_HEADER;
    }
    header[field] = DecodeLittleEndian(bytes);
  }
  if (header[0] > kMaxDimension || header[1] > kMaxDimension || header[2] > kMaxBits ||
      header[3] > kMaxBytesPerPixel) {
    std::fclose(file);
    LogApiFailure("Invalid image dimensions");
    return IO_ERROR_RAW_HEADER;
  }
  const int64_t size = IoCalculateBufferSize(header[0], header[1], header[2]);
  if (size == 0) {
    std::fclose(file);
    return IO_ERROR_FAILED;
  }
  // The file must hold the pixels before they are allocated: a forged header would otherwise
  // claim up to 12.8 PB.
  const int64_t remaining = RemainingBytes(file);
  if (remaining < size) {
    std::fclose(file);
    LogApiFailure("Failed in reading data from file");
    return IO_ERROR_SHORT_READ;
  }
  void* pixels = std::malloc(static_cast<size_t>(size));
  if (pixels == nullptr) {
    std::fclose(file);
    LogApiFailure("Failed to allocate memory for data");
    return IO_ERROR_NO_MEMORY;
  }
  const size_t received = std::fread(pixels, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  if (received != static_cast<size_t>(size)) {
    std::free(pixels);
    LogApiFailure("Failed in reading data from file");
    return IO_ERROR_SHORT_READ;
  }
  *data = pixels;
  *width = header[0];
  *height = header[1];
  *bits = header[2];
  return IO_OK;
}

}  // namespace pixfile::raw
