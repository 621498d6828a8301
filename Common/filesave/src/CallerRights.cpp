#include "CallerRights.h"

#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "ProcFile.h"

namespace filesave {
namespace {

// Every id but the invalid one (-1): what a map of every id covers.
constexpr std::uint64_t kEveryId = 0xffffffffu;

// True when the map (lines "inside outside count" of /proc/.../uid_map or gid_map) maps every
// id. The kernel lets no two lines overlap, so their counts add up to every id only then; such
// a map holds in the first namespace, and in one that maps all its parent's ids, where each id
// is someone's.
bool MapsEveryId(const char* path) {
  const std::string map = ReadProcFile(path);
  std::string_view text = map;
  std::uint64_t mapped = 0;
  std::uint64_t inside = 0;
  std::uint64_t outside = 0;
  std::uint64_t count = 0;
  while (TakeNumber(text, inside)) {
    if (!TakeNumber(text, outside) || !TakeNumber(text, count)) return false;
    mapped += count;
  }
  return mapped == kEveryId && text.find_first_not_of(" \t\n") == std::string_view::npos;
}

// The overflow id of the file; the kernel's own where it cannot be read.
std::uint32_t OverflowId(const char* path) {
  const std::optional<std::uint64_t> id = ReadProcNumber(path);
  return id && *id < kEveryId ? static_cast<std::uint32_t>(*id) : CallerRights::kKernelOverflowId;
}

// The effective capability set of the calling thread; empty where it cannot be had.
std::uint64_t EffectiveCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return static_cast<std::uint64_t>(data[1].effective) << 32 | data[0].effective;
}

}  // namespace

CallerRights::CallerRights()
    // An id that is no one's (-1) leaves the ids unchanged and answers the current ones.
    : user_(static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)))),
      group_(static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)))),
      capabilities_(EffectiveCapabilities()),
      everyUserMapped_(MapsEveryId("/proc/thread-self/uid_map")),
      everyGroupMapped_(MapsEveryId("/proc/thread-self/gid_map")) {
  if (!everyUserMapped_) overflowUser_ = OverflowId("/proc/sys/kernel/overflowuid");
  if (!everyGroupMapped_) overflowGroup_ = OverflowId("/proc/sys/kernel/overflowgid");
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    groups_.resize(static_cast<std::size_t>(count));
    groups_.resize(static_cast<std::size_t>(std::max(0, getgroups(count, groups_.data()))));
  }
}

bool CallerRights::namesUser(uid_t user) const {
  return user != static_cast<uid_t>(-1) && (everyUserMapped_ || user != overflowUser_);
}

bool CallerRights::namesGroup(gid_t group) const {
  return group != static_cast<gid_t>(-1) && (everyGroupMapped_ || group != overflowGroup_);
}

bool CallerRights::owns(const struct stat& object) const {
  return namesUser(object.st_uid) && object.st_uid == user_;
}

bool CallerRights::inGroup(gid_t group) const {
  return namesGroup(group) &&
         (group == group_ || std::find(groups_.begin(), groups_.end(), group) != groups_.end());
}

bool CallerRights::hasOver(int capability, uid_t user, gid_t group) const {
  return capability >= 0 && capability < 64 && (capabilities_ >> capability & 1u) != 0 &&
         namesUser(user) && namesGroup(group);
}

bool CallerRights::mayGiveOwnerAndGroupOf(const struct stat& target) const {
  if (!namesUser(target.st_uid) || !namesGroup(target.st_gid)) return false;
  // The new file is the caller's: CAP_CHOWN counts over it where the caller's own ids are
  // mapped.
  return hasOver(CAP_CHOWN, user_, group_) || (owns(target) && inGroup(target.st_gid));
}

bool CallerRights::mayReplaceIn(const struct stat& folder, const struct stat& file) const {
  return (folder.st_mode & S_ISVTX) == 0 || owns(file) || owns(folder) ||
         hasOver(CAP_FOWNER, file.st_uid, file.st_gid);
}

}  // namespace filesave
