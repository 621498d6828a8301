// What the calling process may do to files it does not own.
#pragma once

#include <sys/types.h>

namespace grabmono {

// True when the capability (CAP_CHOWN, CAP_FOWNER, ...) is in the caller's effective set.
bool CallerHasCapability(int capability);

// True when files of the caller may be given group `group` without a capability: its effective
// group or one of its supplementary groups.
bool CallerInGroup(gid_t group);

}  // namespace grabmono
