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
  int depth = 0;  // steps begun and not ended; only the outermost takes turns
  bool load = false;
  // The turns the step holds, which its saves and loads join: of the name the path gives, and of
  // the file that name gives; none where the step could not tell it, or gave up.
  TurnPlace* name = nullptr;
  TurnPlace* file = nullptr;
  TurnKey nameKey;
  TurnKey fileKey;
  TurnTaken taken = TurnTaken::kHad;
  std::optional<WaitTime> wait;  // since the step began: its bound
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

// Draws a new ticket for the turn of `key` at `place`, a free place of the calling thread (not
// yet held).
void DrawAt(TurnPlace& place, const TurnKey& key, TurnWay way) {
  place.choosing.store(1);
  place.held.store(0);
  place.way.store(static_cast<std::uint32_t>(way));
  place.key[0].store(key.device);
  place.key[1].store(key.inode);
  place.key[2].store(key.name);
  place.ticket.store(ticketsDrawn.fetch_add(1) + 1);
  place.choosing.store(0);
}

// A free place of the calling thread with a new ticket for the turn of `key`, not yet held.
TurnPlace& Draw(const TurnKey& key, TurnWay way) {
  TurnPlace& place = FreeTurnPlace();
  DrawAt(place, key, way);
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

// The way the calling thread's step tells at its turns now.
TurnWay StepWay() {
  if (const TurnPlace* held = step.name != nullptr ? step.name : step.file) {
    return static_cast<TurnWay>(held->way.load());
  }
  return step.load ? TurnWay::kLoad : TurnWay::kCallersWork;
}

void LetGoOfStepFile() {
  if (step.file != nullptr) LetGo(*step.file);
  step.file = nullptr;
}

// Lets every turn of the step go, as where its wait gave up.
void LetGoOfStep() {
  LetGoOfStepFile();
  if (step.name != nullptr) LetGo(*step.name);
  step.name = nullptr;
}

// Takes the turn of `key` for the step, as its `held` (of `heldKey`), which holds none now: a
// ticket is drawn at `firstPlace` where given (a free place of the thread, used up then), else at a
// free place, and waited for within what is left of the step's bound. False where the bound
// passed: every turn of the step is let go, and the step gave up. Memory that runs out throws
// std::bad_alloc before anything is waited for.
bool StepTakes(const TurnKey& key, TurnPlace*& held, TurnKey& heldKey, TurnPlace*& firstPlace) {
  TurnPlace& place = firstPlace != nullptr ? *firstPlace : FreeTurnPlace();
  firstPlace = nullptr;
  DrawAt(place, key, StepWay());
  const TurnTaken taken =
      WaitWithinBound(place, key, step.load, step.taken == TurnTaken::kPassed, *step.wait);
  if (taken == TurnTaken::kGaveUp) {
    LetGoOfStep();
    step.taken = TurnTaken::kGaveUp;
    return false;
  }
  held = &place;
  heldKey = key;
  if (taken == TurnTaken::kPassed) step.taken = TurnTaken::kPassed;
  return true;
}

// The step's turn of the file moves to `key`: the one held is let go first (the name's is kept),
// and the new one waited for. False where the step gave up. Memory that runs out throws
// std::bad_alloc before anything is waited for, the step then holding no file's turn.
bool MoveStepFileTurn(const TurnKey& key) {
  LetGoOfStepFile();
  TurnPlace* anyPlace = nullptr;
  return StepTakes(key, step.file, step.fileKey, anyPlace);
}

// True where the step holds the turns of what `keys` tells (nothing told is nothing to hold).
bool StepHolds(const StepKeys& keys) {
  return (!keys.name || (step.name != nullptr && *keys.name == step.nameKey)) &&
         (!keys.file || (step.file != nullptr && *keys.file == step.fileKey));
}

// What taking the turns `keys` tells came to.
enum class Followed { kHeld, kGaveUp, kNoMemory };

// Takes the turns of what `keys` tells that the step does not hold: a new name lets the file's
// turn go too, so that a name is waited for only while the thread holds no file's turn.
// `firstPlace`: where the step holds no turn yet, a free place of the thread for the first one.
Followed FollowStepKeys(const StepKeys& keys, TurnPlace*& firstPlace) {
  try {
    if (keys.name && !(step.name != nullptr && *keys.name == step.nameKey)) {
      LetGoOfStep();
      if (!StepTakes(*keys.name, step.name, step.nameKey, firstPlace)) return Followed::kGaveUp;
    }
    if (keys.file && !(step.file != nullptr && *keys.file == step.fileKey)) {
      LetGoOfStepFile();
      if (!StepTakes(*keys.file, step.file, step.fileKey, firstPlace)) return Followed::kGaveUp;
    }
  } catch (const std::bad_alloc&) {
    return Followed::kNoMemory;
  }
  return Followed::kHeld;
}

}  // namespace

