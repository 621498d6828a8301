#include "capi/XmlUrl.h"

#include <arpa/inet.h>

#include <strings.h>
#include <cctype>

namespace vexa::genicam {

namespace {

constexpr size_t kSchemeLength = 6;  // "Local:"

// Reads a hexadecimal number the way a stream with a "0x" prefix does: leading white space is
// skipped, characters after the digits are ignored. False without digits or above 32 bits.
bool ParseHex32(const std::string& text, uint32_t& out) {
  size_t position = 0;
  while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
    ++position;
  }
  // Only one prefix is skipped, so "0x0x10" has no digits after it and fails.
  if (text.compare(position, 2, "0x") == 0 || text.compare(position, 2, "0X") == 0) position += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; position < text.size(); ++position, ++digits) {
    const int character = static_cast<unsigned char>(text[position]);
    if (!std::isxdigit(character)) break;
    const int digit =
        std::isdigit(character) ? character - '0' : std::tolower(character) - 'a' + 10;
    value = value * 16 + static_cast<uint64_t>(digit);
    // The test runs after each digit, so the value never grows past UINT32_MAX times 16 plus 15.
    // For example, "0x1FFFFFFFF" fails at its ninth digit.
    if (value > UINT32_MAX) return false;
  }
  if (digits == 0) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool ParseXmlUrl(const std::string& url, XmlUrl& out) {
  if (url.size() < kSchemeLength) return false;
  const std::string rest = url.substr(kSchemeLength);
  const size_t first = rest.find(';');
  // For example, "Local:cam.xml;1000;2F00" gives rest "cam.xml;1000;2F00" and first 7.
  if (rest.empty() || first == std::string::npos) return false;
  const std::string location = rest.substr(first + 1);
  const size_t second = location.find(';');
  // location is "1000;2F00" and second is 4. A third ";" stays in lengthText, where ParseHex32
  // stops at it.
  if (location.empty() || second == std::string::npos) return false;
  const std::string addressText = location.substr(0, second);
  const std::string lengthText = location.substr(second + 1);
  if (addressText.empty() || lengthText.empty()) return false;
  XmlUrl parsed;
  parsed.fileName = rest.substr(0, first);
  if (!ParseHex32(addressText, parsed.address) || !ParseHex32(lengthText, parsed.length)) {
    return false;
  }
  // On any failure out is left as it was, because only the finished parse is copied into it.
  out = parsed;
  return true;
}

bool HasLocalUrlScheme(const std::string& text) {
  return text.size() >= kSchemeLength && strncasecmp(text.c_str(), "Local:", kSchemeLength) == 0;
}

uint64_t ByteSwap64(uint64_t value) {
  // Each 32-bit half goes through ntohl and the halves trade places. On a little-endian host,
  // 0x0102030405060708 becomes 0x0807060504030201.
  const uint64_t low = ntohl(static_cast<uint32_t>(value >> 32));
  const uint64_t high = ntohl(static_cast<uint32_t>(value));
  return (high << 32) | low;
}

}  // namespace vexa::genicam
