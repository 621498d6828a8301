// What the calling thread may do to a file, decided as the kernel decides it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace filesave {

// The caller's file-system ids, groups and effective capabilities, and which ids its user
// namespace maps, taken once; every decision of a save about ids and capabilities asks here.
//
// In a user namespace, a file's owner or group that the namespace does not map shows as the
// overflow id (/proc/sys/kernel/overflowuid, overflowgid; 65534 where they cannot be read),
// which the namespace may itself map to someone (the caller, or another user). So where the
// namespace does not map every id (/proc/thread-self/uid_map, gid_map; or they cannot be read),
// an id shown as the overflow id names no one: it is never taken for the caller's, never given
// to a file, and a capability never counts over a file that shows it. A capability counts over
// a file only as the kernel lets it: in the caller's effective set (which holds in its own
// namespace) and the file's owner and group mapped there.
class CallerRights {
 public:
  // The overflow id the kernel shows unless it is set otherwise.
  static constexpr std::uint32_t kKernelOverflowId = 65534;

  // Takes what the calling thread is now.
  CallerRights();

  // True when the id, as the caller sees it, names one user or group.
  bool namesUser(uid_t user) const;
  bool namesGroup(gid_t group) const;

  // True when a new file of the caller's (its own owner and group) may be given the owner and
  // group of `target`: both name one user and group, and the caller has CAP_CHOWN over its new
  // file, or owns `target` and is in its group.
  bool mayGiveOwnerAndGroupOf(const struct stat& target) const;

  // True when the sticky bit of the folder `folder` lets the caller remove or replace `file` in
  // it: the folder is not sticky, the caller owns the file or the folder, or has CAP_FOWNER
  // over the file.
  bool mayReplaceIn(const struct stat& folder, const struct stat& file) const;

 private:
  // True when the caller owns the object (its owner names the caller).
  bool owns(const struct stat& object) const;
  // True when files of the caller's may be given `group` without a capability: its own group
  // or one of its supplementary groups.
  bool inGroup(gid_t group) const;
  // True when `capability` (CAP_CHOWN, CAP_FOWNER, ...) is in the caller's effective set and
  // counts over a file of `user` and `group`.
  bool hasOver(int capability, uid_t user, gid_t group) const;

  uid_t user_;                 // the file-system user id, as the kernel checks files against it
  gid_t group_;                // the file-system group id
  std::vector<gid_t> groups_;  // the supplementary groups
  std::uint64_t capabilities_ = 0;  // the effective set, one bit per capability
  bool everyUserMapped_ = false;
  bool everyGroupMapped_ = false;
  uid_t overflowUser_ = kKernelOverflowId;
  gid_t overflowGroup_ = kKernelOverflowId;
};

}  // namespace filesave
