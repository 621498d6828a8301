#include "vexa/tools/logging/Logging.h"

namespace vexa::tools::logging {

using templates::platform::DynamicLibrary;
using templates::platform::ReadWriteLockGuard;

Logging::Logging() : defaultLogger_(std::make_unique<Logger>(this, 0, kLevelNone)) {}

void Logging::Initialize() {
  dispatcherLibrary_ = DynamicLibrary::OpenInBinDir(LOGRELAY_DISPATCHER_LIBRARY);
  if (!dispatcherLibrary_) return;
  const auto* descriptor = static_cast<const LogrelayDispatcherDescriptor*>(
      dispatcherLibrary_->GetSymbol(LOGRELAY_DISPATCHER_DESCRIPTOR_SYMBOL));
  if (descriptor == nullptr || descriptor->attach == nullptr) {
    dispatcherLibrary_.reset();  // the library itself stays loaded
    return;
  }
  descriptor->attach(this, &Logging::OnDispatcherDetached, &Logging::OnLoggerLevelChanged,
                     &resolve_, &write_);
  if (resolve_ == nullptr || write_ == nullptr) {
    // A back-end that does not fill in both entries cannot be used.
    if (descriptor->detach != nullptr) descriptor->detach(this);
    return;
  }
  descriptor_.store(descriptor, std::memory_order_release);
}

Logging::~Logging() {
  // Detach first: once detach has returned the back-end calls none of our callbacks, so none
  // can reach a logger that is being deleted.
  const LogrelayDispatcherDescriptor* descriptor = descriptor_.exchange(nullptr);
  if (descriptor != nullptr && descriptor->detach != nullptr) descriptor->detach(this);
  loggers_.clear();
}

Logger* Logging::GetLogger(const char* name) {
  return Instance()->GetLoggerForName(name);
}

Logger* Logging::GetLoggerForName(const char* name) {
  if (!IsBound()) return defaultLogger_.get();
  std::uint64_t id = 0;
  std::uint32_t level = 0;
  resolve_(name != nullptr ? name : "", &id, &level);
  ReadWriteLockGuard guard(&tableLock_, ReadWriteLockGuard::Write);
  std::unique_ptr<Logger>& logger = loggers_[id];
  if (!logger) logger = std::make_unique<Logger>(this, id, level);
  return logger.get();
}

void Logging::Dispatch(std::uint64_t loggerId, std::uint32_t level, const char* text,
                       std::uint32_t value, std::uint64_t extra) {
  if (text == nullptr || !IsBound()) return;
  write_(loggerId, level, text, value, extra);
}

// The callbacks use only a published instance: they never create one, and an instance that
// is being created or destroyed does not hear from the back-end.
void Logging::OnDispatcherDetached() {
  if (Logging* logging = PublishedInstance()) {
    logging->descriptor_.store(nullptr, std::memory_order_release);
  }
}

void Logging::OnLoggerLevelChanged(std::uint64_t loggerId, std::uint32_t level) {
  Logging* logging = PublishedInstance();
  if (logging == nullptr) return;
  ReadWriteLockGuard guard(&logging->tableLock_, ReadWriteLockGuard::Read);
  const auto found = logging->loggers_.find(loggerId);
  if (found != logging->loggers_.end()) found->second->SetLevel(level);
}

}  // namespace vexa::tools::logging
