#include "Turns.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <new>
#include <optional>
#include <thread>

#include "FileWaits.h"
#include "SaveFolder.h"

namespace filesave {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a turn's end is waited for as a futex word");

constexpr std::uint64_t kWriterWaitMilliseconds = kWriterWaitSeconds * 1000;

// Tickets drawn so far: a turn asked for later draws a larger one. Constant-initialized, and
// copied to a fork's child as it stands.
std::atomic<std::uint64_t> ticketsDrawn{0};

// The calling thread's step on a file (BeginStep): constant-initialized, no guard of a first use.
struct Step {
  int depth = 0;  // steps begun and not ended; only the outermost takes a turn
  // The turn the step holds, which its saves and loads join; none where the step knows no name
  // or gave up.
  TurnPlace* place = nullptr;
  TurnKey key;
  TurnTaken taken = TurnTaken::kHad;
};
thread_local Step step;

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

// The ticket `other` holds or waits with for the turn of `key`, where it is one drawn before
// `ticket` (a lower one); 0 where it holds or waits for none such.
std::uint64_t TicketBefore(const TurnPlace& other, const TurnKey& key, std::uint64_t ticket) {
  for (;;) {
    const std::uint64_t held = other.ticket.load();
    if (held == 0 || held > ticket) return 0;
    const TurnKey heldKey = KeyOf(other);
    // The key read belongs to that ticket only while the ticket stays.
    if (other.ticket.load() != held) continue;
    return heldKey == key ? held : 0;
  }
}

// Waits while `other` holds or waits for the turn of `key` with a ticket drawn before `ticket`.
// A place whose ticket is being drawn is waited out first: the ticket it draws may be the lower
// (the bakery's rule, which makes drawing and looking at the others one step).
void WaitBehind(TurnPlace& other, const TurnKey& key, std::uint64_t ticket) {
  while (other.choosing.load() != 0) std::this_thread::yield();
  for (;;) {
    const std::uint32_t ended = other.ended.load();
    if (TicketBefore(other, key, ticket) == 0) return;
    SleepWhileUnchanged(other.ended, ended);
  }
}

// A free place of the calling thread with a new ticket for the turn of `key`, not yet held.
TurnPlace& Draw(const TurnKey& key, TurnWay way) {
  TurnPlace& place = FreeTurnPlace();
  place.choosing.store(1);
  place.held.store(0);
  place.way.store(static_cast<std::uint32_t>(way));
  place.key[0].store(key.device);
  place.key[1].store(key.inode);
  place.key[2].store(key.name);
  place.ticket.store(ticketsDrawn.fetch_add(1) + 1);
  place.choosing.store(0);
  return place;
}

void LetGo(TurnPlace& place) {
  place.held.store(0);
  place.ticket.store(0);
  place.ended.fetch_add(1);
  WakeAll(place.ended);
}

// A save's wait: for every thread that asked for the turn before, without a bound.
void WaitAsSave(TurnPlace& place, const TurnKey& key) {
  const std::uint64_t ticket = place.ticket.load();
  auto waitBehind = [&](TurnPlace& other) {
    if (&other != &place) WaitBehind(other, key, ticket);
  };
  ForEachTurnPlace(waitBehind);
  place.held.store(1);
}

// What stands before a load's place in the turn now.
struct Ahead {
  bool choosing = false;   // a thread draws a ticket, which may be the lower
  bool waiting = false;    // threads that asked before and wait themselves
  bool replacing = false;  // a save that holds no lock of the file holds the turn
  bool other = false;      // another holder: a load, a save in place, a caller's step
};

Ahead LookAhead(const TurnPlace& place, const TurnKey& key) {
  const std::uint64_t ticket = place.ticket.load();
  Ahead ahead;
  auto look = [&](TurnPlace& other) {
    if (&other == &place) return;
    if (other.choosing.load() != 0) {
      ahead.choosing = true;
      return;
    }
    if (TicketBefore(other, key, ticket) == 0) return;
    if (other.held.load() == 0) {
      ahead.waiting = true;
    } else if (other.way.load() == static_cast<std::uint32_t>(TurnWay::kNoLock)) {
      ahead.replacing = true;
    } else {
      ahead.other = true;
    }
  };
  ForEachTurnPlace(look);
  return ahead;
}

// A bounded wait, looked at every few milliseconds on the clock of the waits (WaitClock.h): for
// every thread that asked for the turn before, until `wait` has taken kWriterWaitMilliseconds
// (the turn is then let go); a load waits for a save that holds no lock of the file up to
// kReplacingSaveWaitMilliseconds (at once where `passedBefore`), after which it passes it and
// those that wait behind it.
TurnTaken WaitWithinBound(TurnPlace& place, const TurnKey& key, bool load, bool passedBefore,
                          const WaitTime& wait) {
  std::optional<std::uint64_t> replacingSince;  // when a replacing holder alone was first seen
  for (;;) {
    const Ahead ahead = LookAhead(place, key);
    if (!ahead.choosing && !ahead.waiting && !ahead.replacing && !ahead.other) {
      place.held.store(1);
      return TurnTaken::kHad;
    }
    const std::uint64_t now = wait.milliseconds();
    if (load && ahead.replacing && !ahead.other) {
      if (!replacingSince) replacingSince = now;
      if (passedBefore || now - *replacingSince >= kReplacingSaveWaitMilliseconds) {
        place.held.store(1);
        return TurnTaken::kPassed;
      }
    } else {
      replacingSince.reset();
    }
    if (now >= kWriterWaitMilliseconds) {
      LetGo(place);
      return TurnTaken::kGaveUp;
    }
    wait.pause();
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

bool Turn::joinStep(const TurnKey& key) {
  // Every name's turn joins the step, and its own file's.
  if (step.place == nullptr || (key.name == 0 && !(key == step.key))) return false;
  if (!(joined_ && key_ == key)) {
    release();
    place_ = step.place;
    key_ = key;
    joined_ = true;
    taken_ = step.taken;
  }
  return true;
}

void Turn::take(const TurnKey& key) {
  if (joinStep(key) || (place_ != nullptr && key_ == key)) return;
  release();
  TurnPlace& place = Draw(key, TurnWay::kNoLock);
  place_ = &place;
  key_ = key;
  taken_ = TurnTaken::kHad;
  WaitAsSave(place, key);
}

TurnTaken Turn::takeForLoad(const TurnKey& key, bool passedBefore) {
  if (joinStep(key) || (place_ != nullptr && key_ == key)) return taken_;
  release();
  TurnPlace& place = Draw(key, TurnWay::kLoad);
  taken_ = WaitWithinBound(place, key, true, passedBefore, WaitTime());
  if (taken_ != TurnTaken::kGaveUp) {
    place_ = &place;
    key_ = key;
  }
  return taken_;
}

void Turn::setWay(TurnWay way) {
  // A step's turn tells the way of a save of its own file only.
  if (place_ != nullptr && !(joined_ && !(step.key == key_))) {
    place_->way.store(static_cast<std::uint32_t>(way));
  }
}

void Turn::release() {
  if (place_ != nullptr && !joined_) LetGo(*place_);
  place_ = nullptr;
  joined_ = false;
}

TurnTaken BeginStep(const std::function<std::optional<TurnKey>()>& keyNow, bool load) {
  if (step.depth > 0) {
    ++step.depth;
    return step.taken;
  }
  const TurnWay way = load ? TurnWay::kLoad : TurnWay::kCallersWork;
  // Memory that runs out for the look or a place throws before the step begins.
  std::optional<TurnKey> key = keyNow();
  TurnPlace* place = key ? &Draw(*key, way) : nullptr;
  step.depth = 1;
  step.taken = TurnTaken::kHad;
  const WaitTime wait;
  for (int attempt = 1; place != nullptr; ++attempt) {
    step.key = *key;
    step.taken = WaitWithinBound(*place, *key, load, false, wait);
    if (step.taken == TurnTaken::kGaveUp) {
      place = nullptr;
      break;
    }
    // The turn of a file that the path no longer names orders nothing: a step after this one
    // would take the turn of the file the path names now.
    std::optional<TurnKey> now;
    try {
      now = keyNow();
    } catch (const std::bad_alloc&) {
      break;
    }
    if (!now || *now == *key || attempt == kReplacedFileAttempts) break;
    LetGo(*place);
    key = now;
    place = &Draw(*key, way);  // the place just let go: nothing is allocated
  }
  step.place = place;
  return step.taken;
}

bool StepGaveUp() {
  return step.depth > 0 && step.taken == TurnTaken::kGaveUp;
}

void TellStepSaving() {
  if (step.place == nullptr) return;
  auto callersWork = static_cast<std::uint32_t>(TurnWay::kCallersWork);
  step.place->way.compare_exchange_strong(callersWork,
                                          static_cast<std::uint32_t>(TurnWay::kNoLock));
}

void EndStep() {
  if (step.depth == 0 || --step.depth > 0) return;
  if (step.place != nullptr) LetGo(*step.place);
  step = Step();
}

}  // namespace filesave
