// Where the shared file of a simulated board lives, and how it is opened or made: beside the
// board's lock file (SharedBoardFile.h). First in root's lock folder, where an installation as
// root made the file of each board (a file of root that every user may write and no user can
// remove, replace or link, in a folder of root that only root may change), as it made the boards'
// lock files; else in the users' lock folder that the camera-control library takes for a board's
// lock file where root made none, made there by the first program that needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vexa::sim {

// The name of the shared file of board `index`: the test's lock-name prefix
// (VEXA_TEST_LOCK_PREFIX, in a build with tests), "vexa_hal-board_" and the index. Empty, with
// `error` set, where the prefix makes no plain file name.
std::string SharedFileName(uint32_t index, std::string& error);

// Opens the shared file `name` for reading and writing (close-on-exec), with its path in `path`:
// - root's file, where root's lock folder (a folder of root that no other user may change, looked
//   at anew at each call) holds a file of that name: used where it is a regular file of root with
//   one name, else refused;
// - else the file of the users' lock folder: /run/lock where it is a folder of root that every user
//   may write, with its sticky bit, else /var/tmp on the same terms. Used where it is a regular
//   file with one name: never a link followed, a FIFO waited on, or a name that another file
//   shares. Where there is none, `fill` writes its content into a file of a name of its own,
//   which is given mode 0666 and then the name, unless another program gave a file that name
//   first (that one is opened then).
// -1 with `error` set (the file and what is wrong with it).
int OpenSharedFile(const std::string& name, const std::function<bool(int file)>& fill,
                   std::string& path, std::string& error);

}  // namespace vexa::sim
