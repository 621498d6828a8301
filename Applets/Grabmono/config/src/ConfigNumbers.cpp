#include "grabmono/config/ConfigNumbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace grabmono {
namespace {

// The C locale as an object of its own, handed to the conversions that take a locale. The C
// library makes it without allocating, so this cannot fail.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// Large enough for every int32_t and for every double with 12 significant digits.
constexpr std::size_t kNumberTextCapacity = 32;

}  // namespace

std::string FormatConfigInt(int32_t value) {
  char text[kNumberTextCapacity];
  const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

std::string FormatConfigDouble(double value) {
  char text[kNumberTextCapacity];
  // to_chars with a precision writes what printf's "%.*g" writes in the C locale.
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 12);
  return std::string(text, result.ptr);
}

int32_t ParseConfigInt(const char* text) {
  if (text == nullptr) {
    return 0;
  }
  const long value = strtol_l(text, nullptr, 10, CLocale());
  // The low 32 bits, as the conversion of a long to a 32-bit int keeps them.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

bool ParseConfigInt32(const char* text, int32_t& out) {
  if (text == nullptr) {
    out = 0;
    return true;
  }
  errno = 0;
  const long long value = strtoll_l(text, nullptr, 10, CLocale());
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

double ParseConfigDouble(const char* text) {
  if (text == nullptr) {
    return 0.0;
  }
  return strtod_l(text, nullptr, CLocale());
}

}  // namespace grabmono
