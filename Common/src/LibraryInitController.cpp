#include "vexa/core/plex/LibraryInitController.h"

#include <atomic>
#include <list>
#include <memory>

#include "vexa/templates/platform/SpinLock.h"

namespace vexa::core::plex {
namespace {

using templates::patterns::GuardedSingletonBase;
using templates::platform::SpinLockVariableGuard;
using templates::platform::SpinLockWord;

// What the controller holds while the library has users.
struct ControllerInstance {
  // The registered singletons in registration order, chained through their nextToRelease.
  GuardedSingletonBase* firstSingleton = nullptr;
  GuardedSingletonBase* lastSingleton = nullptr;
  std::list<LibraryInitController::Callback> releaseCallbacks;
};

// The state of this library's controller. The lock is re-entrant for its owner thread, so
// callbacks and singleton creation may call back into the controller.
std::atomic<std::int32_t> useCount{0};
ControllerInstance* instance = nullptr;
SpinLockWord libraryLock{0};
SpinLockWord libraryLockOwner{0};

}  // namespace

bool LibraryInitController::Init() {
  SpinLockVariableGuard guard(&libraryLock, &libraryLockOwner);
  if (useCount.load(std::memory_order_relaxed) == 0 && instance == nullptr) {
    instance = new ControllerInstance();
  }
  return useCount.fetch_add(1, std::memory_order_relaxed) == 0;
}

void LibraryInitController::Deinit() {
  SpinLockVariableGuard guard(&libraryLock, &libraryLockOwner);
  // A release without a matching count (a release callback returning the count whose release
  // is running) changes nothing; the count never drops below 0.
  if (useCount.load(std::memory_order_relaxed) <= 0) return;
  if (useCount.fetch_sub(1, std::memory_order_relaxed) != 1) return;
  // The instance leaves the controller before its callbacks run: an Init from a callback then
  // starts a fresh instance instead of reviving this one.
  const std::unique_ptr<ControllerInstance> released(instance);
  instance = nullptr;
  if (!released) return;
  for (Callback callback : released->releaseCallbacks) callback();
  for (GuardedSingletonBase* singleton = released->firstSingleton; singleton != nullptr;) {
    GuardedSingletonBase* next = singleton->nextToRelease;
    DestroyGuardedSingleton(singleton);
    singleton = next;
  }
}

void LibraryInitController::Register(Callback init, Callback deinit) {
  SpinLockVariableGuard guard(&libraryLock, &libraryLockOwner);
  if (instance != nullptr && deinit != nullptr) instance->releaseCallbacks.push_back(deinit);
  if (init != nullptr) init();
}

void LibraryInitController::RegisterSingleton(GuardedSingletonBase* singleton) {
  SpinLockVariableGuard guard(&libraryLock, &libraryLockOwner);
  if (instance == nullptr || singleton == nullptr) return;
  singleton->nextToRelease = nullptr;
  if (instance->lastSingleton != nullptr) {
    instance->lastSingleton->nextToRelease = singleton;
  } else {
    instance->firstSingleton = singleton;
  }
  instance->lastSingleton = singleton;
}

std::int32_t LibraryInitController::GetUseCount() {
  return useCount.load(std::memory_order_relaxed);
}

void DestroyGuardedSingleton(GuardedSingletonBase* singleton) {
  if (singleton == nullptr) return;
  singleton->OnLibraryDeinit();
  // Unpublish before deleting, so that nobody reaching for the instance meets a dying object.
  GuardedSingletonBase::InstanceSlot* slot = singleton->GetInstanceSlot();
  if (slot != nullptr) {
    GuardedSingletonBase* expected = singleton;
    slot->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  delete singleton;
}

}  // namespace vexa::core::plex

namespace vexa::templates::patterns {

void RegisterGuardedSingleton(GuardedSingletonBase* singleton) {
  core::plex::LibraryInitController::RegisterSingleton(singleton);
}

}  // namespace vexa::templates::patterns
