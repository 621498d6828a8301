// What each thread of the process holds of the saves and loads: the descriptors they have open
// and the turns they hold or wait for. Every thread that saves or loads has a record of its own,
// in a list that only grows, and every place of a record is read and written with atomic
// operations only. So a fork's child, on the forking thread alone, lets go of what the parent's
// other threads held, whatever they were doing at the fork, without waiting for anything, without
// memory and without a lock: no fork handler of this library waits.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace filesave {

// A descriptor that a save or load holds open.
struct DescriptorPlace {
  // -1: free; kReserved: taken by its thread for a descriptor being opened.
  std::atomic<int> descriptor{-1};
  // The process that took a lock of the whole file through the descriptor; 0: none. Only that
  // process lets the lock go before it closes the descriptor: a fork's child that goes on with
  // the forking thread's save shares the open file description, and an unlock there would take
  // the parent's lock away.
  std::atomic<pid_t> lockedBy{0};

  static constexpr int kReserved = -2;
};

// A turn that a thread holds or waits for (Turns.h). A ticket orders the turns of one key; the
// key names a file or a name in a folder.
struct TurnPlace {
  std::atomic<std::uint32_t> choosing{0};  // 1 while the ticket is being drawn
  std::atomic<std::uint64_t> ticket{0};    // 0: free
  std::atomic<std::uint64_t> key[3] = {};
  // Bumped whenever the turn ends, and the threads waiting on it woken (a futex word).
  std::atomic<std::uint32_t> ended{0};
  // 1 once the thread holds the turn (it waits for it before); 0 while it waits or holds none.
  std::atomic<std::uint32_t> held{0};
  // What the thread does under the turn (a TurnWay of Turns.h), which tells a load of another
  // thread how long to wait for it.
  std::atomic<std::uint32_t> way{0};
};

// A place for a descriptor that the calling thread is about to open, marked kReserved: it is the
// thread's until it stores -1 there again. Where the thread's record has none free, one is made:
// memory that runs out throws std::bad_alloc, before anything is opened.
DescriptorPlace& ReserveDescriptorPlace();

// Notes that the calling process took a lock of the whole file through `descriptor`, one of the
// calling thread's open descriptors.
void NoteLockTaken(int descriptor);

// A free turn place of the calling thread (its ticket 0, not choosing), which stays free until
// the thread draws a ticket there. Memory that runs out throws std::bad_alloc.
TurnPlace& FreeTurnPlace();

// Calls `visit(place, context)` for every turn place of every thread's record.
void ForEachTurnPlace(void (*visit)(TurnPlace& place, void* context), void* context);

template <typename Visit>
void ForEachTurnPlace(Visit& visit) {
  ForEachTurnPlace([](TurnPlace& place, void* context) { (*static_cast<Visit*>(context))(place); },
                   &visit);
}

}  // namespace filesave
