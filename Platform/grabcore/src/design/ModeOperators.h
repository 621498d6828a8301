// The trigger system's mode operators: a clear, reset or software trigger acts once on 2 and the
// operator reads 0 again; 1 holds the clear or stop until 0 releases it (the trigger system acts
// on both). This block runs after the others, which see the value written before it settles.
#pragma once

#include "DesignBlock.h"

namespace vexa::grabcore {

class ModeOperators : public DesignBlock {
 public:
  void Written(DesignValues& values, std::string_view path, uint64_t previous) override;
};

// Whether a write of a mode operator acts now (a pulse, or the start of a hold).
inline bool ModeActs(uint64_t value) {
  return value == 1 || value == kModePulse;
}

}  // namespace vexa::grabcore
