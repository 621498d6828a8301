/*
 * Sends configuration errors to standard error, flushed at once, and also as an error record of
 * the logger "vexa_hal". Other errors go to that logger only.
 */
#include "ConfigurationReport.h"

#include <cstdio>

#include "StandInLog.h"

namespace vexa::sim {
namespace {

constexpr char kLoggerName[] = "vexa_hal";

}  // namespace

void LogError(const std::string& text) {
  standin::LogErrorRecord(kLoggerName, text);
}

void ReportConfigurationError(const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", kLoggerName, error.c_str());
  std::fflush(stderr);
  LogError(error);
}

}  // namespace vexa::sim
