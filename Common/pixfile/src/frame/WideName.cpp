/*
 * Encodes a null-terminated wide string as UTF-8 one wchar_t at a time. Each unit is taken as a
 * whole code point, so surrogate pairs are never combined.
 */
#include "frame/WideName.h"

#include <cstdint>

namespace pixfile {

std::string WideToUtf8(const wchar_t* wide) {
  std::string text;
  // Null and an empty string both give an empty result.
  if (wide == nullptr) return text;
  for (; *wide != 0; ++wide) {
    auto code = static_cast<uint32_t>(*wide);
    // Surrogates and values above U+10FFFF cannot be encoded, so they become U+FFFD, written as
    // the bytes EF BF BD.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      // For example, U+00E9 gives 0xC0|3 = C3 and then 0x80|0x29 = A9.
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

}  // namespace pixfile
