#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexa::templates::platform {

// A signal that threads wait for. A manual-reset event stays set until Reset and releases every
// waiter; an auto-reset event releases one waiter and clears itself.
class Event {
 public:
  enum class Kind { AutoReset, ManualReset };

  explicit Event(Kind kind, bool initiallySet = false);

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits at most timeoutMs milliseconds (0xFFFFFFFF: no limit); true when the event was set.
  bool Wait(std::uint32_t timeoutMs);
  bool IsSet() const;

 private:
  const Kind kind_;
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_;
};

}  // namespace vexa::templates::platform
