/*
 * Captures log records by loading a log dispatcher back-end with dlopen and installing the static
 * Hook through its control entry point, with this object as context. The hook appends each record
 * to one vector under a mutex; Records, Texts, Clear and TakeErrors read or empty it under the
 * same mutex. The other members look up the back-end's level and attach controls by symbol on each
 * call and return their results.
 */
#include "vexa_test/LogCapture.h"

#include <dlfcn.h>

#include <stdexcept>

#include "logrelay/control.h"

namespace vexa_test {

LogCapture::LogCapture(const std::string& dispatcherPath)
    : module_(dlopen(dispatcherPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (module_ == nullptr) throw std::runtime_error("cannot open " + dispatcherPath);
  reinterpret_cast<LogrelayControlSetRecordHook>(Symbol(LOGRELAY_CONTROL_SET_RECORD_HOOK))(
      &LogCapture::Hook, this);
}

LogCapture::~LogCapture() {
  reinterpret_cast<LogrelayControlSetRecordHook>(Symbol(LOGRELAY_CONTROL_SET_RECORD_HOOK))(nullptr,
                                                                                           nullptr);
}

void* LogCapture::Symbol(const char* name) const {
  void* symbol = dlsym(module_, name);
  // Throws naming the missing symbol, so a back-end without the record hook control fails already
  // at construction.
  if (symbol == nullptr) throw std::runtime_error(std::string("back-end lacks ") + name);
  return symbol;
}

void LogCapture::Hook(void* context, const char* loggerName, std::uint32_t level,
                      const char* text) {
  auto* capture = static_cast<LogCapture*>(context);
  std::lock_guard<std::mutex> lock(capture->mutex_);
  // Takes the capture's mutex, so records from concurrent hook calls are appended one at a time,
  // in arrival order.
  capture->records_.push_back({loggerName, level, text});
}

std::vector<CapturedRecord> LogCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller may read it while further records arrive.
  return records_;
}

std::vector<std::string> LogCapture::Texts(const std::string& loggerName,
                                           std::uint32_t level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const CapturedRecord& record : records_) {
    // Only records matching both the name and the level exactly are returned, in arrival order.
    if (record.loggerName == loggerName && record.level == level) texts.push_back(record.text);
  }
  return texts;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

std::vector<std::string> LogCapture::TakeErrors() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> errors;
  for (const CapturedRecord& record : records_) {
    // Records at level 5 or higher become "logger: text" lines; level 5 from "io" with "no space"
    // gives "io: no space".
    if (record.level >= 5) errors.push_back(record.loggerName + ": " + record.text);
  }
  // Every record is cleared, not only the returned ones, so the next call sees only newer records.
  records_.clear();
  return errors;
}

int LogCapture::SetLevel(const std::string& loggerName, std::uint32_t level) {
  return reinterpret_cast<LogrelayControlSetLevel>(Symbol(LOGRELAY_CONTROL_SET_LEVEL))(
      loggerName.c_str(), level);
}

int LogCapture::DetachAll() {
  return reinterpret_cast<LogrelayControlDetachAll>(Symbol(LOGRELAY_CONTROL_DETACH_ALL))();
}

int LogCapture::AttachedCount() {
  return reinterpret_cast<LogrelayControlAttachedCount>(Symbol(LOGRELAY_CONTROL_ATTACHED_COUNT))();
}

}  // namespace vexa_test
