/*
 * Locks its target on construction; on destruction unlocks it if armed and still marked locked,
 * then deletes the lock when it owns it.
 */
#include "vexa/templates/patterns/GenericLock.h"

namespace vexa::templates::patterns {

GenericLockGuard::GenericLockGuard(GenericLock* lock, bool ownsLock)
    : Guard(lock), ownsLock_(ownsLock) {
  target_->Lock();
  target_->SetLocked(true);
}

GenericLockGuard::~GenericLockGuard() {
  if (target_ == nullptr) return;
  if (armed_ && target_->IsLocked()) {
    target_->SetLocked(false);
    target_->Unlock();
  }
  if (ownsLock_) delete target_;
}

}  // namespace vexa::templates::patterns
