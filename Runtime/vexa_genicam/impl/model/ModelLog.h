// Log records of the board and camera model: "thread-id=<tid>[pairs]|<message>", formatted only
// when the logger enables the level.
#pragma once

#include <cstdint>
#include <string>

#include <vexa/templates/platform/ThreadId.h>
#include <vexa/tools/logging/Logger.h>
#include <vexa/tools/logging/Logging.h>

namespace vexa::genicam {

using Logger = vexa::tools::logging::Logger;

inline Logger* GetNamedLogger(const char* name) {
  return vexa::tools::logging::Logging::GetLogger(name);
}

// Writes "thread-id=<tid>" + pairs() + "|" + message() at level; pairs and message are called
// only when the record is enabled.
template <typename PairsFn, typename MessageFn>
void LogWithPairs(Logger* logger, uint32_t level, PairsFn&& pairs, MessageFn&& message) {
  if (logger == nullptr || !logger->IsEnabled(level)) return;
  const std::string text =
      "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) + pairs() + "|" +
      message();
  logger->Log(level, text.c_str(), 0, 0);
}

// Writes "thread-id=<tid>|" + message() at level.
template <typename MessageFn>
void Log(Logger* logger, uint32_t level, MessageFn&& message) {
  LogWithPairs(
      logger, level, [] { return std::string(); }, message);
}

}  // namespace vexa::genicam
