#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::wrapper {

// One of the applet's own parameters: its SDK name, id and the text the description query
// answers (empty for a few).
struct SdkParameter {
  const char* name;
  std::int32_t id;
  const char* description;
};

inline constexpr std::size_t kSdkParameterCount = 130;

// The applet's own parameters in index order (index 0 to 129).
extern const SdkParameter kSdkParameters[kSdkParameterCount];

// The parameter of that exact name, or null.
const SdkParameter* FindSdkParameter(const char* name);
// The parameter of that id, or null.
const SdkParameter* FindSdkParameterById(std::int32_t id);

}  // namespace vexa::wrapper
