// What every thread of the process shares of the saves and loads, and what a fork of the process
// leaves of it to the child: a child saves and loads on its own, whatever the parent's threads
// were doing at the fork.
#pragma once

#include <atomic>
#include <mutex>

#include "vexa/templates/patterns/CheckedLock.h"
#include "vexa/templates/patterns/ThreadAnnotations.h"

namespace filesave {

// The lock of the library's process-wide state: the turns of files that threads take
// (InProcessFileLock), the descriptors that saves and loads hold open (Descriptor) and the hooks
// that tests set. Held for moments only, never across a system call that may wait. A fork waits
// until no thread holds it; the child then finds it free.
using StateLock = vexa::templates::patterns::StdLock<std::mutex>;

// Held shared while a save or a load opens a descriptor and makes it known (Descriptor), or
// forgets one and closes it; a fork waits until no thread holds it. So a fork's child inherits
// only descriptors that it knows to be another thread's, which it closes: a lock that a save or
// load of the parent holds through one (an open-file-description lock, held as long as any
// descriptor of the description is open) is let go when the parent's thread lets it go, also
// while the child lives. Closing the child's copy leaves the parent's lock held: it is the
// parent's copy that holds the description.
//
// Made of two atomic words, not of a system lock: a system read-write lock names its writer by
// its thread id, which a fork's child does not share, so the child could not open it again.
class CAPABILITY("mutex") DescriptorGate {
 public:
  // Waits while the gate is closed (a fork is on its way), then holds it open.
  void LockShared() ACQUIRE_SHARED();
  void UnlockShared() RELEASE_SHARED();
  // Closes the gate and waits until no thread holds it: before a fork.
  void Lock() ACQUIRE();
  // Opens the gate again: after a fork, in the parent and in the child (where the holds of the
  // parent's other threads are forgotten).
  void Unlock() RELEASE();
  void UnlockInChild() RELEASE();

 private:
  std::atomic<bool> closed_{false};
  std::atomic<int> holders_{0};
};

// The process's one state lock and descriptor gate, made at their first use, which also readies
// the fork handling (pthread_atfork); never destroyed, so that a save on a thread that outlives
// the process's static objects still finds them.
StateLock& TheStateLock();
DescriptorGate& TheDescriptorGate();

// Holds the state lock for a scope.
class SCOPED_CAPABILITY StateHold {
 public:
  StateHold() ACQUIRE(TheStateLock()) { TheStateLock().Lock(); }
  ~StateHold() RELEASE() { TheStateLock().Unlock(); }
  StateHold(const StateHold&) = delete;
  StateHold& operator=(const StateHold&) = delete;
};

// Holds the descriptor gate shared for a scope.
class SCOPED_CAPABILITY DescriptorGateHold {
 public:
  DescriptorGateHold() ACQUIRE_SHARED(TheDescriptorGate()) { TheDescriptorGate().LockShared(); }
  ~DescriptorGateHold() RELEASE() { TheDescriptorGate().UnlockShared(); }
  DescriptorGateHold(const DescriptorGateHold&) = delete;
  DescriptorGateHold& operator=(const DescriptorGateHold&) = delete;
};

}  // namespace filesave
