#include "tiff/TiffLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>

#include "fileio/ImageFileWrite.h"
#include "pixels/PixelOps.h"
#include "tiff/TiffFile.h"

namespace pixfile::tiff {
namespace {

// The bytes a converted strip is handed in at a time: whole pixels of three 8- or 16-bit samples,
// few enough to stay in the processor's cache between their conversion and their write.
constexpr size_t kConvertedChunk = 6 * 128 * 1024;

TiffLayout& LayoutOf(thandle_t handle) {
  return *static_cast<TiffLayout*>(handle);
}

// Whether a piece of `pieces` (by offset, none overlapping another) covers a byte of the `size`
// bytes at `offset`.
template <class Piece>
bool Overlaps(const std::map<uint64_t, Piece>& pieces, uint64_t offset, size_t size) {
  const auto after = pieces.lower_bound(offset + size);
  return after != pieces.begin() &&
         std::prev(after)->first + std::prev(after)->second.size() > offset;
}

}  // namespace

void ConvertBytes(Conversion conversion, const uint8_t* from, uint8_t* to, size_t bytes) {
  switch (conversion) {
    case Conversion::kExchange8:
      CopySwappingRedBlue(from, to, bytes / 3);
      return;
    case Conversion::kNone:
    case Conversion::kReverseBits:
    case Conversion::kExchange16:
      break;
  }
  std::memcpy(to, from, bytes);
  if (conversion == Conversion::kReverseBits) ReverseBitsInPlace(to, bytes);
  if (conversion == Conversion::kExchange16) SwapRedBluePixels(to, bytes / 6, 16);
}

TiffLayout::TiffLayout() = default;
TiffLayout::~TiffLayout() = default;

void TiffLayout::FreeRoom::operator()(uint8_t* room) const {
  std::free(room);
}

TIFF* TiffLayout::Open(const char* name) {
  return OpenTiffToWrite(name, this, &error_, &Write, &Seek, &Size);
}

bool TiffLayout::MakeConversionRoom(size_t length) {
  // A strip shorter than a chunk is converted whole, in a room of its length.
  const size_t size = std::clamp<size_t>(length, 1, kConvertedChunk);
  if (roomSize_ < size) {
    room_.reset(static_cast<uint8_t*>(std::malloc(size)));
    roomSize_ = room_ ? size : 0;
  }
  return room_ != nullptr;
}

bool TiffLayout::WriteStrip(TIFF* tif, uint32_t strip, const void* bytes, size_t length,
                            Conversion conversion) {
  if (conversion != Conversion::kNone && roomSize_ < std::min(length, kConvertedChunk))
    return false;
  // An uncompressed strip is handed by libtiff straight to the write procedure, unread.
  handedStrip_ = bytes;
  handedConversion_ = conversion;
  const tmsize_t written =
      TIFFWriteRawStrip(tif, strip, const_cast<void*>(bytes), static_cast<tmsize_t>(length));
  handedStrip_ = nullptr;
  return written == static_cast<tmsize_t>(length);
}

tmsize_t TiffLayout::Write(thandle_t handle, void* data, tmsize_t size) {
  TiffLayout& file = LayoutOf(handle);
  if (size < 0) return -1;
  const auto count = static_cast<size_t>(size);
  const auto* bytes = static_cast<const char*>(data);
  // A strip noted in place of a copy; neither it nor libtiff's own bytes may cover the other, as
  // a visit hands each once.
  if (data == file.handedStrip_ && count > 0) {
    if (Overlaps(file.kept_, file.position_, count) ||
        Overlaps(file.strips_, file.position_, count)) {
      file.error_ = EIO;
      return -1;
    }
    try {
      file.strips_.emplace(file.position_, Strip{{bytes, count}, file.handedConversion_});
    } catch (const std::exception&) {
      file.error_ = ENOMEM;
      return -1;
    }
  } else if (!file.keep(bytes, count)) {
    return -1;
  }
  file.position_ += count;
  file.end_ = std::max(file.end_, file.position_);
  return size;
}

// Keeps `size` bytes at the position over what was kept there, joined with every kept piece they
// overlap or touch.
bool TiffLayout::keep(const char* data, size_t size) {
  if (size == 0) return true;
  const uint64_t start = position_;
  const uint64_t stop = start + size;
  if (Overlaps(strips_, start, size)) {
    error_ = EIO;
    return false;
  }
  try {
    // The kept pieces that overlap or touch [start, stop): from the last one starting at or before
    // start, up to the last one starting at or before stop.
    auto first = kept_.upper_bound(start);
    if (first != kept_.begin() &&
        std::prev(first)->first + std::prev(first)->second.size() >= start)
      --first;
    auto last = kept_.upper_bound(stop);
    if (first == last) {
      kept_.emplace(start, std::string(data, size));
      return true;
    }
    const uint64_t joinedStart = std::min(start, first->first);
    std::string& head = first->second;
    if (std::next(first) == last && joinedStart == first->first) {
      // The common case: a piece continued or written over in part, where it lies.
      const auto at = static_cast<size_t>(start - joinedStart);
      if (at + size > head.size()) head.resize(at + size);
      head.replace(at, size, data, size);
      return true;
    }
    const uint64_t joinedStop =
        std::max(stop, std::prev(last)->first + std::prev(last)->second.size());
    std::string joined(static_cast<size_t>(joinedStop - joinedStart), '\0');
    for (auto piece = first; piece != last; ++piece)
      joined.replace(static_cast<size_t>(piece->first - joinedStart), piece->second.size(),
                     piece->second);
    joined.replace(static_cast<size_t>(start - joinedStart), size, data, size);
    kept_.erase(first, last);
    kept_.emplace(joinedStart, std::move(joined));
  } catch (const std::exception&) {
    error_ = ENOMEM;
    return false;
  }
  return true;
}

toff_t TiffLayout::Seek(thandle_t handle, toff_t offset, int whence) {
  TiffLayout& file = LayoutOf(handle);
  const uint64_t base = whence == SEEK_CUR ? file.position_ : whence == SEEK_END ? file.end_ : 0;
  file.position_ = base + offset;
  return file.position_;
}

toff_t TiffLayout::Size(thandle_t handle) {
  return LayoutOf(handle).end_;
}

// The kept bytes and the strips by offset; what lies between them (a gap a seek left behind the
// end, as before a directory put on a word boundary) reads as zeros, as in a file.
bool TiffLayout::visit(const Put& put) const {
  static constexpr char kZeros[64] = {};
  uint64_t reached = 0;
  const auto fillTo = [&](uint64_t offset) {
    while (reached < offset) {
      const auto count = static_cast<size_t>(std::min<uint64_t>(offset - reached, sizeof kZeros));
      if (!put(FilePiece(kZeros, count))) return false;
      reached += count;
    }
    return true;
  };
  auto kept = kept_.begin();
  auto strip = strips_.begin();
  while (kept != kept_.end() || strip != strips_.end()) {
    const bool keptNext =
        strip == strips_.end() || (kept != kept_.end() && kept->first < strip->first);
    const uint64_t offset = keptNext ? kept->first : strip->first;
    if (!fillTo(offset)) return false;
    if (keptNext) {
      if (!put(kept->second)) return false;
      reached = offset + kept->second.size();
      ++kept;
    } else {
      if (!putStrip(strip->second, put)) return false;
      reached = offset + strip->second.size();
      ++strip;
    }
  }
  return fillTo(end_);
}

bool TiffLayout::putStrip(const Strip& strip, const Put& put) const {
  if (strip.conversion == Conversion::kNone) return put(strip.bytes);
  const auto* from = reinterpret_cast<const uint8_t*>(strip.bytes.data());
  for (size_t done = 0; done < strip.bytes.size(); done += kConvertedChunk) {
    const size_t count = std::min(kConvertedChunk, strip.bytes.size() - done);
    ConvertBytes(strip.conversion, from + done, room_.get(), count);
    if (!put.lend(FilePiece(room_.get(), count))) return false;
  }
  return true;
}

}  // namespace pixfile::tiff
