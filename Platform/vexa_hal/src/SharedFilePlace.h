// Where the shared file of a simulated board lives, and how it is opened or made: in the users'
// lock folder that the camera-control library takes for a board's lock file where root made
// none, under the test's lock-name prefix in a build with tests (SharedBoardFile.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexa::sim {

// The users' lock folder this program sees, opened (close-on-exec): /run/lock where it is a folder
// of root that every user may write, with its sticky bit, else /var/tmp on the same terms. Looked
// at anew at every call. -1, with `error` naming both and what is wrong with each, where neither
// serves; `path` is the folder's path.
int OpenUsersLockFolder(std::string& path, std::string& error);

// The name of the shared file of board `index` whose state has `digest`: the test's lock-name
// prefix (VEXA_TEST_LOCK_PREFIX, in a build with tests), "vexa_hal-board_", the index, "-" and
// the digest in hexadecimal. Empty, with `error` set, where the prefix makes no plain file name.
std::string SharedFileName(uint32_t index, uint64_t digest, std::string& error);

// Opens the file `name` of the folder `folder` for reading and writing (close-on-exec), where it
// is a regular file with one link: never a link followed, a FIFO waited on, or a name that another
// file shares. Where there is no file of that name, makes it: `fill` writes its content into a
// file of a name of its own, which is given mode 0666 and then the name, unless another program
// gave a file that name first (that one is opened then). -1 with `error` set (the file and what is
// wrong with it).
int OpenOrMakeFile(int folder, const std::string& folderPath, const std::string& name,
                   const std::function<bool(int file)>& fill, std::string& error);

}  // namespace vexa::sim
