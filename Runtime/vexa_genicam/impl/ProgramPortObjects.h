// One object of a kind per board index and camera port for the whole program, whichever board
// handle or thread asks for it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexa::genicam {

// The objects of type T (default-constructible), one per board index and port: made at the first
// use and kept for the life of the process in a list that only grows, so that they are found
// without a lock, also by a fork's child (whose parent's threads may have been making one at the
// fork). The list is constant-initialized: no guard of a first use.
template <typename T>
class ProgramPortObjects {
 public:
  // The object of that port of that board.
  static T& Of(uint32_t boardIndex, uint32_t port) {
    Entry* made = nullptr;
    Entry* head = entries_.load();
    for (;;) {
      for (Entry* entry = head; entry != nullptr; entry = entry->next) {
        if (entry->board == boardIndex && entry->port == port) {
          delete made;
          return entry->object;
        }
      }
      if (made == nullptr) made = new Entry(boardIndex, port);
      made->next = head;
      if (entries_.compare_exchange_weak(head, made)) return made->object;
    }
  }

  // Calls visit with every object made so far; takes no lock (a fork's child may call it before
  // any other thread runs).
  template <typename Visit>
  static void ForEach(Visit&& visit) {
    for (Entry* entry = entries_.load(); entry != nullptr; entry = entry->next) {
      visit(entry->object);
    }
  }

 private:
  struct Entry {
    Entry(uint32_t boardIndex, uint32_t portIndex) : board(boardIndex), port(portIndex) {}
    const uint32_t board;
    const uint32_t port;
    Entry* next = nullptr;  // set before the entry is published, never changed
    T object;
  };

  // Newest first.
  static inline std::atomic<Entry*> entries_{nullptr};
};

}  // namespace vexa::genicam
