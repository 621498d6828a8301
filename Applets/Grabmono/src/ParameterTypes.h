// The type codes of the parameter calls (Fg_setParameterWithType, Fg_getParameterWithType): the
// form of the value the caller's pointer points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace vexa::wrapper {

inline constexpr std::int32_t kInt32Type = 1;           // std::int32_t
inline constexpr std::int32_t kUInt32Type = 2;          // std::uint32_t
inline constexpr std::int32_t kInt64Type = 3;           // std::int64_t
inline constexpr std::int32_t kUInt64Type = 4;          // std::uint64_t
inline constexpr std::int32_t kDoubleType = 5;          // double
inline constexpr std::int32_t kTextType = 6;            // text in (or into) the caller's buffer
inline constexpr std::int32_t kHandedOutTextType = 22;  // a copy of a text, given back later
inline constexpr std::int32_t kFieldAccessType = 4096;  // a field-access record (reads)

// Whether the type code names a 64-bit integer (signed or not).
constexpr bool IsWideIntegerType(std::int32_t type) {
  return type == kInt64Type || type == kUInt64Type;
}

// The type codes that a value of one form goes through, its own first.
struct TypeCodes {
  std::int32_t codes[4];
  std::size_t count;

  constexpr bool Contains(std::int32_t type) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (codes[i] == type) return true;
    }
    return false;
  }
};

// The type codes of a value the applet keeps as T (std::uint32_t, std::uint64_t, double, or a
// text): those that name its width. A 32-bit value goes through either 32-bit integer, and
// through either 64-bit one read zero-extended or set where the value fits 32 bits; a 64-bit
// value through either 64-bit integer. Any other code would take or store bytes beyond the
// caller's value, or another number.
template <typename T>
constexpr TypeCodes TypeCodesOf() {
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    return {{kUInt32Type, kInt32Type, kUInt64Type, kInt64Type}, 4};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return {{kUInt64Type, kInt64Type}, 2};
  } else if constexpr (std::is_same_v<T, double>) {
    return {{kDoubleType}, 1};
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, const char*>,
                  "no type code for this value");
    return {{kTextType}, 1};
  }
}

template <typename T>
constexpr bool TakesTypeCode(std::int32_t type) {
  return TypeCodesOf<T>().Contains(type);
}

// The integer at the caller's pointer, in the width its type code names (taken): the 4 bytes of a
// 32-bit integer (its bit pattern, zero-extended), the 8 of a 64-bit one.
std::uint64_t TakeInteger(const void* value, std::int32_t type);
// Stores an integer at the caller's pointer in the width its type code names (taken): the low
// 32 bits, which the caller has found to hold the number, or all 64.
void StoreInteger(std::uint64_t number, void* value, std::int32_t type);

// "2 (uint32_t)", "5 (double)", ...: a type code as a record names it.
std::string TypeCodeText(std::int32_t type);
// "4 (uint64_t) or 3 (int64_t)": the type codes a value goes through.
std::string TypeCodesText(const TypeCodes& codes);

// The integer at the caller's pointer as a record shows it, in the width its type code names:
// signed for the signed type codes (1 and 3), so that -8 shows as -8.
std::string IntegerText(const void* value, std::int32_t type);
// A parameter's value as a record shows it (a text in quotes).
std::string ValueText(std::uint32_t value);
std::string ValueText(std::uint64_t value);
std::string ValueText(double value);
std::string ValueText(const char* value);

}  // namespace vexa::wrapper
