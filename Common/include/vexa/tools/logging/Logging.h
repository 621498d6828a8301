#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "outside/LogrelayDispatcher.h"
#include "vexa/templates/patterns/GuardedSingleton.h"
#include "vexa/templates/platform/DynamicLibrary.h"
#include "vexa/templates/platform/ReadWriteLock.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::tools::logging {

// The logging front end of one library: hands out one Logger per name and forwards finished
// records to the logging back-end logrelay-dispatcher, loaded from <install>/bin at creation.
// Without a back-end every name gets the default logger (threshold 7) and nothing is written.
// The singleton registers with the library-lifetime controller; after the library's last
// release it is destroyed together with every Logger it handed out.
class Logging : public templates::patterns::GuardedSingleton<Logging> {
 public:
  // The logger of that name, never null; valid until this library's logging singleton is
  // destroyed. Names that the back-end maps to one id share one logger, whose threshold is the
  // one the back-end reported when it was created.
  static Logger* GetLogger(const char* name);

  // Forwards a record to the back-end's write entry when one is bound; else does nothing.
  void Dispatch(std::uint64_t loggerId, std::uint32_t level, const char* text, std::uint32_t value,
                std::uint64_t extra);

  // Whether a back-end is bound (attached and not detached since).
  bool IsBound() const { return descriptor_.load(std::memory_order_acquire) != nullptr; }

  // Back-end callbacks, callable from any thread.
  static void OnDispatcherDetached();
  static void OnLoggerLevelChanged(std::uint64_t loggerId, std::uint32_t level);

  ~Logging() override;

 protected:
  void Initialize() override;

 private:
  friend class templates::patterns::GuardedSingleton<Logging>;
  Logging();

  Logger* GetLoggerForName(const char* name);

  std::unique_ptr<Logger> defaultLogger_;
  LogrelayResolveLogger resolve_ = nullptr;
  LogrelayWriteRecord write_ = nullptr;
  std::atomic<const LogrelayDispatcherDescriptor*> descriptor_{nullptr};
  std::map<std::uint64_t, std::unique_ptr<Logger>> loggers_;
  std::unique_ptr<templates::platform::DynamicLibrary> dispatcherLibrary_;
  templates::platform::ReadWriteLock tableLock_;
};

}  // namespace vexa::tools::logging
