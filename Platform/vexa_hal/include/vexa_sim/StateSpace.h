// The memory in which a simulated board keeps its state: registers, firmware, cameras, cables.
//
// The board is one for every program that opens it, as hardware is: each program keeps an image
// of the board's state here, and the board's shared file (src/SharedBoardFile.h) hands every
// change one program makes to the others before their next access. Modules reserve their state
// while they attach, in the same order in every program, and keep only the places they were
// given (a Value or a Run), never a pointer or reference across a reservation.
//
// Two parts:
// - values (Reserve): small plain structures, compared with their last shared content after each
//   access, so every change to them is found whatever wrote it;
// - runs (ReserveRun): arrays too large to compare at every access (camera memory, queues,
//   tables), changed only through Set and Write, which note what they change.
// The state comes from files other programs, of every user, may write: every count, index and
// offset read from it is checked before it indexes or loops, and state types hold no bool or enum
// (a byte of another value is no value of theirs).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vexa::sim {

// A time in the state: nanoseconds of the steady clock (CLOCK_MONOTONIC), one clock for every
// program on the machine.
inline int64_t StateTime(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
inline int64_t StateTimeNow() {
  return StateTime(std::chrono::steady_clock::now());
}

// A range of the state's image: values first, then runs.
struct StateRange {
  uint32_t offset = 0;
  uint32_t length = 0;
};

class StateSpace {
 public:
  template <typename T>
  struct Value {
    uint32_t offset = 0;
  };
  template <typename T>
  struct Run {
    uint32_t offset = 0;  // within the runs
    uint32_t count = 0;
  };

  // Reserves a value that starts as `initial`.
  template <typename T>
  Value<T> Reserve(const T& initial = T{}) {
    static_assert(std::is_trivially_copyable_v<T>, "state is plain data");
    const uint32_t offset = Grow(values_, valuesSize_, sizeof(T));
    std::memcpy(Base(values_) + offset, &initial, sizeof(T));
    return Value<T>{offset};
  }
  // Reserves `count` values that start zeroed.
  template <typename T>
  Run<T> ReserveRun(uint32_t count) {
    static_assert(std::is_trivially_copyable_v<T>, "state is plain data");
    return Run<T>{Grow(runs_, runsSize_, sizeof(T) * count), count};
  }

  template <typename T>
  T& operator[](Value<T> value) {
    return *reinterpret_cast<T*>(Base(values_) + value.offset);
  }
  template <typename T>
  const T& operator[](Value<T> value) const {
    return *reinterpret_cast<const T*>(Base(values_) + value.offset);
  }

  // An element of a run; T{} beyond its end.
  template <typename T>
  T Get(Run<T> run, uint64_t index) const {
    T element{};
    if (index < run.count) {
      std::memcpy(&element, Base(runs_) + run.offset + index * sizeof(T), sizeof(T));
    }
    return element;
  }
  // Sets an element of a run; nothing beyond its end.
  template <typename T>
  void Set(Run<T> run, uint64_t index, const T& element) {
    if (index < run.count) {
      Store(run.offset + static_cast<uint32_t>(index * sizeof(T)), &element, sizeof(T));
    }
  }
  // Bytes of a run from `at`: false (nothing copied) where they are not all within it.
  bool Read(Run<uint8_t> run, uint64_t at, void* bytes, uint64_t length) const;
  bool Write(Run<uint8_t> run, uint64_t at, const void* bytes, uint64_t length);
  // The run's bytes, valid until the next reservation.
  const uint8_t* Bytes(Run<uint8_t> run) const { return Base(runs_) + run.offset; }

  // The image: the values, then the runs.
  uint32_t Size() const { return valuesSize_ + runsSize_; }
  uint32_t ValuesSize() const { return valuesSize_; }
  // Copies bytes of the image out; false where they are not all within it.
  bool CopyOut(uint32_t offset, void* bytes, uint32_t length) const;
  // Takes bytes that another program wrote into the image; false (nothing taken) where they are
  // not all within it.
  bool Apply(uint32_t offset, const void* bytes, uint32_t length);
  // The whole image, as another program left it (`bytes` holds Size() bytes).
  void Load(const uint8_t* bytes);

  // From now on the changes are noted, until TakeChanges.
  void BeginChanges();
  // What changed since BeginChanges, into `changes`; those values count as shared from now on.
  void TakeChanges(std::vector<StateRange>& changes);
  // The values as they are count as shared (a board that starts from them).
  void Settle() { shared_ = values_; }

  // Lays the state out anew (`layout` reserves it again, as modules made anew do) and keeps its
  // content: true when the layout came out the same, false (the content is then the new
  // layout's own) when it did not.
  template <typename Layout>
  bool Relayout(Layout layout) {
    Saved saved = Save();
    Clear();
    layout();
    return Restore(saved);
  }

 private:
  struct Saved {
    std::vector<uint64_t> values, runs, shared;
    uint32_t valuesSize = 0, runsSize = 0;
    bool noting = false;
    std::vector<StateRange> written;
  };

  static uint8_t* Base(std::vector<uint64_t>& words) {
    return reinterpret_cast<uint8_t*>(words.data());
  }
  static const uint8_t* Base(const std::vector<uint64_t>& words) {
    return reinterpret_cast<const uint8_t*>(words.data());
  }
  // Grows a part by `bytes` (8-byte aligned, zeroed); the offset of what was added.
  static uint32_t Grow(std::vector<uint64_t>& words, uint32_t& size, size_t bytes);
  void Store(uint32_t runOffset, const void* bytes, uint32_t length);
  Saved Save() const;
  bool Restore(const Saved& saved);
  void Clear();

  std::vector<uint64_t> values_;
  std::vector<uint64_t> shared_;  // the values as last shared, to compare with
  std::vector<uint64_t> runs_;
  uint32_t valuesSize_ = 0;
  uint32_t runsSize_ = 0;
  bool noting_ = false;
  static constexpr size_t kWrittenRanges = 1024;
  std::vector<StateRange> written_;  // ranges of the runs written since BeginChanges
};

// A queue of T of fixed capacity in a board's state: its head and length a value, its elements a
// run. A length or head that another program's bytes made larger than the queue counts as
// within it.
template <typename T>
class StateQueue {
 public:
  struct Control {
    uint32_t head;
    uint32_t length;
  };

  StateQueue() = default;
  StateQueue(StateSpace& space, uint32_t capacity)
      : space_(&space),
        control_(space.Reserve(Control{0, 0})),
        items_(space.ReserveRun<T>(capacity == 0 ? 1 : capacity)) {}

  uint32_t Capacity() const { return items_.count; }
  uint32_t Size() const { return std::min(Ctl().length, Capacity()); }
  bool Empty() const { return Size() == 0; }
  bool Full() const { return Size() == Capacity(); }
  // The element `index` places from the front (T{} beyond the end).
  T At(uint32_t index) const {
    return index < Size() ? space_->Get(items_, (Ctl().head % Capacity() + uint64_t{index}) %
                                                    Capacity())
                          : T{};
  }
  T Front() const { return At(0); }
  // False (nothing added) when the queue is full.
  bool Push(const T& element) {
    if (Full()) return false;
    const uint32_t size = Size();
    space_->Set(items_, (Ctl().head % Capacity() + uint64_t{size}) % Capacity(), element);
    Mut() = Control{Ctl().head % Capacity(), size + 1};
    return true;
  }
  void Pop() {
    if (Empty()) return;
    Mut() = Control{(Ctl().head % Capacity() + 1) % Capacity(), Size() - 1};
  }
  // Drops the elements from `size` on.
  void Truncate(uint32_t size) {
    if (size < Size()) Mut() = Control{Ctl().head % Capacity(), size};
  }
  void Clear() { Mut() = Control{0, 0}; }

 private:
  const Control& Ctl() const { return (*space_)[control_]; }
  Control& Mut() { return (*space_)[control_]; }

  StateSpace* space_ = nullptr;
  StateSpace::Value<Control> control_;
  StateSpace::Run<T> items_;
};

// A table from 32-bit keys to values of fixed capacity in a board's state (open addressing over
// a run): a key that finds no room is not kept.
template <typename V>
class StateTable {
 public:
  StateTable() = default;
  StateTable(StateSpace& space, uint32_t capacity)
      : space_(&space), entries_(space.ReserveRun<Entry>(capacity == 0 ? 1 : capacity)) {}

  // The value of a key, or `absent`.
  V Find(uint32_t key, V absent = V{}) const {
    const uint64_t found = Slot(key);
    return found < entries_.count ? space_->Get(entries_, found).value : absent;
  }
  // False when the table has no room for a new key.
  bool Put(uint32_t key, const V& value) {
    uint64_t slot = Slot(key);
    if (slot >= entries_.count) slot = FreeSlot(key);
    if (slot >= entries_.count) return false;
    const Entry entry{key, 1, value};
    const Entry was = space_->Get(entries_, slot);
    if (std::memcmp(&was, &entry, sizeof entry) != 0) space_->Set(entries_, slot, entry);
    return true;
  }
  // Forgets every key.
  void Clear() {
    for (uint32_t i = 0; i < entries_.count; ++i) {
      if (space_->Get(entries_, i).used != 0) space_->Set(entries_, i, Entry{});
    }
  }

 private:
  struct Entry {
    uint32_t key;
    uint32_t used;
    V value;
  };
  uint64_t Start(uint32_t key) const { return (key * 2654435761u) % entries_.count; }
  // The slot that holds the key, or entries_.count.
  uint64_t Slot(uint32_t key) const {
    for (uint64_t i = 0, at = Start(key); i < entries_.count; ++i, at = (at + 1) % entries_.count) {
      const Entry entry = space_->Get(entries_, at);
      if (entry.used == 0) return entries_.count;
      if (entry.key == key) return at;
    }
    return entries_.count;
  }
  uint64_t FreeSlot(uint32_t key) const {
    for (uint64_t i = 0, at = Start(key); i < entries_.count; ++i, at = (at + 1) % entries_.count) {
      if (space_->Get(entries_, at).used == 0) return at;
    }
    return entries_.count;
  }

  StateSpace* space_ = nullptr;
  StateSpace::Run<Entry> entries_;
};

}  // namespace vexa::sim
