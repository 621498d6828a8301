// The pieces of a RIFF AVI file that the writer and the reader share: four-character codes,
// the main and stream headers and the bitmap format of a video stream.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "AVI headers are written from memory");

namespace pixfile {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
         uint32_t{static_cast<uint8_t>(code[2])} << 16 |
         uint32_t{static_cast<uint8_t>(code[3])} << 24;
}

constexpr uint32_t kAviIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr uint32_t kAviHasIndex = 0x10;       // AVIF_HASINDEX

#pragma pack(push, 1)
struct AviMainHeader {  // 'avih'
  uint32_t microSecPerFrame;
  uint32_t maxBytesPerSec;
  uint32_t paddingGranularity;
  uint32_t flags;
  uint32_t totalFrames;
  uint32_t initialFrames;
  uint32_t streams;
  uint32_t suggestedBufferSize;
  uint32_t width;
  uint32_t height;
  uint32_t reserved[4];
};
static_assert(sizeof(AviMainHeader) == 56, "avih is 56 bytes");

struct AviStreamHeader {  // 'strh'
  uint32_t fccType;
  uint32_t fccHandler;
  uint32_t flags;
  uint16_t priority;
  uint16_t language;
  uint32_t initialFrames;
  uint32_t scale;
  uint32_t rate;
  uint32_t start;
  uint32_t length;
  uint32_t suggestedBufferSize;
  uint32_t quality;
  uint32_t sampleSize;
  int16_t frameLeft, frameTop, frameRight, frameBottom;
};
static_assert(sizeof(AviStreamHeader) == 56, "strh is 56 bytes");

struct BitmapInfoHeader {  // the start of 'strf' of a video stream
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: bottom-up rows; negative: top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
#pragma pack(pop)

}  // namespace pixfile
