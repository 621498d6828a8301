// A file descriptor of a save or a load that closes itself, writing and reading a whole text
// through one, and its lock of the whole file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "ThreadRecords.h"
#include "filesave/FileSave.h"

namespace filesave {

// Owns a file descriptor (or none, below 0) and closes it when it ends, whichever way. Every
// descriptor a save or load opens is one: it is kept in its thread's record from its open to its
// close (ThreadRecords.h), so that a fork's child closes those of the parent's other threads. A
// lock of the whole file that this process took through it is let go before it is closed: a copy
// that a fork's child got while the descriptor was being opened, before its thread had noted it,
// then keeps no lock alive once this process lets go.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)),
        place_(std::exchange(other.place_, nullptr)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
      place_ = std::exchange(other.place_, nullptr);
    }
    return *this;
  }

  // Owns what `open` (a call of open, openat, ... answering a descriptor, or -1 with errno)
  // answers; none where it fails, errno then telling why. The place in the thread's record is
  // had before `open` is called, so that nothing after the open needs memory: memory that runs
  // out throws std::bad_alloc before anything is opened (or made).
  template <typename Open>
  static Descriptor Opened(const Open& open) {
    DescriptorPlace& place = ReserveDescriptorPlace();
    Descriptor opened;
    opened.own(open(), place);
    return opened;
  }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Gives up the descriptor without closing it (another owner closes it, such as a listing of a
  // folder): from then on a fork's child keeps its copy, so only a descriptor that holds no lock
  // is given up.
  int release();
  // Closes the descriptor held, if any, after letting go of a lock this process took through it.
  void reset();

 private:
  // Takes `descriptor` (or none, below 0, which frees the place) into the place reserved for it.
  void own(int descriptor, DescriptorPlace& place);

  int descriptor_ = -1;
  DescriptorPlace* place_ = nullptr;  // where the descriptor is kept while it is open
};

// The path under /proc/thread-self/fd that names the open file of a descriptor: opened, or
// linked with AT_SYMLINK_FOLLOW, it reaches that very file whatever names it has now, from any
// thread (/proc/self stops resolving once the main thread has ended).
std::string DescriptorPath(int descriptor);

// The path that names the open file of `descriptor` now, as the kernel tells it (links resolved,
// the file's own folder); empty when it cannot tell.
std::string ResolvedPathOf(int descriptor);
// The path with every link and "." or ".." resolved, read from the names themselves (no /proc);
// empty when it cannot be (it names nothing, ...).
std::string ResolvedPath(const char* path);

// The largest file the process may write (RLIMIT_FSIZE, the file size limit); the largest file
// offset where there is none.
off_t FileSizeLimit();

// What a write does at the file size limit.
enum class AtTheLimit {
  kAsTheKernel,  // goes on as the kernel lets it: SIGXFSZ and EFBIG (a text, as a plain write)
  kFails,        // fails there with EFBIG, without the signal (what a plain write never writes)
};

// Writes the whole text at `offset`, short writes continued and interrupted ones repeated;
// `reached` tells the end of what was written, also when a write failed (errno then tells why).
// At the file size limit it does as `limit` says.
bool WriteAt(int descriptor, std::string_view text, off_t offset, off_t& reached,
             AtTheLimit limit = AtTheLimit::kFails);

// True where the file open at `descriptor` is flushed to the disk (fsync), or `flush` asks for no
// flush.
bool Flushed(int descriptor, Flush flush);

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
// on the whole open file for its open file description (F_OFD_SETLK), without waiting, through
// one of the calling thread's descriptors. Released when the Descriptor is closed.
bool LockWhole(int descriptor, short type);

}  // namespace filesave
