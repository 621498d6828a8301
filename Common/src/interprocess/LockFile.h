// The file of an InterProcessLock (InterProcessLock.h), found anew by its path at each opening,
// never through a folder opened once (a folder mounted anew is followed), and opened through its
// folder, opened and checked for that opening (whatever is put at the folder's name meanwhile):
// - first the lock's file in root's lock folder, which an installation as root makes: a folder of
//   root in /run/lock that only root may change, holding a file of root per lock that every user
//   may read, so that no user can remove or replace it, and every process finds it there whatever
//   its view of /run/lock and /var/tmp, where it sees root's folder. Another user may make a
//   folder, or a link, at that name in /run/lock before root's installation does: only a folder of
//   root is taken for root's, never such a one (it is passed over, and its files with it);
// - where root's folder has no file of the lock's name, a file in the users' lock folder that
//   the first program to use the lock made there: /run/lock where it is a folder of root where
//   every user may make files (mode 1777, as on Debian), else /var/tmp on the same terms. Its
//   owner can remove it, or rename another file over it, while a program holds the lock.
// A program on a users' file looks at root's path at each take and takes root's file from the
// take that finds it there, whatever its view. A program on root's file also holds a shared lock
// on each users' file of the lock's name that it sees, for as long as it has root's file open, so
// that a program that holds such a file as root's file is made is waited for.
// Beside a lock file, the file that keeps a lock's value (InterProcessLock::Keeps), and what the
// log tells of either.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProcLocks.h"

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
  // For a users' file where something is at root's folder's name that is not root's folder: what
  // it is.
  std::string rootFolderFault;
};

// The lock folders: 0 is root's, then the users' folders in the order they are taken.
constexpr int kLockFolders = 3;
constexpr int kRootFolder = 0;
constexpr int kFirstUsersFolder = 1;
constexpr int kUsersFolders = kLockFolders - kFirstUsersFolder;
const char* LockFolderPath(int folder);

// The file name of the lock (or users' file, InterProcessUse) of that name: the name itself, with
// the test's prefix (VEXA_TEST_LOCK_PREFIX) in front in the project's test builds, so that a test
// never shares a lock, such as a board's register lock, with other programs or tests; the libraries
// of an installation never read it. Throws InterProcessLockError "can not open the requested lock"
// where it is no plain file name (empty, '/', "." or ".."), or leaves no room for the suffixes of
// the files made beside it and of a file being made.
std::string LockFileName(const std::string& name);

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
// made, or is unfit: no regular file, root's file not root's or in a folder of root that others
// may change, no users' folder where every user may make files.
int OpenLockFile(const std::string& fileName, LockFileChoice* choice);

// Opens for reading and writing the file of that name that keeps a lock's value
// (InterProcessLock::Keeps), beside the lock file chosen:
// - beside root's file, root's: made by root's installation (never here), a file of root that
//   every user may write, which no user can remove, replace or link in root's folder; opened only
//   through root's folder, checked again (a folder that another user made at its name after root
//   removed root's, holding a link to a file of root, is refused as at the first opening);
// - beside a users' file, the users' one in the same folder, made as a users' lock file is where
//   there is none, with mode 0666 (every user may open it so, whatever the maker's umask), and
//   used only as a regular file with one link: a name that is another file's too (a hard link)
//   may lead a program that changes the value to change that file.
// The descriptor (close-on-exec), with the file's path in *path. Throws InterProcessLockError with
// a description for the log (the file, its owner and mode, what is wrong with it and what to do)
// where it cannot be used.
int OpenValueFile(const LockFileChoice& choice, const std::string& fileName, std::string* path);

// Opens for reading the users' files of the lock's name that this process sees, on which a
// program on root's file holds its shared lock: in each users' folder that serves (a folder of
// root where every user may make files), the regular file at the name; never made, no link
// followed. fds[i] is the file of users' folder kFirstUsersFolder + i, or -1 where there is none.
void OpenUsersFilesSeen(const std::string& fileName, int fds[kUsersFolders]);

// Whether the file chosen is still the one to take, once this process tried to take it (`locked`:
// it holds it now). Root's file that it holds: yes, with no look (its name is looked at as the
// hold ends, NamesFile); root's file that another process holds: its name names it still (a look
// at a name). A users' file: root's folder has no file of the lock's name (a look at root's path,
// and at root's folder where something is at that path), and its name names it still (a look
// more): a program on a users' file moves to root's file at the take that finds it made, whatever
// its view of the users' folders.
bool StillChosen(const LockFileChoice& choice, bool locked);

// True when the path names the file (its device and inode) still.
bool NamesFile(const std::string& path, const struct stat& file);

// What the log tells of a process that uses a users' file: its path, owner and what its owner
// can do, why it is not root's, and, where it is not in the first users' folder, why.
std::string DescribeUsersOwnFile(const LockFileChoice& choice);

// What the log tells of a hold whose file lost its name before the hold ended: a users' file
// removed or renamed over by its owner, root's file removed by root (an uninstallation).
std::string DescribeLostHold(const LockFileChoice& choice);

// What the log tells of the lock file at that path that cannot be used (with kReadWrite, of the
// file that keeps a lock's value): its owner and mode (as far as they can be found), the problem,
// and what to do; `access` is how every user must be able to open it.
std::string DescribeUnusableLockFile(const std::string& path, const std::string& problem,
                                     LockFileAccess access = LockFileAccess::kRead);

// What the log tells of a lock's value that this process keeps to itself, as its file cannot be
// used: the file and why (`description`, DescribeUnusableLockFile), and what that means.
std::string DescribeValueKeptHere(const std::string& description);

// The users' files at the lock's name that this process sees (in the users' folders), which
// programs that opened the lock before root's file was made may hold.
std::vector<FileIdentity> UsersFilesAt(const std::string& fileName);

// The process that holds the exclusive lock on one of the files, as /proc/locks tells it: "process
// 1234 (camera_info) of user alice (uid 1000)"; "a process that /proc/locks does not name" where it
// names none, or cannot be read (no /proc), or names one this process cannot see.
std::string DescribeLockHolder(const std::vector<FileIdentity>& files);

// Every process that holds a flock of any kind (shared or exclusive) on one of the files, as
// /proc/locks tells it, in the words of DescribeLockHolder, joined by ", ".
std::string DescribeLockHolders(const std::vector<FileIdentity>& files);

// The process that holds a lock of a byte range of the file (fcntl: of an open file description,
// or of a process), from `start`, `length` bytes long (0: to the end), as /proc/locks tells it,
// in the words of DescribeLockHolder.
std::string DescribeRangeLockHolder(const FileIdentity& file, std::uint64_t start,
                                    std::uint64_t length);

}  // namespace vexa::templates::platform
