#pragma once

#include <cstdint>

#include "vexa/templates/patterns/GuardedSingleton.h"

namespace vexa::core::plex {

// The use-counted initialisation and release of a library. Each shared library that links
// the foundation has its own count, lock and lists. All operations serialise on one re-entrant
// spin lock: callbacks run with it held and may call back into the controller.
class LibraryInitController {
 public:
  using Callback = void (*)();

  // Takes one count; the count reaching 1 creates the controller instance (empty lists). True
  // when this call brought the count to 1, decided under the lock: of racing first callers,
  // exactly one is told it is the first user.
  static bool Init();

  // Returns one count. When the count reaches 0: runs every release callback in registration
  // order, then destroys every registered singleton in registration order
  // (DestroyGuardedSingleton), then drops the instance. At a count of 0 it does nothing.
  static void Deinit();

  // Records deinit as a release callback (only while an instance exists) and calls init now,
  // with the lock held.
  static void Register(Callback init, Callback deinit);

  // Hands a newly created singleton to the controller, which deletes it at the last release;
  // records nothing while no instance exists (the singleton then lives until the process ends).
  // Allocates nothing: it cannot fail.
  static void RegisterSingleton(templates::patterns::GuardedSingletonBase* singleton);

  // The current use count, read without the lock.
  static std::int32_t GetUseCount();
};

// Release step for one singleton: clears its published-instance variable, calls
// OnLibraryDeinit and deletes it. The next use of the class creates a fresh instance.
void DestroyGuardedSingleton(templates::patterns::GuardedSingletonBase* singleton);

// Scope object holding one use count: Init in the constructor, Deinit in the destructor unless
// dismissed (keep the count when the guarded call succeeded).
class LibraryInitGuard {
 public:
  LibraryInitGuard() : firstUser_(LibraryInitController::Init()) {}
  ~LibraryInitGuard() {
    if (!dismissed_) LibraryInitController::Deinit();
  }

  LibraryInitGuard(const LibraryInitGuard&) = delete;
  LibraryInitGuard& operator=(const LibraryInitGuard&) = delete;

  void Dismiss() { dismissed_ = true; }
  // True when this guard's count was the library's first (the count went from 0 to 1).
  bool IsFirstUser() const { return firstUser_; }

 private:
  const bool firstUser_;
  bool dismissed_ = false;
};

}  // namespace vexa::core::plex
