/*
 * A reader-writer lock made of one mutex and one condition variable. Readers share it and a writer
 * holds it alone. Unlock serves both kinds, telling them apart by whether a writer is active.
 */
#include "vexa/templates/platform/ReadWriteLock.h"

namespace vexa::templates::platform {

void ReadWriteLock::ReadLock() {
  std::unique_lock<std::mutex> lock(state_);
  // New readers also wait while any writer is waiting, so a steady stream of readers cannot starve
  // a writer.
  changed_.wait(lock, [this] { return !writerActive_ && waitingWriters_ == 0; });
  ++readers_;
}

void ReadWriteLock::WriteLock() {
  std::unique_lock<std::mutex> lock(state_);
  ++waitingWriters_;
  changed_.wait(lock, [this] { return !writerActive_ && readers_ == 0; });
  --waitingWriters_;
  writerActive_ = true;
}

void ReadWriteLock::Unlock() {
  std::lock_guard<std::mutex> lock(state_);
  if (writerActive_) {
    writerActive_ = false;
    changed_.notify_all();
  } else if (readers_ > 0 && --readers_ == 0) {
    changed_.notify_all();
  }
}

ReadWriteLockGuard::ReadWriteLockGuard(ReadWriteLock* lock, Mode mode) : Guard(lock), mode_(mode) {
  if (mode_ == Write) {
    target_->WriteLock();
  } else {
    target_->ReadLock();
  }
}

ReadWriteLockGuard::~ReadWriteLockGuard() {
  if (armed_) target_->Unlock();
}

}  // namespace vexa::templates::platform
