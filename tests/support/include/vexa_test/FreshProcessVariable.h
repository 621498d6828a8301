// The variable that marks a child started by RunInFreshProcess (Subprocess.h); its value names
// the body the child runs.
#pragma once

namespace vexa_test {

inline constexpr char kFreshProcessVariable[] = "VEXA_TEST_FRESH_PROCESS";

}  // namespace vexa_test
