/*
 * Implements AviFile on top of AviWriter and AviReader, converting between the caller's frame
 * layout (rows without gaps) and the stored DIB layout (bottom row first, colour rows padded to 4
 * bytes). Create checks the sizes with CanCreate, builds the format block (a bitmap info header,
 * followed for 8 bits by a 256-entry gray palette) and a stream header, then opens the file and
 * hands all three to the writer. Open reads width, height, depth and row order from the reader's
 * format block. WriteFrame needs a successful Create, and ReadFrame a successful Open. Close ends
 * either and drops the writer, the reader and the frame buffer.
 */
#include "avi/AviFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "frame/ApiCallTrace.h"

using pixfile::AviReader;
using pixfile::AviStreamHeader;
using pixfile::AviWriter;
using pixfile::BitmapInfoHeader;
using pixfile::FourCC;
using pixfile::LockedFile;

namespace {

// Upper bound on a stored frame's bytes, so that every frame size fits a signed 32-bit value.
constexpr uint64_t kMaxFrameBytes = 0x7FFFFFFF;
// The rate is stored as rate/scale with a scale of 100, which keeps fps to hundredths: 29.97 fps
// gives a rate of 2997.
constexpr uint32_t kRateScale = 100;

uint32_t RowBytes(int32_t width, int32_t bitDepth) {
  // bitDepth / 8 is 1 for gray and 3 for colour: a width of 641 at 24 bits gives 1923 bytes.
  return static_cast<uint32_t>(width) * static_cast<uint32_t>(bitDepth / 8);
}

// Rows in the file: gray rows as they are, colour rows padded to 4 bytes.
uint32_t StoredStride(int32_t width, int32_t bitDepth) {
  const uint32_t row = RowBytes(width, bitDepth);
  // Rounds up to a multiple of 4, so 1923 becomes 1924; a gray row of 641 stays 641.
  return bitDepth == 8 ? row : (row + 3) & ~3u;
}

}  // namespace

uint64_t AviFile::FrameBytes(int32_t width, int32_t height, int32_t bitDepth) {
  // Computed in 64 bits: even 3 × (2^31) × (2^31) stays below 2^64.
  return uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) *
         (bitDepth == 8 ? 1 : 3);
}

bool AviFile::CanCreate(int32_t width, int32_t height, int32_t bitDepth, double fps) {
  // !(fps > 0) also rejects NaN; fps × 100 must fit the uint32 rate field.
  if (width < 1 || height < 1 || !(fps > 0) || fps * kRateScale >= 4294967296.0) return false;
  const uint64_t stored = uint64_t{StoredStride(width, bitDepth)} * static_cast<uint32_t>(height);
  // A rate that truncates to 0 is rejected: 0.005 fps gives 0.5, which becomes 0. The size check
  // uses the padded stride, so 24-bit 641x480 counts as 1924 × 480 = 923520 bytes.
  return std::trunc(fps * kRateScale) >= 1 && stored <= kMaxFrameBytes;
}

