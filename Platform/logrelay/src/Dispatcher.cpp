// The logging back-end stand-in: resolves logger names to ids and thresholds, writes the
// records that pass to standard error or to a file, and lets tests capture records and change
// levels from a thread of its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LevelRules.h"
#include "logrelay/control.h"
#include "outside/LogrelayDispatcher.h"

// Gives the exported symbols C names and default visibility, so a front end or a test can find the
// descriptor and the control functions by name.
#define LOGRELAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace logrelay {
namespace {

// One attached front end. identity is the pointer passed to Attach and matched by Detach; either
// callback may be null, and a null callback is skipped.
struct FrontEnd {
  void* identity;
  LogrelayDetachedCallback detached;
  LogrelayLevelChangedCallback levelChanged;
};

// level starts as the threshold the rules give the name when it is first resolved, and
// logrelay_control_set_level replaces it later.
struct LoggerEntry {
  std::string name;
  std::uint32_t level;
};

// The back-end's state. It is never destroyed: front ends may log while the process exits.
struct State {
  std::mutex mutex;  // everything below but the hook
  LevelRules rules;
  std::vector<LoggerEntry> loggers;  // logger id - 1 indexes it
  std::vector<FrontEnd> frontEnds;
  // Stays stderr unless LOGRELAY_OUTPUT names a file that opens for appending.
  std::FILE* output = stderr;

  // Kept apart from mutex so the hook runs without holding mutex, and a hook may call functions
  // that take mutex without deadlocking.
  std::mutex hookMutex;
  LogrelayRecordHook hook = nullptr;
  void* hookContext = nullptr;

  // Held while front ends are called back, so that a front end that detaches waits for the
  // calls in flight and hears nothing afterwards.
  std::mutex deliveryMutex;

  // Runs once, on the first GetState. An unset, empty or "stderr" output target, or a file that
  // fails to open, leaves output on stderr.
  State() {
    if (const char* levels = std::getenv("LOGRELAY_LEVELS")) rules.Parse(levels);
    const char* target = std::getenv("LOGRELAY_OUTPUT");
    if (target != nullptr && *target != '\0' && std::string(target) != "stderr") {
      if (std::FILE* file = std::fopen(target, "a")) output = file;
    }
  }
};

// The function-local static is initialised once, even with concurrent first calls, and the pointer
// is never deleted.
State& GetState() {
  static State* state = new State();
  return *state;
}

// Runs work on a thread of the back-end and waits for it.
template <typename Work>
void RunOnBackendThread(Work work) {
  // The caller blocks until the work finishes, so lambdas that capture by reference stay valid.
  // Callbacks to front ends therefore arrive on a thread other than the caller's.
  std::thread(work).join();
}

// Local time with milliseconds, as "YYYY-MM-DD HH:MM:SS.mmm". The milliseconds are the epoch count
// modulo 1000, so 1234567 ms gives 567.
std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(milliseconds));
  return text;
}

// Linear search by name. A new name is appended with its threshold from the rules, so the same
// name always gets the same id. Ids are index + 1, which makes 0 never valid: the first name gets
// 1 and the second distinct name gets 2. A null name counts as "", and either output pointer may
// be null.
void ResolveLogger(const char* name, std::uint64_t* loggerId, std::uint32_t* level) {
  State& state = GetState();
  const std::string key = name != nullptr ? name : "";
  std::lock_guard<std::mutex> lock(state.mutex);
  std::size_t index = 0;
  while (index < state.loggers.size() && state.loggers[index].name != key) ++index;
  if (index == state.loggers.size()) state.loggers.push_back({key, state.rules.LevelOf(key)});
  if (loggerId != nullptr) *loggerId = index + 1;
  if (level != nullptr) *level = state.loggers[index].level;
}

// An unknown id (0 or past the count) is never written, but it still reaches the hook with an
// empty name. Example: with threshold 5, level 4 is not written and levels 5 and 6 are. The hook
// sees every record with non-null text, whether or not it passed.
void WriteRecord(std::uint64_t loggerId, std::uint32_t level, const char* text,
                 std::uint32_t /*value*/, std::uint64_t /*extra*/) {
  State& state = GetState();
  if (text == nullptr) return;
  std::string name;
  bool passes = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (loggerId >= 1 && loggerId <= state.loggers.size()) {
      const LoggerEntry& logger = state.loggers[loggerId - 1];
      name = logger.name;
      // A threshold of kLevelOff lets nothing through, whatever the record's level.
      passes = logger.level < kLevelOff && level >= logger.level;
    }
    if (passes) {
      // Written under mutex so that lines from concurrent threads do not interleave. Each record
      // is flushed so it shows at once.
      std::fprintf(state.output, "%s %u %s %s\n", Timestamp().c_str(), level, name.c_str(), text);
      std::fflush(state.output);
    }
  }
  // The hook is called after mutex is released, under hookMutex. So
  // logrelay_control_set_record_hook waits for a running hook call, and the old hook is not called
  // after the swap returns.
  std::lock_guard<std::mutex> hookLock(state.hookMutex);
  if (state.hook != nullptr) state.hook(state.hookContext, name.c_str(), level, text);
}