TurnKey FileTurn(const struct stat& file) {
  return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino), 0};
}

TurnKey NameTurn(const struct stat& folder, std::string_view name) {
  return {static_cast<std::uint64_t>(folder.st_dev), static_cast<std::uint64_t>(folder.st_ino),
          static_cast<std::uint64_t>(std::hash<std::string_view>{}(name)) | 1u};
}

bool Turn::isStepsName() const {
  return joined_ && place_ != nullptr && place_ == step.name;
}

std::optional<TurnTaken> Turn::joinStep(const TurnKey& key, const Turn* name) {
  if (step.depth == 0 || (step.name == nullptr && step.file == nullptr)) return std::nullopt;
  TurnPlace* place = nullptr;
  if (key.name != 0) {
    // The step's own name, or another one (a save of another file within the step), which takes
    // no turn of its own.
    if (step.name != nullptr && key == step.nameKey) place = step.name;
  } else if (step.file != nullptr && key == step.fileKey) {
    place = step.file;
  } else if (name != nullptr && name->isStepsName()) {
    // The step's name gives this file now: the step's turn follows it.
    if (!MoveStepFileTurn(key)) {
      taken_ = TurnTaken::kGaveUp;
      return taken_;
    }
    place = step.file;
  } else {
    return std::nullopt;
  }
  place_ = place;
  key_ = key;
  had_ = true;
  joined_ = true;
  taken_ = step.taken;
  return taken_;
}

TurnTaken Turn::take(const TurnKey& key, const Turn* name) {
  if (had_ && key_ == key) return taken_;
  release();
  if (const std::optional<TurnTaken> joined = joinStep(key, name)) return *joined;
  TurnPlace& place = Draw(key, TurnWay::kNoLock);
  place_ = &place;
  key_ = key;
  had_ = true;
  taken_ = TurnTaken::kHad;
  WaitAsSave(place, key);
  return taken_;
}

TurnTaken Turn::takeForLoad(const TurnKey& key, bool passedBefore, const Turn* name) {
  if (had_ && key_ == key) return taken_;
  release();
  if (const std::optional<TurnTaken> joined = joinStep(key, name)) {
    return *joined;
  }
  TurnPlace& place = Draw(key, TurnWay::kLoad);
  taken_ = WaitWithinBound(place, key, true, passedBefore, WaitTime());
  if (taken_ != TurnTaken::kGaveUp) {
    place_ = &place;
    key_ = key;
    had_ = true;
  }
  return taken_;
}

void Turn::setWay(TurnWay way) {
  if (place_ != nullptr) place_->way.store(static_cast<std::uint32_t>(way));
}

void Turn::release() {
  if (place_ != nullptr && !joined_) LetGo(*place_);
  place_ = nullptr;
  had_ = false;
  joined_ = false;
}

TurnTaken BeginStep(const std::function<StepKeys()>& keysNow, bool load) {
  if (step.depth > 0) {
    ++step.depth;
    return step.taken;
  }
  // Memory that runs out for the look or the first place throws before the step begins.
  StepKeys keys = keysNow();
  TurnPlace* first = keys.name || keys.file ? &FreeTurnPlace() : nullptr;
  step = Step();
  step.depth = 1;
  step.load = load;
  step.wait.emplace();
  if (first == nullptr) return step.taken;
  for (int attempt = 1; attempt <= kReplacedFileAttempts; ++attempt) {
    if (FollowStepKeys(keys, first) != Followed::kHeld) break;
    // Turns of a name or file that the path no longer gives order nothing: a step after this one
    // would take the turns of what it gives now.
    try {
      keys = keysNow();
    } catch (const std::bad_alloc&) {
      break;
    }
    if (StepHolds(keys)) break;
  }
  return step.taken;
}

bool StepGaveUp() {
  return step.depth > 0 && step.taken == TurnTaken::kGaveUp;
}

void TellStepSaving() {
  for (TurnPlace* place : {step.name, step.file}) {
    if (place == nullptr) continue;
    auto callersWork = static_cast<std::uint32_t>(TurnWay::kCallersWork);
    place->way.compare_exchange_strong(callersWork, static_cast<std::uint32_t>(TurnWay::kNoLock));
  }
}

void EndStep() {
  if (step.depth == 0 || --step.depth > 0) return;
  LetGoOfStep();
  step = Step();
}

}  // namespace filesave
