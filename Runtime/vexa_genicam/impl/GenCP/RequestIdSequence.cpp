#include "GenCP/RequestIdSequence.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>

namespace vexa::genicam {

namespace {

constexpr uint32_t kTableBoards = 16;
constexpr uint32_t kTablePorts = 4;
constexpr uint16_t kHalfSpace = 0x8000;
// A forked child's place in the half of the id space away from its parent: siblings that follow
// each other start this many ids apart, in this many places.
constexpr uint16_t kSiblingSpacing = 0x800;
constexpr uint64_t kSiblingPlaces = kHalfSpace / kSiblingSpacing;
constexpr int kIdBits = 16;

uint16_t RandomId() {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof id)) return id;
  // No entropy to be had yet (early boot): the clock and the process tell processes apart too.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint16_t>(static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(now) >> 16) ^
                               static_cast<uint64_t>(getpid()));
}

}  // namespace

RequestIdSequence RequestIdSequence::portTable_[kTableBoards * kTablePorts];
std::atomic<uint64_t> RequestIdSequence::forksBegun_{0};
std::atomic<uint64_t> RequestIdSequence::siblingIndex_{0};

void RequestIdSequence::CountFork() {
  forksBegun_.fetch_add(1);
}

void RequestIdSequence::NoteSiblingIndexInChild() {
  siblingIndex_.store(forksBegun_.load() - 1);
}

// Readied as the library is loaded, before any thread can fork; neither handler waits.
const int RequestIdSequence::forkHandling_ = pthread_atfork(
    &RequestIdSequence::CountFork, nullptr, &RequestIdSequence::NoteSiblingIndexInChild);

RequestIdSequence::RequestIdSequence(uint16_t last)
    : state_((static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << kIdBits) | last) {}

RequestIdSequence& RequestIdSequence::OfPort(uint32_t boardIndex, uint32_t port) {
  return portTable_[(boardIndex % kTableBoards) * kTablePorts + port % kTablePorts];
}

uint16_t RequestIdSequence::Next() {
  const uint64_t self = static_cast<uint32_t>(getpid());
  uint64_t state = state_.load();
  for (;;) {
    const uint64_t owner = state >> kIdBits;
    auto last = static_cast<uint16_t>(state);
    if (owner == 0) {
      last = RandomId();
    } else if (owner != self) {
      // Forked: the parent goes on from last, upwards; its children start in the other half,
      // each at its own place.
      const uint64_t place = siblingIndex_.load() % kSiblingPlaces;
      last = static_cast<uint16_t>(last + kHalfSpace + place * kSiblingSpacing);
    }
    const auto id = static_cast<uint16_t>(last + 1);
    if (state_.compare_exchange_weak(state, (self << kIdBits) | id)) return id;
  }
}

}  // namespace vexa::genicam
