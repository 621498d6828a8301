// A file descriptor that closes itself, writing and reading a whole text through one, and its
// lock of the whole file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace grabmono {

// Owns a file descriptor (or none, below 0) and closes it when it ends, whichever way.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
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

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Gives up the descriptor without closing it (another owner closes it).
  int release() { return std::exchange(descriptor_, -1); }
  // Closes the descriptor held, if any.
  void reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
};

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

}  // namespace grabmono