int32_t AviFile::Create(const char* name, int32_t frameWidth, int32_t frameHeight,
                        int32_t frameBits, double fps) {
  if (name == nullptr || !CanCreate(frameWidth, frameHeight, frameBits, fps)) return -1;
  width = frameWidth;
  height = frameHeight;
  bitDepth = frameBits;
  const bool gray = bitDepth == 8;
  std::vector<uint8_t> format;
  try {
    // The header, plus 256 palette entries of 4 bytes each for gray.
    format.resize(sizeof(BitmapInfoHeader) + (gray ? 256 * 4 : 0));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  BitmapInfoHeader info{};
  info.size = sizeof info;
  info.width = width;
  info.height = height;  // positive: the first stored row is the bottom image row
  info.planes = 1;
  info.bitCount = static_cast<uint16_t>(bitDepth);
  info.sizeImage = StoredStride(width, bitDepth) * static_cast<uint32_t>(height);
  info.xPelsPerMeter = 100;
  info.yPelsPerMeter = 100;
  std::memcpy(format.data(), &info, sizeof info);
  for (int i = 0; gray && i < 256; ++i) {
    // Gray level i maps to equal blue, green and red, with the fourth byte 0.
    const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                              static_cast<uint8_t>(i), 0};
    std::memcpy(format.data() + sizeof info + 4 * i, entry, sizeof entry);
  }
  AviStreamHeader stream{};
  stream.fccType = FourCC("vids");
  stream.scale = kRateScale;
  // The cast truncates; CanCreate has already ensured a result of at least 1 that fits 32 bits.
  stream.rate = static_cast<uint32_t>(fps * kRateScale);
  stream.frameRight = static_cast<int16_t>(width);
  stream.frameBottom = static_cast<int16_t>(height);
  try {
    // Kept only so that write failures can name the file.
    name_ = name;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  auto file = LockedFile::Open(name, LockedFile::Mode::kCreate);
  if (!file) return -1;
  int writeError = 0;
  // The writer takes ownership of the file; writeError carries the system's reason when the writer
  // cannot be created.
  writer_ = AviWriter::Create(std::move(file), stream, format, &writeError);
  if (!writer_) {
    LogWriteFailure(writeError);
    return -1;
  }
  return 0;
}

void AviFile::LogWriteFailure(int error) const {
  // An error of 0 carries no system reason, so nothing is recorded.
  if (error != 0) pixfile::LogFileFailure("write", name_.c_str(), error);
}

int32_t AviFile::Open(const char* name) {
  if (name == nullptr) return -1;
  reader_ = AviReader::Open(name);
  if (!reader_) return -1;
  const std::vector<uint8_t>& format = reader_->FormatBlock();
  BitmapInfoHeader info{};
  if (format.size() < sizeof info) {
    reader_.reset();
    return -1;
  }
  std::memcpy(&info, format.data(), sizeof info);
  // A negative height marks rows stored top first.
  const int64_t rows = info.height < 0 ? -int64_t{info.height} : info.height;
  // The same 2 GiB bound on stored frame bytes that creation uses, so every frame read fits the
  // sizes this class computes.
  if (info.width < 1 || rows < 1 || rows > INT32_MAX ||
      (info.bitCount != 8 && info.bitCount != 24) ||
      uint64_t{StoredStride(info.width, info.bitCount)} * static_cast<uint64_t>(rows) >
          kMaxFrameBytes) {
    reader_.reset();
    return -1;
  }
  width = info.width;
  height = static_cast<int32_t>(rows);
  bitDepth = info.bitCount;
  topDown_ = info.height < 0;
  return 0;
}

int32_t AviFile::WriteFrame(int32_t picNr, const void* frame) {
  if (frame == nullptr || !writer_) return -1;
  const uint32_t rowBytes = RowBytes(width, bitDepth);
  const uint32_t stride = StoredStride(width, bitDepth);
  // Allocated on the first write and reused for later frames; the zero fill keeps the padding
  // bytes 0, since the row copies never touch them.
  if (frameBuffer_.empty()) {
    try {
      frameBuffer_.assign(uint64_t{stride} * static_cast<uint32_t>(height), 0);
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  // The last image row is stored first.
  const auto* source = static_cast<const uint8_t*>(frame);
  for (int32_t row = 0; row < height; ++row) {
    // With a height of 3, source row 0 goes to stored row 2 and row 2 to stored row 0.
    std::memcpy(frameBuffer_.data() + uint64_t{stride} * static_cast<uint32_t>(height - 1 - row),
                source + uint64_t{rowBytes} * static_cast<uint32_t>(row), rowBytes);
  }
  const int32_t result =
      writer_->WriteSample(picNr, frameBuffer_.data(), static_cast<uint32_t>(frameBuffer_.size()));
  if (result != 0) LogWriteFailure(writer_->WriteError());
  return result;
}

// Copies rowBytes out of every stride-byte stored row, dropping the padding, and keeps the stored
// row order.
bool AviFile::ReadPaddedRows(const AviReader::Sample& sample, uint32_t rowBytes, uint32_t stride,
                             uint8_t* out) {
  std::vector<uint8_t> stored;
  try {
    stored.resize(sample.size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!reader_->Read(stored.data(), sample.size, sample.offset)) return false;
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(out + uint64_t{rowBytes} * static_cast<uint32_t>(row),
                stored.data() + uint64_t{stride} * static_cast<uint32_t>(row), rowBytes);
  }
  return true;
}

int32_t AviFile::ReadFrame(int32_t picNr, void* buffer) {
  if (buffer == nullptr || !reader_ || picNr < 0 ||
      static_cast<size_t>(picNr) >= reader_->Samples().size()) {
    return -1;
  }
  const AviReader::Sample& sample = reader_->Samples()[static_cast<size_t>(picNr)];
  const uint64_t frameBytes = FrameBytes(width, height, bitDepth);
  const uint32_t rowBytes = RowBytes(width, bitDepth);
  const uint32_t paddedRow = (rowBytes + 3) & ~3u;
  auto* out = static_cast<uint8_t*>(buffer);
  // The padded path is taken only for colour rows that need padding and a sample exactly one
  // padded frame long (1924 × height for width 641). Any other sample no larger than a frame is
  // read as it is; a shorter sample fills only the start of the buffer.
  if (paddedRow != rowBytes && sample.size == uint64_t{paddedRow} * static_cast<uint32_t>(height)) {
    if (!ReadPaddedRows(sample, rowBytes, paddedRow, out)) return -1;
  } else if (sample.size <= frameBytes) {
    if (!reader_->Read(out, sample.size, sample.offset)) return -1;
  } else {
    return -1;  // the sample does not fit the caller's buffer
  }
  // Frames are handed back bottom row first, as bottom-up files store them.
  if (topDown_ && sample.size >= frameBytes) {
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(out + uint64_t{rowBytes} * static_cast<uint32_t>(top),
                       out + uint64_t{rowBytes} * static_cast<uint32_t>(top + 1),
                       out + uint64_t{rowBytes} * static_cast<uint32_t>(bottom));
    }
  }
  return 0;
}

int32_t AviFile::Close() {
  int32_t result = 0;
  // Only a written file needs finishing; a file being read closes with 0.
  if (writer_) result = writer_->Finish();
  if (result != 0) {
    LogWriteFailure(writer_->WriteError());
    // After a failed finish, a file that holds no frame is removed rather than left in pieces.
    writer_->DiscardIfNothingStored();
  }
  writer_.reset();
  reader_.reset();
  frameBuffer_.clear();
  return result;
}
