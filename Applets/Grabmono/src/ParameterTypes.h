// The type codes of the parameter calls (Fg_setParameterWithType, Fg_getParameterWithType): the
// form of the value the caller's pointer points to.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace vexa::wrapper {

inline constexpr std::int32_t kUInt32Type = 2;          // std::uint32_t
inline constexpr std::int32_t kUInt64Type = 4;          // std::uint64_t
inline constexpr std::int32_t kDoubleType = 5;          // double
inline constexpr std::int32_t kTextType = 6;            // text in (or into) the caller's buffer
inline constexpr std::int32_t kHandedOutTextType = 22;  // a copy of a text, given back later
inline constexpr std::int32_t kFieldAccessType = 4096;  // a field-access record (reads)

// The type code of a value the applet keeps in that form: std::uint32_t, std::uint64_t, double,
// or a text.
template <typename T>
constexpr std::int32_t TypeCodeOf() {
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    return kUInt32Type;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return kUInt64Type;
  } else if constexpr (std::is_same_v<T, double>) {
    return kDoubleType;
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, const char*>,
                  "no type code for this value");
    return kTextType;
  }
}

// Whether a value the applet keeps as T goes through the caller's type code: its own, or for a
// std::uint32_t also the wider std::uint64_t (read zero-extended, set when the value fits 32
// bits). Any other form would take or store bytes beyond the caller's value, or another number.
template <typename T>
constexpr bool TakesTypeCode(std::int32_t type) {
  return type == TypeCodeOf<T>() || (std::is_same_v<T, std::uint32_t> && type == kUInt64Type);
}

// "2 (uint32_t)", "5 (double)", ...: a type code as a record names it.
std::string TypeCodeText(std::int32_t type);

// A parameter's value as a record shows it (a text in quotes).
std::string ValueText(std::uint32_t value);
std::string ValueText(std::uint64_t value);
std::string ValueText(double value);
std::string ValueText(const char* value);

}  // namespace vexa::wrapper
