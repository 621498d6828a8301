// The one pattern of the applet's parameter setters: check, store, write, everything the setter
// changed put back when a write throws, the dependent ranges refreshed after success.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"

namespace vexa::wrapper {

template <typename T, typename U, typename Write, typename Refresh>
void FgFkWrapperImpl::applySetter(bool throwOnError, std::int32_t refusal, T& cached, U&& value,
                                  Write write, Refresh refresh) {
  if (refusal != 0) {
    if (throwOnError) throw refusal;
    return;
  }
  ParameterChange change(*this);
  cached = std::forward<U>(value);
  try {
    write();
  } catch (std::int32_t) {
    change.undo();
    if (throwOnError) throw;
    return;
  }
  change.keep();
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
