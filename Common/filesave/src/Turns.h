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
// A caller's step on a file (FileStep.h) holds the turns of the name the path gives and of the file
// that name gives (only the name's where no file is yet) from before the caller's own work (the
// snapshot that a save writes, or what a load does with its text) until the end of that work; the
// saves and loads that the thread makes within the step take no other name's turn, and take the
// step's turn of the file: where the step's name gives another file by then (a save of another
// thread or process replaced it by rename, or made it), the step's turn moves to that file first,
// within the step's bound, still holding the name's. A step waits within a bound: one holds its
// turns while it waits for locks of the caller's (a board's, the applet's parameters), which
// another thread may hold while it saves the same file.
//
// Turns are taken in that order only (a name's, then a file's; a thread waits for a name's turn
// only while it holds no file's turn, and for a file's while it holds at most its step's name's
// and no other file's, the step's file turn let go first where the step moves), so they never
// wait for each other in a circle. A save waits, with no bound of its own, until every thread that
// asked for the same turn before it has let it go; a load waits within the bounds of TurnWay, and
// so does a step and whatever moves its turn. Held until the object ends, or another is taken.
class Turn {
 public:
  Turn() = default;  // holds no turn
  ~Turn() { release(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // A save's turn: held once every thread of this process that asked for it before has let it
  // go. A turn of another key held before is let go first; the same one is kept. `name`: for the
  // turn of a file, the turn of the name the save opened it by, taken before. Within a step that
  // holds the turn of that name, the step's file turn is joined, moved to this file first within
  // the step's bound: kGaveUp where that bound passed (nothing may be written then), else kHad.
  // Memory that runs out throws std::bad_alloc before anything is waited for.
  TurnTaken take(const TurnKey& key, const Turn* name = nullptr);
  // A load's turn, waited for within the bounds of TurnWay (a save that replaces the file passed
  // at once where `passedBefore`: the load passed it at another turn). As take otherwise.
  TurnTaken takeForLoad(const TurnKey& key, bool passedBefore, const Turn* name = nullptr);
  // Tells the loads of other threads what the holder does under the turn (a save tells its way
  // once it chose it).
  void setWay(TurnWay way);
  // Lets the turn go, if one is held.
  void release();

 private:
  // Joins the calling thread's step where it is within one that holds a turn: the step's turn of
  // `key` (moved to the file first where `name` joined the step's name), or, for another name, no
  // turn of its own. What the step's wait came to; none where the turn is not the step's.
  std::optional<TurnTaken> joinStep(const TurnKey& key, const Turn* name);
  // True where this is the turn of the name that the calling thread's step holds.
  bool isStepsName() const;

  TurnPlace* place_ = nullptr;  // of the calling thread, or its step's; none where none is held
  TurnKey key_;
  bool had_ = false;     // the turn of key_ is had (joined without a place: none of its own)
  bool joined_ = false;  // it is the step's, which lets it go
  TurnTaken taken_ = TurnTaken::kHad;
};

// What the path of a step identifies now (FileStep.cpp): the name it gives in its folder (links
// followed), none where no folder can be told; and the file that name gives, none where no file
// is there yet.
struct StepKeys {
  std::optional<TurnKey> name;
  std::optional<TurnKey> file;
};

// The calling thread's step on a file (FileStep.h), which its saves and loads join. `keysNow`
// tells what the path identifies now (FileStep.cpp); where it tells nothing, the step takes no
// turn (its saves and loads take their own). A step within a step joins the outer one. A load
// step waits as a load does; a save step waits for every thread that asked before it, within the
// same bound of kWriterWaitSeconds. The turn of the name is had before the file's is asked for.
// Each time the turns are had, `keysNow` is asked again: where the path came to identify another
// file meanwhile (a step before this one replaced the file by rename, or made it), the step keeps
// the name's turn and waits for that file's, within what is left of the same bound; where it
// gives another name (a link that leads elsewhere now), both are let go and taken anew; at most
// kReplacedFileAttempts times. So the steps of one name keep the order in which they asked
// whatever files the name gives, and the steps of one file never overlap, whichever of its names
// they began with. Answers what the wait came to. Memory that runs out throws std::bad_alloc
// before anything is waited for; where it runs out after a wait, the turns had are kept.
TurnTaken BeginStep(const std::function<StepKeys()>& keysNow, bool load);
void EndStep();
// True while the calling thread is within a step whose wait gave up: its saves and loads then
// answer that a writer stayed, without touching the file.
bool StepGaveUp();
// Tells the loads of other threads that the calling thread's save step has begun its save
// (TurnWay::kNoLock), where it is within one.
void TellStepSaving();

}  // namespace filesave
