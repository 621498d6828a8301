/*
 * Moves integers between a caller's buffer and a uint64 in the width that a type code names, and
 * renders type codes and parameter values as the text that records show.
 */
#include "ParameterTypes.h"

#include <cstdio>
#include <cstring>

namespace vexa::wrapper {

// memcpy reads through an untyped pointer without any alignment demand. Every code other than 3 or
// 4 reads 4 bytes, zero-extended.
std::uint64_t TakeInteger(const void* value, std::int32_t type) {
  if (IsWideIntegerType(type)) {
    std::uint64_t wide = 0;
    std::memcpy(&wide, value, sizeof wide);
    return wide;
  }
  std::uint32_t narrow = 0;
  std::memcpy(&narrow, value, sizeof narrow);
  return narrow;
}

// A narrow store keeps only the low 32 bits. Example: 0x100000005 stores 5.
void StoreInteger(std::uint64_t number, void* value, std::int32_t type) {
  if (IsWideIntegerType(type)) {
    std::memcpy(value, &number, sizeof number);
    return;
  }
  const auto narrow = static_cast<std::uint32_t>(number);
  std::memcpy(value, &narrow, sizeof narrow);
}

std::string IntegerText(const void* value, std::int32_t type) {
  const std::uint64_t number = TakeInteger(value, type);
  switch (type) {
    case kInt32Type:
      // The value is narrowed to 32 bits before reinterpretation as signed. Example: 0xFFFFFFF8
      // shows as -8.
      return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    case kInt64Type:
      return std::to_string(static_cast<std::int64_t>(number));
    default:
      return std::to_string(number);
  }
}

std::string TypeCodeText(std::int32_t type) {
  const char* form = nullptr;
  switch (type) {
    case kInt32Type:
      form = "int32_t";
      break;
    case kUInt32Type:
      form = "uint32_t";
      break;
    case kInt64Type:
      form = "int64_t";
      break;
    case kUInt64Type:
      form = "uint64_t";
      break;
    case kDoubleType:
      form = "double";
      break;
    case kTextType:
      form = "text";
      break;
    case kHandedOutTextType:
      form = "a text handed out";
      break;
    case kFieldAccessType:
      form = "a field-access record";
      break;
    default:
      return std::to_string(type) + " (no type code)";
  }
  return std::to_string(type) + " (" + form + ")";
}

std::string TypeCodesText(const TypeCodes& codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.count; ++i) {
    // Items are separated by commas, with "or" before the last. Example: {2,1,4} gives "2
    // (uint32_t), 1 (int32_t) or 4 (uint64_t)". A count of 0 gives an empty text.
    if (i > 0) text += i + 1 == codes.count ? " or " : ", ";
    text += TypeCodeText(codes.codes[i]);
  }
  return text;
}

std::string ValueText(std::uint32_t value) {
  return std::to_string(value);
}

std::string ValueText(std::uint64_t value) {
  return std::to_string(value);
}

std::string ValueText(double value) {
  char text[32];
  // %g keeps six significant digits: 0.1234567 shows as 0.123457.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ValueText(const char* value) {
  // A null pointer shows as (null) without quotes, so it cannot be confused with an empty text,
  // which shows as "".
  return value != nullptr ? "\"" + std::string(value) + "\"" : "(null)";
}

}  // namespace vexa::wrapper
