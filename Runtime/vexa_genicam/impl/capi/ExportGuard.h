// The outermost frame of every C export: no exception crosses the C boundary, where it could
// only end the process. One that reaches here writes a failure line and the export answers
// -1999 ("Exception occurred when calling function").
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "ExceptionStatus.h"
#include "StatusCodes.h"
#include "vexa/tools/codes/CodeNotes.h"

namespace vexa::genicam::capi {

// Writes the failure line of an exception that reached an export (what: null when the
// exception is not a std::exception); never throws.
void LogExceptionAtExport(const char* what) noexcept;

// Runs the body of the export named `call` (its __func__); an exception becomes failure, the
// export's answer for a failed call (null for an export that hands out a pointer), and a board
// lock that could not be had -1019 for an export that answers a code. A negative code answered is
// noted with the export's name (CodeNotes.h).
template <typename Result, typename Body>
Result GuardExportOr(const char* call, Result failure, Body&& body) noexcept {
  Result result = failure;
  try {
    result = body();
  } catch (const std::exception& error) {
    LogExceptionAtExport(error.what());
    if constexpr (std::is_same_v<Result, int32_t>) result = status::OfException(error, failure);
  } catch (...) {
    LogExceptionAtExport(nullptr);
  }
  return vexa::tools::codes::NoteResult("genicam", vexa::tools::codes::CodeFlow::kAnswered, result,
                                        call);
}

// Runs the body of the export named `call`; an exception becomes -1999.
template <typename Body>
int32_t GuardExport(const char* call, Body&& body) noexcept {
  return GuardExportOr<int32_t>(call, status::kException, std::forward<Body>(body));
}

// The same for an export without a result.
template <typename Body>
void GuardVoidExport(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    LogExceptionAtExport(error.what());
  } catch (...) {
    LogExceptionAtExport(nullptr);
  }
}

}  // namespace vexa::genicam::capi
