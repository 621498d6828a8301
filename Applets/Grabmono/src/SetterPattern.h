// The one pattern of the applet's parameter setters: check, store, write, put the old value
// back when a write throws, refresh the dependent ranges after success.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace vexa::wrapper {

// Refused values answer this code unless the parameter names another.
inline constexpr std::int32_t kValueRefused = -6000;

// refusal: 0 when the value passed its check, else the code of the refusal (nothing changes).
// write: the design writes; a thrown int code puts the old cached value back. refresh: run
// after a successful write only. With throwOnError false no code leaves the setter.
template <typename T, typename U, typename Write, typename Refresh>
void ApplySetter(bool throwOnError, std::int32_t refusal, T& cached, U&& value, Write write,
                 Refresh refresh) {
  if (refusal != 0) {
    if (throwOnError) throw refusal;
    return;
  }
  T old = std::move(cached);
  cached = std::forward<U>(value);
  try {
    write();
  } catch (std::int32_t code) {
    cached = std::move(old);
    if (throwOnError) throw;
    return;
  }
  refresh();
}

// The refusal code of a check: 0 when accepted.
inline std::int32_t RefusedUnless(bool accepted, std::int32_t code = kValueRefused) {
  return accepted ? 0 : code;
}

// Whether an enumerated parameter's list holds the value.
inline bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> accepted) {
  for (const std::uint32_t candidate : accepted) {
    if (candidate == value) return true;
  }
  return false;
}

}  // namespace vexa::wrapper
