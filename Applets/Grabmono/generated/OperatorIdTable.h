// The operator-id table: one signed 32-bit id per operator path of OperatorPaths.h, in the
// list's order, and the paths themselves by slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OperatorPaths.h"

namespace vexa::wrapper {

// The slot of each operator path in the table (the list's row less one).
enum class OperatorSlot : std::size_t {
#define GRABMONO_OPERATOR_SLOT(shortName, path, getter, setter) shortName,
  GRABMONO_OPERATOR_PATHS(GRABMONO_OPERATOR_SLOT)
#undef GRABMONO_OPERATOR_SLOT
};

// Number of operator paths.
inline constexpr std::size_t kOperatorPathCount = 0
#define GRABMONO_OPERATOR_COUNT(shortName, path, getter, setter) +1
    GRABMONO_OPERATOR_PATHS(GRABMONO_OPERATOR_COUNT)
#undef GRABMONO_OPERATOR_COUNT
    ;

// The operator paths by slot.
inline constexpr const char* kOperatorPathNames[kOperatorPathCount] = {
#define GRABMONO_OPERATOR_NAME(shortName, path, getter, setter) path,
    GRABMONO_OPERATOR_PATHS(GRABMONO_OPERATOR_NAME)
#undef GRABMONO_OPERATOR_NAME
};

// The ids that grabcore gave for the paths: 0 at construction, then exactly what the look-up
// answered (greater than 0: found; 0 or below: the design lacks the path).
struct OperatorIdTable {
  std::int32_t ids[kOperatorPathCount] = {};

  std::int32_t& operator[](OperatorSlot slot) { return ids[static_cast<std::size_t>(slot)]; }
  std::int32_t operator[](OperatorSlot slot) const { return ids[static_cast<std::size_t>(slot)]; }
};

}  // namespace vexa::wrapper
