// A file descriptor of a save or a load that closes itself, writing and reading a whole text
// through one, and its lock of the whole file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "ProcessFork.h"

namespace filesave {

// Owns a file descriptor (or none, below 0) and closes it when it ends, whichever way. Every
// descriptor a save or load opens is one: it is known to the fork handling from its open to its
// close (ProcessFork.h), so that a fork's child closes those of the parent's other threads.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }

  // A descriptor that a save or load holds open, and the thread that opened it.
  struct Open {
    int descriptor;
    std::thread::id thread;
  };

  // Room for one more descriptor among those that saves and loads hold open, made before the open,
  // so that making the descriptor known after the open needs no memory: memory that runs out
  // throws std::bad_alloc before anything is opened (or made).
  class Room {
   private:
    friend class Descriptor;
    std::list<Open> node_ = std::list<Open>(1);
  };

  // Owns what `open` (a call of open, openat, ... answering a descriptor, or -1 with errno)
  // answers; none where it fails, errno then telling why. Memory that runs out throws
  // std::bad_alloc before `open` is called.
  template <typename Open>
  static Descriptor Opened(const Open& open) {
    Room room;
    Descriptor opened;
    const DescriptorGateHold gate;
    opened.own(open(), room);
    return opened;
  }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Gives up the descriptor without closing it (another owner closes it, such as a listing of a
  // folder): from then on a fork's child keeps its copy, so only a descriptor that holds no lock
  // is given up.
  int release();
  // Closes the descriptor held, if any.
  void reset();

 private:
  // Takes `descriptor` (or none, below 0) and makes it known in the room made for it, under the
  // descriptor gate.
  void own(int descriptor, Room& room) REQUIRES_SHARED(TheDescriptorGate());

  int descriptor_ = -1;
};

// In a fork's child, before any other thread runs: closes the descriptors that saves and loads
// of the parent's other threads held open, and forgets them.
void CloseDescriptorsOfOtherThreads() REQUIRES(TheStateLock());

// The path under /proc/thread-self/fd that names the open file of a descriptor: opened, or
// linked with AT_SYMLINK_FOLLOW, it reaches that very file whatever names it has now, from any
// thread (/proc/self stops resolving once the main thread has ended).
std::string DescriptorPath(int descriptor);

// Writes the whole text at the descriptor's offset, short writes continued and interrupted ones
// repeated. False when any write fails.
bool WriteWhole(int descriptor, std::string_view text);

// What reading a whole open file within a bound came to.
enum class WholeRead {
  kRead,      // the whole file is in the text
  kTooLarge,  // more than the bound
  kFailed,    // a read failed
};

// Reads the file open for reading at `descriptor`, from its offset (the start of a file just
// opened) to its end, into `text` when it holds at most `maxBytes` bytes. A file that grows while
// it is read stops at the bound. Takes no lock.
WholeRead ReadWhole(int descriptor, std::size_t maxBytes, std::string& text);

// Takes a lock of `type` (F_WRLCK on a file open for writing, F_RDLCK on one open for reading)
// on the whole open file for its open file description (F_OFD_SETLK), without waiting. Released
// when the description is closed.
bool LockWhole(int descriptor, short type);

}  // namespace filesave
