#include "GenCP/RequestIdSequence.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>

namespace vexa::genicam {

namespace {

constexpr uint32_t kTableBoards = 16;
constexpr uint32_t kTablePorts = 4;
constexpr uint16_t kHalfSpace = 0x8000;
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
      // Forked: the parent goes on from last, upwards.
      last = static_cast<uint16_t>(last + kHalfSpace);
    }
    const auto id = static_cast<uint16_t>(last + 1);
    if (state_.compare_exchange_weak(state, (self << kIdBits) | id)) return id;
  }
}

}  // namespace vexa::genicam
