// Tells a user what is wrong with the board file of the first configuration, or with a board
// index that names no board.
#pragma once

#include <string>

namespace vexa::sim {

// Writes "vexa_hal: <error>" to standard error and, as an error record of the logger
// "vexa_hal", to the logging back-end (liblogrelay-dispatcher.so beside this library, when it
// is there).
void ReportConfigurationError(const std::string& error);

// Writes `error` as an error record of the logger "vexa_hal" only (standard error by default).
void LogError(const std::string& error);

}  // namespace vexa::sim
