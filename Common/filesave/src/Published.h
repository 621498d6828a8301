// A value that tests set now and then (a step hook, a clock) and every save or load reads, without
// a lock: each value set is kept for the life of the process, so a save that took one may use it
// while a test sets the next, and a fork's child finds it whole whatever the parent's threads
// were doing.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace filesave {

template <typename T>
class Published {
 public:
  constexpr Published() = default;
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // The value in force; null where none is set.
  const T* get() const { return current_.load(); }

  // From here on `value` (none: no value) is the one in force. Memory that runs out throws
  // std::bad_alloc, the value in force unchanged.
  void set(std::optional<T> value) {
    Kept* kept = nullptr;
    if (value) {
      kept = new Kept{std::move(*value), kept_.load()};
      while (!kept_.compare_exchange_weak(kept->next, kept)) {
      }
    }
    current_.store(kept != nullptr ? &kept->value : nullptr);
  }

 private:
  struct Kept {
    T value;
    Kept* next;
  };

  std::atomic<const T*> current_{nullptr};
  // Every value set, so that none a save still uses goes, nor counts as lost memory.
  std::atomic<Kept*> kept_{nullptr};
};

}  // namespace filesave
