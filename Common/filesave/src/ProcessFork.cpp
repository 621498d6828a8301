#include "ProcessFork.h"

#include <pthread.h>

#include <thread>

#include "Descriptor.h"
#include "InProcessFileLock.h"

namespace filesave {
namespace {

struct SharedState {
  DescriptorGate gate;
  StateLock state;
};

// Before a fork: waits until no thread opens or closes a descriptor of a save or load, or holds
// the state, and holds both across the fork. The gate comes first, as everywhere (Descriptor
// takes the state lock inside it).
void LockForFork() NO_THREAD_SAFETY_ANALYSIS {
  TheDescriptorGate().Lock();
  TheStateLock().Lock();
}

void UnlockInParent() NO_THREAD_SAFETY_ANALYSIS {
  TheStateLock().Unlock();
  TheDescriptorGate().Unlock();
}

// In the child, the forking thread alone: the other threads' saves and loads do not go on
// there, so what they held is let go: their descriptors closed (locks held through them stay the
// parent's), their turns forgotten. The forking thread keeps its own.
void LetGoInChild() NO_THREAD_SAFETY_ANALYSIS {
  CloseDescriptorsOfOtherThreads();
  ForgetTurnsOfOtherThreads();
  TheStateLock().Unlock();
  TheDescriptorGate().UnlockInChild();
}

SharedState& TheSharedState() {
  static SharedState* const state = [] {
    auto* made = new SharedState;
    pthread_atfork(LockForFork, UnlockInParent, LetGoInChild);
    return made;
  }();
  return *state;
}

}  // namespace

// Sequentially consistent, so that a holder that counts itself and then sees the gate open, and a
// fork that closes it and then sees no holder, never both go on.
void DescriptorGate::LockShared() NO_THREAD_SAFETY_ANALYSIS {
  for (;;) {
    holders_.fetch_add(1);
    if (!closed_.load()) return;
    holders_.fetch_sub(1);
    while (closed_.load()) std::this_thread::yield();
  }
}

void DescriptorGate::UnlockShared() NO_THREAD_SAFETY_ANALYSIS {
  holders_.fetch_sub(1);
}

void DescriptorGate::Lock() NO_THREAD_SAFETY_ANALYSIS {
  closed_.store(true);
  while (holders_.load() != 0) std::this_thread::yield();
}

void DescriptorGate::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  closed_.store(false);
}

// A thread of the parent that was counting itself in when the gate closed does not exist here.
void DescriptorGate::UnlockInChild() NO_THREAD_SAFETY_ANALYSIS {
  holders_.store(0);
  closed_.store(false);
}

StateLock& TheStateLock() {
  return TheSharedState().state;
}

DescriptorGate& TheDescriptorGate() {
  return TheSharedState().gate;
}

}  // namespace filesave
