// Saves and loads of one file, and of one name in a folder, by the threads of this process: one
// at a time, in the order they asked.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "ThreadRecords.h"

namespace filesave {

// What a turn is of: a file (its device and inode), or a name in a folder (the folder's device
// and inode, and the name), as the kernel tells them apart.
struct TurnKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t name = 0;  // 0 for a file; a digest of the name, never 0, for a name

  bool operator==(const TurnKey& other) const {
    return device == other.device && inode == other.inode && name == other.name;
  }
};

// The turn of the file `file` describes.
TurnKey FileTurn(const struct stat& file);
// The turn of the name `name` in the folder `folder` describes. Names whose digests agree share
// a turn, which only makes them wait for each other.
TurnKey NameTurn(const struct stat& folder, std::string_view name);

// The turn of a thread among the threads of this process that save or load one file, or one name.
// A save's or a load's lock of the whole file keeps the others out only while it holds it, and one
// that goes on without it (where only the caller's own record locks stand in the way) keeps no one
// out; so every save and load takes the turn of its file too, with or without the file's lock, and
// those of one file in this process run one after the other. A save also holds the turn of its
// name from before it takes its file's, all through its attempts, and a load from when it knows
// the name it opened until it has read a text the name still gives: a save that replaces the file
// moves the name to a new file whose turn the next save could take before a waiting load learns
// of it, while the turn of the name keeps the order in which they asked.
//
// Turns are taken in that order only (a name's, then a file's; a thread holds at most one of each
// and waits for a name only while it holds no file's turn), so they never wait for each other in a
// circle. Each waits, with no bound of its own, until every thread that asked for the same turn
// before it has let it go. Held until the object ends, or another is taken.
class Turn {
 public:
  Turn() = default;  // holds no turn
  ~Turn() { release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Holds the turn of `key` once every thread of this process that asked for it before has let it
  // go. A turn of another key held before is let go first; the same one is kept. Memory that runs
  // out throws std::bad_alloc before anything is waited for.
  void take(const TurnKey& key);
  // Lets the turn go, if one is held.
  void release();

 private:
  TurnPlace* place_ = nullptr;  // of the calling thread; none while no turn is held
  TurnKey key_;
};

}  // namespace filesave
