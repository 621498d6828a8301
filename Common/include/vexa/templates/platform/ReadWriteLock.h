#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vexa/templates/patterns/Guard.h"

namespace vexa::templates::platform {

// Read-write lock with writer precedence: as soon as one writer waits, no new reader is
// admitted, and the writer enters when the readers inside have left. Not re-entrant: a holder
// that asks again (or a reader that asks again while a writer waits) waits for itself.
class ReadWriteLock {
 public:
  ReadWriteLock() = default;
  virtual ~ReadWriteLock() = default;

  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadLock();
  void WriteLock();
  // One release for both kinds.
  void Unlock();

 private:
  std::mutex state_;
  std::condition_variable changed_;
  std::uint32_t readers_ = 0;
  std::uint32_t waitingWriters_ = 0;
  bool writerActive_ = false;
};

// Takes a ReadWriteLock for reading or writing for a scope.
class ReadWriteLockGuard : public patterns::Guard<ReadWriteLock*> {
 public:
  enum Mode : std::int32_t { Read = 1, Write = 2 };

  ReadWriteLockGuard(ReadWriteLock* lock, Mode mode);
  ~ReadWriteLockGuard() override;

  Mode GetMode() const { return mode_; }

 private:
  Mode mode_;
};

}  // namespace vexa::templates::platform
