#pragma once

#include <functional>
#include <string>

namespace vexa_test {

// The exit status of a child whose user namespace could not be made or mapped.
constexpr int kNoUserNamespace = 99;

// Lets the work of a child in a user namespace have the parent act outside the namespace
// (where it may give files ids that the namespace does not map) while the child waits.
class OutsideCall {
 public:
  OutsideCall(int toParent, int fromParent) : toParent_(toParent), fromParent_(fromParent) {}
  // Runs the parent's outside work and returns once it has ended; false when the parent could
  // not be reached.
  bool operator()() const;

 private:
  int toParent_;
  int fromParent_;
};

// Runs `work` in a child process that enters a user namespace of its own, whose uid and gid
// maps (lines "inside outside count", as /proc/PID/uid_map takes them) this process writes, so
// any map serves where this process is root: unmapped ids, the overflow id mapped to another
// user. The child keeps every capability within its namespace. Each call the work makes of its
// OutsideCall runs `outsideWork` here. Answers the child's exit status: what `work` answered,
// kNoUserNamespace where the namespace could not be made or mapped, -1 where it did not exit.
int RunInUserNamespace(const std::string& uidMap, const std::string& gidMap,
                       const std::function<int(const OutsideCall&)>& work,
                       const std::function<void()>& outsideWork = {});

}  // namespace vexa_test
