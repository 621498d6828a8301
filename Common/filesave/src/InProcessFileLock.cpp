#include "InProcessFileLock.h"

#include <map>
#include <memory>
#include <utility>

namespace filesave {
namespace {

// A file as the kernel tells one from another: its device and inode.
using Identity = std::pair<dev_t, ino_t>;

// The turns of the files that threads of this process hold or wait for, each kept while it has
// users.
class Turns {
 public:
  // The turn of `file`, which lasts until its last user has called `leave`: the caller may use it
  // until then, outside the hold of the table.
  std::mutex* join(const Identity& file) {
    const StateHold state;
    Entry& entry = entries_[file];
    ++entry.users;
    return entry.turn.get();
  }

  void leave(const Identity& file) {
    const StateHold state;
    const auto found = entries_.find(file);
    if (found != entries_.end() && --found->second.users == 0) entries_.erase(found);
  }

  // Forgets every turn. A turn that a thread held stays held: it is never destroyed, so that a
  // holder that ends its hold later unlocks what it locked.
  void forget() REQUIRES(TheStateLock()) {
    for (auto& held : entries_) static_cast<void>(held.second.turn.release());
    entries_.clear();
  }

 private:
  struct Entry {
    std::unique_ptr<std::mutex> turn = std::make_unique<std::mutex>();
    int users = 0;  // threads that hold the turn or wait for it
  };

  std::map<Identity, Entry> entries_ GUARDED_BY(TheStateLock());
};

// Made at the first save or load and never destroyed, so that a save on a thread that outlives
// the process's static objects still finds it.
Turns& TheTurns() {
  static Turns* const turns = new Turns;
  return *turns;
}

}  // namespace

InProcessFileLock::~InProcessFileLock() {
  release();
}

void InProcessFileLock::take(const struct stat& file) {
  release();
  std::mutex* const turn = TheTurns().join({file.st_dev, file.st_ino});
  turn->lock();
  device_ = file.st_dev;
  inode_ = file.st_ino;
  turn_ = turn;
}

void InProcessFileLock::release() {
  if (turn_ == nullptr) return;
  turn_->unlock();
  turn_ = nullptr;
  TheTurns().leave({device_, inode_});
}

void ForgetTurnsOfOtherThreads() {
  TheTurns().forget();
}

}  // namespace filesave
