// The pieces of a camera's GenICam description location and the small conversions that reading
// it needs.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::genicam {

// A description file in the camera's memory, from a URL "Local:<file>;<address>;<length>"
// (address and length hexadecimal, at most 32 bits each).
struct XmlUrl {
  std::string fileName;
  uint32_t address = 0;
  uint32_t length = 0;
};

// Splits url into its pieces; false when it is malformed (too short, a missing ";", an empty
// piece, a number without hexadecimal digits or above 32 bits). The scheme is not tested here.
bool ParseXmlUrl(const std::string& url, XmlUrl& out);

// True when text begins with "Local:" in any case.
bool HasLocalUrlScheme(const std::string& text);

// Reverses the byte order of a 64-bit value: a big-endian value read from a camera as a host
// value.
uint64_t ByteSwap64(uint64_t value);

// True for the printable ASCII characters 32 to 126.
inline bool IsPrintableAscii(uint8_t character) {
  return character >= 32 && character <= 126;
}

}  // namespace vexa::genicam
