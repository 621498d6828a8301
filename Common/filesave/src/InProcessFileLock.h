// Saves and loads of one file by the threads of this process, one at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <mutex>

#include "ProcessFork.h"

namespace filesave {

// The turn of a thread among the threads of this process that save or load one file (its device
// and inode). A save's or a load's lock of the whole file keeps the others out only while it holds
// it, and one that goes on without it (where only the caller's own record locks stand in the way)
// keeps no one out; so every save and load takes this turn too, with or without the file's lock,
// and those of one file in this process run one after the other. A thread holds at most one turn
// at a time (a save or a load takes no other on the way), so turns never wait for each other in a
// circle. Held until the object ends.
class InProcessFileLock {
 public:
  InProcessFileLock() = default;  // holds no turn
  ~InProcessFileLock();
  InProcessFileLock(const InProcessFileLock&) = delete;
  InProcessFileLock& operator=(const InProcessFileLock&) = delete;

  // Waits until no other thread of this process holds the turn of the file `file` describes,
  // then holds it. A turn held before is let go first.
  void take(const struct stat& file);

 private:
  void release();

  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::mutex* turn_ = nullptr;  // locked while held; none while no turn is held
};

// In a fork's child, before any other thread runs: forgets the turns that the parent's threads
// held or waited for, so that the child's first save or load of any file takes its turn at once.
// (Where the fork came from within a save, a test's step hook, the forking thread's own save goes
// on in the child without keeping the child's other threads out.)
void ForgetTurnsOfOtherThreads() REQUIRES(TheStateLock());

}  // namespace filesave
