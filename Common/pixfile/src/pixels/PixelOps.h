// Byte and pixel routines shared by the formats and the image engines.
#ifndef PIXFILE_PIXELS_PIXELOPS_H
#define PIXFILE_PIXELS_PIXELOPS_H

#include <cstddef>
#include <cstdint>

namespace pixfile {

// The byte with its bit order reversed (bit 7 becomes bit 0 and so on).
uint8_t ReverseBits(uint8_t byte);

// Reverses the bit order of each of count bytes in place.
void ReverseBitsInPlace(uint8_t* bytes, size_t count);

// Copies count three-byte pixels from `from` to `to`, exchanging the first and third byte of
// each (blue, green, red becomes red, green, blue and back). `from` and `to` are either the same
// buffer (an exchange in place) or do not overlap at all.
void CopySwappingRedBlue(const uint8_t* from, uint8_t* to, size_t count);

// Exchanges red and blue of width x height three-sample pixels in place: the first and third byte
// of every 3-byte pixel for 8 bits per sample, the first and third 16-bit word of every 6-byte
// pixel for 16 bits; any other sample width, or width x height <= 0, changes nothing.
void SwapRedBlue(void* data, int32_t width, int32_t height, int32_t bitsPerSample);
// The same for a run of `pixels` pixels.
void SwapRedBluePixels(void* data, size_t pixels, int32_t bitsPerSample);

// When flag is not 0, exchanges bytes i and j of buffer.
void SwapBytes(uint8_t* buffer, uint32_t i, uint32_t j, int32_t flag);

// When flag is not 0, exchanges the 3-byte pixels i and j of buffer.
void SwapPixels24(uint8_t* buffer, uint32_t i, uint32_t j, int32_t flag);

// Reverses the order of the first length bytes of row.
void ReverseBytes(uint8_t* row, int32_t length);

// Reverses the order of the 3-byte pixels of a row; each pixel keeps its byte order.
void ReverseRow24(uint8_t* row, int32_t pixels);

}  // namespace pixfile

#endif  // PIXFILE_PIXELS_PIXELOPS_H
