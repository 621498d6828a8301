/*
 * Holds the simulation's test controls in one process-wide object: a bounded call log, one-shot
 * and counted failure injections, the answer for unknown paths, and operator overrides. Every
 * member function takes mutex_, so the extern "C" entry points below may be called from any
 * thread. The setters only record a request. TakeInitFailure consumes the armed init failure,
 * TakeOperatorFailure counts down per path, and TakeWriteFailure lets a number of writes pass
 * before one fails. Overrides accumulate in call order until cleared, and Overrides returns a copy
 * of them.
 */
#include "SimControl.h"

#include <algorithm>
#include <cstring>

#include "outside/OperatorText.h"

namespace vexa::grabcore {

SimControl& SimControl::Instance() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe.
  static SimControl control;
  return control;
}

void SimControl::Log(const GrabcoreSimCall& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When the log is full the oldest call is dropped, so the log keeps only the newest kLogCapacity
  // calls.
  if (log_.size() == kLogCapacity) log_.pop_front();
  log_.push_back(call);
}

int32_t SimControl::ReadLog(GrabcoreSimCall* calls, int32_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (calls != nullptr && capacity > 0) {
    // Calls are copied oldest first, up to `capacity`. The full count is always returned, even
    // when it exceeds what was copied or when `calls` is null, so a caller can size its buffer
    // with a first call.
    std::copy_n(log_.begin(), std::min(log_.size(), static_cast<size_t>(capacity)), calls);
  }
  return static_cast<int32_t>(log_.size());
}

void SimControl::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void SimControl::FailNextInit(int32_t lastError) {
  std::lock_guard<std::mutex> lock(mutex_);
  initFailure_ = lastError;
}

std::optional<int32_t> SimControl::TakeInitFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<int32_t> failure = initFailure_;
  // The failure is one-shot: it is cleared as it is taken, so only the next init sees it.
  initFailure_.reset();
  return failure;
}

void SimControl::FailOperator(const std::string& path, int32_t code, int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A count of zero or less disarms the path; otherwise the new failure replaces any earlier one
  // for that path.
  if (count <= 0) {
    operatorFailures_.erase(path);
  } else {
    operatorFailures_[path] = Failure{code, count};
  }
}

int32_t SimControl::TakeOperatorFailure(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = operatorFailures_.find(path);
  if (found == operatorFailures_.end()) return 0;
  const int32_t code = found->second.code;
  // With a count of 2, the first two takes return the code and the third returns 0.
  if (--found->second.count == 0) operatorFailures_.erase(found);
  return code;
}

void SimControl::FailWrite(int32_t after, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative `after` is stored as -1, which means disarmed. With `after` = 2, writes one and two
  // pass and write three fails; the count then drops to -1, so later writes pass again.
  writeFailure_ = Failure{code, after < 0 ? -1 : after};
}

int32_t SimControl::TakeWriteFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writeFailure_.count < 0) return 0;
  if (writeFailure_.count-- > 0) return 0;
  return writeFailure_.code;
}

void SimControl::SetUnknownPathAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  unknownPathAnswer_ = answer;
}

int32_t SimControl::UnknownPathAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unknownPathAnswer_;
}

void SimControl::Override(const std::string& path, std::optional<std::string> value) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_.push_back(OperatorTable::Override{path, std::move(value)});
}

std::vector<OperatorTable::Override> SimControl::Overrides() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overrides_;
}

void SimControl::ClearOverrides() {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_.clear();
}

void SimControl::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  initFailure_.reset();
  operatorFailures_.clear();
  // Reset disarms the write failure and restores FG_SIM_UNKNOWN_PARAMETER as the unknown-path
  // answer.
  writeFailure_ = Failure{0, -1};
  unknownPathAnswer_ = FG_SIM_UNKNOWN_PARAMETER;
  overrides_.clear();
}

GrabcoreSimCall MakeCall(const char* function, const void* handle, const std::string& path) {
  // Value-initialising the call leaves every field that is not set below at zero.
  GrabcoreSimCall call{};
  CopyField(call.function, function);
  call.handle = handle;
  CopyField(call.path, path);
  return call;
}

}  // namespace vexa::grabcore

using vexa::grabcore::SimControl;

extern "C" {

__attribute__((visibility("default"))) int32_t GrabcoreSimReadLog(GrabcoreSimCall* calls,
                                                                  int32_t capacity) {
  return SimControl::Instance().ReadLog(calls, capacity);
}

__attribute__((visibility("default"))) void GrabcoreSimClearLog() {
  SimControl::Instance().ClearLog();
}

__attribute__((visibility("default"))) void GrabcoreSimFailNextInit(int32_t lastError) {
  SimControl::Instance().FailNextInit(lastError);
}

__attribute__((visibility("default"))) void GrabcoreSimFailOperator(const char* path, int32_t code,
                                                                    int32_t count) {
  // A null path is ignored.
  if (path != nullptr) SimControl::Instance().FailOperator(path, code, count);
}

__attribute__((visibility("default"))) void GrabcoreSimFailWrite(int32_t after, int32_t code) {
  SimControl::Instance().FailWrite(after, code);
}

__attribute__((visibility("default"))) void GrabcoreSimSetUnknownPathAnswer(int32_t answer) {
  SimControl::Instance().SetUnknownPathAnswer(answer);
}

__attribute__((visibility("default"))) int32_t GrabcoreSimOverrideOperator(const char* path,
                                                                           const char* value) {
  // Returns -1 for a null path, or for a value with no terminator within
  // VEXA_OPERATOR_TEXT_CAPACITY characters, so text of capacity length or more is refused. A null
  // value records that the operator is to be removed.
  if (path == nullptr) return -1;
  if (value == nullptr) {
    SimControl::Instance().Override(path, std::nullopt);
    return 0;
  }
  if (strnlen(value, VEXA_OPERATOR_TEXT_CAPACITY) == VEXA_OPERATOR_TEXT_CAPACITY) return -1;
  SimControl::Instance().Override(path, std::string(value));
  return 0;
}

__attribute__((visibility("default"))) void GrabcoreSimClearOverrides() {
  SimControl::Instance().ClearOverrides();
}

__attribute__((visibility("default"))) void GrabcoreSimReset() {
  SimControl::Instance().Reset();
}

}  // extern "C"
