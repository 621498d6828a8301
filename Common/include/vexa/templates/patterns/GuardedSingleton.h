#pragma once

#include <atomic>
#include <memory>

#include "vexa/templates/platform/SpinLock.h"
#include "vexa/templates/platform/ThreadId.h"

namespace vexa::templates::patterns {

// Base of singletons that the library-lifetime controller destroys at the library's last
// release (vexa::core::plex::LibraryInitController).
struct GuardedSingletonBase {
  // The variable through which a singleton class publishes its one instance.
  using InstanceSlot = std::atomic<GuardedSingletonBase*>;

  GuardedSingletonBase() = default;
  GuardedSingletonBase(const GuardedSingletonBase&) = delete;
  GuardedSingletonBase& operator=(const GuardedSingletonBase&) = delete;

  // Told at the library's last release, before the object is deleted.
  virtual void OnLibraryDeinit() {}
  // The class's published-instance variable, cleared by the controller when it deletes the
  // object so that the next use creates a fresh one.
  virtual InstanceSlot* GetInstanceSlot() = 0;
  virtual ~GuardedSingletonBase() = default;

  // The next singleton the controller destroys at the last release; set by the controller
  // alone. The chain runs through the singletons themselves, so registering one never
  // allocates and cannot fail once the singleton is published.
  GuardedSingletonBase* nextToRelease = nullptr;
};

// Registers a newly created singleton with this library's lifetime controller (defined there).
void RegisterGuardedSingleton(GuardedSingletonBase* singleton);

// A singleton of class T, created on first use under a re-entrant spin lock and registered
// with the library-lifetime controller when one is active (it is then destroyed at the last
// release and created anew at the next use). T derives from GuardedSingleton<T> and is
// default-constructible (GuardedSingleton<T> may be its friend). Each shared library that
// links the foundation has its own instance.
template <typename T>
class GuardedSingleton : public GuardedSingletonBase {
 public:
  // The instance, created on first use; never null. While Initialize runs, the creating thread
  // gets the instance under construction.
  static T* Instance();

  // The published instance, or null; never creates one.
  static T* PublishedInstance() {
    return static_cast<T*>(published_.load(std::memory_order_acquire));
  }

  InstanceSlot* GetInstanceSlot() override { return &published_; }

 protected:
  // Called once right after construction, before the instance is published.
  virtual void Initialize() {}

 private:
  static inline InstanceSlot published_{nullptr};
  static inline std::atomic<T*> underConstruction_{nullptr};
  static inline platform::SpinLockWord creationLock_{0};
  static inline platform::SpinLockWord creationOwner_{0};
};

template <typename T>
T* GuardedSingleton<T>::Instance() {
  for (;;) {
    if (T* instance = PublishedInstance()) return instance;
    if (creationOwner_.load(std::memory_order_relaxed) == platform::CurrentThreadId()) {
      if (T* building = underConstruction_.load(std::memory_order_relaxed)) return building;
    }
    T* created = nullptr;
    {
      platform::SpinLockVariableGuard creation(&creationLock_, &creationOwner_);
      if (PublishedInstance() == nullptr) {
        // An Initialize that throws (out of memory) leaves nothing published and nothing behind.
        std::unique_ptr<T> made(new T());
        underConstruction_.store(made.get(), std::memory_order_relaxed);
        try {
          static_cast<GuardedSingleton<T>*>(made.get())->Initialize();
        } catch (...) {
          underConstruction_.store(nullptr, std::memory_order_relaxed);
          throw;
        }
        created = made.release();
        published_.store(created, std::memory_order_release);
        underConstruction_.store(nullptr, std::memory_order_relaxed);
      }
    }
    // Registration takes the controller's lock. It happens after the creation lock is given
    // back, so that a thread holding the controller's lock while it asks for this singleton and
    // a thread creating it cannot block each other.
    if (created != nullptr) {
      RegisterGuardedSingleton(created);
      return created;
    }
  }
}

}  // namespace vexa::templates::patterns
