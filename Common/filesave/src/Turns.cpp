#include "Turns.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <thread>

namespace filesave {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a turn's end is waited for as a futex word");

// Tickets drawn so far: a turn asked for later draws a larger one. Constant-initialized, and
// copied to a fork's child as it stands.
std::atomic<std::uint64_t> ticketsDrawn{0};

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while `word` holds `seen`; returns at once where it holds another value, and may return
// early (a signal).
void SleepWhileUnchanged(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

TurnKey KeyOf(const TurnPlace& place) {
  return {place.key[0].load(), place.key[1].load(), place.key[2].load()};
}

// Waits while `other` holds or waits for the turn of `key` with a ticket drawn before `ticket`
// (a lower one). A place whose ticket is being drawn is waited out first: the ticket it draws may
// be the lower (the bakery's rule, which makes drawing and looking at the others one step).
void WaitBehind(TurnPlace& other, const TurnKey& key, std::uint64_t ticket) {
  while (other.choosing.load() != 0) std::this_thread::yield();
  for (;;) {
    const std::uint32_t ended = other.ended.load();
    const std::uint64_t held = other.ticket.load();
    if (held == 0 || held > ticket) return;
    const TurnKey heldKey = KeyOf(other);
    // The key read belongs to that ticket only while the ticket stays.
    if (other.ticket.load() != held) continue;
    if (!(heldKey == key)) return;
    SleepWhileUnchanged(other.ended, ended);
  }
}

}  // namespace

TurnKey FileTurn(const struct stat& file) {
  return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino), 0};
}

TurnKey NameTurn(const struct stat& folder, std::string_view name) {
  return {static_cast<std::uint64_t>(folder.st_dev), static_cast<std::uint64_t>(folder.st_ino),
          static_cast<std::uint64_t>(std::hash<std::string_view>{}(name)) | 1u};
}

void Turn::take(const TurnKey& key) {
  if (place_ != nullptr && key_ == key) return;
  release();
  TurnPlace& place = FreeTurnPlace();
  place.choosing.store(1);
  place.key[0].store(key.device);
  place.key[1].store(key.inode);
  place.key[2].store(key.name);
  const std::uint64_t ticket = ticketsDrawn.fetch_add(1) + 1;
  place.ticket.store(ticket);
  place.choosing.store(0);
  place_ = &place;
  key_ = key;
  auto waitBehind = [&](TurnPlace& other) {
    if (&other != &place) WaitBehind(other, key, ticket);
  };
  ForEachTurnPlace(waitBehind);
}

void Turn::release() {
  if (place_ == nullptr) return;
  place_->ticket.store(0);
  place_->ended.fetch_add(1);
  WakeAll(place_->ended);
  place_ = nullptr;
}

}  // namespace filesave
