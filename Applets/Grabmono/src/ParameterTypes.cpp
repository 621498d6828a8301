#include "ParameterTypes.h"

#include <cstdio>

namespace vexa::wrapper {

std::string TypeCodeText(std::int32_t type) {
  const char* form = nullptr;
  switch (type) {
    case kUInt32Type:
      form = "uint32_t";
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

std::string ValueText(std::uint32_t value) {
  return std::to_string(value);
}

std::string ValueText(std::uint64_t value) {
  return std::to_string(value);
}

std::string ValueText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ValueText(const char* value) {
  return value != nullptr ? "\"" + std::string(value) + "\"" : "(null)";
}

}  // namespace vexa::wrapper
