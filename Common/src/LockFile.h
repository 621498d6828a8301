// The file of an InterProcessLock (InterProcessLock.h): the folder where every user of the
// machine may make one, the file found at its name or made there whole, and what the log tells
// of a file that cannot be used or of the process that holds the lock.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vexa::templates::platform {

// The folder of the lock files, opened: a folder of root, writable by every user and sticky (so
// that only a file's owner and root may remove or rename it), which no logout's clean-up empties
// and no service's private /tmp hides: /run/lock, where the system has it so (Debian), else
// /var/tmp. A folder whose use takes no root rights may not be chosen: its owner could remove
// every file in it.
struct LockFolder {
  int fd = -1;       // opened O_DIRECTORY; the caller closes it
  std::string path;  // for messages
};

// Opens the lock folder. Throws InterProcessLockError "can not open the requested lock", naming
// each candidate and what is wrong with it, when neither serves.
LockFolder OpenLockFolder(const std::string& fileName);

// Opens the lock file of that name in the folder for reading (which is all that flock needs),
// making it when there is none: made under a name of its own, given mode 0444 (every user may
// open it, whatever the maker's umask) and then linked under the name, never replacing a file
// that another process named first, so that no process finds it unfinished. What is at the name
// is never followed (a link), waited on (a FIFO) or used unless it is a regular file. The
// descriptor (close-on-exec), with the file's status in *file. Throws InterProcessLockError
// "can not open the requested lock", with a description for the log, when the file can be
// neither opened nor made, or what is at the name is no regular file.
int OpenLockFile(const LockFolder& folder, const std::string& fileName, struct stat* file);

// True when the name in the folder names the file (its device and inode) still.
bool NamesFile(const LockFolder& folder, const std::string& fileName, const struct stat& file);

// What the log tells of the lock file that cannot be used: its path, owner and mode (as far as
// they can be found), the problem, and what to do.
std::string DescribeUnusableLockFile(const LockFolder& folder, const std::string& fileName,
                                     const std::string& problem);

// The process that holds the lock on the file, as /proc/locks tells it: "process 1234
// (camera_info) of user alice (uid 1000)"; "a process that /proc/locks does not name" where it
// names none, or cannot be read (no /proc), or names one this process cannot see.
std::string DescribeLockHolder(const struct stat& file);

}  // namespace vexa::templates::platform
