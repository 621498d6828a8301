#include "Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <thread>

namespace filesave {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// The descriptors that saves and loads of this process hold open, each with the thread that
// opened it (a save or load runs on one thread). Each comes in the list node that its room made
// before the open, so that adding one never allocates.
class OpenDescriptors {
 public:
  void add(std::list<Descriptor::Open>& room, int descriptor) REQUIRES(TheStateLock()) {
    room.front() = {descriptor, std::this_thread::get_id()};
    open_.splice(open_.end(), room);
  }
  void remove(int descriptor) REQUIRES(TheStateLock()) {
    open_.remove_if(
        [descriptor](const Descriptor::Open& open) { return open.descriptor == descriptor; });
  }

  void closeThoseOfOtherThreads() REQUIRES(TheStateLock()) {
    open_.remove_if([](const Descriptor::Open& open) {
      if (open.thread == std::this_thread::get_id()) return false;
      ::close(open.descriptor);
      return true;
    });
  }

 private:
  std::list<Descriptor::Open> open_ GUARDED_BY(TheStateLock());
};

OpenDescriptors& TheOpenDescriptors() {
  static OpenDescriptors* const open = new OpenDescriptors;
  return *open;
}

}  // namespace

void Descriptor::own(int descriptor, Room& room) {
  if (descriptor < 0) return;
  const StateHold state;
  TheOpenDescriptors().add(room.node_, descriptor);
  descriptor_ = descriptor;
}

int Descriptor::release() {
  if (descriptor_ >= 0) {
    const DescriptorGateHold gate;
    const StateHold state;
    TheOpenDescriptors().remove(descriptor_);
  }
  return std::exchange(descriptor_, -1);
}

void Descriptor::reset() {
  if (descriptor_ < 0) return;
  const DescriptorGateHold gate;
  {
    const StateHold state;
    TheOpenDescriptors().remove(descriptor_);
  }
  ::close(std::exchange(descriptor_, -1));
}

void CloseDescriptorsOfOtherThreads() {
  TheOpenDescriptors().closeThoseOfOtherThreads();
}

std::string DescriptorPath(int descriptor) {
  return "/proc/thread-self/fd/" + std::to_string(descriptor);
}

bool WriteWhole(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(descriptor, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

WholeRead ReadWhole(int descriptor, std::size_t maxBytes, std::string& text) {
  text.clear();
  struct stat status;
  if (fstat(descriptor, &status) != 0) return WholeRead::kFailed;
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) return WholeRead::kTooLarge;
  // One byte beyond the bound tells a file that grew past it from one that ends there.
  text.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[kReadChunk];
  while (text.size() <= maxBytes) {
    const std::size_t wanted = std::min(sizeof(chunk), maxBytes + 1 - text.size());
    const ssize_t count = ::read(descriptor, chunk, wanted);
    if (count == 0) return WholeRead::kRead;
    if (count < 0) {
      if (errno == EINTR) continue;
      return WholeRead::kFailed;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return WholeRead::kTooLarge;
}

bool LockWhole(int descriptor, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

}  // namespace filesave
