/*
 * Answers two questions from the calling process's own credentials: whether a capability is in its
 * effective set, read through capget, and whether a group is its effective or a supplementary
 * group.
 */
#include "CallerRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace grabmono {

bool CallerHasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (capability < 0 || capability >= 32 * _LINUX_CAPABILITY_U32S_3 ||
      syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  // Each data word holds 32 capabilities, so capability 33 is bit 1 of data[1].effective.
  return (data[capability / 32].effective >> (capability % 32) & 1u) != 0;
}

bool CallerInGroup(gid_t group) {
  if (group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace grabmono
