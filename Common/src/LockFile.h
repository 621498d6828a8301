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
// A program on root's file also holds a shared lock on each users' file of the lock's name that it
// sees, for as long as it has root's file open: a program that opened the users' file before
// root's file was made (and still takes that) then finds it held at its next take, and only then
// looks at root's folder, and takes root's file from then on. A program on root's file that finds
// a users' file held waits for that hold: root's file arriving splits no lock.
// What the log tells of either.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace vexa::templates::platform {

// Where a lock's file was found.
enum class LockFileKind { kRootMade, kUsersOwn };

// How a file of the lock folders is opened: for reading (a lock file: all that flock needs), or
// for reading and writing (the file that keeps a lock's value, InterProcessLock::Keeps).
enum class LockFileAccess { kRead, kReadWrite };

// The lock file that a process uses.
struct LockFileChoice {
  LockFileKind kind = LockFileKind::kRootMade;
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
constexpr int kRootFolder = 0;
constexpr int kFirstUsersFolder = 1;
constexpr int kUsersFolders = kLockFolders - kFirstUsersFolder;
const char* LockFolderPath(int folder);

// Opens the lock file of that name for reading (which is all that flock needs): root's file
// where root's folder has one, else the users' file, made where there is none: made under a name
// of its own, given mode 0444 (every user may open it, whatever the maker's umask) and then
// linked under the name, never replacing a file that another process named first, so that no
// process finds it unfinished. Once the users' file is open, root's folder is looked at once more,
// and where it has the lock's file now, that is opened instead: a program on root's file that
// looked for users' files before this one was made holds no shared lock on it. What is at the name
// is never followed (a link), waited on (a FIFO) or used unless it is a regular file. The
// descriptor (close-on-exec), with what was chosen in *choice. Throws InterProcessLockError "can
// not open the requested lock", with a description for the log, when the file cannot be opened or
// made, or is unfit: no regular file, root's file not root's or in a folder that others may change,
// no users' folder where every user may make files.
int OpenLockFile(const std::string& fileName, LockFileChoice* choice);

// Opens the file of that name in the users' lock folder for reading and writing, made as a users'
// lock file is where there is none, with mode 0666 (every user may open it so, whatever the
// maker's umask); never in root's folder, so that no file that every user may write lies in /run.
// The descriptor (close-on-exec), with the file's path in *path and its status in *file. Throws
// as OpenLockFile does.
int OpenUsersWritableFile(const std::string& fileName, std::string* path, struct stat* file);

// Opens for reading the users' files of the lock's name that this process sees, on which a
// program on root's file holds its shared lock: in each users' folder that serves (a folder of
// root where every user may make files), the regular file at the name; never made, no link
// followed. fds[i] is the file of users' folder kFirstUsersFolder + i, or -1 where there is none.
void OpenUsersFilesSeen(const std::string& fileName, int fds[kUsersFolders]);

// Whether the file chosen is still the one to take, at a take: its name names it still (one look
// at a name). For a users' file that another process holds (`held`), root's folder must still have
// no file of the lock's name, too (a look more): a users' file held by programs on root's file is
// one to leave for root's file.
bool StillChosen(const LockFileChoice& choice, bool held);

// True when the path names the file (its device and inode) still.
bool NamesFile(const std::string& path, const struct stat& file);

// What the log tells of a process that uses a users' file: its path, owner and what its owner
// can do, why it is not root's, and, where it is not in the first users' folder, why.
std::string DescribeUsersOwnFile(const LockFileChoice& choice);

// What the log tells of a hold whose users' file lost its name while it was held.
std::string DescribeLostHold(const LockFileChoice& choice);

// What the log tells of the lock file at that path that cannot be used: its owner and mode (as
// far as they can be found), the problem, and what to do; `access` is how every user must be able
// to open it.
std::string DescribeUnusableLockFile(const std::string& path, const std::string& problem,
                                     LockFileAccess access = LockFileAccess::kRead);

// A file, by its device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

// The users' files at the lock's name that this process sees (in the users' folders), which
// programs that opened the lock before root's file was made may hold.
std::vector<FileIdentity> UsersFilesAt(const std::string& fileName);

// The process that holds the exclusive lock on one of the files, as /proc/locks tells it: "process
// 1234 (camera_info) of user alice (uid 1000)"; "a process that /proc/locks does not name" where it
// names none, or cannot be read (no /proc), or names one this process cannot see.
std::string DescribeLockHolder(const std::vector<FileIdentity>& files);

}  // namespace vexa::templates::platform
