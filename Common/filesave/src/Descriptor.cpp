#include "Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

namespace filesave {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// The descriptors that saves and loads of this process hold open, each with the thread that
// opened it (a save or load runs on one thread). The list has room for every descriptor being
// opened (`rooms_`), so that adding one never allocates.
class OpenDescriptors {
 public:
  void makeRoom() REQUIRES(TheStateLock()) {
    open_.reserve(open_.size() + rooms_ + 1);
    ++rooms_;
  }
  void giveUpRoom() REQUIRES(TheStateLock()) { --rooms_; }
  void add(int descriptor) REQUIRES(TheStateLock()) {
    open_.push_back({descriptor, std::this_thread::get_id()});
    --rooms_;
  }
  void remove(int descriptor) REQUIRES(TheStateLock()) {
    const auto found = std::find_if(open_.begin(), open_.end(), [descriptor](const Open& open) {
      return open.descriptor == descriptor;
    });
    if (found != open_.end()) open_.erase(found);
  }

  void closeThoseOfOtherThreads() REQUIRES(TheStateLock()) {
    const auto others = std::partition(open_.begin(), open_.end(), [](const Open& open) {
      return open.thread == std::this_thread::get_id();
    });
    for (auto other = others; other != open_.end(); ++other) ::close(other->descriptor);
    open_.erase(others, open_.end());
    rooms_ = 0;
  }

 private:
  struct Open {
    int descriptor;
    std::thread::id thread;
  };

  std::vector<Open> open_ GUARDED_BY(TheStateLock());
  std::size_t rooms_ GUARDED_BY(TheStateLock()) = 0;
};

OpenDescriptors& TheOpenDescriptors() {
  static OpenDescriptors* const open = new OpenDescriptors;
  return *open;
}

}  // namespace

Descriptor::Room::Room() {
  const StateHold state;
  TheOpenDescriptors().makeRoom();
}

Descriptor::Room::~Room() {
  if (taken_) return;
  const StateHold state;
  TheOpenDescriptors().giveUpRoom();
}

void Descriptor::own(int descriptor, Room& room) {
  if (descriptor < 0) return;
  const StateHold state;
  TheOpenDescriptors().add(descriptor);
  room.taken_ = true;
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
