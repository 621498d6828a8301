// The file of an InterProcessLock (InterProcessLock.h), found anew by its path at each take,
// never through a folder opened once (a folder mounted anew is followed):
// - first the lock's file in root's lock folder, which an installation as root makes: a folder
//   that only root may change, holding a file of root per lock that every user may read, so that
//   no user can remove or replace it, and every process finds it there whatever its view of
//   /run/lock and /var/tmp;
// - where root's folder has no file of the lock's name, a file in the users' lock folder that
//   the first program to use the lock made there: /run/lock where it is a folder of root where
//   every user may make files (mode 1777, as on Debian), else /var/tmp on the same terms. Its
//   owner can remove it, or rename another file over it, while a program holds the lock.
// What the log tells of either.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vexa::templates::platform {

// Where a lock's file was found.
enum class LockFileKind { kRootMade, kUsersOwn };

// How every process opens a lock's file: for reading (all that flock needs), or for reading and
// writing, for a lock whose file keeps a value as its length (InterProcessLock::Keeps).
enum class LockFileAccess { kRead, kReadWrite };

// The lock file that a process uses.
struct LockFileChoice {
  LockFileKind kind = LockFileKind::kRootMade;
  LockFileAccess access = LockFileAccess::kRead;
  int folder = -1;       // its folder, as LockFolderPath numbers them
  std::string path;      // the file's path
  std::string rootPath;  // the path of the lock's file in root's folder
  struct stat file {};
  // For a users' file in another folder than the first users' folder: what is wrong with the
  // folders taken before it.
  std::string passedOver;
};

// The lock folders: 0 is root's, then the users' folders in the order they are taken.
constexpr int kLockFolders = 3;
const char* LockFolderPath(int folder);

// Opens the lock file of that name with that access: root's file where root's folder has one,
// else the users' file, made where there is none: made under a name of its own, given mode 0444
// (0666 for reading and writing: every user may open it so, whatever the maker's umask) and then
// linked under the name, never replacing a file that another process named first, so that no
// process finds it unfinished. What is at the name is never followed (a link), waited on (a FIFO)
// or used unless it is a regular file. The descriptor (close-on-exec), with what was chosen in
// *choice. Throws InterProcessLockError "can not open the requested lock", with a description
// for the log, when the file cannot be opened or made, or is unfit: no regular file, root's file
// not root's or in a folder that others may change, no users' folder where every user may make
// files.
int OpenLockFile(const std::string& fileName, LockFileAccess access, LockFileChoice* choice);

// Whether the file chosen is still the one to take: the root-made file's name names it still
// (one look at a name); for a users' file, root's folder has still no file of the lock's name
// and the users' name names it still (two looks). The file's status as the last look found it in
// *now, where given.
bool StillChosen(const LockFileChoice& choice, struct stat* now = nullptr);

// True when the path names the file (its device and inode) still; its status in *now, where
// given.
bool NamesFile(const std::string& path, const struct stat& file, struct stat* now = nullptr);

// What the log tells of a process that uses a users' file: its path, owner and what its owner
// can do, why it is not root's, and, where it is not in the first users' folder, why.
std::string DescribeUsersOwnFile(const LockFileChoice& choice);

// What the log tells of a hold whose users' file lost its name while it was held.
std::string DescribeLostHold(const LockFileChoice& choice);

// What the log tells of the lock file at that path that cannot be used: its owner and mode (as
// far as they can be found), the problem, and what to do.
std::string DescribeUnusableLockFile(const std::string& path, LockFileAccess access,
                                     const std::string& problem);

// The process that holds the lock on the file of that device and inode, as /proc/locks tells
// it: "process 1234 (camera_info) of user alice (uid 1000)"; "a process that /proc/locks does not
// name" where it names none, or cannot be read (no /proc), or names one this process cannot see.
std::string DescribeLockHolder(dev_t device, ino_t inode);

}  // namespace vexa::templates::platform
