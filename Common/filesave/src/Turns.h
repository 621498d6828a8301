// Saves and loads of one file, and of one name in a folder, by the threads of this process: one
// at a time, in the order they asked.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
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

// What the holder of a turn does under it. A load of another thread waits for a save that
// writes the file in place, for a load, and for a caller's step before its save, as long as it
// would wait for another process's writer (kWriterWaitSeconds); for a save that holds no lock of
// the file it waits only briefly (kReplacingSaveWaitMilliseconds), as another process's load
// reads the file as it is meanwhile.
enum class TurnWay : std::uint32_t {
  kCallersWork = 0,  // a caller's step (FileStep.h) before its save: its snapshot
  kNoLock,   // a save that holds no lock of the file: one that has not yet chosen its way (it
             // may wait in its open), or one that replaces the file by rename or gives a new
             // file its name
  kInPlace,  // a save that writes the file in place, under its lock
  kLoad,     // a load, or a caller's step around one
};

// What a bounded wait for a turn (a load's, a caller's step) came to.
enum class TurnTaken {
  kHad,     // the turn is held
  kPassed,  // a save that replaces the file held it too long: the load goes on as another
            // process's load does, holding its own place so that later saves come after it
  kGaveUp,  // held by other threads all through kWriterWaitSeconds: nothing may be read or
            // written, as where another process's writer keeps its lock that long
};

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
// A caller's step on a file (FileStep.h) holds the turn of the file (of its name in its folder,
// where no file is yet) from before the caller's own work (the snapshot that a save writes, or
// what a load does with its text) until the end of that work; the saves and loads that the thread
// makes within the step take no other name's turn, nor the step's file's: theirs is the step's. A
// step waits within a bound: one holds the turn while it waits for locks of the caller's (a
// board's, the applet's parameters), which another thread may hold while it saves the same file.
//
// Turns are taken in that order only (a step's, then a name's, then a file's; a thread holds at
// most one of each, waits for a step's turn only while it holds none, and for a name's only while
// it holds no file's turn), so they never wait for each other in a circle. A save waits, with no
// bound of its own, until every thread that asked for the same turn before it has let it go; a load
// waits within the bounds of TurnWay. Held until the object ends, or another is taken.
class Turn {
 public:
  Turn() = default;  // holds no turn
  ~Turn() { release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // A save's turn: held once every thread of this process that asked for it before has let it
  // go. A turn of another key held before is let go first; the same one is kept. Memory that runs
  // out throws std::bad_alloc before anything is waited for.
  void take(const TurnKey& key);
  // A load's turn, waited for within the bounds of TurnWay (a save that replaces the file passed
  // at once where `passedBefore`: the load passed it at another turn). As take otherwise.
  TurnTaken takeForLoad(const TurnKey& key, bool passedBefore);
  // Tells the loads of other threads what the holder does under the turn (a save tells its way
  // once it chose it).
  void setWay(TurnWay way);
  // Lets the turn go, if one is held.
  void release();

 private:
  // Takes the turn of the calling thread's step instead, where `key` is a name's and the thread
  // is within a step of a name: true then.
  bool joinStep(const TurnKey& key);

  TurnPlace* place_ = nullptr;  // of the calling thread; none while no turn is held
  TurnKey key_;
  bool joined_ = false;  // place_ (if any) is the step's, which the step lets go
  TurnTaken taken_ = TurnTaken::kHad;
};

// The calling thread's step on a file (FileStep.h), which its saves and loads join. `keyNow`
// tells what identifies the file now (FileStep.cpp): none where nothing can be told, and the step
// then takes no turn (its saves and loads take their own). A step within a step joins the outer
// one. A load step waits as a load does; a save step waits for every thread that asked before it,
// within the same bound of kWriterWaitSeconds. Each time the turn is had, `keyNow` is asked again:
// where the path came to identify another file meanwhile (a step before this one replaced the
// file by rename, or made it), the turn is let go and that file's is waited for, within what is
// left of the same bound, at most kReplacedFileAttempts times; so the steps of one file never
// overlap, whichever of its names and whichever of its files (one replaced by another) they
// began with. Answers what the wait came to. Memory that runs out throws std::bad_alloc before
// anything is waited for; a look after a wait that runs out of memory keeps the turn had.
TurnTaken BeginStep(const std::function<std::optional<TurnKey>()>& keyNow, bool load);
void EndStep();
// True while the calling thread is within a step whose wait gave up: its saves and loads then
// answer that a writer stayed, without touching the file.
bool StepGaveUp();
// Tells the loads of other threads that the calling thread's save step has begun its save
// (TurnWay::kNoLock), where it is within one.
void TellStepSaving();

}  // namespace filesave
