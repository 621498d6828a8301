// What tests ask of the frame-grabber library stand-in: the ordered call log, injected
// failures, the answer for unknown paths and the operator overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OperatorTable.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"

namespace vexa::grabcore {

class SimControl {
 public:
  static SimControl& Instance();

  void Log(const GrabcoreSimCall& call);
  int32_t ReadLog(GrabcoreSimCall* calls, int32_t capacity);
  void ClearLog();

  void FailNextInit(int32_t lastError);
  // The last error a pending init failure leaves, consuming it; nullopt when none is pending.
  std::optional<int32_t> TakeInitFailure();

  void FailOperator(const std::string& path, int32_t code, int32_t count);
  // The code an access of the operator answers instead of running, consuming one access;
  // 0 when none is pending.
  int32_t TakeOperatorFailure(const std::string& path);

  void FailWrite(int32_t after, int32_t code);
  // The code an operator write answers instead of running, counting it; 0 when none is due.
  int32_t TakeWriteFailure();

  void SetUnknownPathAnswer(int32_t answer);
  int32_t UnknownPathAnswer();

  void Override(const std::string& path, std::optional<std::string> value);
  std::vector<OperatorTable::Override> Overrides();
  void ClearOverrides();

  void Reset();

 private:
  struct Failure {
    int32_t code = 0;
    int32_t count = 0;
  };

  // The log keeps the newest calls only, so that a program that runs on the stand-in for long
  // (a benchmark, an application's loop) does not grow without bound.
  static constexpr std::size_t kLogCapacity = std::size_t{1} << 16;

  std::mutex mutex_;
  std::deque<GrabcoreSimCall> log_;
  std::optional<int32_t> initFailure_;
  std::unordered_map<std::string, Failure> operatorFailures_;
  // The writes to let pass before the failing one (count) and its code; count -1 when none.
  Failure writeFailure_{0, -1};
  int32_t unknownPathAnswer_ = FG_SIM_UNKNOWN_PARAMETER;
  std::vector<OperatorTable::Override> overrides_;
};

// A log entry with the function, handle and path filled and the rest empty.
GrabcoreSimCall MakeCall(const char* function, const void* handle, const std::string& path);
// Copies text into a log field, cut to fit.
template <size_t kSize>
void CopyField(char (&field)[kSize], const std::string& text) {
  const size_t length = text.size() < kSize - 1 ? text.size() : kSize - 1;
  text.copy(field, length);
  field[length] = '\0';
}

}  // namespace vexa::grabcore