// The function pointers are handed out before registering, and the result is always 0. Attaching
// the same identity twice adds a second entry.
std::int32_t Attach(void* frontEnd, LogrelayDetachedCallback detached,
                    LogrelayLevelChangedCallback levelChanged, LogrelayResolveLogger* resolve,
                    LogrelayWriteRecord* write) {
  State& state = GetState();
  if (resolve != nullptr) *resolve = &ResolveLogger;
  if (write != nullptr) *write = &WriteRecord;
  std::lock_guard<std::mutex> lock(state.mutex);
  state.frontEnds.push_back({frontEnd, detached, levelChanged});
  return 0;
}

// Takes deliveryMutex before mutex, in the same order as the control functions, and removes only
// the first entry with this identity. An unknown identity changes nothing.
void Detach(void* frontEnd) {
  State& state = GetState();
  std::lock_guard<std::mutex> delivery(state.deliveryMutex);
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto it = state.frontEnds.begin(); it != state.frontEnds.end(); ++it) {
    if (it->identity == frontEnd) {
      state.frontEnds.erase(it);
      break;
    }
  }
}

}  // namespace
}  // namespace logrelay

// The table a front end looks up by symbol name to attach and detach.
LOGRELAY_EXPORT const LogrelayDispatcherDescriptor logrelay_dispatcher_descriptor = {
    &logrelay::Attach, &logrelay::Detach};

// A null hook stops capture; context is handed back to the hook unchanged.
LOGRELAY_EXPORT void logrelay_control_set_record_hook(LogrelayRecordHook hook, void* context) {
  logrelay::State& state = logrelay::GetState();
  std::lock_guard<std::mutex> lock(state.hookMutex);
  state.hook = hook;
  state.hookContext = context;
}

// Returns how many front ends were told. The rule is stored even for a name not yet resolved, so a
// later ResolveLogger gets the level. No front end is told (result 0) unless a logger with exactly
// this name already exists. A name ending in '*' updates only the rule and does not change
// existing loggers it would match.
LOGRELAY_EXPORT int32_t logrelay_control_set_level(const char* loggerName, uint32_t level) {
  if (loggerName == nullptr) return 0;
  logrelay::State& state = logrelay::GetState();
  int32_t told = 0;
  logrelay::RunOnBackendThread([&] {
    std::lock_guard<std::mutex> delivery(state.deliveryMutex);
    std::uint64_t loggerId = 0;
    std::vector<logrelay::FrontEnd> frontEnds;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.rules.Set(loggerName, level);
      for (std::size_t i = 0; i < state.loggers.size(); ++i) {
        if (state.loggers[i].name == loggerName) {
          state.loggers[i].level = level;
          loggerId = i + 1;
        }
      }
      // Callbacks run on a copy, without mutex. deliveryMutex stays held, so a Detach waits for
      // them and that front end is not called afterwards.
      frontEnds = state.frontEnds;
    }
    if (loggerId == 0) return;
    for (const logrelay::FrontEnd& frontEnd : frontEnds) {
      if (frontEnd.levelChanged != nullptr) frontEnd.levelChanged(loggerId, level);
      // Counts front ends whose callback is null too.
      ++told;
    }
  });
  return told;
}

// The swap leaves the list empty under the lock, so a front end that attaches during the callbacks
// lands in the new list and is not told. Returns the number told.
LOGRELAY_EXPORT int32_t logrelay_control_detach_all(void) {
  logrelay::State& state = logrelay::GetState();
  int32_t told = 0;
  logrelay::RunOnBackendThread([&] {
    std::lock_guard<std::mutex> delivery(state.deliveryMutex);
    std::vector<logrelay::FrontEnd> frontEnds;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      frontEnds.swap(state.frontEnds);
    }
    for (const logrelay::FrontEnd& frontEnd : frontEnds) {
      if (frontEnd.detached != nullptr) frontEnd.detached();
      ++told;
    }
  });
  return told;
}

// Counts entries, so an identity attached twice counts twice.
LOGRELAY_EXPORT int32_t logrelay_control_attached_count(void) {
  logrelay::State& state = logrelay::GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return static_cast<int32_t>(state.frontEnds.size());
}
