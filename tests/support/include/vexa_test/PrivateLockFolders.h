// Lock folders of a process's own, for tests of the cross-process locks
// (vexa/templates/platform/InterProcessLock.h) that change what the lock folders are (root only).
#pragma once

#include <string>
#include <vector>

namespace vexa_test {

// Root's lock folder, where an installation as root makes the lock files.
std::string RootLockFolder();

// Gives the calling process a mount namespace of its own, in which /run is a new tmpfs holding
// only /run/lock (root's, mode 1777, as on Debian), and /var/tmp and /dev/shm are new tmpfs of
// mode 1777: lock folders of its own, shared by the processes it starts, which hide those of the
// machine (root's lock folder included) and vanish with the namespace. Empty when done, else the
// step that failed.
std::string EnterPrivateLockFolders();

// Makes root's lock folder with root's file of each lock of these names (the test's prefix in
// front where it is set), as an installation does: a folder of root of mode 0755, files of root
// of mode 0444, and of mode 0666 those that keep a lock's value (names that end in ".value").
// Empty when done, else the step that failed.
std::string MakeRootLockFiles(const std::vector<std::string>& names);

}  // namespace vexa_test
