// The file through which every program on a board's lock files shares one simulated board, as
// they share one board on hardware: the board's state (StateSpace) and the log of the changes
// programs made to it since.
//
// Where: beside the board's lock file (SharedFilePlace.h): root's file, where an installation as
// root made it; else a file of the users' lock folder, named after the board's index, behind the
// test's lock-name prefix in a build with tests (VEXA_TEST_LOCK_PREFIX): so every program that
// shares the board's lock file shares the board, and a test's programs a board of their own. The
// file holds one board of its index: its header names the board by a digest (its description,
// design, state layout and the simulation's build), and a program of another board takes the file
// over, after which a program of the board before goes on with a board of its own. Every length,
// count and offset read from the file is checked, and every record checked whole.
//
// What: a header, the image of the state as of a generation, and a ring of records, each the
// ranges of the image that one access of one program changed, in the order they were made.
// A program holds the file's lock (an exclusive flock, which the kernel lets go when the program
// ends, however it ends) for one access: it reads the records that others appended since its
// last access and takes them into its image, makes the access on its image, then appends one
// record of what changed, written by one write whose record counts only once it is whole: a
// program that dies at any moment leaves the board as it was before the access, or as after it.
// The image is brought up to date only when the ring is about to pass over records it still
// needs, so an access costs the flock pair and a read, and a write when it changed something.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa_sim/StateSpace.h"

namespace vexa::sim {

class SharedBoardFile {
 public:
  // How long a program waits for another's hold of the lock before it gives up on the access.
  static constexpr int kLockWaitMs = 5000;

  // Opens the shared file of board `index`, whose state has `digest`, making it (as `space` holds
  // the state now) where there is none; null with `error` set (the file and what is wrong with
  // it) where it cannot be used. `anew`, or a file that holds another board: the board starts
  // from `space` for every program that shares it (a board configured anew); else `space` takes
  // the board as the others left it.
  static std::unique_ptr<SharedBoardFile> Open(uint32_t index, uint64_t digest, StateSpace& space,
                                               bool anew, std::string& error);
  ~SharedBoardFile();
  SharedBoardFile(const SharedBoardFile&) = delete;
  SharedBoardFile& operator=(const SharedBoardFile&) = delete;

  const std::string& Path() const { return path_; }

  enum class Taken {
    kTaken,
    kHeld,    // another program held the lock beyond kLockWaitMs
    kBroken,  // the file cannot be used any more
  };
  // Takes the lock and brings `space` to the board's state; `error` says why where it did not.
  Taken Take(StateSpace& space, std::string& error);
  // Appends what `space` changed since Take and lets the lock go: false, with `error` set, when
  // the change could not be written (the lock is let go all the same). What Take or Release
  // throws (memory that ran out) lets the lock go too, and the next Take loads the board whole.
  bool Release(StateSpace& space, std::string& error);

  // In a child of fork(): the lock of the parent's open file is the parent's; the child opens
  // the file anew at its next Take. Called by the fork handler of the board registry.
  static void ForkedChild();

 private:
  struct Header;
  struct Records;
  SharedBoardFile(int file, std::string path, uint64_t digest, const StateSpace& space);

  Taken Lock(std::string& error);
  // Appends the record of what `space` changed, and lets the lock go.
  bool Share(StateSpace& space, std::string& error);
  void Unlock();
  // What the file holds, as its header tells.
  enum class Held {
    kThisBoard,   // this board, whole
    kOtherBoard,  // another board of the index (another description or build), whole
    kNothing,     // no whole board: made anew, not yet whole, or bytes of another program
  };
  Held ReadHeader(Header& header) const;
  bool WriteHeader(const Header& header);
  Header HeaderNow(uint32_t valid) const;
  // Takes the records after nextSlot_ into `space`; false when `space` must be loaded whole (the
  // ring passed over this program, or the board started anew).
  bool CatchUp(StateSpace& space);
  // Loads the image and the records after it; where the file holds no board of this digest,
  // starts the board anew from `space`.
  bool LoadWhole(StateSpace& space, std::string& error);
  // The board starts from `space` for every program: the image, a record that tells the others,
  // the header.
  bool Restart(StateSpace& space, std::string& error);
  // Where the last record is, from the image's place on (for a board started anew).
  void FindEnd(const Header& header);
  // Writes `slots` records' slots at nextSlot_, once the ring has room for them.
  bool Append(const std::vector<uint8_t>& slots, const StateSpace& space);
  // Brings the image up to generation_ and moves its place to nextSlot_.
  bool Checkpoint(const StateSpace& space);
  void MarkPages(uint32_t offset, uint32_t length);
  bool Reopen();

  int file_;
  const std::string path_;
  const uint64_t digest_;
  const uint32_t imageSize_;
  const uint32_t valuesSize_;
  uint64_t forks_;  // the fork count when the file was opened
  bool locked_ = false;
  bool reload_ = false;  // what this program changed was not shared: load the board whole
  uint32_t epoch_ = 0;           // the board's start: another program's restart changes it
  uint64_t generation_ = 0;      // records taken into the image
  uint64_t nextSlot_ = 0;        // where the next record begins
  uint64_t imageSlot_ = 0;       // where the image's records end, as this program knows
  std::vector<uint64_t> dirty_;  // pages of the image changed since imageSlot_, one bit each
  // What an access reads and writes, kept for the next: an access asks for no memory once the
  // board has been used a while.
  std::unique_ptr<Records> read_;
  std::vector<uint8_t> payload_;
  std::vector<uint8_t> record_;
  std::vector<StateRange> changes_;
};

}  // namespace vexa::sim
